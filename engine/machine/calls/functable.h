// The function table: the directory at the start of the code area of every
// user function, library, global or persistent variable and class
// precedence, four int32 words per entry.
//
// Owns: declaring functions, compiling them into the code area on first call
// (or all pending ones at once), discarding and dropping compiled code, the
// growth and reset of the table, and the compile hook. Compiled functions
// start on multiples of 4 words; the code area behind the table holds them,
// use-list blocks and class-precedence lists in the order they were made.
//
// The entries' typed words are declared in engine/values/function_entry.h.
#pragma once

#include <cstdint>

#include "engine/machine/context.h"
#include "engine/values/function_entry.h"
#include "engine/status/status.h"

namespace kx {

// Compiled functions start on multiples of this many words.
constexpr int32_t kFunctionAlignWords = 4;

// The name of the function declared for statements run once in the base
// library (CompileDeclarationFunction).
constexpr const char* kDeclarationFunctionName = "_d_";

// --- entry helpers ---------------------------------------------------------------

// True when index names an entry in use that is a library.
bool IsLibraryIndex(InterpreterContext* ctx, int32_t index);
// True when index names an entry in use that is a function.
bool IsFunctionIndex(InterpreterContext* ctx, int32_t index);
// The compiled header of function entry `index`, or null when it has no
// code (or its offset is not inside the compiled code).
const uint16_t* CompiledFunctionHeaderOf(InterpreterContext* ctx, int32_t index);
// Free words of the code area between the code end and the symbol table.
int32_t FreeCodeWords(const InterpreterContext* ctx);
// The function's name into buffer (NUL-terminated, at most 32 characters).
void CopyEntryName(InterpreterContext* ctx, int32_t index, char* buffer, int size);

// --- operations ---------------------------------------------------------------------

// Enlarges the table when no code location is current and room allows;
// kOk also when it stays as it is (callers look at the capacity after).
Status GrowFunctionTable(InterpreterContext* ctx);

// Declares (or updates) function `name` of `library` (class name optional,
// classLength 0 for none); *entry receives its index. Errors: kErrTooManyUserFun
// table full, and those of interning (kErrNullName, kErrNameTooLong, kErrCodeOverflow,
// kErrSymbTableTooLarge).
// How a declared function may be called and shown, built at the call with
// designated initialisers (FunctionAccess{.isPrivate = true}).
struct FunctionAccess {
  bool isPrivate = false;           // only its own library calls it
  bool restricted = false;          // it runs under the limits of untrusted code
  bool hideImplementation = false;  // its code is not shown
};
Status DeclareFunction(InterpreterContext* ctx, const char* name, int length, const char* className,
                       int classLength, int32_t library, const FunctionAccess& access,
                       int32_t otherLibrary, int32_t* entry);

// Compiles function `index` into the code area. Without a source (null) the
// source is read through the reader hooks. moreFunctions: another function
// header ends the text (else it is error kErrUnexpectedFunHeader).
Status CompileFunctionOnDemand(InterpreterContext* ctx, int32_t index, const char* source,
                               int32_t length, bool moreFunctions, int32_t firstLine);

// Declares "_d_" in the base library and compiles the statements as its body.
Status CompileDeclarationFunction(InterpreterContext* ctx, const char* text, int32_t length);

// Compiles every pending function; kErrFunNotFound when the source of any was missing.
Status CompilePendingFunctions(InterpreterContext* ctx);

// Removes the compiled code of function `index` and closes the gap.
Status DiscardFunctionCode(InterpreterContext* ctx, int32_t index);

// Removes the last entry when it is a compiled function, with its code.
Status DropLastFunction(InterpreterContext* ctx);

// Leaves only the base library.
Status ResetFunctionTable(InterpreterContext* ctx);

// The compile hook with the details of an event. It is kept in the
// context's compile-hook slot; install it with SetCompileEventHook.
using CompileEventFn = Status (*)(InterpreterContext* ctx, int event, int32_t a, int32_t b,
                                  const char* text, int32_t length, void* data);
void SetCompileEventHook(InterpreterContext* ctx, CompileEventFn hook, void* data);
// Calls the compile hook when one is set (length < 0: measured); 0 without.
Status NotifyCompileHook(InterpreterContext* ctx, int event, int32_t a, int32_t b, const char* text,
                         int32_t length);

}  // namespace kx
