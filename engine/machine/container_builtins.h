// The list, structure and cell builtins: lists and cell arrays made of the
// elements or slices of an array, replicated lists, structures and
// structure arrays built from name/value pairs, the conversions between
// cell arrays and structure arrays, and the field queries and edits.
//
// Owns these instructions' operations (the machine's operation table binds
// them to their opcodes and passes the instruction's counts) and the
// reinterpretation of a cell array as a structure array and back, which
// rewrites only a container's dimension record. list2num is not here: it
// lives with the machine's list instructions.
//
// Every operation takes its inputs from the top of the stack and leaves its
// results in their place, the first output on top; on an error the inputs
// stay for the machine's error path. Objects of user classes are refused
// with kErrWrongArgType where a class method may take the operation over.
#pragma once

#include <cstdint>

#include "engine/machine/context.h"
#include "engine/status/status.h"

namespace kx {

// num2list(A) and num2list(A, dim): the elements of a double, single,
// integer, char or logical array in storage order, or its slices along dim,
// as a list; an empty A gives the empty list.
Status num2list(InterpreterContext* ctx, int nargin);
// num2cell(A) and num2cell(A, dims): a cell array of A's size holding its
// elements, or of the slices spanning the listed dimensions; an empty A
// without dims gives the empty list.
Status num2cell(InterpreterContext* ctx, int nargin);

// Logical answers; objects give false.
Status islist(InterpreterContext* ctx);    // a list
Status iscell(InterpreterContext* ctx);    // a list or a cell array
Status isstruct(InterpreterContext* ctx);  // a structure or a structure array

// replist(L, n): the elements of list L repeated n times (n < 1: empty).
Status replist(InterpreterContext* ctx);

// struct(name1, value1, ...): a structure with one field per pair, in
// argument order (names are text or named-argument keys). struct(object)
// strips the class of a user object.
Status struct_(InterpreterContext* ctx, int nargin);
// structarray(name1, values1, ...): a structure array of the values' size
// (each values input a list or cell array) with one field per pair.
Status structarray(InterpreterContext* ctx, int nargin);
// struct2cell(s): f x 1 cell of a structure's values; (f, d1, d2, ...) cell
// of a structure array's.
Status struct2cell(InterpreterContext* ctx);
// cell2struct(c, names) and cell2struct(c, names, dim): a structure array of
// c's size without dimension dim (default 1), its fields named by names.
Status cell2struct(InterpreterContext* ctx, int nargin);

// isfield(s, name), getfield(s, name), setfield(s, name, value) on a
// structure; rmfield(s, names) on a structure or structure array (names one
// text or a container of texts).
Status isfield(InterpreterContext* ctx);
Status getfield(InterpreterContext* ctx);
Status setfield(InterpreterContext* ctx);
Status rmfield(InterpreterContext* ctx);
// fieldnames(s): a list of the field names of a structure or of the first
// structure of a structure array.
Status fieldnames(InterpreterContext* ctx);
// orderfields(s) and orderfields(s, order): the structure with its fields
// sorted by name or put in the given order (a structure, a list of names or
// a permutation vector); with two outputs also the permutation (a column).
Status orderfields(InterpreterContext* ctx, int nargin, int nargout);

// Direction 0: the cell array on top becomes a structure array whose field
// count is the cell array's second dimension; direction 1: the structure
// array on top becomes a cell array of (d2, f, d1, d3, ...). Only the
// dimension record and the kind change. kErrWrongType when the top is not a container
// of the expected kind.
Status ReinterpretCellAndStructArray(InterpreterContext* ctx, int direction);

// Pushes element `index` (0-based, storage order) of the double, single,
// integer, char or logical array at `position` as a 1 x 1 value of its
// class; a complex double or single element stays complex when keepComplex
// is set or its imaginary part is not zero. kErrWrongArgType for other values.
Status PushArrayElement(InterpreterContext* ctx, int position, int64_t index, bool keepComplex);

// Comparator for ShellSortIndicesByCompare (user: the context): -1, 0 or 1
// by the names of fields i + 1 and j + 1 of the structure one below the top,
// compared as signed bytes, a shorter name first on a tie.
int CompareFieldNames(int32_t i, int32_t j, void* context);

}  // namespace kx
