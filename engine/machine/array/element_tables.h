// Element-offset tables: how the array operations rearrange and join lists,
// cells, structures and structure arrays without touching their elements.
// A table is an int32 array shaped like the container whose elements are the
// data-stack cell offsets of the container's elements (of each structure's
// first field record); the integer code path of an operation moves the
// table's elements like any int32 array, and the elements are then gathered
// in the table's new order into a new container. The tables themselves are
// the subscript layer's (BuildElementOffsetTable, GatherElements).
#pragma once

#include <cstdint>

#include "engine/machine_tables/context_fwd.h"
#include "engine/status/status.h"

namespace kx {

// True for the container kinds rearranged through offset tables.
bool IsRearrangeableContainer(InterpreterContext* ctx, int position);

// Pushes the table of relative offsets of the container at a position and
// moves it just above the container, in the container's place among the
// arguments; *fields receives the field count of a structure or structure
// array, -1 for lists and cells.
Status PutOffsetTableAboveContainer(InterpreterContext* ctx, int position, int32_t* fields);

// Gathers the container from the rearranged table on top and the container
// just below it, then removes both from under the result.
Status GatherAndDropSource(InterpreterContext* ctx, int32_t fields);

// Pushes the table of the container at a position with offsets from the
// data-stack base.
Status PushAbsoluteOffsetTable(InterpreterContext* ctx, int position);

// Replaces the table of absolute offsets on top by the container gathered
// from it (fields as for GatherAndDropSource).
Status GatherFromAbsoluteTable(InterpreterContext* ctx, int32_t fields);

}  // namespace kx
