// Shared values at the level of the variable heap: every holder of a block
// is counted once, and a block goes exactly when its last holder does, on
// the plain paths, on errors and through callbacks; inc and dec write a
// shared variable's own copy; a context image holds every variable's value
// in a block of its own and reads back with the counts made again; an image
// whose shared value or view names what it must not is refused.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/machine/apply.h"
#include "engine/machine/args.h"
#include "engine/machine/builtins.h"
#include "engine/machine/frames.h"
#include "engine/values/heap.h"
#include "engine/core/image.h"
#include "engine/values/push.h"
#include "engine/machine/ref.h"
#include "engine/values/shares.h"
#include "engine/machine/stack.h"
#include "engine/status/status.h"
#include "engine/machine/vars.h"
#include "engine/machine/vm.h"
#include "engine/compiler/run_source.h"
#include "engine/text/console_io.h"
#include "tests/engine/core/bytecode_assembler.h"
#include "tests/engine/core/context_fixture.h"
#include "tests/engine/core/engine_tables.h"
#include "tests/engine/core/image_roundtrip.h"

namespace kx {
namespace {

using testing::Assembler;
using testing::ContextBlock;
using testing::PlaceFunction;

void AppendTo(void* data, const char* bytes, int32_t count) {
  static_cast<std::string*>(data)->append(bytes, count);
}

const BuiltinRecord kCallbackTable[] = {
    MakeBuiltinRecord("!ZPA", nullptr, nullptr, 0, 0, 0, 0, 0),
    MakeBuiltinRecord("arrayfun", &arrayfun, nullptr, 0, 2, kUnboundedArgs, 0, kUnboundedArgs),
    MakeBuiltinRecord("cellfun", &map, SelectorWord(kCellfunSelector), 0, 2, kUnboundedArgs, 1, 1),
    MakeBuiltinRecord("", nullptr, nullptr, 0, 0, 0, 0, 0),
};

struct Host {
  ConsoleIo io;
  std::string out, err;

  void Prepare(InterpreterContext* ctx) {
    ASSERT_EQ(InstallEngineBuiltinTable(ctx), kOk);
    ASSERT_EQ(InstallBuiltinLibrary(ctx, kCallbackTable), kOk);
    io.out = &AppendTo;
    io.outData = &out;
    io.err = &AppendTo;
    io.errData = &err;
    ASSERT_EQ(InstallConsoleIo(ctx, &io), kOk);
  }
};

// An image read back into a new block that `host` serves.
testing::RestoredContext RestoreForHost(const std::vector<uint8_t>& image, Host* host) {
  return testing::RestoreIntoNewBlock(image, 32u << 20,
                                      [host](InterpreterContext* c) { host->Prepare(c); });
}

Status RunLine(InterpreterContext* ctx, const std::string& text) {
  Status status = ExecuteCommandLine(ctx, text.data(), static_cast<int32_t>(text.size()));
  while (status == kCtlSuspended) status = RunBytecode(ctx, false);
  return status;
}

// The variable blocks in use (values, views, links).
int CountVariableBlocks(InterpreterContext* ctx) {
  int count = 0;
  for (int32_t h = 0; h < ctx->heapSize;) {
    const uint32_t header = *reinterpret_cast<const uint32_t*>(ctx->heapBase + h);
    if ((header & kHeapInUse) && (header & kHeapVariableFlag)) ++count;
    h += static_cast<int32_t>(header & kHeapLengthMask) + 1;
  }
  return count;
}

// The value of the first variable of the top-level frame, copied out as a
// host keeps it (an undo level, a value of the framework).
std::vector<double> CopiedOut(InterpreterContext* ctx) {
  const ValuePlace place = ResolveSlotPlace(ctx, FrameSlots(FrameAt(ctx, 0))[0]);
  if (place.block < 0 || PushPlaceValue(ctx, place, false, 0) != kOk) return {};
  std::vector<double> out(static_cast<size_t>(GetValueStorageSize(ctx, 0)));
  CopyValueOut(ctx, 0, out.data());
  PopValues(ctx, 1);
  return out;
}

// The bytes of the value of the top-level variable `name`, copied out as
// CopiedOut does (as bytes: header words read as doubles may be NaNs);
// empty when there is none.
std::vector<uint8_t> VariableCopiedOut(InterpreterContext* ctx, const std::string& name) {
  const CallFrame* frame = FrameAt(ctx, 0);
  for (int32_t v = 0; v < FrameSlotCount(frame); ++v) {
    const char* slotName = VariableNameOfSlot(ctx, v);
    if (slotName == nullptr || name != slotName) continue;
    const ValuePlace place = ResolveSlotPlace(ctx, FrameSlots(frame)[v]);
    if (place.block < 0 || PushPlaceValue(ctx, place, false, v) != kOk) return {};
    std::vector<double> out(static_cast<size_t>(GetValueStorageSize(ctx, 0)));
    CopyValueOut(ctx, 0, out.data());
    PopValues(ctx, 1);
    const auto* bytes = reinterpret_cast<const uint8_t*>(out.data());
    return std::vector<uint8_t>(bytes, bytes + out.size() * sizeof(double));
  }
  return {};
}

// A second context beside the fixture's, for two ways of making a value
// that are compared byte for byte.
struct SideContext {
  ContextBlock cb{16u << 20};
  InterpreterContext* ctx = cb.ctx;
  Host host;
};

class SharesTest : public ::testing::Test {
 protected:
  ContextBlock cb{16u << 20};
  InterpreterContext* ctx = cb.ctx;
  Host host;

  void SetUp() override {
    ASSERT_EQ(cb.status, kOk);
    host.Prepare(ctx);
    ResetInterpreterContext(ctx);
  }

  // Prepares the side context and resets it and the fixture's alike, so
  // that both heaps start from the same state.
  void StartSideBySide(SideContext* side) {
    ASSERT_EQ(side->cb.status, kOk);
    side->host.Prepare(side->ctx);
    ResetInterpreterContext(side->ctx);
    ResetInterpreterContext(ctx);
  }
};

// Each script shares values one way or another, some of them on a path
// that ends in an error: afterwards every block's count is that of its
// holders, nothing holds a block that is gone, and once the variables are
// cleared no variable block is left.
TEST_F(SharesTest, EveryHolderCountsOnceAndTheLastOneFreesTheBlock) {
  const char* const functions =
      "function r = ident(v)\n  r = v;\nendfunction\n"
      "function r = firstw(v)\n  v(2) = 0;\n  r = v(1);\nendfunction\n"
      "function [a, b] = two(v)\n  a = v;\n  b = v;\nendfunction\n"
      "function r = fails(v, w)\n  r = v(1) + w(1);\n  error('boom');\nendfunction\n"
      "function t = tinsert(t, key)\n  if isempty(t)\n    t = {key, {}, {}};\n"
      "  elseif key < t{1}\n    t{2} = tinsert(t{2}, key);\n  else\n"
      "    t{3} = tinsert(t{3}, key);\n  end\nendfunction\n"
      "function n = tcount(t)\n  n = 0;\n  if ~isempty(t)\n"
      "    n = 1 + tcount(t{2}) + tcount(t{3});\n  end\nendfunction\n";
  struct Case {
    const char* name;
    const char* script;
    Status status;  // of the script's run
  };
  const Case cases[] = {
      {"assignments", "x = 1:3000; y = x; z = y; y(1) = 0; x = 0;", kOk},
      {"a field and an element", "s.d = 1:3000; z = s.d; c = {z, s}; e = c{2}.d; s.d(1) = 0;", kOk},
      {"arguments and results",
       "x = 1:3000; a = ident(ident(x)); b = firstw(x); [p, q] = two(x); p(1) = 1;", kOk},
      {"captured values",
       "xd = 1:3000; yd = xd; f = @(p) sum(xd - p * yd); g = @() xd(2); "
       "u = f(1) + g(); h = f; clear f; u = h(2);",
       kOk},
      {"callbacks", "x = 1:3000; a = arrayfun(@(k) x(k), 1:3); b = cellfun(@numel, {x, x});", kOk},
      {"globals", "global g; x = 1:3000; g = x; y = g; g(1) = 5; clear g;", kOk},
      {"elementwise results stored and pushed",
       "x = 1:3000; y = x + 1; y = y * 2; z = y; y = y - z; y = -x; w = (x + 1) .* x; "
       "w = x .^ 2.5 + x; s.d = x; t = s.d / 2; t = 2 - t; v = s.d; v = v .* v; "
       "global g; g = x; g = g + 1; g = x - g;",
       kOk},
      {"an error in a callee", "x = 1:3000; r = fails(x, x);", kErrUser},
      {"an error caught around a callee",
       "x = 1:3000; try; r = fails(x, ident(x)); catch; r = 0; end; y = x;", kOk},
      {"an error in a callback", "x = 1:3000; a = arrayfun(@(k) fails(x, k), 1:2);", kErrInline},
      {"a tree built and read by recursion",
       "t = {}; for k = 1:300, t = tinsert(t, mod(k * 127, 809)); end; n = tcount(t); "
       "u = t; u = tinsert(u, 0.5); x = t(2:3); y = x{1}; m = tcount(t{2}) + tcount(y);",
       kOk},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetInterpreterContext(ctx);
    ASSERT_EQ(RunLine(ctx, functions), kOk) << host.err;
    host.err.clear();
    EXPECT_EQ(RunLine(ctx, c.script), c.status) << host.err;
    EXPECT_TRUE(AreShareCountsExact(ctx));
    ASSERT_EQ(RunLine(ctx, "clear"), kOk) << host.err;
    EXPECT_TRUE(AreShareCountsExact(ctx));
    EXPECT_EQ(CountVariableBlocks(ctx), 0);
    EXPECT_EQ(ctx->sharedOnStacks, 0);
  }
}

// inc and dec (which the compiler does not emit, but code of an image may
// carry) add in place: into the variable's own copy of a shared value.
TEST_F(SharesTest, IncAndDecWriteTheVariablesOwnCopy) {
  for (int32_t op : {kOpInc, kOpDec}) {
    ResetInterpreterContext(ctx);
    // a = zeros(1, 3000); b = a; inc/dec b; return a(1) + 10 * b(1)
    Assembler code(testing::NextCodeStart(ctx, 0, 3));
    code.Op(kOpPush1)
        .Op(kOpPushRealInt, {3000})
        .Op(kOpZeros, {2})
        .Op(kOpSetVar, {1})
        .Op(kOpGetVar, {1})
        .Op(kOpSetVar, {2})
        .Op(op, {2})
        .Op(kOpPushVarRefGet, {1})
        .Op(kOpPush1)
        .Op(kOpGetVarIndFromRef, {1, 0, 1})
        .Op(kOpPushRealInt, {10})
        .Op(kOpPushVarRefGet, {2})
        .Op(kOpPush1)
        .Op(kOpGetVarIndFromRef, {1, 0, 1})
        .Op(kOpTimes)
        .Op(kOpPlus)
        .Op(kOpSetVar, {0})
        .Op(kOpRet);
    auto fn = PlaceFunction(ctx, 0, {"r", "a", "b"}, {}, 1, code.Words());
    ASSERT_EQ(RunPlacedFunction(ctx, fn, 1, 0), kOk) << host.err;
    double r = 0;
    ASSERT_EQ(GetRealScalarArg(ctx, 0, &r), kOk);
    EXPECT_EQ(r, op == kOpInc ? 10.0 : -10.0);
    PopValues(ctx, 1);
    EXPECT_TRUE(AreShareCountsExact(ctx));
  }
}

// An operator of large operands that finds one of them in its frame and
// the other only below it (code from a dump or an image), the frame's
// record between them, is refused as the operation refuses it, whether a
// store follows it or not: nothing below the frame is read as an operand.
TEST_F(SharesTest, ArithmeticOfLargeValuesTakesNoOperandFromTheCaller) {
  for (int32_t op : {kOpPlus, kOpPower, kOpMTimes}) {
    for (bool store : {true, false}) {
      SCOPED_TRACE(::testing::Message() << "opcode " << op << (store ? " stored" : " pushed"));
      ResetInterpreterContext(ctx);
      double* below = nullptr;
      ASSERT_EQ(AllocMatrix(ctx, 1, 3000, &below, nullptr), kOk);
      for (int k = 0; k < 3000; ++k) below[k] = 2;
      // a = zeros(1, 3000); r = <below> op a
      Assembler code(testing::NextCodeStart(ctx, 0, 2));
      code.Op(kOpPush1)
          .Op(kOpPushRealInt, {3000})
          .Op(kOpZeros, {2})
          .Op(kOpSetVar, {1})
          .Op(kOpGetVar, {1})
          .Op(op);
      if (store) code.Op(kOpSetVar, {0});
      code.Op(kOpRet);
      auto fn = PlaceFunction(ctx, 0, {"r", "a"}, {}, 1, code.Words());
      EXPECT_EQ(RunPlacedFunction(ctx, fn, 1, 0), kErrIllegal);
    }
  }
}

// The image of a context whose variables share blocks (two variables, a
// view of a field, a global) holds a block of its own for each, with no
// count of holders: it reads back into a context that counts them again,
// each variable with its value, and a write to one changes no other.
TEST_F(SharesTest, AnImageHoldsABlockForEveryHolder) {
  ASSERT_EQ(RunLine(ctx, "x = 1:3000; y = x; s.d = x; z = s.d; global g; g = x;"), kOk) << host.err;
  Status status;
  const std::vector<uint8_t> image = testing::SaveImageToBuffer(ctx, &status);
  ASSERT_EQ(status, kOk);
  testing::ImageParts parts;
  ASSERT_TRUE(testing::SplitImage(image, &parts));
  const std::vector<uint8_t>& heap = parts.part[3];
  for (size_t h = 0; h + 8 <= heap.size();) {
    uint32_t words[2];
    std::memcpy(words, heap.data() + h, 8);
    EXPECT_EQ(words[1], 0u) << "a count in the header at cell " << h / 8;
    h += 8 * (static_cast<size_t>(words[0] & kHeapLengthMask) + 1);
  }
  Host other;
  testing::RestoredContext restored = RestoreForHost(image, &other);
  ASSERT_EQ(restored.status, kOk);
  InterpreterContext* dst = restored.ctx();
  EXPECT_TRUE(AreShareCountsExact(dst));
  ASSERT_EQ(RunLine(dst,
                    "global g; y(1) = -1; z(2) = -2; g(3) = -3; "
                    "fprintf('%d %d %d %d %d %d\\n', x(1), x(2), x(3), y(1), z(2), g(3));"),
            kOk)
      << other.err;
  EXPECT_EQ(other.out, "1 2 3 -1 -2 -3\n");
  EXPECT_TRUE(AreShareCountsExact(dst));
}

// A shared value left on a stack (a state stopped in the middle of a
// statement) is written as it is and read back when it names a record of a
// variable block of the image; one that names a place no block has, or a
// view in the heap, makes the image refused.
TEST_F(SharesTest, AnImageWhoseSharedValueNamesNoRecordIsRefused) {
  ASSERT_EQ(RunLine(ctx, "x = 1:3000; s.d = x;"), kOk) << host.err;
  const ValuePlace place = ResolveSlotPlace(ctx, FrameSlots(FrameAt(ctx, 0))[1]);
  ASSERT_GE(place.block, 0);
  ASSERT_EQ(PushSharedValue(ctx, place), kOk);
  Status status;
  const std::vector<uint8_t> image = testing::SaveImageToBuffer(ctx, &status);
  ASSERT_EQ(status, kOk);
  Host other;
  auto prepare = [&other](InterpreterContext* c) { other.Prepare(c); };
  {
    testing::RestoredContext restored = testing::RestoreIntoNewBlock(image, 32u << 20, prepare);
    ASSERT_EQ(restored.status, kOk);
    EXPECT_EQ(restored.ctx()->sharedOnStacks, 1);
    EXPECT_TRUE(AreShareCountsExact(restored.ctx()));
  }
  testing::ImageParts parts;
  ASSERT_TRUE(testing::SplitImage(image, &parts));
  std::vector<uint8_t>& data = parts.part[2];
  ASSERT_GE(data.size(), 32u);
  uint8_t* words = data.data() + data.size() - 32;  // the shared value on top
  ASSERT_EQ(LoadI32(words + 4 * kRefTag), kRefTagShared);
  struct Damage {
    const char* name;
    int word;
    int32_t value;
  };
  const Damage damages[] = {{"no block there", kRefBlock, 3},
                            {"a block past the heap", kRefBlock, 1 << 28},
                            {"an offset inside a record", kRefOffset, 3},
                            {"an offset past the value", kRefOffset, 1 << 20}};
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.name);
    testing::ImageParts damaged = parts;
    StoreI32(damaged.part[2].data() + damaged.part[2].size() - 32 + 4 * d.word, d.value);
    testing::RestoredContext restored =
        testing::RestoreIntoNewBlock(testing::JoinImage(damaged), 32u << 20, prepare);
    EXPECT_EQ(restored.status, kErrInit);
  }
  // The top-level variable s made a view: the image refuses it.
  testing::ImageParts viewed = parts;
  std::vector<uint8_t>& heap = viewed.part[3];
  bool made = false;
  for (size_t h = 0; h + 24 <= heap.size() && !made;) {
    const uint32_t header = LoadI32(heap.data() + h);
    const int32_t flags = LoadI32(heap.data() + h + 8);
    if ((header & kHeapInUse) && (header & kHeapVariableFlag) && flags == kFlagContainer) {
      // Rewrite the first variable block that holds a container as a view
      // of the record at offset 0 of itself.
      const int32_t length = static_cast<int32_t>(header & kHeapLengthMask);
      ASSERT_GE(length, 6);
      const int32_t view[12] = {kFlagVariableReference,          4, 0, 0,  0, kRefTagShared, -1,
                                static_cast<int32_t>(h / 8 + 1), 0, 0, -1, 0};
      std::memcpy(heap.data() + h + 8, view, sizeof view);
      made = true;
    }
    h += 8 * (static_cast<size_t>(header & kHeapLengthMask) + 1);
  }
  ASSERT_TRUE(made);
  EXPECT_EQ(testing::RestoreIntoNewBlock(testing::JoinImage(viewed), 32u << 20, prepare).status,
            kErrInit);
}

// A value grown element by element keeps room to grow behind it; an image
// holds the value only, byte for byte as the image of the same steps with
// the value assigned whole at the end, and so does the copy a host keeps. Each pair runs the same
// statements but for how the value is made, so that the heaps hold the same blocks.
TEST_F(SharesTest, AnImageOfAGrownValueIsThatOfTheValueBuiltAtOnce) {
  struct Pair {
    const char* grown;
    const char* atOnce;
  };
  const Pair pairs[] = {
      {"x = []; for k = 1:3000, x(end + 1) = k; end", "x = []; for k = 1:3000, end; x = 1:3000;"},
      {"x = int8([]); for k = 1:3000, x(end + 1) = mod(k, 100); end",
       "x = int8([]); for k = 1:3000, end; x = int8(mod(1:3000, 100));"},
      {"x = 1i; for k = 2:3000, x(end + 1) = k - 1i; end",
       "x = 1i; for k = 2:3000, end; x = [1i, (2:3000) - 1i];"},
      {"x = single([1i; 2]); for k = 3:3000, x(k) = k; end",
       "x = single([1i; 2]); for k = 3:3000, end; x = single([1i; (2:3000)']);"},
      {"x = cell(1, 0); for k = 1:2000, x{end + 1} = k; end",
       "x = cell(1, 0); for k = 1:2000, end; x = num2cell(1:2000);"},
      {"x = {}; for k = 1:2000, x = [x {k}]; end",
       "x = {}; for k = 1:2000, end; x = num2cell(1:2000);"},
      {"x = cell(1, 2000); for k = 1:2000, x{k} = k; end",
       "x = cell(1, 2000); for k = 1:2000, end; x = num2cell(1:2000);"},
      {"x = structarray('a', cell(1, 2000)); for k = 1:2000, x(k).a = k; end",
       "x = structarray('a', cell(1, 2000)); for k = 1:2000, end; "
       "x = structarray('a', num2cell(1:2000));"},
      {"x = {}; x{2000} = []; for k = 2000:-1:1, x{k} = k; end",
       "x = {}; x{2000} = []; for k = 2000:-1:1, end; x = num2list(1:2000);"},
      {"x = cell(1, 2000); for k = 1:2000, x(k) = {k}; end",
       "x = cell(1, 2000); for k = 1:2000, end; x = num2cell(1:2000);"},
      {"x = {}; for k = 1:2000, x(end + 1) = {k}; end",
       "x = {}; for k = 1:2000, end; x = num2cell(1:2000);"},
      {"x = zeros(0, 1); for k = 1:2000, x = [x; k]; end",
       "x = zeros(0, 1); for k = 1:2000, end; x = (1:2000)';"},
      {"x = int16(zeros(0, 1)); for k = 1:2000, x = [x; int16(k)]; end",
       "x = int16(zeros(0, 1)); for k = 1:2000, end; x = int16(1:2000)';"},
      {"x = cell(0, 1); for k = 1:2000, x = [x; {k}]; end",
       "x = cell(0, 1); for k = 1:2000, end; x = num2cell((1:2000)');"},
      {"x = 'ab'; for k = 1:2000, x = [x 'cd' 'e']; end",
       "x = 'ab'; for k = 1:2000, end; x = ['ab' repmat('cde', 1, 2000)];"},
      {"x = zeros(3, 0); for k = 1:2000, x(:, end + 1) = [k; -k; 2 * k]; end",
       "x = zeros(3, 0); for k = 1:2000, end; x = [1:2000; -(1:2000); 2 * (1:2000)];"},
      {"x = int8([1; 2; 3]); for k = 1:1998, x(:, end + 1) = mod(k, 100); end",
       "x = int8([1; 2; 3]); for k = 1:1998, end; "
       "x = int8([[1; 2; 3] repmat(mod(1:1998, 100), 3, 1)]);"},
  };
  for (const Pair& p : pairs) {
    SideContext other;
    ASSERT_NO_FATAL_FAILURE(StartSideBySide(&other));
    ASSERT_EQ(RunLine(ctx, p.grown), kOk) << host.err;
    ASSERT_EQ(RunLine(other.ctx, p.atOnce), kOk) << other.host.err;
    Status status;
    const std::vector<uint8_t> grown = testing::SaveImageToBuffer(ctx, &status);
    ASSERT_EQ(status, kOk);
    const std::vector<uint8_t> atOnce = testing::SaveImageToBuffer(other.ctx, &status);
    ASSERT_EQ(status, kOk);
    testing::ImageParts a, b;
    ASSERT_TRUE(testing::SplitImage(grown, &a));
    ASSERT_TRUE(testing::SplitImage(atOnce, &b));
    // The heap and the stacks; the code parts hold the statements' own code.
    for (int part : {1, 2, 3}) EXPECT_EQ(a.part[part], b.part[part]) << p.grown << " part " << part;
    testing::RestoredContext restored = testing::RestoreIntoNewBlock(
        grown, 32u << 20, [&other](InterpreterContext* c) { other.host.Prepare(c); });
    ASSERT_EQ(restored.status, kOk);
    // What an undo level or the framework keeps: the value copied out.
    EXPECT_EQ(CopiedOut(ctx), CopiedOut(other.ctx)) << p.grown;
  }
}

// Containers nested in containers, built a piece at a time into a
// variable, and their parts read out of it (through a reference, a fused
// element or field read, a large part shared and then copied): every one
// copied out holds the bytes of the same value built in one piece. The
// large parts pass the sharing size, so both the shared reads and the
// copies of a shared value take part.
TEST_F(SharesTest, ANestedValueCopiedOutIsTheValueBuiltInOnePiece) {
  struct Pair {
    const char* pieces;
    const char* onePiece;
  };
  const Pair pairs[] = {
      {"x = {}; x{1} = 1; x{2} = {}; x{2}{1} = 'ab'; x{2}{2} = {}; x{2}{2}{1} = [1 2; 3 4]; "
       "x{2}{3} = 1:1500; e = x{2}; f = x{2}{2}; g = x{2}{3}; h = e; h(1) = [];",
       "x = {1, {'ab', {[1 2; 3 4]}, 1:1500}}; e = {'ab', {[1 2; 3 4]}, 1:1500}; "
       "f = {[1 2; 3 4]}; g = 1:1500; h = {{[1 2; 3 4]}, 1:1500};"},
      {"x.a = 1; x.b.c = 'xy'; x.b.d = {2, 3}; x.b.g = (1:1200)'; e = x.b; f = x.b.d; "
       "g = x.b.g; h = x.b; h.c = 'z';",
       "e = struct('c', 'xy'); e.d = {2, 3}; e.g = (1:1200)'; x = struct('a', 1, 'b', e); "
       "f = {2, 3}; g = (1:1200)'; h = e; h.c = 'z';"},
      {"x = structarray('a', cell(1, 3)); for k = 1:3, x(k).a = {k, 'z', 1:400}; end; "
       "e = x(2); f = x(3).a; g = x; h = x(2:3);",
       "x = structarray('a', {{1, 'z', 1:400}, {2, 'z', 1:400}, {3, 'z', 1:400}}); "
       "e = x(2); f = {3, 'z', 1:400}; g = x; h = x(2:3);"},
      {"x = {}; x{2} = class(struct('a', {1:1100}), 'tag'); x{1} = 5; e = x{2}; f = x(2); "
       "g = {x, x}; h = g{2}{2};",
       "x = {5, class(struct('a', {1:1100}), 'tag')}; e = class(struct('a', {1:1100}), 'tag'); "
       "f = {e}; g = {x, x}; h = e;"},
  };
  for (const Pair& p : pairs) {
    SideContext other;
    ASSERT_NO_FATAL_FAILURE(StartSideBySide(&other));
    // The names come to be keys in one order in both contexts.
    const std::string keys = "k.a = 0; k.b = 0; k.c = 0; k.d = 0; k.g = 0; ";
    ASSERT_EQ(RunLine(ctx, keys + p.pieces), kOk) << host.err;
    ASSERT_EQ(RunLine(other.ctx, keys + p.onePiece), kOk) << other.host.err;
    for (const char* name : {"x", "e", "f", "g", "h"}) {
      const std::vector<uint8_t> pieces = VariableCopiedOut(ctx, name);
      EXPECT_FALSE(pieces.empty()) << p.pieces << " " << name;
      EXPECT_EQ(pieces, VariableCopiedOut(other.ctx, name)) << p.pieces << " " << name;
    }
    EXPECT_TRUE(AreShareCountsExact(ctx)) << p.pieces;
  }
}

// Containers of kBoxMinCells cells or more stored into elements and fields
// lie in blocks of their own (boxes), nested in one another; every copy of
// such a value out of its block has the bytes of the value built in one
// piece, and every box is one holder of its block: copies of the variable,
// writes through a box, overwrites and deletions keep the counts exact and
// leave no block behind once the variables are cleared.
TEST_F(SharesTest, AValueHoldingBoxesCopiesOutAsTheValueBuiltInOnePiece) {
  struct Pair {
    const char* pieces;
    const char* onePiece;
  };
  // b is a cell array of 40 elements, well over the cells a box needs.
  const std::string b = "b = num2cell(1:40); ";
  const Pair pairs[] = {
      {"x = {1, 2, 3}; x{2} = b; x{3} = {b, 'z'}; x{3}{1} = {b, b}; e = x{3}; f = x; "
       "f{2}{40} = 'end'; g = x{3}{1}; h = x; h{3}{2} = [];",
       "x = {1, b, {{b, b}, 'z'}}; e = {{b, b}, 'z'}; f = x; f{2}{40} = 'end'; g = {b, b}; "
       "h = {1, b, {{b, b}, []}};"},
      {"x.a = 1; x.b = b; x.c.d = b; x.c.d{1} = {b}; e = x.c; f = x; f.c.d{2} = 7; "
       "g = x.c.d{1}; h = x; h.b = 0;",
       "d = b; d{1} = {b}; x.a = 1; x.b = b; x.c.d = d; e = x.c; f = x; f.c.d{2} = 7; "
       "g = {b}; h = x; h.b = 0;"},
      {"x = structarray('a', cell(1, 3)); for k = 1:3, x(k).a = b; end; x(2).a{1} = 'y'; "
       "e = x(2); f = x(3).a; g = x; g(1) = []; h = {x, x};",
       "c = b; c{1} = 'y'; x = structarray('a', {b, c, b}); e = x(2); f = b; "
       "g = x(2:3); h = {x, x};"},
      {"x = {}; x{2} = {class(struct('a', {b}), 'tag'), b}; x{1} = 5; e = x{2}; "
       "f = x(2); g = {x, x}; h = g{2}{2}; g{1}{2}{2}{3} = 0;",
       "t = class(struct('a', {b}), 'tag'); x = {5, {t, b}}; e = {t, b}; f = {e}; "
       "g = {x, x}; h = e; c = b; c{3} = 0; g{1} = {5, {t, c}};"},
  };
  for (const Pair& p : pairs) {
    ContextBlock other{16u << 20};
    ASSERT_EQ(other.status, kOk);
    Host otherHost;
    otherHost.Prepare(other.ctx);
    ResetInterpreterContext(other.ctx);
    ResetInterpreterContext(ctx);
    const std::string keys = "k.a = 0; k.b = 0; k.c = 0; k.d = 0; ";
    ASSERT_EQ(RunLine(ctx, keys + b + p.pieces), kOk) << host.err;
    ASSERT_EQ(RunLine(other.ctx, keys + b + p.onePiece), kOk) << otherHost.err;
    for (const char* name : {"x", "e", "f", "g", "h"}) {
      const std::vector<uint8_t> pieces = VariableCopiedOut(ctx, name);
      EXPECT_FALSE(pieces.empty()) << p.pieces << " " << name;
      EXPECT_EQ(pieces, VariableCopiedOut(other.ctx, name)) << p.pieces << " " << name;
    }
    EXPECT_TRUE(AreShareCountsExact(ctx)) << p.pieces;
    ASSERT_EQ(RunLine(ctx, "clear"), kOk) << host.err;
    EXPECT_TRUE(AreShareCountsExact(ctx)) << p.pieces;
    EXPECT_EQ(CountVariableBlocks(ctx), 0) << p.pieces;
  }
}

// A chain of boxes as deep as the tree is long (sorted keys) is copied out
// and freed without a call per level, and the globals' sweep keeps what a
// global's boxes hold.
TEST_F(SharesTest, ADeepChainOfBoxesIsCopiedOutFreedAndKeptByAGlobal) {
  // Each level is stored into the element of the one above it.
  ASSERT_EQ(RunLine(ctx,
                    "global G; x = {0, {}, {}}; for k = 1:600, y = {k, {}, num2cell(1:40)}; "
                    "y{2} = x; x = y; end; G = x; n = 0; z = x; "
                    "while ~isempty(z), n = n + 1; z = z{2}; end;"),
            kOk)
      << host.err;
  EXPECT_TRUE(AreShareCountsExact(ctx));
  ASSERT_EQ(RunLine(ctx, "fprintf('%d %d %d\\n', n, x{1}, numel(x{2}{2}{3}));"), kOk) << host.err;
  EXPECT_EQ(host.out, "601 600 40\n");
  host.out.clear();
  ResetInterpreterContext(ctx);  // the globals stay, with what their boxes hold
  EXPECT_TRUE(AreShareCountsExact(ctx));
  ASSERT_EQ(RunLine(ctx,
                    "global G; n = 0; z = G; while ~isempty(z), n = n + 1; z = z{2}; "
                    "end; fprintf('%d %d\\n', n, G{2}{1});"),
            kOk)
      << host.err;
  EXPECT_EQ(host.out, "601 599\n");
  ASSERT_EQ(RunLine(ctx, "clear global G; clear"), kOk) << host.err;
  EXPECT_TRUE(AreShareCountsExact(ctx));
  EXPECT_EQ(CountVariableBlocks(ctx), 0);
}

// An image holds no box: each value that holds boxes is written laid flat in
// a block of its own, and the blocks only boxes held are free in it. It
// reads back with every value as it was, the counts exact, and nothing
// left once the variables are cleared.
TEST_F(SharesTest, AnImageOfValuesHoldingBoxesHoldsThemLaidFlat) {
  const char* const scripts[] = {
      "b = num2cell(1:40); x = {1, b, {b, 'z'}}; x{3}{1} = {b, b}; e = x{3}; f = x; "
      "f{2}{40} = 'end'; g = x{3}{1}; h = x;",
      "b = num2cell(1:40); x.a = 1; x.b = b; x.c.d = b; x.c.d{1} = {b}; e = x.c; f = x; "
      "global G; G = {x, b}; G{1}.c.d{1}{1}{2} = 0; g = G; h = {};",
      "b = num2cell(1:40); x = {0, {}, {}}; for k = 1:300, y = {k, {}, b}; y{2} = x; x = y; "
      "end; e = x{2}; f = x; f{2}{2}{1} = -1; g = y; h = 0;",
  };
  for (const char* script : scripts) {
    ResetInterpreterContext(ctx);
    ASSERT_EQ(RunLine(ctx, script), kOk) << host.err;
    Status status;
    const std::vector<uint8_t> image = testing::SaveImageToBuffer(ctx, &status);
    ASSERT_EQ(status, kOk) << script;
    Host other;
    testing::RestoredContext restored = RestoreForHost(image, &other);
    ASSERT_EQ(restored.status, kOk) << script;
    InterpreterContext* dst = restored.ctx();
    EXPECT_TRUE(AreShareCountsExact(dst)) << script;
    for (const char* name : {"x", "e", "f", "g", "h"}) {
      const std::vector<uint8_t> before = VariableCopiedOut(ctx, name);
      EXPECT_FALSE(before.empty()) << script << " " << name;
      EXPECT_EQ(VariableCopiedOut(dst, name), before) << script << " " << name;
    }
    ASSERT_EQ(RunLine(dst, "clear global G; clear"), kOk) << other.err;
    EXPECT_TRUE(AreShareCountsExact(dst)) << script;
    EXPECT_EQ(CountVariableBlocks(dst), 0) << script;
    ASSERT_EQ(RunLine(ctx, "clear global G; clear"), kOk) << host.err;
  }
}

// The value at the top of the stack as bytes, a shared one copied out
// flat as a host keeps it; popped.
std::vector<uint8_t> TopValueCopiedOut(InterpreterContext* ctx) {
  if (MaterializeValueAt(ctx, 0) != kOk) return {};
  std::vector<double> out(static_cast<size_t>(GetValueStorageSize(ctx, 0)));
  CopyValueOut(ctx, 0, out.data());
  PopValues(ctx, 1);
  const auto* bytes = reinterpret_cast<const uint8_t*>(out.data());
  return std::vector<uint8_t>(bytes, bytes + out.size() * sizeof(double));
}

ValuePlace VariablePlace(InterpreterContext* ctx, const std::string& name) {
  const CallFrame* frame = FrameAt(ctx, 0);
  for (int32_t v = 0; v < FrameSlotCount(frame); ++v) {
    const char* slotName = VariableNameOfSlot(ctx, v);
    if (slotName != nullptr && name == slotName) return ResolveSlotPlace(ctx, FrameSlots(frame)[v]);
  }
  return ValuePlace{-1, 0};
}

// A stopped stack keeps shared values naming blocks that hold boxes: the
// whole value, an element that lies beside a box, the block a box names
// (itself holding a box). The image reads back with each stack value
// naming the value it named, the counts exact, and nothing left once the
// values are popped and the variables cleared.
TEST_F(SharesTest, AnImageOfAStackWhoseSharedValuesNameBoxesReadsBack) {
  ASSERT_EQ(RunLine(ctx,
                    "b = num2cell(1:40); y = {0, b}; y{1} = {b, 'y'}; "
                    "x = {{1, 2}, 0, 3}; x{2} = y; y = 0;"),
            kOk)
      << host.err;
  const ValuePlace whole = VariablePlace(ctx, "x");
  ASSERT_GE(whole.block, 0);
  ASSERT_TRUE(BlockHoldsBoxes(ctx, whole.block));
  const ValuePlace first{whole.block, whole.offset + 2};
  const ValuePlace second{whole.block, first.offset + 2 + PlaceDescriptor(ctx, first).cells};
  const ValuePlace boxed = ElementValuePlace(ctx, second);
  ASSERT_NE(boxed.block, whole.block);
  ASSERT_TRUE(BlockHoldsBoxes(ctx, boxed.block));
  const ValuePlace places[] = {whole, first, boxed, {boxed.block, boxed.offset + 2}};
  std::vector<std::vector<uint8_t>> expected;
  for (const ValuePlace& place : places) {
    ASSERT_EQ(PushPlaceValue(ctx, place, false, -1), kOk);
    expected.push_back(TopValueCopiedOut(ctx));
  }
  for (const ValuePlace& place : places) ASSERT_EQ(PushSharedValue(ctx, place), kOk);
  Status status;
  const std::vector<uint8_t> image = testing::SaveImageToBuffer(ctx, &status);
  ASSERT_EQ(status, kOk);
  Host other;
  testing::RestoredContext restored = RestoreForHost(image, &other);
  ASSERT_EQ(restored.status, kOk);
  InterpreterContext* dst = restored.ctx();
  EXPECT_TRUE(AreShareCountsExact(dst));
  EXPECT_EQ(VariableCopiedOut(dst, "x"), VariableCopiedOut(ctx, "x"));
  for (size_t k = std::size(places); k-- > 0;) {
    EXPECT_EQ(TopValueCopiedOut(dst), expected[k]) << k;
    EXPECT_EQ(TopValueCopiedOut(ctx), expected[k]) << k;
  }
  EXPECT_TRUE(AreShareCountsExact(dst));
  ASSERT_EQ(RunLine(dst, "clear"), kOk) << other.err;
  EXPECT_EQ(CountVariableBlocks(dst), 0);
  ASSERT_EQ(RunLine(ctx, "clear"), kOk) << host.err;
  EXPECT_EQ(CountVariableBlocks(ctx), 0);
}

// A variable whose value holds boxes, assigned a value of any size (so of
// its block's size too) by an assignment, an operator's result or an
// element's deletion, gives its boxes up: nothing is left once the
// variables are cleared.
TEST_F(SharesTest, AValueHoldingBoxesWrittenOverGivesItsBoxesUp) {
  const char* const scripts[] = {
      "b = num2cell(1:40); for n = 1:160, x = {0}; x{2} = b; x = zeros(1, n); end",
      "b = num2cell(1:40); for n = 1:160, x = {0}; x{2} = b; x = ones(1, n) + 1; end",
      "b = num2cell(1:40); for n = 1:160, x = {0, 1}; x{2} = b; x(2) = []; x = 1:n; end",
      "b = num2cell(1:40); for n = 1:160, x.a = 0; x.b = b; x = struct('a', 1:n); end",
  };
  for (const char* script : scripts) {
    ResetInterpreterContext(ctx);
    ASSERT_EQ(RunLine(ctx, script), kOk) << host.err;
    EXPECT_TRUE(AreShareCountsExact(ctx)) << script;
    ASSERT_EQ(RunLine(ctx, "clear"), kOk) << host.err;
    EXPECT_EQ(CountVariableBlocks(ctx), 0) << script;
  }
}

}  // namespace
}  // namespace kx
