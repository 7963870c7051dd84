// Walks over the elements of lists, cell arrays and structure arrays held
// on the stack, in order: the loops of for, map, arrayfun and the like
// take element after element of a container that stays at its place on
// the stack while they run. The place of the element after the one taken last is kept outside
// the interpreter's block (per thread, for a few walks at a time), so that
// each step reaches its element at once instead of walking the records
// before it, and a loop over a container costs its length.
#pragma once

#include <cstdint>

#include "engine/machine_tables/context_fwd.h"
#include "engine/status/status.h"

namespace kx {

// The cell offset (in the value's data) of the record of element `step`
// (from 1) of the list, cell array or structure array at `position` (of
// the first of its field records in a structure array), the container's
// element count and the records an element takes (its fields in a
// structure array, else 1). The step after the one a walk took last at
// the same place, on the same value, goes straight to its record; any
// other step reads the container's layout (a walk over its records).
// kErrIndexOutOfRange when step is past the last element; kErrWrongType for a value
// that is not a well-formed list, cell array or structure array. The
// value's flags may carry bits above its type (a loop's count).
Status FindElementInOrder(InterpreterContext* ctx, int position, int32_t step, int32_t* offset,
                          int32_t* count, int32_t* records);

// Pushes a copy of element `step` of the list, cell array or structure
// array at `position` (a structure array's as a structure), found as
// FindElementInOrder finds it (no push when it fails).
Status PushElementInOrder(InterpreterContext* ctx, int position, int32_t step, int32_t* count);

// The element count of the container at `position` as the walk that took
// element `step` of it last found it, without a walk over its records;
// false when no walk at its place did.
bool ElementCountOfWalk(InterpreterContext* ctx, int position, int32_t step, int32_t* count);

// Pushes element `step` of the cell array at `position` as the 1 x 1 cell
// array that c(step) gives.
Status PushCellInOrder(InterpreterContext* ctx, int position, int32_t step, int32_t* count);

// Pushes column `column` (from 1) of the two-dimensional cell or structure
// array of `rows` rows at `position`, as its (:, column) gives it: a rows x
// 1 cell array or structure array (a structure for one row). The column
// after the one a walk took last at the same place, on the same value,
// continues each row from the element taken last; any other reads the
// container's layout. kErrIndexOutOfRange past the last column; no push
// when it fails. The value's flags may carry bits above its type.
Status PushColumnInOrder(InterpreterContext* ctx, int position, int32_t column, int32_t rows);

}  // namespace kx
