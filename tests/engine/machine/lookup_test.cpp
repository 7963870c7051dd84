// Lookup in library scopes, dispatch on objects, calls by name and through
// function values, callbacks of builtins, signatures, runs from the host.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "engine/machine/args.h"
#include "engine/machine/builtins.h"
#include "engine/values/containers.h"
#include "engine/machine/hostcalls.h"
#include "engine/values/keys.h"
#include "engine/values/push.h"
#include "engine/machine/text.h"
#include "engine/status/status.h"
#include "engine/machine_tables/value.h"
#include "engine/machine/vars.h"
#include "engine/machine/vm.h"
#include "engine/machine/calls/functable.h"
#include "engine/compiler/library.h"
#include "engine/machine/calls/lookup.h"
#include "tests/engine/compiler/runtime_fixture.h"

namespace kx::testing {
namespace {

// Calls functions by name, by reference and from builtins on one interpreter context, and checks
// which function was chosen and what it left on the value stack. Callers push inputs in argument
// order, CallFunctionByName or CallFunctionValue prepares the call, and RunBytecode then has to
// run it before results are read. Position 0 is the top of the stack, and depths are compared
// before and after calls to show what was consumed. Lookup depends on shared context state: the
// libraries in use, the revealHidden flag and the function table, which some tests change
// directly.
Status PushOne(InterpreterContext* ctx, int nargin, int, void*) {
  // The handler takes its nargin inputs off the stack before pushing, so the result ends up where
  // the inputs were.
  PopValues(ctx, nargin);
  return PushRealScalar(ctx, 1);
}
// Differs from PushOne only in the value pushed, so the number a call returns tells which of the
// two handlers ran.
Status PushTwo(InterpreterContext* ctx, int nargin, int, void*) {
  PopValues(ctx, nargin);
  return PushRealScalar(ctx, 2);
}

// Builds a one-output builtin record whose accepted input counts run from minIn to maxIn; equal
// limits make a record that takes exactly one count.
BuiltinRecord Record(const char* name, BuiltinHandler handler, uint8_t minIn, uint8_t maxIn,
                     int32_t kind = 0) {
  BuiltinRecord r{};
  // At most kBuiltinNameBytes - 1 bytes are copied into the zeroed record, so a longer name would
  // be cut and still end in a zero.
  std::strncpy(r.name, name, kBuiltinNameBytes - 1);
  r.handler.function = handler;
  r.kind = kind;
  r.minIn = minIn;
  r.maxIn = maxIn;
  r.minOut = 0;
  r.maxOut = 1;
  return r;
}

class LookupTest : public RuntimeTest {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    functions.texts["sq"] = "function y = sq(x)\ny = x*x;\n";
    functions.texts["two"] = "function [a, b] = two(x)\na = x + 1;\nb = x + 2;\n";
    functions.texts["fact"] =
        "function y = fact(n)\nif n <= 1\n  y = 1;\nelse\n  y = n*fact(n - 1);\nend\n";
    // Calls by name find declared functions only.
    for (const char* name : {"sq", "two", "fact"}) {
      int32_t index = -1;
      // Declaring only makes the name known; the length -1 marks a name ended by its zero byte.
      ASSERT_EQ(DeclareFunction(ctx, name, -1, nullptr, 0, 0, {}, 0, &index), kOk);
    }
  }
  // A function reference to `name` resolved in library scope 0.
  void PushReference(const char* name) {
    const size_t n = std::strlen(name);
    void* data = nullptr;
    // The block needs five bytes beyond the name: a two-byte length, a two-byte library scope and
    // the closing zero. For "inc" that makes 3 + 5 = 8 bytes.
    ASSERT_EQ(AllocTypedBlock(ctx, static_cast<int64_t>(n) + 5, kBlockFunctionReference, &data),
              kOk);
    uint8_t* b = static_cast<uint8_t*>(data);
    StoreU16(b, static_cast<uint16_t>(n));
    StoreU16(b + 2, 0);
    std::memcpy(b + 4, name, n);
    b[4 + n] = 0;
  }
  // Calls from the host with the inputs pushed; the results stay.
  Status CallKeeping(const char* name, std::initializer_list<double> inputs, int nargout) {
    for (double x : inputs) EXPECT_EQ(PushRealScalar(ctx, x), kOk);
    // The first step only sets the call up, so the bytecode runs only if it succeeded; otherwise
    // its status is returned unchanged.
    Status status = CallFunctionByName(ctx, name, -1, 0, static_cast<int>(inputs.size()), nargout,
                                       false, false, false);
    if (status == 0) status = RunBytecode(ctx, false);
    return status;
  }
  double Top(int position = 0) {
    // Starting from NaN makes a failed read visible, since NaN compares unequal to whatever number
    // the caller expects.
    double x = NAN;
    EXPECT_EQ(GetRealScalarArg(ctx, position, &x), kOk);
    return x;
  }
  // Counts the values above the top-level frame. A descriptor takes three ints, so a descTop of
  // kTopLevelFrameInts + 6 means two values.
  int Depth() const { return (ctx->descTop - kTopLevelFrameInts) / 3; }
  KeyId Key(const char* name) {
    KeyId key = 0;
    EXPECT_EQ(InternKey(ctx, name, -1, 32, &key), kOk);
    return key;
  }
  // An empty object of the class (a structure whose kind is the class).
  void PushObject(KeyId cls) {
    ASSERT_EQ(PushEmptyStruct(ctx), kOk);
    // The kind field of a structure doubles as its class key, so overwriting it is enough to make
    // dispatch treat the value as an object.
    DescAt(ctx, 0)->aux = cls;
  }
};

TEST_F(LookupTest, CallsByNameWithInputsAndOutputs) {
  double y = 0;
  EXPECT_EQ(Call("sq", {3}, 1, &y), kOk) << err;
  EXPECT_EQ(y, 9);
  // With x = 1, two computes a = 2 and b = 3. Outputs lie in reverse order on the stack, so a is
  // at position 0 and b at position 1.
  ASSERT_EQ(CallKeeping("two", {1}, 2), kOk) << err;
  EXPECT_EQ(Depth(), 2);
  EXPECT_EQ(Top(0), 2);  // the first output on top
  EXPECT_EQ(Top(1), 3);
  PopValues(ctx, 2);
  // sq declares one input and one output; asking for two of either is an error, not a silent cut.
  EXPECT_EQ(Call("sq", {1, 2}, 1, &y), kErrTooManyArgin);
  EXPECT_EQ(Call("sq", {1}, 2, &y), kErrTooManyArgout);
  EXPECT_EQ(Call("fact", {5}, 1, &y), kOk) << err;
  EXPECT_EQ(y, 120);
}

TEST_F(LookupTest, TooManyInputsAtTheCommandLine) {
  EXPECT_EQ(Run("sq(1, 2, 3)"), kErrTooManyArgin);
  EXPECT_NE(err.find("Too many input arguments"), std::string::npos) << err;
}

TEST_F(LookupTest, UnknownNamesAreUndefinedFunctions) {
  EXPECT_EQ(Run("feval('nosuch', 1)"), kErrUndefFun);
  EXPECT_NE(err.find("Undefined function 'nosuch'"), std::string::npos) << err;
  double y = 0;
  EXPECT_EQ(Call("neverinterned", {}, 1, &y), kErrUndefFun);
}

// Both b1 and b2 define f, and b2 is used last, so fa(0) first gives 2. Using b1 again moves it to
// the front and the same call gives 1, although fa itself was not redefined.
TEST_F(LookupTest, TheMostRecentlyUsedLibraryIsSearchedFirst) {
  libraries.texts["a"] = "use b1\nuse b2\nfunction y = fa(x)\ny = f(x);\n";
  libraries.texts["b1"] = "function y = f(x)\ny = 1;\n";
  libraries.texts["b2"] = "function y = f(x)\ny = 2;\n";
  ASSERT_EQ(Run("use a"), kOk) << err;
  EXPECT_EQ(Value("fa(0)"), 2) << err;
  const int32_t a = LibraryOf("a");
  const std::string again = "use b1";
  // The statement is processed in the scope of library a, because the search order that matters
  // for f is that of the library containing the call.
  ASSERT_EQ(ProcessUseStatements(ctx, a, again.data(), static_cast<int32_t>(again.size()), nullptr,
                                 1, false, false),
            kOk);
  EXPECT_EQ(Value("fa(0)"), 1) << err;
}

// The same name is looked up from two scopes: hidden gives -1 from a, which merely uses b, but an
// entry index from b itself. The public function shown can still call it, which is how shown(0)
// gives 5.
TEST_F(LookupTest, PrivateFunctionsAreFoundOnlyInTheirOwnLibrary) {
  libraries.texts["a"] = "use b\nfunction y = fa(x)\ny = x;\n";
  libraries.texts["b"] =
      "private\nfunction y = hidden(x)\ny = 5;\npublic\nfunction y = shown(x)\ny = hidden(x);\n";
  ASSERT_EQ(Run("use a"), kOk) << err;
  const int32_t a = LibraryOf("a"), b = LibraryOf("b");
  EXPECT_EQ(FindFunctionInLibrary(ctx, nullptr, 0, "hidden", -1, a, true, nullptr), -1);
  EXPECT_GE(FindFunctionInLibrary(ctx, nullptr, 0, "shown", -1, a, true, nullptr), 0);
  EXPECT_GE(FindFunctionInLibrary(ctx, nullptr, 0, "hidden", -1, b, true, nullptr), 0);
  // While this flag is set, private functions are found from other libraries too. It is cleared
  // again so that the call of shown below runs under the ordinary rules.
  ctx->revealHidden = 1;
  EXPECT_GE(FindFunctionInLibrary(ctx, nullptr, 0, "hidden", -1, a, true, nullptr), 0);
  ctx->revealHidden = 0;
  ASSERT_EQ(Run("use b"), kOk) << err;
  EXPECT_EQ(Value("shown(0)"), 5) << err;
}

// A call site remembers the function it found only for the override flag
// it was found with: a private function seen once through the flag is not
// reached again once the flag is off.
TEST_F(LookupTest, RememberedCallTargetsFollowTheOverrideFlag) {
  libraries.texts["a"] = "use b\nfunction y = fa(x)\ny = tool(x);\n";
  libraries.texts["b"] = "private\nfunction y = tool(x)\ny = 5;\n";
  ASSERT_EQ(Run("use a"), kOk) << err;
  double y = 0;
  ctx->revealHidden = 1;  // fa is compiled seeing tool as a function
  // The second pass can use the target remembered by the first. y is set back to 0 each time, so a
  // 5 left over from the earlier pass cannot satisfy the check.
  for (int k = 0; k < 2; ++k) {
    y = 0;
    EXPECT_EQ(Call("fa", {0}, 1, &y), kOk) << err;
    EXPECT_EQ(y, 5);
  }
  ctx->revealHidden = 0;
  // Nothing but the flag has changed since the successful calls, so the remembered target has to
  // be dropped and the name looked up afresh.
  EXPECT_EQ(Call("fa", {0}, 1, &y), kErrUndefFun);
}

TEST_F(LookupTest, MethodsAreChosenByTheObjectArguments) {
  libraries.texts["cls"] =
      "function y = p::show(o)\ny = 1;\nfunction y = q::show(o)\ny = 2;\n"
      "function y = show(o)\ny = 3;\n";
  ASSERT_EQ(Run("use cls"), kOk) << err;
  const int32_t cls = LibraryOf("cls");
  const KeyId p = Key("p"), q = Key("q"), r = Key("r");
  // Resolves show for the nargin values on top of the stack and returns the class of the entry
  // found. The result is 0 for a plain function, and also when no entry was found.
  auto resolvedClass = [&](int nargin) {
    ResolvedFunction found;
    EXPECT_EQ(
        ResolveFunction(ctx, "show", -1, cls, nargin, -1, kResolveUser | kResolveDispatch, &found),
        kOk);
    return found.entry >= 0 ? ReadField(EntryAt(ctx, found.entry), kFnClass) : 0;
  };
  PushObject(p);
  PushObject(q);
  // p was pushed first and is therefore the first argument, although q lies on top. Without a
  // precedence record the leftmost object wins.
  EXPECT_EQ(resolvedClass(2), p);  // the first object decides
  // q superiorto p: a precedence entry and its list {1, p}.
  uint8_t* e = EntryAt(ctx, ctx->funcTableUsed++);
  WriteField(e, kEntryHead, kEntryKindPrecedence);
  WriteField(e, kPrecClass, q);
  // The record stores where its list starts, so codeEnd must be read before the two list words are
  // appended.
  WriteField(e, kPrecList, ctx->codeEnd);
  WriteField(e, kPrecSuperior, 1);
  // The list is a count followed by that many class keys, here 1 and then p.
  ctx->codeBase[ctx->codeEnd++] = 1;
  ctx->codeBase[ctx->codeEnd++] = ToCodeWord(p);
  EXPECT_TRUE(ClassPrecedes(ctx, q, p));
  EXPECT_FALSE(ClassPrecedes(ctx, p, q));
  // The arguments are unchanged, but q now precedes p and is chosen although it comes second.
  EXPECT_EQ(resolvedClass(2), q);
  PopValues(ctx, 2);
  // A method missing in r is looked for in its parent p, a leading field.
  PushObject(r);
  PushObject(p);
  // AddStructField moves the object on top into the structure below it. The field key equals the
  // class of the object it holds, which is what marks it as a parent part.
  ASSERT_EQ(AddStructField(ctx, p), kOk);
  EXPECT_EQ(resolvedClass(1), p);
  PopValues(ctx, 1);
  // A parent after a field that is not an object is not a parent.
  PushObject(r);
  ASSERT_EQ(PushRealScalar(ctx, 1), kOk);
  ASSERT_EQ(AddStructField(ctx, Key("x")), kOk);
  PushObject(p);
  ASSERT_EQ(AddStructField(ctx, p), kOk);
  // The scalar field x comes before p, so the search for parents ends there. Neither r nor a
  // parent supplies a method, and the function without a class is taken.
  EXPECT_EQ(resolvedClass(1), 0);  // the plain function
  PopValues(ctx, 1);
}

// The requested output count decides what stays: 0 discards the result of twice, while -1 keeps
// whatever the builtin yields.
TEST_F(LookupTest, BuiltinsCalledByNameAdjustTheirOutputs) {
  const int depth = Depth();
  ASSERT_EQ(CallKeeping("twice", {3}, 0), kOk) << err;
  EXPECT_EQ(Depth(), depth);  // the one result was popped
  ASSERT_EQ(CallKeeping("twice", {3}, -1), kOk) << err;
  EXPECT_EQ(Top(), 6);
  PopValues(ctx, 1);
  ASSERT_EQ(CallKeeping("note", {7}, -1), kOk) << err;
  EXPECT_EQ(noted, 7);
  // note produces no result, so with -1 a void value is pushed in its place and the depth still
  // grows by one.
  ASSERT_EQ(Depth(), depth + 1);
  EXPECT_EQ(DescAt(ctx, 0)->flags, kFlagVoid);
  PopValues(ctx, 1);
  EXPECT_EQ(CallKeeping("note", {7}, 1), kErrTooManyArgout);
  // The refused call may have left values behind, so the surplus is computed instead of assuming a
  // fixed number.
  PopValues(ctx, Depth() - depth);
}

TEST_F(LookupTest, RecordsOfTheSameNameAreChosenByTheirInputCounts) {
  // The tables are passed without a length; an empty record ends each one.
  BuiltinRecord one[] = {Record("pick", &PushOne, 1, 1), BuiltinRecord{}};
  BuiltinRecord two[] = {Record("pick", &PushTwo, 2, 2), BuiltinRecord{}};
  ASSERT_EQ(InstallBuiltinLibrary(ctx, one), kOk);
  ASSERT_EQ(InstallBuiltinLibrary(ctx, two), kOk);
  double y = 0;
  EXPECT_EQ(Call("pick", {5}, 1, &y), kOk);
  EXPECT_EQ(y, 1);
  EXPECT_EQ(Call("pick", {5, 6}, 1, &y), kOk);
  EXPECT_EQ(y, 2);
  ClearOutput();
  // Three inputs fit neither the record for one nor the record for two, and the message reports
  // the count that was given.
  EXPECT_EQ(Run("feval('pick', 1, 2, 3)"), kErrIncorrectNargin);
  EXPECT_NE(err.find("Wrong number of input arguments (3) for function 'pick'"),
            std::string::npos)
      << err;
}

TEST_F(LookupTest, BuiltinsCallFunctionArgumentsBack) {
  ASSERT_EQ(Run("function y = inc(x), y = x + 1; endfunction"), kOk) << err;
  // twice(4) is 8 and inc(4) is 5, while applyfn returns 80 and 50, so its result shows that the
  // callback's value came back to the builtin.
  EXPECT_EQ(Value("applyfn('twice', 4)"), 80) << err;
  EXPECT_EQ(Value("applyfn('inc', 4)"), 50) << err;
  const int depth = Depth();
  // Passes a function reference instead of a name, with the same expected 50; the call counts two
  // inputs, the reference and the 4.
  PushReference("inc");
  ASSERT_EQ(PushRealScalar(ctx, 4), kOk);
  ASSERT_EQ(CallFunctionByName(ctx, "applyfn", -1, 0, 2, 1, false, false, false), kOk);
  ASSERT_EQ(RunBytecode(ctx, false), kOk) << err;
  ASSERT_EQ(Depth(), depth + 1);
  EXPECT_EQ(Top(), 50);
  PopValues(ctx, 1);
  ClearOutput();
  EXPECT_EQ(Run("applyfn('abcdefghijabcdefghijabcdefghijabc', 1)"), kErrFunNotFound);
  EXPECT_EQ(Run("applyfn('', 1)"), kErrNullName);
}

TEST_F(LookupTest, FunctionValuesAndNames) {
  ASSERT_EQ(Run("function y = inc(x), y = x + 1; endfunction"), kOk) << err;
  EXPECT_EQ(Value("feval('inc', 1)"), 2) << err;
  const int depth = Depth();
  PushReference("inc");
  ASSERT_EQ(PushRealScalar(ctx, 1), kOk);
  // The count 2 includes the function value itself, which lies below its one input.
  ASSERT_EQ(CallFunctionValue(ctx, 2, false, 0, 1, false), kOk);
  ASSERT_EQ(RunBytecode(ctx, false), kOk) << err;
  ASSERT_EQ(Depth(), depth + 1);
  EXPECT_EQ(Top(), 2);
  PopValues(ctx, 1);
  EXPECT_EQ(Value("feval('sq', 3)"), 9) << err;
  EXPECT_EQ(Value("feval('twice', 3)"), 6) << err;
  // A name longer than any function name is not cut to another name.
  EXPECT_EQ(Run("function y = abcdefghijabcdefghijabcdefghijab(x), y = x; endfunction"), kOk);
  // This name has 33 characters, and its first 32 spell the function just defined. Cutting it to
  // 32 would call that function by mistake, so the lookup must fail instead.
  EXPECT_EQ(Run("feval('abcdefghijabcdefghijabcdefghijabc', 1)"), kErrFunNotFound);
  EXPECT_EQ(Run("feval(3, 1)"), kErrWrongArgType);
}

TEST_F(LookupTest, CallsWithArgumentListsExpandedAtRunTime) {
  // The number of arguments is known only once c{:} is expanded, so the input count has to be
  // settled during the run. Here the cell holds one value, 3.
  ASSERT_EQ(Run("c = {3}; y = twice(c{:}); z = feval('sq', c{:});"), kOk) << err;
  EXPECT_EQ(Value("y"), 6);
  EXPECT_EQ(Value("z"), 9);
  ASSERT_EQ(Run("f = 'twice'; w = feval(f, c{:});"), kOk) << err;
  EXPECT_EQ(Value("w"), 6);
}

// A user function takes precedence over a builtin of the same name, so feval gives 0; builtin
// passes over the user function and gives 2 * 3 = 6.
TEST_F(LookupTest, BuiltinCallsTheBuiltinThatAUserFunctionShadows) {
  ASSERT_EQ(Run("function y = twice(x), y = 0; endfunction"), kOk) << err;
  EXPECT_EQ(Value("feval('twice', 3)"), 0) << err;
  EXPECT_EQ(Value("builtin('twice', 3)"), 6) << err;
}

TEST_F(LookupTest, Signatures) {
  functions.texts["sig"] = "function [a, b] = sig(x, varargin)\na = x;\nb = x;\n";
  ASSERT_EQ(Run("s = 1;"), kOk);
  int32_t index = -1;
  ASSERT_EQ(DeclareFunction(ctx, "sig", -1, nullptr, 0, 0, {}, 0, &index), kOk);
  // The flags start as the opposite of what is expected for sig, so a field the call fails to
  // write makes the test fail.
  FunctionSignature signature{0, 0, false, true, true};
  ASSERT_EQ(GetFunctionSignature(ctx, {.name = "sig", .length = -1}, &signature), kOk) << err;
  // varargin counts as one declared input: x and varargin make 2.
  EXPECT_EQ(signature.nargin, 2);
  EXPECT_EQ(signature.nargout, 2);
  EXPECT_TRUE(signature.varargin);
  EXPECT_FALSE(signature.namedargin);
  EXPECT_FALSE(signature.varargout);
  ASSERT_EQ(GetFunctionSignature(ctx, {.name = "twice", .length = -1}, &signature), kOk);
  EXPECT_EQ(signature.nargin, 1);
  EXPECT_EQ(signature.nargout, 1);
  EXPECT_FALSE(signature.varargin);
  ASSERT_EQ(GetFunctionSignature(ctx, {.name = "sin", .length = -1}, &signature), kOk);
  EXPECT_EQ(signature.nargin, 1);
  EXPECT_EQ(signature.nargout, 1);
  // An unknown name gives a different status here than in a call, where it is kErrUndefFun.
  EXPECT_EQ(GetFunctionSignature(ctx, {.name = "nothing", .length = -1}, &signature),
            kErrUndefFunOrVar);
  // The counts of a function named on the stack.
  EXPECT_EQ(Value("nargin('sq')"), 1) << err;
  EXPECT_EQ(Value("nargout('two')"), 2) << err;
}

TEST_F(LookupTest, RunFunctionByNameRunsOnlyCompiledFunctions) {
  int32_t index = -1;
  ASSERT_EQ(DeclareFunction(ctx, "sq", -1, nullptr, 0, 0, {}, 0, &index), kOk);
  ASSERT_EQ(PushRealScalar(ctx, 3), kOk);
  // Declaring sq is not enough, because this entry point does not compile on demand. After the
  // explicit compilation below the same call succeeds.
  EXPECT_EQ(RunFunctionByName(ctx, "sq", 0, 1, 1, false), kErrUndefFun);
  EXPECT_NE(err.find("Undefined function"), std::string::npos) << err;
  PopValues(ctx, 1);
  ASSERT_EQ(CompileFunctionOnDemand(ctx, index, nullptr, 0, true, 1), kOk);
  ASSERT_EQ(PushRealScalar(ctx, 3), kOk);
  ASSERT_EQ(RunFunctionByName(ctx, "sq", 0, 1, 1, false), kOk) << err;
  EXPECT_EQ(Top(), 9);
  PopValues(ctx, 1);
}

TEST_F(LookupTest, HostValueCallsRunInTheBaseScope) {
  // A deferred call of a function value posted by the host.
  ASSERT_EQ(PushStringFromBytes(ctx, -1, "note"), kOk);
  ASSERT_EQ(PushRealScalar(ctx, 11), kOk);
  CallQueueInterface queue{};
  void* buffer = nullptr;
  ASSERT_EQ(ExportValues(ctx, 1, 1, &queue, &buffer), kOk);
  // The function name and its argument are already in the exported buffer, so the stack can be
  // emptied before the call is queued.
  PopValues(ctx, 2);
  ASSERT_TRUE(QueueValueCall(&queue, buffer));
  // Queueing alone runs nothing; the posted call is carried out in the course of this unrelated
  // run, and noted then shows its argument.
  ASSERT_EQ(Run("x = 1;"), kOk) << err;
  EXPECT_EQ(noted, 11);
}

}  // namespace
}  // namespace kx::testing
