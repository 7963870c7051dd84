// The framework memory: the order of the creation checks, the smallest
// block's layout, growth after memory errors with its message, the
// repartition by error code, and contents that survive every growth.
#include "app/framework/framework_memory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/framework/framework_errors.h"
#include "app/framework/name_table.h"
#include "app/framework/region_split.h"
#include "app/framework/state_store.h"
#include "app/framework/figure_model.h"
#include "engine/values/push.h"
#include "engine/machine/stack.h"
#include "engine/machine/vm.h"
#include "engine/compiler/run_source.h"
#include "engine/streams/streams.h"
#include "graphics/figure/figure_model_table.h"
#include "lib/figure_records/display_list.h"
#include "tests/app/framework/framework_fixture.h"

namespace kx {
namespace {

using testing::FrameworkMemory;

// A zeroed buffer whose block (offset 8) puts the context on a 16-byte
// boundary, as the host lays it out; like a host, it installs the figure
// model before a framework is created in it.
struct RawBlock {
  explicit RawBlock(size_t bytes) : memory(std::calloc(1, bytes + 8)) {
    InstallFigureModel(&kFigureModelTable);
  }
  ~RawBlock() { std::free(memory); }
  uint8_t* block() { return static_cast<uint8_t*>(memory) + 8; }
  void* memory;
};

// The host's setup of a new block.
const FrameworkSetup kSetup{.lineEndingMode = kLineEndLF};

std::vector<int32_t> Regions(FrameworkHeader* h) {
  std::vector<int32_t> s;
  for (int k = 0; k < kRegionCount; ++k) s.push_back(RegionSize(h, k));
  return s;
}

TEST(FrameworkCreation, ChecksComeInTheirOrder) {
  struct Case {
    int64_t size;
    Status status;
    bool keepsBlock;
  };
  const Case cases[] = {
      {8191, kKxTooSmallBuffer, false},      // the block itself
      {8192, kErrInit, false},               // the interpreter region (2304 bytes)
      {42160, kKxTooSmallUndoBuffer, true},  // the state store (7680 bytes)
      {54447, kKxNoMoreNameSlot, true},      // 51 standard names in a table of 49
      {54448, kOk, true},
  };
  for (const Case& c : cases) {
    RawBlock raw(static_cast<size_t>(c.size));
    FrameworkHostRecord host;
    FrameworkHeader* h = nullptr;
    EXPECT_EQ(CreateFrameworkMemory(c.size, raw.block(), &host, &h, kSetup), c.status) << c.size;
    EXPECT_EQ(h != nullptr, c.keepsBlock) << c.size;
  }
}

TEST(FrameworkCreation, SmallestBlockLayout) {
  RawBlock raw(54448);
  FrameworkHostRecord host;
  FrameworkHeader* h = nullptr;
  ASSERT_EQ(CreateFrameworkMemory(54448, raw.block(), &host, &h, kSetup), kOk);
  EXPECT_EQ(Regions(h), (std::vector<int32_t>{19968, 19968, 1664, 1664, 9984}));
  const uint8_t* names = RegionStart(h, kNameRegion);
  EXPECT_EQ(NameTableCount(names), 51);
  EXPECT_EQ(NameTableCapacity(names), 51);
  const uint8_t* store = RegionStart(h, kStateRegion);
  std::vector<int32_t> words;
  for (int k = 0; k < 6; ++k) words.push_back(LoadI32(store + 4 * k));
  words.push_back(store[24]);
  EXPECT_EQ(words, (std::vector<int32_t>{9984, 16, 310, 0, 1088, 160, 1}));
  EXPECT_EQ(LoadI32(store + 160 * 8), 0);     // free block: count 0
  EXPECT_EQ(LoadI32(store + 160 * 8 + 4), 1087);  // length 1087
  // The header's fixed values and the interpreter behind it.
  EXPECT_EQ(ReadHeader(h, kHdrThirdArgument), 0);
  EXPECT_EQ(ReadHeader(h, kHdrLineEndingMode), 1);
  EXPECT_EQ(ReadHeader(h, kHdrSingleWindow), 1);
  EXPECT_EQ(ReadHeader(h, kHdrCurrentWindow), -1);
  EXPECT_EQ(ReadHeader(h, kHdrMinIdleDelay), 0.001);
  EXPECT_EQ(ReadHeader(h, kHdrHitResult), -1);
  EXPECT_EQ(ReadHeader(h, kHdrCursorFlag), 1);
  // the address slots stay 0
  EXPECT_EQ(LoadI32(BytesAt(HeaderBytes(h), kHdrPlotContextSlot)), 0);
  EXPECT_EQ(FrameworkHeaderOf(FrameworkContext(h)), h);
  EXPECT_EQ(HeapLength(DisplayListHeapOf(h)), 19968 / 8 - 4);
}

TEST(FrameworkGrowth, WindowOnTheSmallestBlockAfterTwoExpansions) {
  FrameworkMemory fm(54448, 64 << 20);
  ASSERT_EQ(fm.status, kOk);
  int32_t id = -1;
  Status status = CreateWindowRecord(fm.h(), &id);
  EXPECT_EQ(status, kKxExhaustedResources);
  std::vector<std::string> messages;
  while (status != 0 && IsFrameworkMemoryError(status)) {
    fm.err.clear();
    ASSERT_TRUE(ExpandFrameworkMemory(fm.block(), status));
    messages.push_back(fm.err);
    status = CreateWindowRecord(fm.h(), &id);
  }
  EXPECT_EQ(messages, (std::vector<std::string>{"KX memory expanded to 78 KB\n",
                                                "KX memory expanded to 114 KB\n"}));
  EXPECT_EQ(fm.region(kPlotRegion), 43008);
  const uint8_t* w = FindWindowRecord(id, fm.h());
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(id, 0);
  EXPECT_EQ(WindowFlags(w), kUpdateVariables);
  EXPECT_EQ(ReadField(w, kWinLanguage), -2);
  EXPECT_EQ(HeapLength(fm.heap()), 1497);
}

TEST(FrameworkGrowth, SizeTextsBelowAndAboveOneMegabyte) {
  char text[32];
  FormatMemorySize(786432, text, sizeof text);
  EXPECT_STREQ(text, "768 KB");
  FormatMemorySize(50331648, text, sizeof text);
  EXPECT_STREQ(text, "48.0 MB");
}

// At its limit the block is split again: the kind of room the error
// lacks takes what the others can spare, and every region keeps its
// contents. Once a run has taken all there is, the next request is
// refused with nothing moved.
TEST(FrameworkGrowth, RefusedAtTheLimitOnceTheRunHasTakenAllThereIs) {
  FrameworkMemory fm(1 << 20, 1 << 20);
  ASSERT_EQ(fm.status, kOk);
  BeginRoomRun(fm.h());
  int splits = 0;
  while (ExpandFrameworkMemory(fm.block(), kKxPlotOverflow)) ++splits;
  EXPECT_GE(splits, 2);
  EXPECT_GT(fm.region(kPlotRegion), (1 << 20) / 2);
  const std::vector<int32_t> before = Regions(fm.h());
  EXPECT_FALSE(ExpandFrameworkMemory(fm.block(), kKxPlotOverflow));
  EXPECT_EQ(Regions(fm.h()), before);
  EXPECT_EQ(fm.err, "");
  EXPECT_EQ(FrameworkMemoryInUse(fm.h()), CreatedFrameworkMemoryInUse(1 << 20));
}

TEST(FrameworkRepartition, ByErrorCodeAndTheNewRoomAloneWhenTheSplitWouldShrinkARegion) {
  RawBlock raw(120000);
  FrameworkHostRecord host;
  FrameworkHeader* h = nullptr;
  ASSERT_EQ(CreateFrameworkMemory(54448, raw.block(), &host, &h, kSetup), kOk);
  MakeContextRelocatable(FrameworkContext(h));
  ASSERT_TRUE(RepartitionFrameworkMemory(h, 109000, kKxNotEnoughMemoryForFile));
  EXPECT_EQ(Regions(h), (std::vector<int32_t>{19968, 19968, 54912, 1664, 9984}));
  // The creation split of 118784 usable bytes would shrink the record
  // region: the regions keep their sizes and the 12288 new bytes are split
  // 3/8, 3/8, 1/32, 1/32 and the rest.
  MakeContextRelocatable(FrameworkContext(h));
  EXPECT_TRUE(RepartitionFrameworkMemory(h, 120000, kOk));
  EXPECT_EQ(Regions(h), (std::vector<int32_t>{24576, 24576, 55296, 2048, 12288}));
  int32_t found = 0;
  EXPECT_EQ(LookupName("_kxdpath", RegionStart(h, kNameRegion), -1, &found), kOk);
  EXPECT_EQ(found, 108);
  // The interpreter works after both.
  InterpreterContext* ctx = FrameworkContext(h);
  ASSERT_EQ(PushRealScalar(ctx, 5), kOk);
  PopValues(ctx, 1);
}

// The regions move into the grown block, but an interpreter whose areas
// its grown region cannot hold keeps them where they are: the growth
// answers false (no message, no growth reported), and the interpreter
// still works in its old areas.
TEST(FrameworkRepartition, RefusedWhenTheInterpreterCannotTakeItsGrownRegion) {
  RawBlock raw(120000);
  FrameworkHostRecord host;
  FrameworkHeader* h = nullptr;
  ASSERT_EQ(CreateFrameworkMemory(54448, raw.block(), &host, &h, kSetup), kOk);
  InterpreterContext* ctx = FrameworkContext(h);
  // Areas that claim more than the grown region has room for.
  const int32_t capacity = ctx->dataCapacity;
  ctx->dataCapacity += 120000 / 8;
  MakeContextRelocatable(ctx);
  EXPECT_FALSE(RepartitionFrameworkMemory(h, 109000, kErrDataOverflow));
  ctx = FrameworkContext(h);
  EXPECT_EQ(ctx->dataCapacity, capacity + 120000 / 8);
  ctx->dataCapacity = capacity;
  ASSERT_EQ(PushRealScalar(ctx, 5), kOk);
  PopValues(ctx, 1);
}

// Contents of every region, written before growth and read after it.
struct Contents {
  int32_t window = -1;
  int32_t nameCode = 0;
  std::vector<double> list = {78, -1, -1, 1, 0, 57, -1, -1, 0};
};

void WriteContents(FrameworkMemory& fm, Contents* c) {
  c->window = fm.NewWindow();
  ASSERT_GE(c->window, 0);
  ASSERT_EQ(InternName("answer", fm.names(), -1, &c->nameCode), kOk);
  ASSERT_EQ(AddStateVariable(fm.store(), c->window, c->nameCode, 0), kOk);
  ASSERT_EQ(ClearStateTable(fm.store(), c->window), kOk);
  double* data = nullptr;
  ASSERT_EQ(SetStateValue(fm.store(), c->window, LevelsBack{0}, c->nameCode, 3, &data), kOk);
  data[0] = data[1] = 0;
  data[2] = 42.5;
  ASSERT_EQ(BeginDisplayListBlock(true, c->window, fm.h()), kOk);
  OpenDisplayList list;
  ASSERT_TRUE(GetOpenDisplayList(fm.h(), &list));
  std::memcpy(list.data, c->list.data(), c->list.size() * 8);
  SetOpenDisplayListUsed(fm.h(), static_cast<int32_t>(c->list.size()));
  EndDisplayListBlock(fm.h());
  uint8_t* w = FindWindowRecord(c->window, fm.h());
  WriteField(w, kWinUiOptions, 0x5eed);
  const char* text = "g = 17;";
  ASSERT_EQ(ExecuteCommandLine(fm.ctx(), text, static_cast<int32_t>(std::strlen(text))),
            kCtlSuspended);
  ASSERT_EQ(RunBytecode(fm.ctx(), false), kOk);
}

void CheckContents(FrameworkMemory& fm, const Contents& c) {
  int32_t code = 0;
  EXPECT_EQ(LookupName("answer", fm.names(), -1, &code), kOk);
  EXPECT_EQ(code, c.nameCode);
  int32_t units = 0;
  const double* value = nullptr;
  ASSERT_EQ(GetStateValue(fm.store(), c.window, LevelsBack{0}, c.nameCode, &units, &value), kOk);
  ASSERT_EQ(units, 3);
  EXPECT_EQ(value[2], 42.5);
  int32_t position = 0, length = 0;
  ASSERT_TRUE(FindDisplayListBlock(fm.heap(), c.window, &position, &length));
  EXPECT_EQ(std::vector<double>(fm.heap() + position, fm.heap() + position + length), c.list);
  const uint8_t* w = FindWindowRecord(c.window, fm.h());
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(ReadField(w, kWinUiOptions), 0x5eed);
  const char* text = "fprintf('%d\\n', g)";
  fm.out.clear();
  ASSERT_EQ(ExecuteCommandLine(fm.ctx(), text, static_cast<int32_t>(std::strlen(text))),
            kCtlSuspended);
  ASSERT_EQ(RunBytecode(fm.ctx(), false), kOk);
  EXPECT_EQ(fm.out, "17\n");
}

TEST(FrameworkGrowth, ContentsSurviveEveryGrowth) {
  FrameworkMemory fm(256 << 10, 64 << 20);
  ASSERT_EQ(fm.status, kOk);
  Contents c;
  WriteContents(fm, &c);
  for (Status code :
       {kKxNoMoreNameSlot, kKxPlotOverflow, kKxNotEnoughMemoryForFile, kKxVariableTooLargeForUndo,
        kErrDataOverflow, kErrVarOverflow, kErrCodeOverflow, kErrStackOverflow}) {
    const std::vector<int32_t> before = Regions(fm.h());
    ASSERT_TRUE(ExpandFrameworkMemory(fm.block(), code)) << code.code();
    const std::vector<int32_t> after = Regions(fm.h());
    for (int k = 0; k < kRegionCount; ++k) EXPECT_GE(after[k], before[k]) << code.code();
    CheckContents(fm, c);
  }
  // The record region now holds more than the creation split gives it:
  // every region keeps its size and the new room alone is split by the
  // creation fractions.
  const std::vector<int32_t> before = Regions(fm.h());
  int64_t total = 0;
  for (int32_t size : before) total += size;
  ASSERT_TRUE(ExpandFrameworkMemory(fm.block(), kKxTooManyVariablesForUndo));
  const std::vector<int32_t> after = Regions(fm.h());
  int64_t room = 0;
  for (int32_t size : after) room += size;
  room -= total;
  EXPECT_EQ(after[0] - before[0], room / 8 * 3);
  EXPECT_EQ(after[1] - before[1], room / 8 * 3);
  EXPECT_EQ(after[2] - before[2], room / 32);
  EXPECT_EQ(after[3] - before[3], room / 32);
  CheckContents(fm, c);
}

// The interpreter's area (or the region) the error names grows at the
// limit; the block keeps its size and everything in it survives.
TEST(FrameworkGrowth, AtTheLimitEachKindOfRoomGrowsByASplit) {
  struct Case {
    Status code;
    int region;  // the region that grows, or -1: an interpreter area
    int32_t InterpreterContext::*area;
  };
  const Case cases[] = {
      {kKxPlotOverflow, kPlotRegion, nullptr},
      {kKxVariableTooLargeForUndo, kStateRegion, nullptr},
      {kKxNotEnoughMemoryForFile, kRecordRegion, nullptr},
      {kErrDataOverflow, -1, &InterpreterContext::dataCapacity},
      {kErrVarOverflow, -1, &InterpreterContext::heapSize},
      {kErrStackOverflow, -1, &InterpreterContext::descCapacity},
      {kErrCodeOverflow, -1, &InterpreterContext::codeSize},
  };
  FrameworkMemory fm(2 << 20, 2 << 20);
  ASSERT_EQ(fm.status, kOk);
  Contents c;
  WriteContents(fm, &c);
  const int64_t inUse = FrameworkMemoryInUse(fm.h());
  for (const Case& k : cases) {
    BeginRoomRun(fm.h());
    const int64_t before =
        k.region >= 0 ? int64_t{fm.region(k.region)} : int64_t{fm.ctx()->*k.area};
    ASSERT_TRUE(ExpandFrameworkMemory(fm.block(), k.code)) << k.code.code();
    const int64_t after =
        k.region >= 0 ? int64_t{fm.region(k.region)} : int64_t{fm.ctx()->*k.area};
    EXPECT_GT(after, before) << k.code.code();
    EXPECT_EQ(FrameworkMemoryInUse(fm.h()), inUse) << k.code.code();
    CheckContents(fm, c);
  }
  EXPECT_EQ(fm.err, "");
}

TEST(FrameworkGrowth, EnsureSizeGrowsToTheNeed) {
  FrameworkMemory fm(256 << 10, 64 << 20);
  ASSERT_EQ(fm.status, kOk);
  EXPECT_EQ(EnsureFrameworkMemorySize(fm.block(), 1 << 20), kOk);
  EXPECT_GE(FrameworkMemoryInUse(fm.h()), 1 << 20);
  EXPECT_EQ(EnsureFrameworkMemorySize(fm.block(), 1 << 20), kOk);  // already there
  EXPECT_EQ(EnsureFrameworkMemorySize(fm.block(), 128 << 20), kKxExhaustedResources);
}

// The regions of a memory of S bytes are what a dump written from it
// needs; a small memory limited to S must reach that need, and by the
// creation split every region becomes at least as large as there.
TEST(FrameworkGrowth, EnsureSizeReachesTheNeedOfAMemoryAtTheLimit) {
  const int64_t size = 8 << 20;
  FrameworkMemory written(size, size);
  ASSERT_EQ(written.status, kOk);
  int64_t need = 0;
  for (int k = 0; k < kRegionCount; ++k) need += RegionSize(written.h(), k);
  FrameworkMemory fm(1 << 20, size);
  ASSERT_EQ(fm.status, kOk);
  EXPECT_EQ(EnsureFrameworkMemorySize(fm.block(), need), kOk);
  EXPECT_LE(FrameworkMemoryInUse(fm.h()), size);
  for (int k = 0; k < kRegionCount; ++k) EXPECT_GE(RegionSize(fm.h(), k), RegionSize(written.h(), k)) << k;
}

TEST(FrameworkErrors, Texts) {
  FrameworkMemory fm(1 << 20, 0);
  ASSERT_EQ(fm.status, kOk);
  fm.ctx()->errorLine = 12;
  EXPECT_STREQ(FrameworkErrorText(kKxUndefinedElement, fm.h()), "Undefined element (line 12)");
  EXPECT_STREQ(FrameworkErrorText(Status::FromCode(10070), fm.h()), "Error 10070 (line 12)");
  EXPECT_STREQ(FrameworkErrorText(kErrInit, fm.h()), "Initialization error");
  fm.ctx()->errorLine = 0;
  EXPECT_STREQ(FrameworkErrorText(Status::FromCode(10070), fm.h()), "Error 10070");
  EXPECT_STREQ(FrameworkErrorText(kErrWrongArgType, fm.h()), "Wrong type");
  EXPECT_STREQ(FrameworkErrorText(kErrWrongArgType, nullptr), "ZPA error 47");
  EXPECT_STREQ(FrameworkErrorText(kKxEndMenuMismatch, nullptr),
               "\"endmenu\" not matching \"beginmenu\"");
}

TEST(FrameworkErrors, TableOrderAndIdentifiersReachTheInterpreter) {
  int rows = 0;
  while (kFrameworkErrorTable[rows].message != nullptr) ++rows;
  EXPECT_EQ(rows, 64);
  EXPECT_EQ(kFrameworkErrorTable[5].code, kKxNotEnoughMemoryForFile.code());
  EXPECT_EQ(kFrameworkErrorTable[7].code, kKxTooSmallUndoBuffer.code());
  FrameworkMemory fm(1 << 20, 0);
  ASSERT_EQ(fm.status, kOk);
  const char* text = "try error('KX:plotOverflow', 'x'); catch e; disp(e.identifier); end";
  ASSERT_EQ(ExecuteCommandLine(fm.ctx(), text, static_cast<int32_t>(std::strlen(text))),
            kCtlSuspended);
  ASSERT_EQ(RunBytecode(fm.ctx(), false), kOk);
  EXPECT_EQ(fm.out, "KX:plotOverflow\n");
}

}  // namespace
}  // namespace kx
