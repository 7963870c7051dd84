// The room behind the rows of a matrix grown by columns: matrices lie row
// by row, so a new column puts an element at the end of every row and
// would move all rows but the first. A real matrix held in a local
// variable that grows by columns (`x(:,end+1) = v`) instead lies with each
// row `roomStride` elements apart in its block, twice its columns, so that
// the next columns fill the room behind the rows without moving them.
//
// One variable block at most holds the room (and then no record gap,
// record_gap.h): the value's header, its size and its cell count are the
// value's; only the rows but the first lie further on. The machine lays the
// rows end to end again (CloseColumnRoom) wherever it closes a record gap:
// before any instruction that may read the variable but those of its own
// indexed assignment, at the end of a run, on an error, before a block
// grows or the heap gives room back. Every other reader, an image, a dump,
// an undo level, the exchange text or a copy, sees the value end to end.
#pragma once

#include <cstdint>

#include "engine/core/context.h"
#include "engine/core/ref.h"
#include "engine/core/status.h"
#include "engine/core/subscript.h"

namespace kx {

inline bool HasColumnRoom(const InterpreterContext* ctx) { return ctx->roomBlock > 0; }

// Lays the rows of the matrix that holds the room end to end again.
void CloseColumnRoom(InterpreterContext* ctx);
// Forgets the room of a block whose contents are gone (freed, rewritten),
// or of every block (kAllBlocks).
void ForgetColumnRoom(InterpreterContext* ctx, int32_t block);

// Whether the real array `old`, the value of the block a frame slot holds
// alone (t), grows to ndims x dims by columns alone: a matrix of two rows
// or more given columns at its end.
bool GrowsByColumns(InterpreterContext* ctx, const RefTarget& t, const ArrayLayout& old,
                    int32_t ndims, const int32_t* dims);

// Gives the matrix `old` (see GrowsByColumns) `cols` columns, the new ones
// zero: into the room behind its rows, made (twice the columns) when there
// is none or too little. *grown receives its layout in storage: dims[1] is
// the elements a row takes in the block, which strides the writes.
Status GrowColumnsInRoom(InterpreterContext* ctx, RefTarget* t, const ArrayLayout& old,
                         int32_t cols, ArrayLayout* grown);

// Whether the instruction at instr (opcode op) leaves the room open: it
// reads and writes values on the stack alone, a variable other than the
// room's, the sizes of values (`end`), or the room's through an indexed
// assignment; or it calls a user function or returns from one that holds
// none of it.
bool KeepsColumnRoom(InterpreterContext* ctx, int32_t op, const uint16_t* instr);

}  // namespace kx
