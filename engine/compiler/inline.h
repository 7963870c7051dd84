// Inline functions and the exist query.
//
// An inline function is a function value that holds its compiled code (and,
// when it was made from text, that text) in itself, optionally with values
// bound to it that it receives as its first input. `inline` makes one from
// an expression, around which it writes a small function source, or from a
// definition text; anonymous functions reach it through the code the
// compiler emits for them. CompileInlineCode makes one from expression code
// for the application framework. `exist` answers whether a name is a
// variable, a function or a builtin.
//
// Owns the synthesis of inline sources and the layout of the values made
// here; running them belongs to the call layer (lookup.h, frames.h).
#pragma once

#include <cstdint>

#include "engine/machine/context.h"
#include "engine/status/status.h"

namespace kx {

// inline(text, names..., bound, varargoutFlag), opcode 328: the nargin
// arguments are replaced by one inline function value compiled in the
// library scope `scope`. Errors: kErrBadArg blank text, kErrTooManyArgin a definition
// with extra arguments, kErrInline a variable-output form that does not compile,
// kErrInlineVarOutArgs one that does not call a named function, kErrWrongArgType a
// parameter name that is not text, kErrStackOverflow and kErrDataOverflow no room;
// compilation errors as the compiler gives them.
Status inline_(InterpreterContext* ctx, int nargin, int32_t scope);

// Compiles expression text giving `outputs` values into an inline function
// value without kept source, pushed on top. kErrStackOverflow or kErrDataOverflow
// without room. The value's header names `sourceLine`, the line of the text in
// the source it was taken from (0 when unknown or beyond a code word); the
// code's own statements count their lines from 1.
Status CompileInlineCode(InterpreterContext* ctx, const char* text, int32_t length, int32_t library,
                         int32_t outputs, int32_t sourceLine);

// exist(name) and exist(name, kind), opcode 299: a logical scalar replaces
// the arguments; kind "v" variable, "f" compiled function of the scope, "b"
// builtin (a record or a builtin compiled inline), anything else all three.
Status exist(InterpreterContext* ctx, int nargin, int32_t scope);

// The parameter letter of an expression without parameter names: the
// lowercase letter other than i and j, standing alone in the text, nearest
// to x (the first in the text on a tie); x when there is none.
char ChooseParameterLetter(const char16_t* units, int32_t length);

}  // namespace kx
