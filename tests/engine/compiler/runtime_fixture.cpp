// The runtime test fixture: sources served from maps, captured output, and
// test builtins ("twice", "note", "applyfn").
#include "tests/engine/compiler/runtime_fixture.h"

#include <cmath>
#include <cstring>

#include "engine/machine/args.h"
#include "engine/machine/builtins.h"
#include "engine/machine/frames.h"
#include "engine/values/push.h"
#include "engine/machine/stack.h"
#include "engine/status/status.h"
#include "engine/machine/vm.h"
#include "engine/machine/calls/functable.h"
#include "engine/compiler/library.h"
#include "engine/machine/calls/lookup.h"
#include "engine/compiler/run_source.h"
#include "engine/compiler/source.h"

namespace kx::testing {

namespace {

// Gives tests a context that reads its sources from maps and writes its console output to strings.
// SetUp has to succeed first: it installs the builtin table, the output callbacks, the reader
// hooks and the test builtins. Run then executes command lines, Evaluate leaves an expression's
// values on the stack, and Value and Call reduce a result to one double and pop the stack back to
// the height they found. After an error, Evaluate and Call also unwind to the top-level frame, so
// that the next call does not start inside a failed one.
void AppendTo(void* data, const char* bytes, int32_t count) {
  static_cast<std::string*>(data)->append(bytes, static_cast<size_t>(count));
}

// twice(x): 2x.
Status Twice(InterpreterContext* ctx, int nargin, int, void*) {
  double x = 0;
  if (nargin != 1) return kErrTooManyArgin;
  if (Status status = GetRealScalarArg(ctx, 0, &x)) return status;
  if (Status status = PushRealScalar(ctx, 2 * x)) return status;
  // The result was pushed on top of the input, which is now removed from under it.
  return DropBelowResults(ctx, 1, 1);
}

// note(x): remembers x, gives nothing.
Status Note(InterpreterContext* ctx, int nargin, int, void* userData) {
  double x = 0;
  if (nargin != 1) return kErrTooManyArgin;
  if (Status status = GetRealScalarArg(ctx, 0, &x)) return status;
  *static_cast<double*>(userData) = x;
  // No result is pushed, so the input is simply popped. If x was not a real scalar, the return
  // above left the remembered number unchanged.
  PopValues(ctx, 1);
  return kOk;
}

// applyfn(f, x): calls f(x) back and gives 10 times its result.
Status ApplyFunction(InterpreterContext* ctx, int nargin, int, void*) {
  // The handler is entered twice for one call, and a negative nargin marks the second entry.
  if (nargin >= 0) {
    if (nargin != 2) return kErrTooManyArgin;
    if (Status status = PickValues(ctx, 0, 1)) return status;  // x, the callee's input
    // After the pick the stack holds x, x and f from the top down, so index 2 is f. The copy
    // serves as the callee's input, while the original x stays until the second entry pops it.
    return PrepareFunctionArgCall(ctx, 2, 1, 1, true);
  }
  // Called again with the callee's result on top of f and x.
  double r = 0;
  if (Status status = GetRealScalarArg(ctx, 0, &r)) return status;
  // Three values go: the result, x and f. With twice as f and x = 3, r is 6 and the call gives 60.
  PopValues(ctx, 3);
  return PushRealScalar(ctx, 10 * r);
}

BuiltinRecord Builtin(const char* name, BuiltinHandler handler, uint8_t minIn, uint8_t maxIn,
                      uint8_t minOut, uint8_t maxOut, void* userData = nullptr) {
  // Fields not set below stay zero, and strncpy leaves the last name byte zero.
  BuiltinRecord r{};
  std::strncpy(r.name, name, kBuiltinNameBytes - 1);
  r.handler.function = handler;
  r.userData = userData;
  r.minIn = minIn;
  r.maxIn = maxIn;
  r.minOut = minOut;
  r.maxOut = maxOut;
  return r;
}

}  // namespace

Status ReadFromStore(InterpreterContext*, const SourceReadRequest& request,
                     SourceReadResult* result, void* userData) {
  const char* name = request.name;
  const char* extension = request.extension;
  const char* originHint = request.originHint;
  auto* store = static_cast<SourceStore*>(userData);
  // The request is recorded before the lookup, so names that are not found appear too. A null
  // extension or hint becomes empty: "sq" with neither is logged as "sq||".
  store->requests.push_back(std::string(name) + "|" + (extension ? extension : "") + "|" +
                            (originHint ? originHint : ""));
  std::string key = name;
  if (store->withExtension && extension != nullptr) key += std::string(".") + extension;
  const auto it = store->texts.find(key);
  if (it == store->texts.end()) return kCtlSourceMissing;
  result->restricted = store->restricted;
  result->line = 1;
  // A null buffer only asks whether the source exists: restricted and line are filled in, but no
  // length.
  if (request.buffer == nullptr) return kOk;
  // The text is handed over in one piece, so a read from a later offset is refused. A text of
  // exactly request.size bytes still fits.
  if (request.offset != 0 || static_cast<int64_t>(it->second.size()) > request.size) {
    return kErrDataOverflow;
  }
  std::memcpy(request.buffer, it->second.data(), it->second.size());
  result->length = static_cast<int32_t>(it->second.size());
  return kOk;
}

void RuntimeTest::SetUp() {
  ASSERT_EQ(cb.status, kOk);
  // A derived class that wants other tables must set installTables before SetUp runs, for example
  // in its constructor.
  ASSERT_EQ(installTables(ctx), kOk);
  io.out = &AppendTo;
  io.outData = &out;
  io.err = &AppendTo;
  io.errData = &err;
  ASSERT_EQ(InstallConsoleIo(ctx, &io), kOk);
  // The records point at members of this fixture, so the stores can be filled or changed after
  // SetUp. Six of the eight records are used; the zeroed ones behind them end the table.
  hooks[0] = MakeSourceReaderRecord(kFunctionReaderHook, &ReadFromStore, &functions);
  hooks[1] = MakeSourceReaderRecord(kLibraryReaderHook, &ReadFromStore, &libraries);
  hooks[2] = MakeCharsetConverterRecord(&ConvertSourceCharset, nullptr);
  hooks[3] = Builtin("twice", &Twice, 1, 1, 1, 1);
  hooks[4] = Builtin("note", &Note, 1, 1, 0, 0, &noted);
  hooks[5] = Builtin("applyfn", &ApplyFunction, 2, 2, 1, 1);
  ASSERT_EQ(InstallBuiltinLibrary(ctx, hooks), kOk);
  ResetInterpreterContext(ctx);
}

Status RuntimeTest::Run(const std::string& line) {
  Status status = ExecuteCommandLine(ctx, line.data(), static_cast<int32_t>(line.size()));
  if (status != kCtlSuspended) return status;
  // The limit makes a line that is suspended again and again come back as kCtlSuspended instead of
  // looping forever.
  for (int k = 0; k < 1000; ++k) {
    status = RunBytecode(ctx, false);
    if (status != kCtlSuspended) return status;
  }
  return status;
}

Status RuntimeTest::Evaluate(const std::string& expression, int32_t* values) {
  Status status =
      CompileForEval(ctx, expression.data(), static_cast<int32_t>(expression.size()), values);
  if (status == 0) status = RunBytecode(ctx, false);
  if (status != 0) (void)UnwindFrames(ctx, 0);  // an error leaves the frames it passed
  return status;
}

double RuntimeTest::Value(const std::string& expression) {
  const int32_t top = ctx->descTop;
  int32_t values = 0;
  // NaN equals nothing, so a failed evaluation also fails an EXPECT_EQ on the value. Of several
  // values the top one is read, so "1, 2" gives 2.
  double x = NAN;
  // x stays NaN when the value is not a real scalar.
  if (Evaluate(expression, &values) == 0 && values >= 1) (void)GetRealScalarArg(ctx, 0, &x);
  while (ctx->descTop > top) PopValues(ctx, 1);
  return x;
}

Status RuntimeTest::Call(const std::string& name, std::initializer_list<double> inputs, int nargout,
                         double* first) {
  const int32_t top = ctx->descTop;
  Status status = kOk;
  for (double x : inputs) {
    // After a failed push the remaining inputs and the call are skipped, but the cleanup at the
    // end still pops those already pushed.
    if (status == 0) status = PushRealScalar(ctx, x);
  }
  *first = NAN;
  if (status == 0) {
    status = CallFunctionByName(ctx, name.data(), static_cast<int>(name.size()), 0,
                                static_cast<int>(inputs.size()), nargout, false, false, false);
  }
  if (status == 0) status = RunBytecode(ctx, false);
  if (status != 0) (void)UnwindFrames(ctx, 0);  // cannot fail: the call's error is kept
  // *first stays NaN when the result is not a real scalar.
  if (status == 0 && ctx->descTop > top) (void)GetRealScalarArg(ctx, 0, first);
  while (ctx->descTop > top) PopValues(ctx, 1);
  return status;
}

int32_t RuntimeTest::EntryOf(const std::string& name, int32_t library) {
  return FindFunctionInLibrary(ctx, nullptr, 0, name.data(), static_cast<int>(name.size()),
                               library, false, nullptr);
}

int32_t RuntimeTest::LibraryOf(const std::string& name) {
  int32_t index = -1;
  return FindOrAddLibrary(ctx, name.data(), static_cast<int>(name.size()), false, &index) == 0
             ? index
             : -1;
}

// Output piles up over successive lines, so a test that searches err for a message clears it
// first, or text from an earlier line could match.
void RuntimeTest::ClearOutput() {
  out.clear();
  err.clear();
}

}  // namespace kx::testing
