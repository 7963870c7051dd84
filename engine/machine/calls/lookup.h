// Function lookup and calls by name: a name resolved in a library scope (the
// library and the libraries it uses) to a user function, with dispatch on
// object arguments, to a builtin record of the installed libraries, or to a
// builtin compiled inline; and the set-up of the call, so that the virtual
// machine runs it: user functions are entered directly, builtins through a
// short code fragment pushed as a value below their arguments.
//
// Owns: the lookup order and the calling conventions of calls whose target
// is not fixed at compile time (feval, builtin, callbacks of builtins, calls
// from the host), and the signature queries.
//
// Scopes are library entries of the function table; a negative or unknown
// scope is the base library.
#pragma once

#include <cstdint>

#include "engine/machine/builtin_records.h"
#include "engine/machine_tables/bytecode.h"
#include "engine/machine/context.h"
#include "engine/status/status.h"
#include "engine/machine/calls/function_calls.h"

namespace kx {

// Longest function name that can name a function.
constexpr int kFunctionNameLimit = 32;

// The compiled header of the user function that the last call of key in
// scope without object arguments entered, when the function table has not
// changed since and the function still has its code; *library receives
// the function's library. Null otherwise (the call then resolves anew).
const uint16_t* RememberedCallee(InterpreterContext* ctx, KeyId key, int32_t scope,
                                 int32_t* library);

// The scope a frame or a function value gives, made valid: a library index,
// or 0 (base) for anything else.
int32_t NormalizeScope(InterpreterContext* ctx, int32_t scope);

// Entry index of function `name` (cut at the first character that is not a
// letter, digit or "_") in `library` and, with searchUseList, the libraries
// it uses (last used first); -1 when absent. classLength < 0: any class;
// className null or classLength 0: a plain function (class word 0 or its own
// name). *foundClass (may be null) receives the entry's class word.
int32_t FindFunctionInLibrary(InterpreterContext* ctx, const char* className, int classLength,
                              const char* name, int length, int32_t library, bool searchUseList,
                              KeyId* foundClass);

// "name" or "class::name" in a library scope with its use list; -1 absent.
int32_t FindFunctionInScope(InterpreterContext* ctx, const char* text, int length,
                            int32_t library);

// Whether class a takes precedence over class b (inferiorto, superiorto).
bool ClassPrecedes(InterpreterContext* ctx, KeyId a, KeyId b);

// What a name resolves to. Unused outputs may be null: a null entry skips
// user functions, a null record skips builtin records, a null inline entry
// skips inline builtins, a null class skips dispatch on object arguments
// (the nargin arguments on top of the stack).
struct ResolvedFunction {
  int32_t entry = -1;                       // user function entry
  KeyId classKey = 0;                       // class chosen for dispatch
  const BuiltinRecord* record = nullptr;    // builtin record
  int32_t opcode = 0;                       // 360 + builtin number
  const InlineBuiltinEntry* inlineEntry = nullptr;
};
enum ResolveWants : int {
  kResolveUser = 1,
  kResolveBuiltin = 2,
  kResolveInline = 4,
  kResolveDispatch = 8,
  kResolveAll = 15,
};
// 0, or the error raised (kErrUndefFun, kErrIncorrectNargin, kErrIncorrectNargout;
// kErrDataOverflow when the parent walk does not fit).
Status ResolveFunction(InterpreterContext* ctx, const char* name, int length, int32_t scope,
                       int nargin, int nargout, int wants, ResolvedFunction* out);

// CallFunctionByName for a call site of compiled code: the name is the
// text of key, the call continues the running code, and a user function
// found without object arguments is remembered for the next call of key in
// the same scope (until the function table changes).
Status CallFunctionByKey(InterpreterContext* ctx, KeyId key, int32_t scope, int nargin,
                         int nargout);

// CallFunctionValue for a free-list call of the running code (nargin
// values, the callee below its arguments): a builtin named by the callee
// that runs as one operation reading its inputs where they lie (numel, size,
// ...) runs at once, its result left for the code that goes on.
Status CallFreeListFunction(InterpreterContext* ctx, int nargin, int32_t scope, int nargout);
// A free-list call of the running code whose callee, a name on top of its
// argumentCount arguments, finds a builtin that runs as one operation
// (numel, size, length, ndims, isempty, sscanf) and none of whose arguments
// is spread or an object: run at once, the name dropped first (*done set).
// Any other call is left as it is (*done false).
Status CallFreeListAtOnce(InterpreterContext* ctx, int argumentCount, int32_t scope, int nargout,
                          bool* done);
// The same for a call whose name (8-bit text) the running code would push
// above the argumentCount arguments on top: the call is made without it.
Status CallNamedAtOnce(InterpreterContext* ctx, const char* name, int length, int argumentCount,
                       int32_t scope, int nargout, bool* done);
// The opcode of the builtin that such a call by name would run at once
// with argumentCount plain arguments when the builtin computes its one
// result from its inputs alone (abs, mod, ...); -1 for any other name.
int32_t AtOnceOperationOfName(InterpreterContext* ctx, const char* name, int length,
                              int argumentCount, int32_t scope);

// Calls the function value lying right below its arguments (nargin counts
// them and the function value): a name, an inline function, a function reference or a
// bound function value.
Status CallFunctionValue(InterpreterContext* ctx, int nargin, bool builtinsOnly, int32_t scope,
                         int nargout, bool continueRun);

// The name (NUL-terminated, at most 32 characters) of the bound function
// value at `position`, which is replaced in place by its bound value.
Status FunRefName(InterpreterContext* ctx, int position, char* name, KeyId* key);

// A function asked for by name: "class::name" when className is null, else
// the method name of the class className, looked up from library.
struct FunctionByName {
  const char* name = nullptr;
  int length = 0;
  const char* className = nullptr;
  int classLength = 0;
  int32_t library = 0;
  bool searchUseList = true;  // a method is also looked for along the use list
};

// The numbers of inputs and outputs a function declares.
struct FunctionSignature {
  int32_t nargin = 0;
  int32_t nargout = 0;
  bool varargin = false;
  bool namedargin = false;
  bool varargout = false;
};

// The signature of a function by name, compiling a user function first.
// (Service slot 1.)
Status GetFunctionSignature(InterpreterContext* ctx, const FunctionByName& function,
                            FunctionSignature* signature);

// The same for a function argument (name, inline function or reference).
Status GetFunctionArgCounts(InterpreterContext* ctx, int position, KeyId classKey, int32_t library,
                            int32_t* nargin, int32_t* nargout);

// Replaces the function value on top by its nargout (outputs) or nargin.
Status PushFunctionArgCount(InterpreterContext* ctx, int32_t scope, bool outputs);

// Runs compiled function `name` to completion from the host: not compiled
// here (kErrUndefFun when it is not compiled yet). With restricted the frame is
// marked restricted.
Status RunFunctionByName(InterpreterContext* ctx, const char* name, int32_t scope, int nargin,
                         int nargout, bool restricted);

}  // namespace kx
