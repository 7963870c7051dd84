// Function application over arrays and containers: the builtins arrayfun,
// map, cellfun, apply and fevalx, which call a function value given as their
// first argument once per element or once in all, and the indexed call of a
// function value.
//
// Owns the callback loops of these builtins. None of them runs the function
// itself: each pushes the arguments, asks PrepareFunctionArgCall to enter
// the function and returns; the machine calls it again with the function's
// results on top (nargin = -1 - number of results). Between calls the whole
// state lies on the value stack under the arguments, so that a break or an
// error unwinds it like any other values.
#pragma once

#include <cstdint>

#include "engine/machine_tables/context_fwd.h"
#include "engine/status/status.h"

namespace kx {

// Selector letters of the records that share the handler `map`.
inline constexpr char kMapSelector = 'm';
inline constexpr char kCellfunSelector = 'c';

// BuiltinHandlers of the core table.
//
// arrayfun(fun, A1, ..., An): fun on the elements at each index of
// same-sized arrays, lists, cell arrays or structure arrays; results (one
// element each, kErrNonScalarArg otherwise) gathered into arrays of An's size.
Status arrayfun(InterpreterContext* ctx, int nargin, int nargout, void* userData);
// fevalx(fun, A1, ...): fun called once with the arrays expanded along their
// unit dimensions to a common size (kErrIncompSize when sizes disagree).
Status fevalx(InterpreterContext* ctx, int nargin, int nargout, void* userData);
// apply(fun, args [, nout] [, named]): fun called once with the elements of
// a list or cell array (and the fields of a structure as named arguments);
// all its results as one list.
Status apply(InterpreterContext* ctx, int nargin, int nargout, void* userData);
// map(fun, C1, ..., Cn) (kMapSelector): fun on the elements of containers
// with equal counts (one-element containers go with every call), results
// gathered into lists, shaped like a cell-array input. cellfun(fun, X,
// extra...) (kCellfunSelector): fun on each element of X with the extra
// arguments; one-element results gathered into an array of X's size.
Status map(InterpreterContext* ctx, int nargin, int nargout, void* userData);

// The status of a builtin entered again after its function argument
// returned: a failure there happens inside the callee's return, whose
// instruction names no function, so the builtin's name is given to the
// error (control codes and user errors keep theirs).
Status NameResumeFailure(InterpreterContext* ctx, Status status, const char* name);

// The call made by indexing a function value with parentheses: count values
// on top, the function value and its arguments above it; scope is the
// running frame's library scope (used for a name), nargout the
// instruction's output count. kErrTooFewArgin when count < 1; else the status of
// CallFunctionValue, the code location then pointing at the callee.
Status CallIndexedFunctionValue(InterpreterContext* ctx, int count, int32_t scope, int nargout);

}  // namespace kx
