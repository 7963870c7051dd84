// Writes the seed corpus of the instance-dump fuzz target into a folder:
// the fixture application's dump as a stream, and edit lists over its
// parts (see instance_dump_fuzz.cpp): none, at each paint size, and one
// edit into each part: a second subplot row, a display-list value, a
// record length, the name count, a store table word, a store heap unit
// and an extension list; and inputs that once took long.
#include <cstdio>
#include <string>
#include <vector>

#include "app/framework/window_records.h"
#include "engine/core/status.h"
#include "fuzz/instance_dump_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

bool gFailed = false;

void WriteSeed(const std::string& folder, const std::string& name, const Bytes& bytes) {
  const std::string path = folder + "/" + name;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
    std::fprintf(stderr, "instance_dump_seeds: cannot write %s\n", path.c_str());
    gFailed = true;
  }
  if (f != nullptr) std::fclose(f);
}

// One edit: kind (0 overwrite, 1 insert, 3 overwrite with the size word
// made to agree), part, offset, bytes.
Bytes Edit(int kind, int part, int32_t offset, const Bytes& bytes) {
  Bytes edit = {static_cast<uint8_t>(kind | part << 3), static_cast<uint8_t>(offset),
                static_cast<uint8_t>(offset >> 8), static_cast<uint8_t>(offset >> 16),
                static_cast<uint8_t>(bytes.size())};
  edit.insert(edit.end(), bytes.begin(), bytes.end());
  return edit;
}

Bytes Int(int32_t v) {
  Bytes b(4);
  kx::StoreI32(b.data(), v);
  return b;
}

Bytes Double(double v) {
  Bytes b(8);
  kx::StoreF64(b.data(), v);
  return b;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s corpus-folder\n", argv[0]);
    return 2;
  }
  Bytes dump;
  kx::DumpLayout layout;
  const kx::Status status = kx::fuzzing::WriteFixtureDump(&dump, &layout);
  if (status != 0) {
    std::fprintf(stderr, "instance_dump_seeds: the fixture dump failed with %d\n", status);
    return 1;
  }
  const std::string folder = argv[1];
  Bytes stream = {0};
  stream.insert(stream.end(), dump.begin(), dump.end());
  WriteSeed(folder, "stream", stream);
  for (uint8_t size = 0; size < 4; ++size) {
    WriteSeed(folder, "edits-none-" + std::to_string(size), Bytes{static_cast<uint8_t>(1 | size << 1)});
  }
  const struct {
    const char* name;
    Bytes edit;
  } edits[] = {
      {"rows", Edit(0, 2, kx::kWinRows.offset, Int(2))},
      {"heap", Edit(0, 1, 8 * 6, Double(-1e300))},
      {"record", Edit(0, 3, 4, Int(3))},
      {"names", Edit(0, 4, 4, Int(1000))},
      {"tables", Edit(0, 5, 28 + 8, Int(7))},
      {"store-heap", Edit(3, 6, 0, Int(-5))},
      {"list", Edit(1, 7, 0, Bytes{'a', 'b', ';', ';', 'c'})},
  };
  for (const auto& e : edits) {
    Bytes seed = {1};
    seed.insert(seed.end(), e.edit.begin(), e.edit.end());
    WriteSeed(folder, std::string("edits-") + e.name, seed);
  }
  // An edit of a record that makes the restore handler recurse through
  // thousands of frames without variables, each of which clears a
  // variable: every lookup must find the variables' frame at once.
  WriteSeed(folder, "edits-deep-frames",
            Bytes{0x01, 0x18, 0xef, 0x5b, 0x74, 0x7b, 0x70, 0x6a, 0x00, 0x64, 0x69, 0x6d, 0x00,
                  0x00, 0x00, 0x00});
  return gFailed ? 1 : 0;
}
