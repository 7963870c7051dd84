// Writes the seed corpus of the instance-dump fuzz target into a folder:
// the fixture application's dump as a stream, and edit lists over its
// parts (see instance_dump_fuzz.cpp): none, at each paint size, and one
// edit into each part: a second subplot row, a display-list value, a
// record length, the name count, a store table word, a store heap unit
// and an extension list; inputs that once took long; and a stream whose
// store heap fills the fresh memory's state region but not the heap that
// region's layout gives the store.
#include <cstdio>
#include <string>
#include <vector>

#include "app/framework/framework_memory.h"
#include "app/framework/state_store.h"
#include "app/framework/window_records.h"
#include "engine/status/status.h"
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

// The fixture's dump with its store heap lengthened by free units, so
// that it fills the state region a fresh memory grows to for the dump's
// need (the tables and the heap fit the region's bytes) but not the heap
// of that region's layout: a restore must grow the region or refuse,
// never write the heap past it.
Bytes StoreHeapPastLayout() {
  kx::fuzzing::DumpParts d = kx::fuzzing::SplitFixtureDump();
  if (!d.ok) return {};
  uint8_t* header = d.part[0].data();
  int64_t region = 0;
  {
    kx::fuzzing::FuzzFramework fm;
    if (fm.status != 0 ||
        kx::EnsureFrameworkMemorySize(fm.block(), kx::ReadField(header, kx::kDhNeededSize)) != 0) {
      return {};
    }
    region = kx::RegionSize(fm.h(), kx::kStateRegion);
  }
  const int64_t tableUnits = (kx::ReadField(header, kx::kDhStoreTableBytes) + 7) / 8;
  int64_t layoutUnits = 0;
  while (
      kx::StateStoreHolds(region, kx::ReadField(header, kx::kDhStoreTableBytes), layoutUnits + 1)) {
    ++layoutUnits;
  }
  const int64_t units = (layoutUnits + region / 8 - tableUnits) / 2;
  Bytes& heap = d.part[6];
  const int64_t extent = static_cast<int64_t>(heap.size()) / 8;
  if (units <= layoutUnits || units <= extent) return {};
  heap.resize(static_cast<size_t>(units) * 8, 0);
  kx::StoreI32(heap.data() + extent * 8 + 4, static_cast<int32_t>(units - extent - 1));
  kx::StoreI32(header + kx::kDhStoreHeapUnits.offset, static_cast<int32_t>(units));
  Bytes stream = {0};
  const Bytes dump = kx::fuzzing::FrameParts(d);
  stream.insert(stream.end(), dump.begin(), dump.end());
  return stream;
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
    std::fprintf(stderr, "instance_dump_seeds: the fixture dump failed with %d\n", status.code());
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
  const Bytes pastLayout = StoreHeapPastLayout();
  if (pastLayout.empty()) {
    std::fprintf(stderr, "instance_dump_seeds: no store heap past the layout\n");
    return 1;
  }
  WriteSeed(folder, "stream-store-past-layout", pastLayout);
  return gFailed ? 1 : 0;
}
