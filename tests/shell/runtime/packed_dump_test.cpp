// The trailer of packed programs and dump files: the dump is found by its
// offset and checked by its CRC; an offset at or past the trailer means
// that no dump is there (kErrEof), as a missing trailer does.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "shell/runtime/headless.h"

namespace kx {
namespace {

std::string WriteTemp(const std::string& name, const std::string& bytes) {
  const std::string path = ::testing::TempDir() + name;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return path;
}

TEST(PackedDump, TheTrailerFindsAndChecksTheDump) {
  const std::string runtime = "#!runtime bytes";
  const std::string dump = "dump bytes \x01\x02";
  const std::string good = runtime + dump + DumpTrailer(dump, static_cast<uint32_t>(runtime.size()));
  std::string flipped = good;
  flipped[runtime.size() + 3] ^= 0x20;
  std::string farOffset = runtime + dump + DumpTrailer(dump, 4000);
  // An offset exactly at the trailer leaves an empty dump: nothing to read.
  std::string atTrailer =
      runtime + dump + DumpTrailer("", static_cast<uint32_t>(runtime.size() + dump.size()));
  struct Case {
    const char* what;
    std::string bytes;
    Status status;
  };
  const Case cases[] = {
      {"good", good, kOk},
      {"dump file", dump + DumpTrailer(dump, 0), kOk},
      {"flipped byte", flipped, kErrInit},
      {"offset past the trailer", farOffset, kErrEof},
      {"offset at the trailer", atTrailer, kErrEof},
      {"no magic", runtime + dump, kErrEof},
      {"shorter than a trailer", "KXDUMP01", kErrEof},
  };
  for (const Case& c : cases) {
    std::string read;
    EXPECT_EQ(ReadPackedDump(WriteTemp("packed_dump_case", c.bytes).c_str(), &read), c.status) << c.what;
    if (c.status == 0) {
      EXPECT_EQ(read, dump) << c.what;
    }
  }
  std::string read;
  EXPECT_EQ(ReadPackedDump((::testing::TempDir() + "no_such_file").c_str(), &read),
            kErrFileNotFound);
}

}  // namespace
}  // namespace kx
