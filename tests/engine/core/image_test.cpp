// Dump blocks and context images: the block codec over memory, files and
// sinks, a large block stopped between its pieces, a full round trip into
// a larger block (values of every kind, globals, persistent variables,
// compiled functions, a library, a thread, a run in progress), the size
// rules of the reader, and damaged images, each of which must be refused
// with the context left exactly as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/machine/args.h"
#include "engine/machine/builtins.h"
#include "engine/text/console_io.h"
#include "engine/values/containers.h"
#include "tests/engine/core/engine_tables.h"
#include "engine/streams/display.h"
#include "engine/machine_tables/dump_blocks.h"
#include "engine/machine/frames.h"
#include "engine/values/heap.h"
#include "engine/core/image.h"
#include "engine/values/keys.h"
#include "engine/values/push.h"
#include "engine/status/status.h"
#include "engine/machine/text.h"
#include "engine/machine/threads.h"
#include "engine/machine/vars.h"
#include "engine/machine/vm.h"
#include "engine/compiler/run_source.h"
#include "tests/engine/core/bytecode_assembler.h"
#include "tests/engine/core/context_fixture.h"
#include "tests/engine/core/counting_stop.h"
#include "tests/engine/core/image_roundtrip.h"
#include "tests/engine/core/thread_fixture.h"

namespace kx {
namespace {

using testing::AskCountingStop;
using testing::Assembler;
using testing::ContextBlock;
using testing::CountingStop;
using testing::ImageParts;
using testing::PlacedFunction;
using testing::PlaceFunction;

// --- dump blocks ---------------------------------------------------------------------

std::vector<uint8_t> Pattern(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>((i * 7 + i / 100) & 0xff);
  return v;
}

std::vector<uint8_t> WriteBlock(const std::vector<uint8_t>& bytes) {
  DumpStream s;
  OpenMemoryDumpWriter(&s);
  EXPECT_TRUE(WriteDumpBlock(bytes.data(), bytes.size(), &s));
  std::vector<uint8_t> out(s.bytes, s.bytes + s.size);
  CloseDumpStream(&s);
  return out;
}

bool ReadBlock(const std::vector<uint8_t>& stored, size_t size, std::vector<uint8_t>* out) {
  DumpStream s;
  OpenMemoryDumpReader(&s, stored.data(), stored.size());
  out->assign(size, 0);
  return ReadDumpBlock(out->data(), size, &s);
}

TEST(DumpBlockTest, BlocksOfEightBytesOrLessAreRawLongerOnesCompressed) {
  for (size_t n : {0, 1, 8}) {
    std::vector<uint8_t> bytes = Pattern(n);
    EXPECT_EQ(WriteBlock(bytes), bytes) << n;
  }
  // The last is deflated in several pieces, into one zlib stream.
  for (size_t n : {size_t{9}, size_t{84}, size_t{100000}, (size_t{3} << 20) + 5}) {
    std::vector<uint8_t> bytes = Pattern(n);
    std::vector<uint8_t> stored = WriteBlock(bytes);
    ASSERT_GE(stored.size(), 6u);
    EXPECT_EQ(uint32_t{stored[0]} | uint32_t{stored[1]} << 8 | uint32_t{stored[2]} << 16 |
                  uint32_t{stored[3]} << 24,
              stored.size() - 4)
        << n;
    // The zlib header: deflate, written at the fastest level.
    EXPECT_EQ(stored[4], 0x78) << n;
    EXPECT_EQ(stored[5], 0x01) << n;
    std::vector<uint8_t> back;
    ASSERT_TRUE(ReadBlock(stored, n, &back)) << n;
    EXPECT_EQ(back, bytes);
  }
}

TEST(DumpBlockTest, BlocksTravelThroughAFile) {
  FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  DumpStream s;
  OpenFileDumpStream(&s, f);
  std::vector<uint8_t> a = Pattern(5), b = Pattern(70000);
  ASSERT_TRUE(WriteDumpBlock(a.data(), a.size(), &s));
  ASSERT_TRUE(WriteDumpBlock(b.data(), b.size(), &s));
  std::rewind(f);
  std::vector<uint8_t> a2(a.size()), b2(b.size());
  EXPECT_TRUE(ReadDumpBlock(a2.data(), a2.size(), &s));
  EXPECT_TRUE(ReadDumpBlock(b2.data(), b2.size(), &s));
  EXPECT_EQ(a2, a);
  EXPECT_EQ(b2, b);
  EXPECT_EQ(s.ops->remaining(&s), 0);
  EXPECT_FALSE(ReadDumpBlock(a2.data(), 1, &s));  // nothing left
  std::fclose(f);
}

TEST(DumpBlockTest, AStopBetweenThePiecesOfALargeBlockEndsItsWriteWithNothingWritten) {
  const std::vector<uint8_t> bytes = Pattern(size_t{8} << 20);
  CountingStop asker{2};
  DumpStream s;
  OpenMemoryDumpWriter(&s);
  bool written = true;
  const Status status = RunWithStopTest(&AskCountingStop, &asker, [&]() {
    written = WriteDumpBlock(bytes.data(), bytes.size(), &s);
    return kOk;
  });
  EXPECT_FALSE(written);
  EXPECT_EQ(status, kCtlHalted);
  EXPECT_EQ(asker.asked, 2);  // ended at the stop, not at the end of the block
  EXPECT_EQ(s.size, 0u);      // not even the length word
  CloseDumpStream(&s);
}

struct CollectingSink {
  std::vector<uint8_t> bytes;
  size_t refuseAfter = SIZE_MAX;  // bytes taken before it fails
};

bool Collect(void* data, const void* bytes, size_t size) {
  auto* sink = static_cast<CollectingSink*>(data);
  if (sink->bytes.size() + size > sink->refuseAfter) return false;
  const auto* p = static_cast<const uint8_t*>(bytes);
  sink->bytes.insert(sink->bytes.end(), p, p + size);
  return true;
}

TEST(DumpBlockTest, ASinkWriterPassesTheBlocksOnAsAMemoryWriterKeepsThem) {
  const std::vector<uint8_t> a = Pattern(5), b = Pattern(70000);
  std::vector<uint8_t> expected = WriteBlock(a);
  const std::vector<uint8_t> second = WriteBlock(b);
  expected.insert(expected.end(), second.begin(), second.end());
  CollectingSink sink;
  DumpStream s;
  OpenSinkDumpWriter(&s, &Collect, &sink);
  ASSERT_TRUE(WriteDumpBlock(a.data(), a.size(), &s));
  ASSERT_TRUE(WriteDumpBlock(b.data(), b.size(), &s));
  EXPECT_EQ(sink.bytes, expected);
  EXPECT_EQ(s.size, expected.size());
  std::vector<uint8_t> back(1);
  EXPECT_FALSE(ReadDumpBlock(back.data(), 1, &s));  // a sink reads nothing
  // A sink that cannot take the bytes fails the block.
  CollectingSink full;
  full.refuseAfter = 100;
  OpenSinkDumpWriter(&s, &Collect, &full);
  EXPECT_FALSE(WriteDumpBlock(b.data(), b.size(), &s));
}

void SetLengthWord(std::vector<uint8_t>* stored, uint32_t length) {
  for (int k = 0; k < 4; ++k) (*stored)[k] = static_cast<uint8_t>(length >> (8 * k));
}

TEST(DumpBlockTest, DamagedBlocksAreRefused) {
  const std::vector<uint8_t> bytes = Pattern(1000);
  const std::vector<uint8_t> good = WriteBlock(bytes);
  const uint32_t length = static_cast<uint32_t>(good.size() - 4);
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>*)> damage;
    size_t readSize;
  };
  const Case cases[] = {
      {"one byte more than stored", [](std::vector<uint8_t>*) {}, 1001},
      {"one byte less than stored", [](std::vector<uint8_t>*) {}, 999},
      {"truncated stream", [](std::vector<uint8_t>* s) { s->pop_back(); }, 1000},
      {"length past the stream", [&](std::vector<uint8_t>* s) { SetLengthWord(s, length + 1); },
       1000},
      {"length past any deflate of the size",
       [&](std::vector<uint8_t>* s) {
         SetLengthWord(s, static_cast<uint32_t>(MaxCompressedBlockBytes(1000) + 1));
         s->resize(4 + MaxCompressedBlockBytes(1000) + 1);
       },
       1000},
      {"length word of zero", [](std::vector<uint8_t>* s) { SetLengthWord(s, 0); }, 1000},
      {"compressed bytes left unused",
       [&](std::vector<uint8_t>* s) {
         s->push_back(0);
         SetLengthWord(s, length + 1);
       },
       1000},
      {"a flipped byte in the stream", [](std::vector<uint8_t>* s) { (*s)[s->size() / 2] ^= 0x40; },
       1000},
      {"a short raw block", [](std::vector<uint8_t>* s) { s->resize(3); }, 8},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> stored = good;
    c.damage(&stored);
    std::vector<uint8_t> back;
    EXPECT_FALSE(ReadBlock(stored, c.readSize, &back)) << c.what;
  }
}

// --- a host and a workspace --------------------------------------------------------------

std::vector<int32_t>* gTrace = nullptr;

// note(): records which execution state is running.
Status NoteBuiltin(InterpreterContext* ctx, int, int, void*) {
  if (gTrace) gTrace->push_back(ctx->runningState);
  return kOk;
}

// triple(x) = 3x.
Status TripleBuiltin(InterpreterContext* ctx, int, int, void*) {
  double x = 0;
  Status status = PopRealScalar(ctx, &x);
  return status != 0 ? status : PushRealScalar(ctx, 3 * x);
}

const BuiltinRecord kTestTable[] = {
    {{&NoteBuiltin}, nullptr, 0, "note", 0, 0, 0, 0},
    {{&TripleBuiltin}, nullptr, 0, "triple", 1, 1, 0, 1},
    {{nullptr}, nullptr, 0, "", 0, 0, 0, 0},
};

void AppendTo(void* data, const char* bytes, int32_t count) {
  static_cast<std::string*>(data)->append(bytes, count);
}

// What a host gives every context: the same libraries in the same order,
// and console output collected in strings.
struct Host {
  ConsoleIo io;
  std::string out, err;

  void Prepare(InterpreterContext* ctx) {
    ASSERT_EQ(InstallEngineBuiltinTable(ctx), kOk);
    ASSERT_EQ(InstallBuiltinLibrary(ctx, kTestTable), kOk);
    io.out = &AppendTo;
    io.outData = &out;
    io.err = &AppendTo;
    io.errData = &err;
    ASSERT_EQ(InstallConsoleIo(ctx, &io), kOk);
  }
  testing::PrepareContextFn Preparer() {
    return [this](InterpreterContext* ctx) { Prepare(ctx); };
  }
};

KeyId Key(InterpreterContext* ctx, const char* name) {
  KeyId key = 0;
  EXPECT_EQ(InternKey(ctx, name, -1, kNameLimit, &key), kOk);
  return key;
}

int32_t AddEntry(InterpreterContext* ctx, int32_t w0, int32_t w1, int32_t w2, int32_t w3) {
  int32_t index = ctx->funcTableUsed++;
  const int32_t words[4] = {w0, w1, w2, w3};  // the entry as it is stored
  std::memcpy(EntryAt(ctx, index), words, sizeof words);
  return index;
}

int32_t EntryOffsetOf(InterpreterContext* ctx, const PlacedFunction& fn) {
  return static_cast<int32_t>(fn.header - ctx->codeBase);
}

// A use-list block at the code end: origin folder, then the slots.
int32_t PlaceUseList(InterpreterContext* ctx, const std::string& folder,
                     const std::vector<int16_t>& used, int32_t capacity) {
  int32_t at = ctx->codeEnd;
  int32_t listAt = 3 + static_cast<int32_t>(folder.size() + 1) / 2;
  uint16_t* b = ctx->codeBase + at;
  std::memset(b, 0, static_cast<size_t>(listAt + capacity) * 2);
  b[0] = static_cast<uint16_t>(listAt);
  b[1] = static_cast<uint16_t>(capacity);
  std::memcpy(reinterpret_cast<char*>(b) + 4, folder.data(), folder.size());
  for (int32_t k = 0; k < capacity; ++k) {
    b[listAt + k] = static_cast<uint16_t>(k < static_cast<int32_t>(used.size()) ? used[k] : -1);
  }
  ctx->codeEnd = at + listAt + capacity;
  return at;
}

int32_t PlaceClassList(InterpreterContext* ctx, const std::vector<KeyId>& classes) {
  int32_t at = ctx->codeEnd;
  ctx->codeBase[at] = static_cast<uint16_t>(classes.size());
  for (size_t k = 0; k < classes.size(); ++k) {
    ctx->codeBase[at + 1 + k] = static_cast<uint16_t>(classes[k]);
  }
  ctx->codeEnd = at + 1 + static_cast<int32_t>(classes.size());
  return at;
}

// Names a slot of the top-level frame (its names are kept in the frame).
void NameTopSlot(InterpreterContext* ctx, int32_t slot, const char* name) {
  char* names = reinterpret_cast<char*>(ctx->descBase + kFrameHeaderInts + kTopLevelNames);
  std::memset(names + 32 * slot, 0, 32);
  std::memcpy(names + 32 * slot, name, std::strlen(name));
}

// An inline function value: code words, source text, no bound value.
Status PushInlineFunction(InterpreterContext* ctx, const std::vector<uint16_t>& code,
                          const std::string& source) {
  const int64_t bytes = 2 + 2 * int64_t(code.size()) + 2 + int64_t(source.size());
  void* data = nullptr;
  Status status = AllocTypedBlock(ctx, bytes, kBlockInline, &data);
  if (status != 0) return status;
  uint8_t* p = static_cast<uint8_t*>(data);
  StoreU16(p, static_cast<uint16_t>(code.size()));
  std::memcpy(p + 2, code.data(), code.size() * 2);
  StoreU16(p + 2 + 2 * code.size(), static_cast<uint16_t>(source.size()));
  std::memcpy(p + 4 + 2 * code.size(), source.data(), source.size());
  return kOk;
}

Status PushFunctionReference(InterpreterContext* ctx, const std::string& name, int16_t scope) {
  void* data = nullptr;
  Status status = AllocTypedBlock(ctx, 5 + int64_t(name.size()), kBlockFunctionReference, &data);
  if (status != 0) return status;
  uint8_t* p = static_cast<uint8_t*>(data);
  StoreU16(p, static_cast<uint16_t>(name.size()));
  StoreU16(p + 2, static_cast<uint16_t>(scope));
  std::memcpy(p + 4, name.data(), name.size());
  return kOk;
}

Status PushString(InterpreterContext* ctx, const char* text) {
  return PushStringFromBytes(ctx, static_cast<int32_t>(std::strlen(text)), text);
}

// Pushes and names the values of the workspace's variables.
struct Workspace {
  KeyId keyA = 0, keyB = 0;
  int32_t twice = -1, sumto = -1, global = -1, persistent = -1;
  PlacedFunction twiceFn, sumtoFn, mainLoop, threadLoop;
  int32_t thread = 0, noteNumber = -1, tripleNumber = -1;
  static constexpr int32_t kSlots = 12;  // top-level slots 1 .. kSlots - 1 are used
};

void SetTopVariable(InterpreterContext* ctx, int32_t slot, const std::function<Status()>& push) {
  ASSERT_EQ(push(), kOk);
  ASSERT_EQ(SetVariable(ctx, slot), kOk);
}

// A function of one variable that calls note() n times in a counted loop.
PlacedFunction PlaceNoteLoop(InterpreterContext* ctx, int32_t noteNumber, int n) {
  Assembler a(testing::NextCodeStart(ctx, 0, 1));
  a.Op(kOpPush1)
      .Op(kOpPushRealInt, {n})
      .Op(kOpMakeVec, {2})
      .Label("next")
      .Jump(kOpGetCount, "done")
      .Op(kOpSetVar, {0})
      .Builtin(noteNumber, 0, 0)
      .Jump(kOpJump, "next")
      .Label("done")
      .Op(kOpPop)
      .Op(kOpRet);
  return PlaceFunction(ctx, 0, {"k"}, {}, 0, a.Words());
}

// Fills a reset context: a library used by the base library, functions
// (compiled, declared, pending, a method), a global and a persistent
// variable, a class-precedence list, variables of every kind, values on the
// stack, a thread, and a function entered but not yet run.
void BuildWorkspace(InterpreterContext* ctx, Workspace* w) {
  ASSERT_NE(FindBuiltinRecord(ctx, "note", nullptr, 0, &w->noteNumber), nullptr);
  ASSERT_NE(FindBuiltinRecord(ctx, "triple", nullptr, 0, &w->tripleNumber), nullptr);
  w->keyA = Key(ctx, "a");
  w->keyB = Key(ctx, "b");

  const int32_t library = AddEntry(ctx, 0, Key(ctx, "mylib"), 0, 0);
  WriteField(EntryAt(ctx, 0), kLibUses,
             PlaceUseList(ctx, "/apps/demo/", {static_cast<int16_t>(library)}, 16));

  // twice(x) = triple(x) - x
  Assembler t(testing::NextCodeStart(ctx, 1, 2));
  t.Op(kOpGetVar, {1}).Builtin(w->tripleNumber, 1, 1).Op(kOpGetVar, {1}).Op(kOpMinus)
      .Op(kOpSetVar, {0}).Op(kOpRet);
  w->twiceFn = PlaceFunction(ctx, 0, {"r", "x"}, {1}, 1, t.Words());
  w->twice = AddEntry(ctx, Key(ctx, "twice"), library, EntryOffsetOf(ctx, w->twiceFn), 0);

  // s = sumto(n): s = 0; for k = 1:n, s = s + k; end
  Assembler s(testing::NextCodeStart(ctx, 1, 3));
  s.Op(kOpPush0).Op(kOpSetVar, {0}).Op(kOpPush1).Op(kOpGetVar, {1}).Op(kOpMakeVec, {2})
      .Label("next").Jump(kOpGetCount, "done").Op(kOpSetVar, {2}).Op(kOpGetVar, {0})
      .Op(kOpGetVar, {2}).Op(kOpPlus).Op(kOpSetVar, {0}).Jump(kOpJump, "next")
      .Label("done").Op(kOpPop).Op(kOpRet);
  w->sumtoFn = PlaceFunction(ctx, 0, {"s", "n", "k"}, {1}, 1, s.Words());
  w->sumto = AddEntry(ctx, Key(ctx, "sumto"), 0, EntryOffsetOf(ctx, w->sumtoFn), 0);

  AddEntry(ctx, Key(ctx, "later"), library, 0, 0);
  AddEntry(ctx, Key(ctx, "pending"), 0, -1, 0);
  const KeyId myclass = Key(ctx, "myclass");
  AddEntry(ctx, Key(ctx, "disp"), 0, -1, myclass);
  AddEntry(ctx, 2, myclass, PlaceClassList(ctx, {Key(ctx, "other")}), 1);

  // A persistent variable of sumto, held by its entry.
  w->persistent = AddEntry(ctx, kEntryKindVariable, Key(ctx, "p"), -1, w->sumto);
  ASSERT_EQ(PushString(ctx, "kept"), kOk);
  ASSERT_EQ(PopValueIntoNewBlock(ctx, GlobalBlockHolder(EntryAt(ctx, w->persistent))), kOk);

  // Variables of the top-level frame; slot 1 is linked to the global g.
  w->global = AddEntry(ctx, kEntryKindVariable, Key(ctx, "g"), -1, -1);
  const char* names[] = {"", "g", "m", "z", "i", "s", "t", "c", "l", "f", "q", "b"};
  for (int32_t k = 1; k < Workspace::kSlots; ++k) NameTopSlot(ctx, k, names[k]);
  ASSERT_EQ(DeclareGlobal(ctx, 1, -1), kOk);
  SetTopVariable(ctx, 1, [&] { return PushRealScalar(ctx, 42); });
  SetTopVariable(ctx, 2, [&] {
    double* re = nullptr;
    Status status = AllocMatrix(ctx, 2, 3, &re, nullptr);
    for (int k = 0; status == 0 && k < 6; ++k) re[k] = k + 0.5;
    return status;
  });
  SetTopVariable(ctx, 3, [&] { return PushComplexScalar(ctx, 2, -3); });
  SetTopVariable(ctx, 4, [&] {
    const int32_t dims[3] = {2, 3, 2};
    void* data = nullptr;
    Status status = AllocIntegerArray(ctx, 3, dims, 2, false, &data);
    for (int k = 0; status == 0 && k < 12; ++k) static_cast<int16_t*>(data)[k] = int16_t(k - 6);
    return status;
  });
  SetTopVariable(ctx, 5, [&] { return PushString(ctx, "hello"); });
  SetTopVariable(ctx, 6, [&] {
    Status status = PushEmptyStruct(ctx);
    if (status == 0) status = PushRealScalar(ctx, 1);
    if (status == 0) status = AddStructField(ctx, w->keyA);
    if (status == 0) status = PushString(ctx, "x");
    if (status == 0) status = AddStructField(ctx, w->keyB);
    return status;
  });
  SetTopVariable(ctx, 7, [&] {
    const int32_t dims[2] = {2, 2};
    return PushEmptyCellArray(ctx, 2, dims);
  });
  SetTopVariable(ctx, 8, [&] {
    Status status = PushRealScalar(ctx, 1);
    if (status == 0) status = PushString(ctx, "two");
    if (status == 0) status = MakeList(ctx, 2, false, nullptr, 0);
    return status;
  });
  SetTopVariable(ctx, 9, [&] { return PushFunctionReference(ctx, "sumto", 0); });
  SetTopVariable(ctx, 10, [&] {
    // () 1, compiled as an expression: header {0x10, 0, 0, 1, 1}, push1, retexpr.
    return PushInlineFunction(ctx, {0x10, 0, 0, 1, 1, kOpPush1, kOpRetExpr}, "1");
  });
  SetTopVariable(ctx, 11, [&] { return PushLogicalScalar(ctx, 1); });

  // Values left on the top-level frame's stack.
  ASSERT_EQ(PushRealScalar(ctx, 7), kOk);
  ASSERT_EQ(PushNamedArgKey(ctx, w->keyA), kOk);
  ASSERT_EQ(PushVoid(ctx), kOk);
  ASSERT_EQ(PushString(ctx, "on the stack"), kOk);

  // A thread, and the main state inside a function that has not run yet.
  w->threadLoop = PlaceNoteLoop(ctx, w->noteNumber, 6);
  AddEntry(ctx, Key(ctx, "threadloop"), 0, EntryOffsetOf(ctx, w->threadLoop), 0);
  w->mainLoop = PlaceNoteLoop(ctx, w->noteNumber, 6);
  AddEntry(ctx, Key(ctx, "mainloop"), 0, EntryOffsetOf(ctx, w->mainLoop), 0);
  w->thread = MakeTestThread(ctx, w->threadLoop, 1, true);
  ASSERT_EQ(EnterFunction(ctx, {.header = w->mainLoop.header}), kOk);
  ctx->location = CodeLocation{kAreaCode, 0, {0, 0, 0}, w->mainLoop.codeByteOffset};

  ctx->display = DisplayFormat{6, 'e', 'i', 1, 0, 24, 0};
  ctx->imageWord40 = 7;
  ctx->imageWords45[0] = 8;
  ctx->imageWords45[1] = 9;
  ctx->imageWords45[2] = 10;
}

// The displays of the workspace's variables, read from the top-level frame
// whatever frame is current.
std::string ShowVariables(InterpreterContext* ctx, Host* host, const Workspace& w) {
  host->out.clear();
  std::string shown;
  CallFrame* top = FrameAt(ctx, 0);
  for (int32_t k = 1; k < Workspace::kSlots; ++k) {
    int32_t block = ResolveSlotBlock(ctx, FrameSlots(top)[k]);
    shown += "[" + std::to_string(k) + "]";
    if (block < 0 || PushVarBlockValue(ctx, block, -1) != 0) {
      shown += "unset";
      continue;
    }
    Status status = DisplayValue(ctx, 1);
    if (status != 0) {
      PopValues(ctx, 1);
      shown += "status " + std::to_string(status.code());
    }
    shown += host->out;
    host->out.clear();
  }
  int32_t kept = ReadField(EntryAt(ctx, w.persistent), kGlobalBlock);
  EXPECT_EQ(PushVarBlockValue(ctx, kept, -1), kOk);
  EXPECT_EQ(DisplayValue(ctx, 1), kOk);
  return shown + "[p]" + host->out;
}

double gFakeNow = 0;
// Every reading advances the fake time by 0.03 s: a slice (0.05 s) lasts
// two slow instructions.
double FakeClock(void*, double* slot, bool, bool restart) {
  gFakeNow += 0.03;
  double elapsed = gFakeNow - *slot;
  if (restart) *slot = gFakeNow;
  return elapsed;
}

// Runs with a clock, so that the time slice switches between the states.
Status RunUntilDone(InterpreterContext* ctx) {
  double timerSlots[4] = {};
  ctx->clock = &FakeClock;
  ctx->timerSlots = timerSlots;
  Status status = kCtlSuspended;
  for (int guard = 0; status == kCtlSuspended && guard < 100; ++guard) {
    status = RunBytecode(ctx, false);
  }
  ctx->clock = nullptr;
  ctx->timerSlots = nullptr;
  return status;
}

// Calls a compiled function of the table with one argument.
double CallWithOne(InterpreterContext* ctx, int32_t entry, double x, std::string* err) {
  const uint16_t* header = ctx->codeBase + ReadField(EntryAt(ctx, entry), kFnCode);
  EXPECT_EQ(PushRealScalar(ctx, x), kOk);
  EXPECT_EQ(EnterFunction(ctx, {.header = header, .nargin = 1, .nargout = 1}), kOk);
  CodeLocation at{kAreaCode, 0, {0, 0, 0},
                  static_cast<int32_t>(HeaderCode(header) - ctx->codeBase) * 2};
  SetCodeLocation(ctx, &at);
  EXPECT_EQ(RunBytecode(ctx, false), kOk) << *err;
  double r = NAN;
  EXPECT_EQ(PopRealScalar(ctx, &r), kOk);
  return r;
}

class ImageTest : public ::testing::Test {
 protected:
  static constexpr size_t kSourceBytes = 1 << 20;
  ContextBlock source{kSourceBytes};
  InterpreterContext* src = source.ctx;
  Host host;
  Workspace w;
  std::vector<int32_t> trace;

  void SetUp() override {
    ASSERT_EQ(source.status, kOk);
    host.Prepare(src);
    ResetInterpreterContext(src);
    gTrace = &trace;
  }
  void TearDown() override { gTrace = nullptr; }

  std::vector<uint8_t> Save(InterpreterContext* ctx) {
    Status status;
    std::vector<uint8_t> image = testing::SaveImageToBuffer(ctx, &status);
    EXPECT_EQ(status, kOk);
    return image;
  }
};

TEST_F(ImageTest, RoundTripIntoALargerBlockKeepsEverythingAndRunsOn) {
  BuildWorkspace(src, &w);
  const std::string shownBefore = ShowVariables(src, &host, w);
  const std::vector<uint8_t> image = Save(src);

  Host other;
  testing::RestoredContext restored = testing::RestoreIntoNewBlock(image, 2 * kSourceBytes,
                                                                   other.Preparer());
  ASSERT_EQ(restored.status, kOk);
  InterpreterContext* dst = restored.ctx();
  ASSERT_GT(dst->funcTableCapacity, src->funcTableCapacity);
  const int32_t moved = (dst->funcTableCapacity - src->funcTableCapacity) * kFunctionEntryWords;

  // The same values, variables and settings.
  EXPECT_EQ(ShowVariables(dst, &other, w), shownBefore);
  EXPECT_EQ(dst->descTop, src->descTop);
  EXPECT_EQ(dst->frameIndex, src->frameIndex);
  EXPECT_EQ(dst->dataTop, src->dataTop);
  EXPECT_EQ(std::memcmp(dst->dataBase, src->dataBase, size_t(src->dataTop) * 8), 0);
  EXPECT_EQ(std::memcmp(dst->descBase, src->descBase, size_t(src->frameIndex) * 4), 0);
  EXPECT_EQ(FrameAt(dst, dst->frameIndex)->names, FrameAt(src, src->frameIndex)->names + moved);
  EXPECT_EQ(dst->location.area, kAreaCode);
  EXPECT_EQ(dst->location.offset, src->location.offset + 2 * moved);
  EXPECT_EQ(dst->display.digits, 6);
  EXPECT_EQ(dst->display.type, 'e');
  EXPECT_EQ(dst->display.imagUnit, 'i');
  EXPECT_EQ(dst->display.loose, 1);
  EXPECT_EQ(dst->display.intSetting, 24);
  EXPECT_EQ(dst->display.flagWord, 0);
  EXPECT_EQ(dst->imageWord40, 7);
  EXPECT_EQ(dst->imageWords45[2], 10);

  // The code area: table entries moved with the table, code and symbols
  // unchanged, the fixed keys found again.
  EXPECT_EQ(dst->funcTableUsed, src->funcTableUsed);
  EXPECT_EQ(dst->codeEnd, src->codeEnd + moved);
  for (int32_t e = 0; e < src->funcTableUsed; ++e) {
    const uint8_t* a = EntryAt(src, e);
    const uint8_t* b = EntryAt(dst, e);
    const int32_t place = ReadField(a, kEntryPlace);
    const bool shifted = !IsVariableEntry(a) && place > 0;
    EXPECT_EQ(ReadField(b, kEntryPlace), shifted ? place + moved : place) << e;
    // The other words are copied as they are.
    EXPECT_EQ(std::memcmp(a, b, kEntryPlace.offset), 0) << e;
    EXPECT_EQ(std::memcmp(a + kEntryPlace.End(), b + kEntryPlace.End(),
                          kFunctionEntryBytes - kEntryPlace.End()),
              0)
        << e;
  }
  const int32_t tableWords = src->funcTableCapacity * kFunctionEntryWords;
  EXPECT_EQ(std::memcmp(dst->codeBase + tableWords + moved, src->codeBase + tableWords,
                        size_t(src->codeEnd - tableWords) * 2),
            0);
  EXPECT_EQ(dst->symbolExtent, src->symbolExtent);
  EXPECT_EQ(std::memcmp(CodeAreaEnd(dst) + dst->symbolExtent, CodeAreaEnd(src) + src->symbolExtent,
                        size_t(-src->symbolExtent)),
            0);
  EXPECT_EQ(dst->keyThrowAsCaller, src->keyThrowAsCaller);

  // The thread's registers follow the heap to its new place.
  ExecutionStateRecord a{}, b{};
  ASSERT_TRUE(ReadThreadState(src, w.thread, &a));
  ASSERT_TRUE(ReadThreadState(dst, w.thread, &b));
  const int64_t heapMoved = (reinterpret_cast<uint8_t*>(dst->heapBase) - ContextBlockStart(dst)) -
                            (reinterpret_cast<uint8_t*>(src->heapBase) - ContextBlockStart(src));
  EXPECT_EQ(b.descBaseOffset, a.descBaseOffset + heapMoved);
  EXPECT_EQ(b.dataBaseOffset, a.dataBaseOffset + heapMoved);
  EXPECT_EQ(b.timerOffset, a.timerOffset + heapMoved);
  EXPECT_EQ(b.locOffset, a.locOffset + 2 * moved);

  // Saving the restored context gives the same image.
  EXPECT_EQ(Save(dst), image);

  // Execution goes on the same way in both: the main function and the
  // thread each call note() six times, then user functions are called.
  for (InterpreterContext* ctx : {src, dst}) {
    trace.clear();
    ASSERT_EQ(RunUntilDone(ctx), kOk);
    EXPECT_EQ(std::count(trace.begin(), trace.end(), 0), 6);
    EXPECT_EQ(std::count(trace.begin(), trace.end(), w.thread), 6);
    EXPECT_EQ(CallWithOne(ctx, w.twice, 21, &host.err), 42.0);
    EXPECT_EQ(CallWithOne(ctx, w.sumto, 10, &host.err), 55.0);
  }
}

TEST_F(ImageTest, CodeInValuesIsWalkedLikeCompiledFunctions) {
  // An inline function held by a variable, and compiled text on the data
  // stack (a typed block of kind 1, as a command line runs it) that the
  // main state is about to run in a frame of its own.
  NameTopSlot(src, 1, "h");
  ASSERT_EQ(PushInlineFunction(src, {0x10, 0, 0, 1, 1, kOpPushRealInt, 7, kOpRetExpr}, "7"), kOk);
  ASSERT_EQ(SetVariable(src, 1), kOk);
  const std::vector<uint16_t> text = {kOpPushRealInt, 5, kOpPushRealInt, 6, kOpPlus, kOpRetExpr};
  void* data = nullptr;
  ASSERT_EQ(AllocTypedBlock(src, int64_t(text.size()) * 2, 1, &data), kOk);
  std::memcpy(data, text.data(), text.size() * 2);
  const int32_t textAt = (src->dataTop - DescAt(src, 0)->cells) * 8;
  ASSERT_EQ(EnterFunction(src, {.nargout = 1}), kOk);
  src->location = CodeLocation{kAreaDataStack, 0, {0, 0, 0}, textAt};
  const std::vector<uint8_t> image = Save(src);

  Host other;
  auto r = testing::RestoreIntoNewBlock(image, 2 * kSourceBytes, other.Preparer());
  ASSERT_EQ(r.status, kOk);
  ASSERT_EQ(RunBytecode(r.ctx(), false), kOk) << other.err;
  double x = 0;
  EXPECT_EQ(PopRealScalar(r.ctx(), &x), kOk);
  EXPECT_EQ(x, 11.0);

  // The inline function's code may be where execution stands, its header
  // may not; the compiled text must be entered at an instruction and must
  // not jump out of itself.
  const int32_t inlineBlock = FrameSlots(FrameAt(src, 0))[1];
  const int32_t inlineCode = (inlineBlock + kVarBlockHeaderCells) * 8 + 2 + 2 * kHeaderFixedWords;
  ImageParts parts;
  ASSERT_TRUE(testing::SplitImage(image, &parts));
  struct Case {
    const char* what;
    std::function<void(ImageParts*)> change;
    Status expected;
  };
  const Case cases[] = {
      {"at the inline function's first instruction",
       [&](ImageParts* p) {
         testing::SetHeaderWord(p, kImgLocationArea, kAreaHeap);
         testing::SetHeaderWord(p, kImgLocationOffset, inlineCode);
       },
       kOk},
      {"on the inline function's header",
       [&](ImageParts* p) {
         testing::SetHeaderWord(p, kImgLocationArea, kAreaHeap);
         testing::SetHeaderWord(p, kImgLocationOffset, inlineCode - 2);
       },
       kErrInit},
      {"inside an instruction of the text",
       [&](ImageParts* p) { testing::SetHeaderWord(p, kImgLocationOffset, textAt + 2); }, kErrInit},
      {"text that jumps out of itself",
       [&](ImageParts* p) {
         uint16_t* words = reinterpret_cast<uint16_t*>(p->part[2].data() + textAt);
         words[4] = kOpJump;
         words[5] = 100;
       },
       kErrInit},
  };
  for (const Case& c : cases) {
    ImageParts changed = parts;
    c.change(&changed);
    Host host2;
    auto t = testing::RestoreIntoNewBlock(testing::JoinImage(changed), kSourceBytes, host2.Preparer());
    EXPECT_EQ(t.status, c.expected) << c.what;
  }
}

TEST_F(ImageTest, ImagesTravelThroughFiles) {
  BuildWorkspace(src, &w);
  FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  DumpStream s;
  OpenFileDumpStream(&s, f);
  ASSERT_EQ(SaveContextImage(src, &s), kOk);
  std::rewind(f);
  Host other;
  ContextBlock target(kSourceBytes);
  other.Prepare(target.ctx);
  ResetInterpreterContext(target.ctx);
  EXPECT_EQ(RestoreContextImage(target.ctx, &s), kOk);
  EXPECT_EQ(s.ops->remaining(&s), 0);
  std::fclose(f);
  EXPECT_EQ(Save(target.ctx), Save(src));
}

TEST_F(ImageTest, TheWriterNeedsTheMainStateCurrentAndTheMachineStopped) {
  BuildWorkspace(src, &w);
  DumpStream s;
  OpenMemoryDumpWriter(&s);
  src->runningState = w.thread;
  EXPECT_EQ(SaveContextImage(src, &s), kErrBadContext);
  src->runningState = 0;
  src->running = 1;
  EXPECT_EQ(SaveContextImage(src, &s), kErrBadContext);
  src->running = 0;
  EXPECT_EQ(s.size, 0u);
  CloseDumpStream(&s);
}

TEST_F(ImageTest, AHeapFilledToItsEndGetsNoFreeHeaderAndALargerOneGetsOne) {
  int32_t block = 0;
  ASSERT_EQ(AllocVarBlock(src, LargestFreeVarBlock(src), false, &block), kOk);
  ASSERT_EQ(CountUsedVarCells(src), src->heapSize);
  const std::vector<uint8_t> image = Save(src);
  ImageParts parts;
  ASSERT_TRUE(testing::SplitImage(image, &parts));
  EXPECT_EQ(testing::HeaderWordOf(parts, kImgHeapCells), src->heapSize);

  Host same, larger;
  auto a = testing::RestoreIntoNewBlock(image, kSourceBytes, same.Preparer());
  ASSERT_EQ(a.status, kOk);
  EXPECT_EQ(std::memcmp(a.ctx()->heapBase, src->heapBase, size_t(src->heapSize) * 8), 0);
  auto b = testing::RestoreIntoNewBlock(image, 2 * kSourceBytes, larger.Preparer());
  ASSERT_EQ(b.status, kOk);
  const uint32_t header = *reinterpret_cast<uint32_t*>(b.ctx()->heapBase + src->heapSize);
  EXPECT_EQ(header, uint32_t(b.ctx()->heapSize - src->heapSize - 1));
  EXPECT_EQ(CountUsedVarCells(b.ctx()), src->heapSize);
}

TEST_F(ImageTest, MoreEntriesThanTheTableHoldsRaiseItsCapacity) {
  ContextBlock big(2 * kSourceBytes);
  Host bigHost;
  bigHost.Prepare(big.ctx);
  ResetInterpreterContext(big.ctx);
  InterpreterContext* ctx = big.ctx;
  ASSERT_NE(FindBuiltinRecord(ctx, "triple", nullptr, 0, &w.tripleNumber), nullptr);
  const int32_t entries = src->funcTableCapacity + 40;
  for (int32_t e = ctx->funcTableUsed; e < entries - 1; ++e) {
    AddEntry(ctx, kEntryKindVariable, Key(ctx, ("v" + std::to_string(e)).c_str()), -1, -1);
  }
  Assembler t(testing::NextCodeStart(ctx, 1, 2));
  t.Op(kOpGetVar, {1}).Builtin(w.tripleNumber, 1, 1).Op(kOpSetVar, {0}).Op(kOpRet);
  auto fn = PlaceFunction(ctx, 0, {"r", "x"}, {1}, 1, t.Words());
  const int32_t entry = AddEntry(ctx, Key(ctx, "thrice"), 0, EntryOffsetOf(ctx, fn), 0);
  ASSERT_EQ(ctx->funcTableUsed, entries);

  Host smallHost;
  auto r = testing::RestoreIntoNewBlock(Save(ctx), kSourceBytes, smallHost.Preparer());
  ASSERT_EQ(r.status, kOk);
  InterpreterContext* dst = r.ctx();
  EXPECT_EQ(dst->funcTableCapacity, entries);
  const uint16_t* header = dst->codeBase + ReadField(EntryAt(dst, entry), kFnCode);
  EXPECT_EQ(std::memcmp(header, fn.header, size_t(HeaderCode(fn.header) - fn.header + 8) * 2), 0);
  EXPECT_EQ(CallWithOne(dst, entry, 5, &smallHost.err), 15.0);
}

TEST_F(ImageTest, ContextsTooSmallForTheImageAreNamedAndLeftUntouched) {
  BuildWorkspace(src, &w);
  ImageParts parts;
  ASSERT_TRUE(testing::SplitImage(Save(src), &parts));
  Host other;
  ContextBlock target(kSourceBytes);
  other.Prepare(target.ctx);
  ResetInterpreterContext(target.ctx);
  InterpreterContext* ctx = target.ctx;
  struct Case {
    int word;
    int32_t value;
    Status expected;
  };
  const Case cases[] = {
      {kImgDescInts, ctx->descCapacity + 1, kErrStackOverflow},
      {kImgDataCells, ctx->dataCapacity + 1, kErrDataOverflow},
      {kImgHeapCells, ctx->heapSize + 1, kErrVarOverflow},
      {kImgCodeWords, ctx->codeSize - ctx->funcTableCapacity * kFunctionEntryWords, kErrCodeOverflow},
      {kImgEntries, ctx->codeSize / kFunctionEntryWords, kErrCodeOverflow},
      {kImgSymbolBytes, kSymbolTableMaxBytes + 1, kErrInit},
      {kImgDataCells, -1, kErrInit},
      {kImgEntries, 0, kErrInit},
  };
  const std::vector<uint8_t> before(static_cast<uint8_t*>(target.block),
                                    static_cast<uint8_t*>(target.block) + target.size);
  for (const Case& c : cases) {
    ImageParts changed = parts;
    testing::SetHeaderWord(&changed, c.word, c.value);
    std::vector<uint8_t> image = testing::JoinImage(changed);
    EXPECT_EQ(RestoreContextImageFromMemory(ctx, image.data(), image.size()), c.expected) << c.word;
    EXPECT_EQ(std::memcmp(target.block, before.data(), before.size()), 0) << c.word;
  }
}

// --- damaged images ------------------------------------------------------------------------

// Parts of an image, in order.
enum ImagePartIndex { kHeaderPart, kDescPart, kDataPart, kHeapPart, kTablePart, kCodePart, kSymbolPart };

// Where the blocks of an image lie: offset and length of each stored block,
// and whether it is compressed (then the first 4 bytes are its length word).
struct StoredBlock {
  size_t offset, length;
  bool compressed;
};

std::vector<StoredBlock> StoredBlocks(const std::vector<uint8_t>& image, const ImageParts& parts) {
  std::vector<StoredBlock> blocks;
  size_t at = 0;
  std::vector<size_t> sizes;
  for (const auto& p : parts.part) sizes.push_back(p.size());
  sizes.push_back(4);
  for (size_t n : sizes) {
    if (n <= 8) {
      blocks.push_back({at, n, false});
      at += n;
    } else {
      size_t length = LoadI32(image.data() + at);
      blocks.push_back({at, 4 + length, true});
      at += 4 + length;
    }
  }
  return blocks;
}

class DamagedImageTest : public ImageTest {
 protected:
  Host other;
  ContextBlock target{kSourceBytes};
  std::vector<uint8_t> image, before;
  ImageParts parts;

  void SetUp() override {
    ImageTest::SetUp();
    BuildWorkspace(src, &w);
    image = Save(src);
    ASSERT_TRUE(testing::SplitImage(image, &parts));
    ASSERT_EQ(target.status, kOk);
    other.Prepare(target.ctx);
    ResetInterpreterContext(target.ctx);
    before.assign(static_cast<uint8_t*>(target.block),
                  static_cast<uint8_t*>(target.block) + target.size);
  }

  // Restores and checks that a refused image changed nothing.
  Status Restore(const std::vector<uint8_t>& bytes) {
    Status status = RestoreContextImageFromMemory(target.ctx, bytes.data(), bytes.size());
    if (status != 0) {
      EXPECT_EQ(std::memcmp(target.block, before.data(), before.size()), 0)
          << "a refused image changed the context";
    }
    return status;
  }

  int32_t* Entry(ImageParts* p, int32_t e) {
    return reinterpret_cast<int32_t*>(p->part[kTablePart].data()) + 4 * e;
  }
  uint16_t* Code(ImageParts* p) { return reinterpret_cast<uint16_t*>(p->part[kCodePart].data()); }
  // Word position (after the table) of the first instruction with this
  // opcode in a function of the image.
  int32_t FindInstruction(ImageParts* p, int32_t entry, int32_t opcode) {
    const uint16_t* code = Code(p);
    const int32_t start = Entry(p, entry)[2] - 1;
    int32_t at = start + HeaderLength(code + start);
    while (InstructionOpcode(code + at) != opcode) at += InstructionLength(code + at);
    return at;
  }
  double* HeapCell(ImageParts* p, int64_t cell) {
    return reinterpret_cast<double*>(p->part[kHeapPart].data()) + cell;
  }
};

TEST_F(DamagedImageTest, TheUndamagedImageIsAccepted) {
  EXPECT_EQ(Restore(image), kOk);
  EXPECT_EQ(Restore(testing::JoinImage(parts)), kOk);
}

TEST_F(DamagedImageTest, DamagedBytesAreRefused) {
  const std::vector<StoredBlock> blocks = StoredBlocks(image, parts);
  ASSERT_EQ(blocks.size(), 8u);
  ASSERT_EQ(blocks.back().offset + blocks.back().length, image.size());
  struct Case {
    std::string what;
    std::vector<uint8_t> bytes;
    Status expected;
  };
  std::vector<Case> cases;
  for (size_t cut : {size_t{0}, size_t{3}, blocks[1].offset, image.size() / 2, image.size() - 1}) {
    cases.push_back({"truncated at " + std::to_string(cut),
                     std::vector<uint8_t>(image.begin(), image.begin() + cut),
                     cut < blocks[1].offset ? kErrEof : kErrInit});
  }
  for (size_t k = 0; k < blocks.size(); ++k) {
    const StoredBlock& b = blocks[k];
    const Status expected = k == 0 ? kErrEof : kErrInit;
    if (b.length == 0) continue;
    std::vector<uint8_t> flipped = image;
    flipped[b.offset + (b.compressed ? 4 + (b.length - 4) / 2 : b.length / 2)] ^= 0x10;
    cases.push_back({"a flipped byte in block " + std::to_string(k), flipped, expected});
    if (!b.compressed) continue;
    std::vector<uint8_t> longer = image, shorter = image;
    StoreI32(longer.data() + b.offset, static_cast<int32_t>(b.length - 4 + 1));
    StoreI32(shorter.data() + b.offset, static_cast<int32_t>(b.length - 4 - 1));
    cases.push_back({"length word one too large in block " + std::to_string(k), longer, expected});
    cases.push_back({"length word one too small in block " + std::to_string(k), shorter, expected});
    std::vector<uint8_t> huge = image;
    StoreI32(huge.data() + b.offset, -1);
    cases.push_back({"length word 0xffffffff in block " + std::to_string(k), huge, expected});
  }
  for (const Case& c : cases) EXPECT_EQ(Restore(c.bytes), c.expected) << c.what;

  // After all the refusals the same context takes the intact image and
  // runs it to its end.
  ASSERT_EQ(Restore(image), kOk);
  ASSERT_EQ(RunUntilDone(target.ctx), kOk) << other.err;
  EXPECT_EQ(CallWithOne(target.ctx, w.twice, 21, &other.err), 42.0);
}

TEST_F(DamagedImageTest, ContentOutOfItsAreaIsRefused) {
  const int32_t descInts = testing::HeaderWordOf(parts, kImgDescInts);
  const int32_t codeWords = testing::HeaderWordOf(parts, kImgCodeWords);
  const int32_t symbolBytes = testing::HeaderWordOf(parts, kImgSymbolBytes);
  const int32_t heapCells = testing::HeaderWordOf(parts, kImgHeapCells);
  const int32_t frame = testing::HeaderWordOf(parts, kImgFrameIndex);
  const int32_t thread = w.thread;
  const int32_t tripleNumber = w.tripleNumber;
  auto slotOfTop = [](ImageParts* p, int32_t k) {
    return reinterpret_cast<int32_t*>(p->part[kDescPart].data()) + kFrameHeaderInts + k;
  };
  auto frameWord = [&](ImageParts* p, int32_t word) {
    return reinterpret_cast<int32_t*>(p->part[kDescPart].data()) + frame + word;
  };
  auto state = [&](ImageParts* p) { return reinterpret_cast<ExecutionStateRecord*>(HeapCell(p, thread)); };
  struct Case {
    const char* what;
    std::function<void(ImageParts*)> damage;
  };
  const Case cases[] = {
      {"frame index past the descriptor top",
       [&](ImageParts* p) { testing::SetHeaderWord(p, kImgFrameIndex, descInts); }},
      {"frame link below the stack",
       [&](ImageParts* p) { *frameWord(p, kFrLink) = frame + 1; }},
      {"frame return area that is not an area",
       [&](ImageParts* p) { *frameWord(p, kFrReturnArea) = 5; }},
      {"frame name table outside any function",
       [&](ImageParts* p) { *frameWord(p, kFrNames) += 1; }},
      {"function offset past the code", [&](ImageParts* p) { Entry(p, w.twice)[2] = codeWords + 1; }},
      {"function offset off its 4-word boundary", [&](ImageParts* p) { Entry(p, w.twice)[2] += 1; }},
      {"two entries owning one stretch of code",
       [&](ImageParts* p) { Entry(p, w.sumto)[2] = Entry(p, w.twice)[2]; }},
      {"function of a library that is not one", [&](ImageParts* p) { Entry(p, w.twice)[1] = w.sumto; }},
      {"current location inside an instruction",
       [&](ImageParts* p) {
         const int32_t at = FindInstruction(p, w.twice, kOpGetVar);
         testing::SetHeaderWord(p, kImgLocationOffset, 2 * (at + 1));
       }},
      {"current location on a function header",
       [&](ImageParts* p) { testing::SetHeaderWord(p, kImgLocationOffset, 2 * (Entry(p, w.twice)[2] - 1)); }},
      {"current location in static code", [&](ImageParts* p) { testing::SetHeaderWord(p, kImgLocationArea, 5); }},
      {"jump out of its function",
       [&](ImageParts* p) { Code(p)[FindInstruction(p, w.sumto, kOpJump) + 1] = 200; }},
      {"jump into an operand",
       [&](ImageParts* p) {
         const int32_t jump = FindInstruction(p, w.sumto, kOpJump);
         const int32_t count = FindInstruction(p, w.sumto, kOpGetCount);
         Code(p)[jump + 1] = ToCodeWord(count + 1 - (jump + 2));
       }},
      {"builtin number past the installed tables",
       [&](ImageParts* p) {
         const int32_t call = FindInstruction(p, w.twice, kFirstBuiltinOpcode + tripleNumber);
         Code(p)[call] = ToCodeWord(kFirstBuiltinOpcode + InstalledBuiltinCount(src));
       }},
      {"variable index past the function's variables",
       [&](ImageParts* p) { Code(p)[FindInstruction(p, w.twice, kOpSetVar) + 1] = 2; }},
      {"named-argument key that is not one",
       [&](ImageParts* p) {
         const int32_t at = FindInstruction(p, w.twice, kOpMinus);
         Code(p)[at] = kOpPushKey;  // minus, setvar 0 become pushkey 344, nop
         Code(p)[at + 1] = kOpCall;
       }},
      {"key inside a name", [&](ImageParts* p) { Entry(p, w.twice)[0] += 1; }},
      {"key past the symbol table", [&](ImageParts* p) { Entry(p, w.twice)[0] = -symbolBytes - 1; }},
      {"symbol entry running past the end", [&](ImageParts* p) { p->part[kSymbolPart][0] = 255; }},
      {"a fixed key missing",
       [&](ImageParts* p) {
         std::vector<uint8_t>& s = p->part[kSymbolPart];
         for (size_t k = 0; k + 3 < s.size(); ++k) {
           if (s[k] == 3 && std::memcmp(&s[k + 1], "dim", 3) == 0) s[k + 3] = 'x';
         }
       }},
      {"use-list slot naming a function",
       [&](ImageParts* p) {
         const int32_t at = Entry(p, 0)[2] - 1;
         Code(p)[at + CodeWordValue(Code(p)[at])] = ToCodeWord(w.twice);
       }},
      {"heap chain running past the heap",
       [&](ImageParts* p) { *reinterpret_cast<uint32_t*>(HeapCell(p, 0)) = uint32_t(heapCells) | kHeapInUse; }},
      {"heap cut inside a block",
       [&](ImageParts* p) {
         testing::SetHeaderWord(p, kImgHeapCells, heapCells - 1);
         std::vector<uint8_t>& heap = p->part[kHeapPart];
         heap.erase(heap.end() - 8, heap.end());
       }},
      {"variable slot naming no block",
       [&](ImageParts* p) { *slotOfTop(p, 2) = *slotOfTop(p, 2) + 1; }},
      {"two slots holding one block", [&](ImageParts* p) { *slotOfTop(p, 3) = *slotOfTop(p, 2); }},
      {"global held in a block that is no variable", [&](ImageParts* p) { Entry(p, w.global)[2] = thread; }},
      {"thread id that is no block", [&](ImageParts* p) { testing::SetHeaderWord(p, kImgStateListHead, thread + 1); }},
      {"thread list that loops", [&](ImageParts* p) { state(p)->nextState = thread; }},
      {"thread stack outside its block", [&](ImageParts* p) { state(p)->descCapacity += 1; }},
      {"thread data stack over its own record",
       [&](ImageParts* p) { state(p)->dataBaseOffset = thread * 8; }},
      {"thread data stack over its descriptor stack",
       [&](ImageParts* p) { state(p)->dataBaseOffset = state(p)->descBaseOffset; }},
      {"thread location inside an instruction", [&](ImageParts* p) { state(p)->locOffset += 4; }},
      {"thread timer slot outside the heap", [&](ImageParts* p) { state(p)->timerOffset = heapCells * 8; }},
      {"value data past the data stack",
       [&](ImageParts* p) { *frameWord(p, -2) += 1; }},  // the cells of the value below the frame
      {"container kind that is none",
       [&](ImageParts* p) {
         // The struct in variable t: its descriptor's aux in its heap block.
         int32_t block = *slotOfTop(p, 6);
         reinterpret_cast<int32_t*>(HeapCell(p, block))[2] = 7;
       }},
      {"structure record running past its value",
       [&](ImageParts* p) {
         int32_t block = *slotOfTop(p, 6);
         reinterpret_cast<int32_t*>(HeapCell(p, block + 2))[1] = 1000;
       }},
      {"inline function whose code jumps out",
       [&](ImageParts* p) {
         int32_t block = *slotOfTop(p, 10);
         uint16_t* code = reinterpret_cast<uint16_t*>(HeapCell(p, block + 2)) + 1;
         code[5] = kOpJump;  // push1 becomes jump +348 (the retexpr word)
       }},
      {"a block that inflates short of its size",
       [&](ImageParts* p) { testing::SetHeaderWord(p, kImgCodeWords, codeWords + 1); }},
  };
  for (const Case& c : cases) {
    ImageParts damaged = parts;
    c.damage(&damaged);
    EXPECT_EQ(Restore(testing::JoinImage(damaged)), kErrInit) << c.what;
  }
}

// A value nested far deeper than any value the display writes reads back
// whole; damage in its innermost record is still found.
TEST_F(ImageTest, AValueNestedThousandsDeepReadsBackWhole) {
  const char text[] = "x = {}; for k = 1:3000, x = {x}; end";
  Status status = ExecuteCommandLine(src, text, static_cast<int32_t>(sizeof text - 1));
  while (status == kCtlSuspended) status = RunBytecode(src, false);
  ASSERT_EQ(status, kOk) << host.err;
  const std::vector<uint8_t> image = Save(src);
  Host other;
  auto restored = testing::RestoreIntoNewBlock(image, 2 * kSourceBytes, other.Preparer());
  ASSERT_EQ(restored.status, kOk);
  const char count[] =
      "d = 0; while iscell(x) && ~isempty(x), x = x{1}; d = d + 1; end; fprintf('%d\\n', d)";
  status = ExecuteCommandLine(restored.ctx(), count, static_cast<int32_t>(sizeof count - 1));
  while (status == kCtlSuspended) status = RunBytecode(restored.ctx(), false);
  EXPECT_EQ(status, kOk) << other.err;
  EXPECT_EQ(other.out, "3000\n");

  // The empty container at the bottom (and any copy of it the heap keeps)
  // becomes a container of no kind there is.
  testing::ImageParts parts;
  ASSERT_TRUE(testing::SplitImage(image, &parts));
  std::vector<uint8_t>& heap = parts.part[3];
  int damaged = 0;
  for (size_t at = 0; at + 16 <= heap.size(); at += 8) {
    const uint8_t* h = heap.data() + at;
    if (LoadI32(h) == kFlagContainer && LoadI32(h + 4) == 0) {
      StoreI32(heap.data() + at + 8, 9);
      ++damaged;
    }
  }
  ASSERT_GE(damaged, 1);
  Host third;
  EXPECT_EQ(testing::RestoreIntoNewBlock(testing::JoinImage(parts), 2 * kSourceBytes,
                                         third.Preparer()).status,
            kErrInit);
}

// An anonymous function that captured a variable keeps the captured value
// in a record after its source text; a record whose cell count is the
// largest int32 is refused (its end is computed in 64 bits).
TEST_F(ImageTest, ACapturedValueWithAHugeCellCountIsRefused) {
  const char text[] = "k = 3; f = @(x) x + k;";
  Status status = ExecuteCommandLine(src, text, static_cast<int32_t>(sizeof text - 1));
  while (status == kCtlSuspended) status = RunBytecode(src, false);
  ASSERT_EQ(status, kOk) << host.err;
  const std::vector<uint8_t> image = Save(src);
  Host other;
  EXPECT_EQ(testing::RestoreIntoNewBlock(image, 2 * kSourceBytes, other.Preparer()).status, kOk);
  testing::ImageParts parts;
  ASSERT_TRUE(testing::SplitImage(image, &parts));

  // The inline function's block in the heap, and its captured record.
  std::vector<uint8_t>& heap = parts.part[3];
  uint8_t* record = nullptr;
  for (size_t h = 0; h + 8 <= heap.size() && record == nullptr;) {
    const uint32_t header = static_cast<uint32_t>(LoadI32(heap.data() + h));
    const size_t length = header & kHeapLengthMask;
    const uint8_t* d = heap.data() + h + 8;
    if ((header & kHeapInUse) && (header & kHeapVariableFlag) &&
        LoadI32(d) == kFlagTypedBlock && LoadI32(d + 8) == kBlockInline) {
      uint8_t* p = heap.data() + h + 8 + 8 * kVarBlockHeaderCells;
      const int64_t sourceAt = 2 + 2 * int64_t{LoadU16(p)};
      const int64_t used = (sourceAt + 2 + LoadU16(p + sourceAt) + 7) / 8;
      if (used * 8 < LoadI32(d + 4) * int64_t{8}) record = p + used * 8;
    }
    h += 8 * (length + 1);
  }
  ASSERT_NE(record, nullptr) << "no captured value in the image";
  EXPECT_EQ(LoadI32(record + 4), 1);  // the captured 3
  StoreI32(record + 4, INT32_MAX);

  auto restored = testing::RestoreIntoNewBlock(testing::JoinImage(parts), 2 * kSourceBytes,
                                               other.Preparer());
  EXPECT_EQ(restored.status, kErrInit);
}

}  // namespace
}  // namespace kx
