// Instance dumps: a written dump restores the instance with its undo
// levels; dumps with defects (among them handler and stored values the
// interpreter would not take) are refused, and a fresh memory then
// restores a good dump; a restored window naming a handler past the
// records draws nothing, and stored values of no units read as empty.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/framework/app_compiler.h"
#include "app/framework/app_records.h"
#include "app/framework/framework_errors.h"
#include "app/framework/instance_dump.h"
#include "app/framework/instance_events.h"
#include "app/framework/name_table.h"
#include "app/framework/window_drawing.h"
#include "app/framework/window_records.h"
#include "engine/machine/builtins.h"
#include "engine/values/containers.h"
#include "engine/machine_tables/dump_blocks.h"
#include "engine/values/keys.h"
#include "engine/values/push.h"
#include "engine/machine/stack.h"
#include "engine/status/status.h"
#include "engine/machine_tables/value.h"
#include "lib/figure_records/subplot_record.h"
#include "tests/app/framework/framework_fixture.h"
#include "tests/engine/core/counting_stop.h"

namespace kx::testing {
namespace {

constexpr char kApp[] =
    "variables n\n"
    "init n = 0\n"
    "keydown \"+\" n = n + 1\n"
    "restore fprintf('restored n=%d\\n', n)\n";

using Bytes = std::vector<uint8_t>;

// The bytes of one block as the writer stores it.
Bytes Block(const void* data, size_t size) {
  DumpStream s{};
  OpenMemoryDumpWriter(&s);
  EXPECT_TRUE(WriteDumpBlock(data, size, &s));
  Bytes bytes(s.bytes, s.bytes + s.size);
  CloseDumpStream(&s);
  return bytes;
}

// Reads the block at `at` (of `size` bytes when inflated); *end receives
// where it ends.
Bytes Unpack(const Bytes& dump, size_t at, size_t size, size_t* end) {
  DumpStream s{};
  OpenMemoryDumpReader(&s, dump.data() + at, dump.size() - at);
  Bytes bytes(size);
  EXPECT_TRUE(ReadDumpBlock(bytes.data(), size, &s));
  *end = at + s.position;
  return bytes;
}

// The dump with the block at `at` replaced by `block`.
Bytes Replace(const Bytes& dump, size_t at, size_t end, const Bytes& block) {
  Bytes out(dump.begin(), dump.begin() + static_cast<std::ptrdiff_t>(at));
  out.insert(out.end(), block.begin(), block.end());
  out.insert(out.end(), dump.begin() + static_cast<std::ptrdiff_t>(end), dump.end());
  return out;
}

// Dumps the memory with its installed tables' checksum: the dump in *dump,
// the checksum in *checksum, where its parts start in *layout.
void WriteDumpOf(FrameworkMemory* fm, Bytes* dump, uint32_t* checksum, DumpLayout* layout) {
  *checksum = InstalledTablesChecksum(fm->ctx());
  DumpStream s{};
  OpenMemoryDumpWriter(&s);
  ASSERT_EQ(WriteInstanceDump(fm->block(), &s, 64 << 20, *checksum, layout), kOk);
  dump->assign(s.bytes, s.bytes + s.size);
  CloseDumpStream(&s);
}

// The tables a restore compares the dump with: the memory's own, moved by
// an offset that a case sets to stand for other tables.
uint32_t gTablesOffset = 0;
uint32_t OffsetTablesChecksum(const InterpreterContext* ctx) {
  return InstalledTablesChecksum(ctx) + gTablesOffset;
}

// Restores a dump into the (fresh) memory, whose installed tables count as
// having the checksum `tables`: the status. *limit (may be null) is the
// growth limit the restore is given.
Status RestoreInto(FrameworkMemory* fm, const Bytes& dump, uint32_t tables,
                   int64_t* limit = nullptr) {
  gTablesOffset = tables - InstalledTablesChecksum(fm->ctx());
  DumpStream s{};
  OpenMemoryDumpReader(&s, dump.data(), dump.size());
  int64_t maximum = 0;
  return RestoreInstanceDump(limit != nullptr ? limit : &maximum, &s, fm->block(),
                             &OffsetTablesChecksum, nullptr, nullptr);
}

class InstanceDumpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FrameworkMemory fm;
    ASSERT_EQ(fm.status, kOk);
    int32_t id = -1;
    ASSERT_EQ(CompileApplicationSource(fm.h(), &id, kApp, sizeof kApp - 1, nullptr, 0), kOk);
    WriteField(FindWindowRecord(id, fm.h()), kWinUpdateFlags, kUpdateCompile | kUpdateInit);
    ASSERT_EQ(HandleResize(fm.block()), kOk);
    ASSERT_EQ(HandleKeyDown(fm.block(), id, '+'), kOk);
    ASSERT_EQ(HandleKeyDown(fm.block(), id, '+'), kOk);
    ASSERT_NO_FATAL_FAILURE(WriteDumpOf(&fm, &good, &checksum, &layout));
  }

  // Restores into a fresh memory: the status, with the output in *out.
  Status Restore(const Bytes& dump, uint32_t tables, std::string* out = nullptr) {
    FrameworkMemory fm;
    EXPECT_EQ(fm.status, kOk);
    const Status status = RestoreInto(&fm, dump, tables);
    if (out != nullptr) *out = fm.out;
    return status;
  }

  Bytes Header(size_t* end) { return Unpack(good, 0, kDumpHeaderBytes, end); }

  uint32_t checksum = 0;
  DumpLayout layout;
  Bytes good;
};

TEST_F(InstanceDumpTest, AGoodDumpRestoresTheInstanceAndRunsItsRestoreHandler) {
  std::string out;
  EXPECT_EQ(Restore(good, checksum, &out), kOk);
  EXPECT_EQ(out, "restored n=2\n");
}

TEST_F(InstanceDumpTest, AnExtensionCountOfZeroIsFollowedByTheImage) {
  size_t end = 0;
  Header(&end);
  ASSERT_GE(good.size(), end + 4);
  EXPECT_EQ(LoadI32(good.data() + end), 0);
  // A count of 5 takes the image's first bytes as a list naming an
  // extension that no loader knows.
  Bytes counted = good;
  StoreI32(counted.data() + end, 5);
  EXPECT_EQ(Restore(counted, checksum), kErrExt);
  EXPECT_EQ(Restore(good, checksum), kOk);
}

TEST_F(InstanceDumpTest, DefectiveDumpsAreRefused) {
  size_t headerEnd = 0;
  const Bytes headerBytes = Header(&headerEnd);
  const int32_t windowCount = ReadField(headerBytes.data(), kDhWindowCount);
  const int32_t recordWords = ReadField(headerBytes.data(), kDhRecordWords);
  const int32_t tableBytes = ReadField(headerBytes.data(), kDhStoreTableBytes);
  const int32_t heapUnits = ReadField(headerBytes.data(), kDhStoreHeapUnits);

  Bytes tooLarge = headerBytes;
  WriteField(tooLarge.data(), kDhMaximumSize, ReadField(headerBytes.data(), kDhNeededSize) - 1);

  size_t end = 0;
  Bytes windowsShort(static_cast<size_t>(windowCount) * kWindowRecordBytes - 8, 0);
  Unpack(good, layout.windows, windowsShort.size() + 8, &end);
  const Bytes anotherSize = Replace(good, layout.windows, end, Block(windowsShort.data(), windowsShort.size()));

  // The window says restricted code of a window past the ids made it.
  Bytes windows =
      Unpack(good, layout.windows, static_cast<size_t>(windowCount) * kWindowRecordBytes, &end);
  WriteField(windows.data(), kWinUntrustedMade, 1);
  WriteField(windows.data(), kWinMaker, ReadField(headerBytes.data(), kDhNextWindowId));
  const Bytes makerPast = Replace(good, layout.windows, end, Block(windows.data(), windows.size()));

  Bytes records = Unpack(good, layout.records, static_cast<size_t>(recordWords) * 4, &end);
  StoreI32(records.data() + 4, 0);  // the first record's length
  const Bytes zeroLength = Replace(good, layout.records, end, Block(records.data(), records.size()));

  // The restore handler's function value (after its payload's counts and
  // codes): flags no value has, inline code whose word count runs past the
  // value, and a value one cell longer than its code and text.
  const Bytes stream = Unpack(good, layout.records, static_cast<size_t>(recordWords) * 4, &end);
  Bytes badFlags = stream, longCode = stream, oneCellMore = stream;
  for (int32_t i = 0; i + 1 < recordWords;) {
    const int32_t length = LoadI32(stream.data() + 4 * (i + 1));
    if (LoadI32(stream.data() + 4 * i) == kRecordRestore) {
      const int32_t payload = i + 2;
      const int32_t value = payload + 2 + LoadI32(stream.data() + 4 * payload) +
                            LoadI32(stream.data() + 4 * (payload + 1));
      StoreI32(badFlags.data() + 4 * value, 99);
      ASSERT_EQ(LoadI32(stream.data() + 4 * (value + 2)), kBlockInline);
      longCode[4 * (value + 4)] = 0xFF;
      longCode[4 * (value + 4) + 1] = 0xFF;
      // One zero cell more after the code and text: too few for the
      // header of a bound-values record. The record and the stream grow by
      // the cell's two words.
      const int32_t cells = LoadI32(stream.data() + 4 * (value + 1));
      const auto after = static_cast<std::ptrdiff_t>(4 * (int64_t{value} + 4 + 2 * int64_t{cells}));
      oneCellMore.insert(oneCellMore.begin() + after, 8, 0);
      StoreI32(oneCellMore.data() + 4 * (value + 1), cells + 1);
      StoreI32(oneCellMore.data() + 4 * (i + 1), length + 2);
      break;
    }
    i += length > 0 ? length : recordWords;
  }
  const Bytes valueFlags = Replace(good, layout.records, end, Block(badFlags.data(), badFlags.size()));
  const Bytes valueCode = Replace(good, layout.records, end, Block(longCode.data(), longCode.size()));
  Bytes longerHeader = headerBytes;
  WriteField(longerHeader.data(), kDhRecordWords, recordWords + 2);
  const Bytes valueRest =
      Replace(Replace(good, layout.records, end, Block(oneCellMore.data(), oneCellMore.size())), 0,
              headerEnd, Block(longerHeader.data(), longerHeader.size()));

  // The first table's first slot of its first level names a unit past the heap.
  Bytes tables = Unpack(good, layout.storeTables, static_cast<size_t>(tableBytes), &end);
  const int32_t n = LoadI32(tables.data() + 28 + 8);
  StoreI32(tables.data() + 28 + 4 * (5 + 2 * n + 1), heapUnits + 3);
  const Bytes slotPast = Replace(good, layout.storeTables, end, Block(tables.data(), tables.size()));

  // The first block of the store heap (compacted: in use) holds a value
  // of no kind.
  Bytes storeHeap = Unpack(good, layout.storeHeap, static_cast<size_t>(heapUnits) * 8, &end);
  ASSERT_GT(LoadI32(storeHeap.data()), 0);
  StoreI32(storeHeap.data() + 8, 99);
  const Bytes storeValue = Replace(good, layout.storeHeap, end, Block(storeHeap.data(), storeHeap.size()));

  struct Case {
    const char* what;
    Bytes dump;
    uint32_t tables;
    Status status;
  };
  const Case cases[] = {
      {"truncated header", Bytes(good.begin(), good.begin() + 10), checksum, kErrEof},
      {"needed size above the maximum",
       Replace(good, 0, headerEnd, Block(tooLarge.data(), tooLarge.size())), checksum,
       kKxExhaustedResources},
      {"block of another size", anotherSize, checksum, kErrInit},
      {"window made by a window past the ids", makerPast, checksum, kErrInit},
      {"record of length 0", zeroLength, checksum, kErrInit},
      {"handler value of no kind", valueFlags, checksum, kErrInit},
      {"handler code past its value", valueCode, checksum, kErrInit},
      {"handler value a cell longer than its text", valueRest, checksum, kErrInit},
      {"slot past the store heap", slotPast, checksum, kErrInit},
      {"stored value of no kind", storeValue, checksum, kErrInit},
      {"other builtin tables", good, checksum + 1, kErrInit},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Restore(c.dump, c.tables), c.status) << c.what;
    std::string out;
    EXPECT_EQ(Restore(good, checksum, &out), kOk) << c.what;
    EXPECT_EQ(out, "restored n=2\n") << c.what;
  }
}

// Of the name table a dump carries the head and the entries in use, however
// large the region (a restored program's layout makes it tens of MB); the
// restored table takes the room of the region it lands in, and an
// application compiled after the restore still finds room for its names.
TEST_F(InstanceDumpTest, TheNameTableTravelsAsFarAsItsEntriesGo) {
  size_t end = 0;
  const Bytes header = Header(&end);
  FrameworkMemory fm;
  ASSERT_EQ(RestoreInto(&fm, good, checksum), kOk);
  const uint8_t* names = RegionStart(fm.h(), kNameRegion);
  const int32_t dumped = ReadField(header.data(), kDhNameTableBytes);
  EXPECT_EQ(dumped, kNameTableHeadBytes + NameTableCount(names) * kNameEntryBytes);
  EXPECT_LT(dumped, RegionSize(fm.h(), kNameRegion));
  EXPECT_EQ(NameTableCapacity(names), NameTableCapacityFor(RegionSize(fm.h(), kNameRegion)));
  constexpr char kMore[] = "variables a b c\ninit a = 1\n";
  int32_t id = -1;
  EXPECT_EQ(CompileApplicationSource(fm.h(), &id, kMore, sizeof kMore - 1, nullptr, 0), kOk);
  int32_t code = 0;
  EXPECT_EQ(LookupName("c", RegionStart(fm.h(), kNameRegion), -1, &code), kOk);
}

// An instance that kxload made keeps its data as values in its record: a
// dump carries them, its restore checks them as the handlers' values are
// checked, and a value the interpreter would not take is refused.
TEST_F(InstanceDumpTest, ADataRecordOfValuesTravelsAndIsChecked) {
  FrameworkMemory fm;
  ASSERT_EQ(fm.status, kOk);
  InterpreterContext* ctx = fm.ctx();
  KeyId key = 0;
  ASSERT_EQ(InternKey(ctx, "n", 1, 1, &key), kOk);
  ASSERT_EQ(PushEmptyStruct(ctx), kOk);
  ASSERT_EQ(PushRealScalar(ctx, 7), kOk);
  ASSERT_EQ(AddStructField(ctx, key), kOk);
  std::vector<double> record(static_cast<size_t>(GetValueStorageSize(ctx, 0)));
  CopyValueOut(ctx, 0, record.data());
  PopValues(ctx, 1);
  const DataValues values{record.data(), static_cast<int64_t>(record.size())};
  int32_t id = -1;
  ASSERT_EQ(CompileApplicationSource(fm.h(), &id, kApp, sizeof kApp - 1, nullptr, 0, &values), kOk);
  WriteField(FindWindowRecord(id, fm.h()), kWinUpdateFlags, kUpdateCompile | kUpdateInit);
  ASSERT_EQ(HandleResize(fm.block()), kOk);
  ASSERT_EQ(HandleKeyDown(fm.block(), id, '+'), kOk);
  Bytes dump;
  uint32_t tables = 0;
  DumpLayout parts;
  ASSERT_NO_FATAL_FAILURE(WriteDumpOf(&fm, &dump, &tables, &parts));
  std::string out;
  EXPECT_EQ(Restore(dump, tables, &out), kOk);
  EXPECT_EQ(out, "restored n=8\n");

  size_t end = 0;
  const Bytes header = Unpack(dump, 0, kDumpHeaderBytes, &end);
  const int32_t words = ReadField(header.data(), kDhRecordWords);
  Bytes stream = Unpack(dump, parts.records, static_cast<size_t>(words) * 4, &end);
  bool found = false;
  for (int32_t i = 0; i + 1 < words;) {
    const int32_t length = LoadI32(stream.data() + 4 * (i + 1));
    if (LoadI32(stream.data() + 4 * i) == kRecordData) {
      // The empty text takes two words; the value record's flags follow.
      ASSERT_EQ(LoadI32(stream.data() + 4 * (i + 2)), 0);
      StoreI32(stream.data() + 4 * (i + 4), 99);
      found = true;
      break;
    }
    i += length > 0 ? length : words;
  }
  ASSERT_TRUE(found);
  EXPECT_EQ(Restore(Replace(dump, parts.records, end, Block(stream.data(), stream.size())), tables),
            kErrInit);
}

// The caller's growth limit takes the dump's maximum, but only from a
// header that passes its checks, and not when the dump has none (0).
TEST_F(InstanceDumpTest, TheDumpsMaximumReplacesTheCallersLimitFromASoundHeaderOnly) {
  size_t headerEnd = 0;
  Bytes noLimit = Header(&headerEnd);
  WriteField(noLimit.data(), kDhMaximumSize, 0);
  struct Case {
    const char* what;
    Bytes dump;
    uint32_t tables;
    Status status;
    int64_t limit;
  };
  const Case cases[] = {
      {"sound", good, checksum, kOk, 64 << 20},
      {"other builtin tables", good, checksum + 1, kErrInit, 123},
      {"no maximum", Replace(good, 0, headerEnd, Block(noLimit.data(), noLimit.size())), checksum,
       kOk, 123},
  };
  for (const Case& c : cases) {
    FrameworkMemory fm;
    ASSERT_EQ(fm.status, kOk);
    int64_t limit = 123;
    EXPECT_EQ(RestoreInto(&fm, c.dump, c.tables, &limit), c.status) << c.what;
    EXPECT_EQ(limit, c.limit) << c.what;
  }
}

// An extension's table: one builtin that answers its input.
Status Echo(InterpreterContext*, int, int, void*) { return kOk; }
const BuiltinRecord kExtraTable[] = {
    [] {
      BuiltinRecord r{};
      std::memcpy(r.name, "@extra", 6);
      return r;
    }(),
    [] {
      BuiltinRecord r{};
      std::memcpy(r.name, "extra_echo", 10);
      r.handler.function = &Echo;
      r.minIn = r.maxIn = r.minOut = r.maxOut = 1;
      return r;
    }(),
    BuiltinRecord{},
};

// Loaders of the extension "extra": one installs its table (once per
// name, however often the dump lists it), one finds it but installs
// nothing, one refuses it.
int gExtraLoads = 0;
// A memory with kApp initialised and its counter at 2, with a figure whose
// draw writes display records, so that both heaps hold something.
void MakeCounter(FrameworkMemory* fm) {
  static constexpr char kDrawn[] =
      "variables n\n"
      "init n = 0\n"
      "keydown \"+\" n = n + 1\n"
      "figure \"F\"\n"
      "draw plot(1:n+2)\n"
      "restore fprintf('restored n=%d\\n', n)\n";
  ASSERT_EQ(fm->status, kOk);
  int32_t id = -1;
  ASSERT_EQ(CompileApplicationSource(fm->h(), &id, kDrawn, sizeof kDrawn - 1, nullptr, 0), kOk);
  WriteField(FindWindowRecord(id, fm->h()), kWinUpdateFlags, kUpdateCompile | kUpdateInit);
  ASSERT_EQ(HandleResize(fm->block()), kOk) << fm->err;
  ASSERT_EQ(HandleKeyDown(fm->block(), id, '+'), kOk);
  ASSERT_EQ(HandleKeyDown(fm->block(), id, '+'), kOk);
}

// A break asked for while the dump prepares its parts (after each heap's
// compaction, after the display lists' copy) or before its first block ends the dump
// with the break's status and nothing written; the instance is as it was:
// the next dump is the one a twin never interrupted writes.
TEST(InstanceDumpStop, ABreakBeforeTheFirstBlockWritesNothing) {
  const struct {
    int stopAt;
    const char* when;
  } kCases[] = {
      {1, "after the display-list heap's compaction"},
      {2, "after the display-list heap's copy"},
      {3, "after the state store's compaction"},
      {4, "before the first block"},
  };
  FrameworkMemory twin;
  ASSERT_NO_FATAL_FAILURE(MakeCounter(&twin));
  Bytes expected;
  uint32_t checksum = 0;
  DumpLayout layout;
  ASSERT_NO_FATAL_FAILURE(WriteDumpOf(&twin, &expected, &checksum, &layout));
  for (const auto& c : kCases) {
    FrameworkMemory fm;
    ASSERT_NO_FATAL_FAILURE(MakeCounter(&fm));
    CountingStop asker{c.stopAt};
    DumpStream s{};
    OpenMemoryDumpWriter(&s);
    const Status status = RunWithStopTest(&AskCountingStop, &asker, [&]() {
      return WriteInstanceDump(fm.block(), &s, 64 << 20, checksum);
    });
    EXPECT_EQ(status, kCtlHalted) << c.when;
    EXPECT_EQ(asker.asked, c.stopAt) << c.when;
    EXPECT_EQ(s.size, 0u) << c.when;
    CloseDumpStream(&s);
    Bytes dump;
    ASSERT_NO_FATAL_FAILURE(WriteDumpOf(&fm, &dump, &checksum, &layout));
    EXPECT_TRUE(dump == expected) << c.when;
  }
}

Status InstallExtra(InterpreterContext* ctx, const char* name, void*) {
  ++gExtraLoads;
  return std::strcmp(name, "extra") == 0 ? InstallBuiltinLibrary(ctx, kExtraTable) : kErrExt;
}
Status FindExtraOnly(InterpreterContext*, const char*, void*) { return kOk; }
Status RefuseExtra(InterpreterContext*, const char*, void*) { return kErrExt; }

// The dump's checksum covers the tables of the extensions it names: they
// are loaded before the tables are compared, and only then.
TEST(InstanceDumpRestore, NamedExtensionsLoadBeforeTheTablesAreCompared) {
  constexpr char kNaming[] =
      "extension \"extra\"\nextension \"extra\"\nvariables n\ninit n = extra_echo(4)\n"
      "restore fprintf('restored n=%d\\n', n)\n";
  Bytes dump;
  {
    FrameworkMemory fm;
    ASSERT_EQ(fm.status, kOk);
    ASSERT_EQ(InstallBuiltinLibrary(fm.ctx(), kExtraTable), kOk);
    int32_t id = -1;
    ASSERT_EQ(CompileApplicationSource(fm.h(), &id, kNaming, sizeof kNaming - 1, nullptr, 0), kOk)
        << fm.err;
    WriteField(FindWindowRecord(id, fm.h()), kWinUpdateFlags, kUpdateCompile | kUpdateInit);
    ASSERT_EQ(HandleResize(fm.block()), kOk) << fm.err;
    uint32_t checksum = 0;
    DumpLayout layout;
    ASSERT_NO_FATAL_FAILURE(WriteDumpOf(&fm, &dump, &checksum, &layout));
  }
  struct Case {
    const char* what;
    DumpExtensionLoaderFn loader;
    Status status;
    int loads;
    const char* out;
  };
  const Case cases[] = {
      {"installed", &InstallExtra, kOk, 1, "restored n=4\n"},
      {"found without its table", &FindExtraOnly, kErrInit, 0, ""},
      {"refused", &RefuseExtra, kErrExt, 0, ""},
      {"no loader", nullptr, kErrExt, 0, ""},
  };
  for (const Case& c : cases) {
    FrameworkMemory fm;
    ASSERT_EQ(fm.status, kOk);
    gExtraLoads = 0;
    DumpStream s{};
    OpenMemoryDumpReader(&s, dump.data(), dump.size());
    int64_t maximum = 0;
    EXPECT_EQ(RestoreInstanceDump(&maximum, &s, fm.block(), &InstalledTablesChecksum, c.loader, nullptr),
              c.status) << c.what;
    EXPECT_EQ(gExtraLoads, c.loads) << c.what;
    EXPECT_EQ(fm.out, c.out) << c.what;
  }
  // Records that name an extension the list leaves out: the memory would
  // write a dump that no longer loads, so the dump is refused (with the
  // extension's tables installed, the checksum alone would pass it).
  size_t end = 0;
  Unpack(dump, 0, kDumpHeaderBytes, &end);
  const auto listBytes = static_cast<size_t>(LoadI32(dump.data() + end));
  ASSERT_GT(listBytes, 0u);
  size_t listEnd = 0;
  Unpack(dump, end + 4, listBytes, &listEnd);
  Bytes unlisted(dump.begin(), dump.begin() + static_cast<std::ptrdiff_t>(end));
  const uint8_t zero[4] = {0, 0, 0, 0};
  unlisted.insert(unlisted.end(), zero, zero + 4);
  unlisted.insert(unlisted.end(), dump.begin() + static_cast<std::ptrdiff_t>(listEnd), dump.end());
  FrameworkMemory fm;
  ASSERT_EQ(fm.status, kOk);
  ASSERT_EQ(InstallBuiltinLibrary(fm.ctx(), kExtraTable), kOk);
  DumpStream s{};
  OpenMemoryDumpReader(&s, unlisted.data(), unlisted.size());
  int64_t maximum = 0;
  EXPECT_EQ(RestoreInstanceDump(&maximum, &s, fm.block(), &InstalledTablesChecksum, &InstallExtra,
                                nullptr),
            kErrInit);
  EXPECT_EQ(fm.out, "");
}

// The window records of a dump are restored as they stand: a subplot
// whose draw handler lies past the record stream (at an offset that
// overflows when added to a record index) draws nothing, and the refresh
// reports the missing handler.
TEST(InstanceDumpRestore, ASubplotNamingADrawHandlerPastTheRecordsDrawsNothing) {
  constexpr char kFigure[] = "figure \"F\"\ndraw fprintf('drawn\\n')\n";
  Bytes dump;
  DumpLayout layout;
  uint32_t checksum = 0;
  int32_t id = -1;
  {
    FrameworkMemory fm;
    ASSERT_EQ(fm.status, kOk);
    ASSERT_EQ(CompileApplicationSource(fm.h(), &id, kFigure, sizeof kFigure - 1, nullptr, 0), kOk);
    WriteField(FindWindowRecord(id, fm.h()), kWinUpdateFlags, kUpdateCompile | kUpdateInit);
    ASSERT_EQ(HandleResize(fm.block()), kOk) << fm.err;
    ASSERT_NE(fm.out.find("drawn"), std::string::npos);
    ASSERT_NO_FATAL_FAILURE(WriteDumpOf(&fm, &dump, &checksum, &layout));
  }
  size_t end = 0;
  Bytes windows = Unpack(dump, layout.windows, kWindowRecordBytes, &end);
  WriteField(SubplotOf(windows.data(), 0), kSpHandlers[0], INT32_MAX - 1);
  dump = Replace(dump, layout.windows, end, Block(windows.data(), windows.size()));
  FrameworkMemory fm;
  ASSERT_EQ(fm.status, kOk);
  ASSERT_EQ(RestoreInto(&fm, dump, checksum), kOk);
  EXPECT_EQ(RefreshWindowDrawing(fm.block(), id), kKxUndefinedElement);
  EXPECT_EQ(fm.out, "");
}

// A dumped store may hold values in blocks of no units (the data the block
// had left to free space): they read as empty, and a restore handler that
// writes such a variable runs, copying nothing from or to the block.
TEST(InstanceDumpRestore, StoredValuesOfNoUnitsReadAsEmpty) {
  constexpr char kCounter[] =
      "variables n\n"
      "init n = 1\n"
      "restore n = 2 * numel(n)\n";
  Bytes dump;
  DumpLayout layout;
  uint32_t checksum = 0;
  {
    FrameworkMemory fm;
    ASSERT_EQ(fm.status, kOk);
    int32_t id = -1;
    ASSERT_EQ(CompileApplicationSource(fm.h(), &id, kCounter, sizeof kCounter - 1, nullptr, 0),
              kOk);
    WriteField(FindWindowRecord(id, fm.h()), kWinUpdateFlags, kUpdateCompile | kUpdateInit);
    ASSERT_EQ(HandleResize(fm.block()), kOk) << fm.err;
    ASSERT_NO_FATAL_FAILURE(WriteDumpOf(&fm, &dump, &checksum, &layout));
  }
  size_t headerEnd = 0;
  const Bytes header = Unpack(dump, 0, kDumpHeaderBytes, &headerEnd);
  const int32_t units = ReadField(header.data(), kDhStoreHeapUnits);
  size_t end = 0;
  Bytes heap = Unpack(dump, layout.storeHeap, static_cast<size_t>(units) * 8, &end);
  // Every used block {count, length} becomes {count, 0} and a free block
  // {0, length - 1} over the rest of its data.
  int32_t split = 0;
  for (int32_t b = 0; b < units;) {
    const int32_t count = LoadI32(heap.data() + 8 * b);
    const int32_t length = LoadI32(heap.data() + 8 * b + 4);
    ASSERT_GE(length, 0);
    if (count > 0 && length >= 1) {
      StoreI32(heap.data() + 8 * b + 4, 0);
      StoreI32(heap.data() + 8 * (b + 1), 0);
      StoreI32(heap.data() + 8 * (b + 1) + 4, length - 1);
      ++split;
    }
    b += 1 + length;
  }
  ASSERT_GT(split, 0);
  dump = Replace(dump, layout.storeHeap, end, Block(heap.data(), heap.size()));
  FrameworkMemory fm;
  ASSERT_EQ(fm.status, kOk);
  EXPECT_EQ(RestoreInto(&fm, dump, checksum), kOk) << fm.err;
}

// Several instances: a window without application runs nothing, a failing
// restore handler stops only its own instance's, and idle handlers are
// due at once after the restore.
TEST(InstanceDumpRestore, RestoreHandlersRunPerInstanceAndIdleIsDueAtOnce) {
  constexpr char kFailing[] =
      "restore error('broken')\n"
      "restore fprintf('second of the first\\n')\n"
      "idle fprintf('idle\\n')\n";
  constexpr char kPlain[] = "restore fprintf('third\\n')\n";
  Bytes dump;
  uint32_t checksum = 0;
  int32_t ids[3] = {-1, -1, -1};
  {
    FrameworkMemory fm;
    ASSERT_EQ(fm.status, kOk);
    ASSERT_EQ(CompileApplicationSource(fm.h(), &ids[0], kFailing, sizeof kFailing - 1, nullptr, 0),
              kOk);
    ids[1] = fm.NewWindow();
    ASSERT_GE(ids[1], 0);
    ASSERT_EQ(CompileApplicationSource(fm.h(), &ids[2], kPlain, sizeof kPlain - 1, nullptr, 0),
              kOk);
    for (int32_t id : {ids[0], ids[2]}) {
      WriteField(FindWindowRecord(id, fm.h()), kWinUpdateFlags, kUpdateCompile | kUpdateInit);
    }
    ASSERT_EQ(HandleResize(fm.block()), kOk) << fm.err;
    DumpLayout layout;
    ASSERT_NO_FATAL_FAILURE(WriteDumpOf(&fm, &dump, &checksum, &layout));
  }
  FrameworkMemory fm;
  ASSERT_EQ(fm.status, kOk);
  EXPECT_EQ(RestoreInto(&fm, dump, checksum), kOk);
  EXPECT_EQ(fm.out, "third\n");
  EXPECT_NE(fm.err.find("in restore handler"), std::string::npos) << fm.err;
  const int32_t idleStates[3] = {2, 0, 0};
  for (int k = 0; k < 3; ++k) {
    const uint8_t* w = FindWindowRecord(ids[k], fm.h());
    ASSERT_NE(w, nullptr) << k;
    EXPECT_EQ(ReadField(w, kWinIdleState), idleStates[k]) << k;
  }
  EXPECT_EQ(RunIdleHandler(ids[0], fm.block(), true), kOk) << fm.err;
  EXPECT_EQ(fm.out, "third\nidle\n");
}

}  // namespace
}  // namespace kx::testing
