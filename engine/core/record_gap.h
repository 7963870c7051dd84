// The gap of a list, cell array or structure array written element by
// element (the elements of a structure array: the fields of its
// structures): cells of room kept inside the container's data, right
// behind the element last resized, so that an element that grows takes its
// new cells from the gap instead of moving every element behind it. And the
// gap of a complex array grown at its end: room between its real and its
// imaginary part, so that neither moves when an element is appended.
//
// One variable block at most holds a gap, in the container that is its
// value (held by a frame slot alone, by nothing else). The gap is never
// part of the value: the records' cell counts are the value's; the records
// behind the gap lie gap cells further on, and the container's element
// index (element_index.h) holds where they lie. Only the reference paths of
// an element assignment (pushvarrefset, extractlistel, extractstructarrayel,
// setvarfromref, and setvarindfromref of one element, `c(k) = {v}`: any
// other indexed assignment closes the gap first) read or write the block
// while the gap is open, through the index; a complex array's gap is read
// and written only by an indexed assignment into the variable
// (pushvarrefset, getexprend, setvarindfromref, the array read through
// ReadArrayRecord). The machine closes the gap (the records behind it or
// the imaginary part move back, every reference to them on the stack with
// them) before any other instruction that may read the variable, at the
// end of every run, on an error, and before anything gives the heap's room
// back: every other reader, an image, a dump, an undo level, the exchange
// text or a copy sees the value laid out end to end.
#pragma once

#include <cstdint>

#include "engine/core/context.h"
#include "engine/core/status.h"

namespace kx {

// Whether a gap, or the room of a matrix grown by columns (column_room.h),
// is open: the machine closes both at the same places.
inline bool HasRecordGap(const InterpreterContext* ctx) {
  return ctx->gapBlock > 0 || ctx->roomBlock > 0;
}

// Whether the container record at `offset` of block holds the gap.
inline bool IsGapContainer(const InterpreterContext* ctx, int32_t block, int32_t offset) {
  return block > 0 && ctx->gapBlock == block && ctx->gapImag == 0 && offset == 0;
}

// Whether the record at `offset` of block is the complex array whose
// imaginary part lies apart from its real part, at cell gapAt of the block.
inline bool IsImagGapRecord(const InterpreterContext* ctx, int32_t block, int32_t offset) {
  return block > 0 && ctx->gapBlock == block && ctx->gapImag != 0 && offset == 0;
}

// Cells the gap adds to the record at `offset` of block (0 when it holds
// none).
inline int32_t GapCellsWithin(const InterpreterContext* ctx, int32_t block, int32_t offset) {
  return IsGapContainer(ctx, block, offset) ? ctx->gapCells : 0;
}

// Closes the gap: the records behind it move back to lie end to end (and
// the rows of a matrix with room behind them).
void CloseRecordGap(InterpreterContext* ctx);
// Closes the gap when block holds it, *offset (a record of block) following
// its record.
void CloseRecordGapOf(InterpreterContext* ctx, int32_t block, int32_t* offset);
// Forgets the gap of a block whose contents are gone (freed, rewritten).
void ForgetRecordGap(InterpreterContext* ctx, int32_t block);

// A record of a variable's block changes by delta cells (oldCells of data
// now): when it is an element of the list, cell or structure array that is
// the value of the block a frame slot holds alone (*holder), and the
// elements behind it are many, it grows or shrinks into a gap behind it
// instead of moving them (*block and *offset following the record; a gap
// is made when there is none, with room for many growths). *done is false
// when the record must change the usual way instead (nothing changed then,
// besides the gap closed).
Status ResizeRecordInGap(InterpreterContext* ctx, int32_t* holder, int32_t* block, int32_t* offset,
                         int32_t oldCells, int32_t delta, bool* done);

// A complex array that grows at its end, the whole value of a variable's
// block: where its parts lie and how many elements it has and will have.
struct ComplexGrowth {
  int32_t dataAt;        // cell of the block where the real part starts
  int32_t elementBytes;  // bytes of one part of one element
  int64_t oldNumel;
  int64_t numel;
  int32_t cells;  // the grown record's data cells
};

// The complex array at `offset` of *block grows: when the block is the one
// a frame slot holds alone (*holder), its imaginary part lies apart from its
// real part, with room for both to grow (a gap between them), and the new
// elements are zero; *block follows the record. *done is false when the
// record must grow the usual way instead (any gap of the block closed).
Status GrowComplexInGap(InterpreterContext* ctx, int32_t* holder, int32_t* block, int32_t offset,
                        const ComplexGrowth& g, bool* done);

// Before the instruction at instr (opcode op) of the running code: closes
// the gap unless the instruction leaves it alone.
void CloseRecordGapBefore(InterpreterContext* ctx, int32_t op, const uint16_t* instr);

// Whether holder is a slot of a frame on the stack (a local variable's).
bool IsFrameSlot(InterpreterContext* ctx, const int32_t* holder);
// Whether the slot of the running scope's variable holds another block.
bool SlotSparesBlock(InterpreterContext* ctx, int32_t variable, int32_t block);
// Whether a return leaves block alone: the frame that returns has slots of
// its own (a script's or an expression's share its caller's) and none
// holds it. A user function reaches no other frame's slots.
bool ReturnSparesBlock(InterpreterContext* ctx, int32_t block);

// Whether the instruction with opcode op only steps: a jump, a loop count,
// a call of a user function (whose frame reaches no other frame's slots).
bool MovesNoValue(int32_t op);

// Whether the instruction with opcode op reads its operands on the stack
// and touches no variable: an operation without side effects, a random
// generator, or a call of
// a library builtin that stands for an arithmetic operator (the library's
// `*`, `/` and `\`, declared with DeclareScalarArithmeticForm), which reads
// its arguments alone.
bool LeavesVariablesAlone(InterpreterContext* ctx, int32_t op);

}  // namespace kx
