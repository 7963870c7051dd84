// The gap of a complex array grown at its end (a room of value_room.h):
// room between its real and its imaginary part, so that neither moves when
// an element is appended. Only the array read of an indexed assignment or
// an indexed read (ReadArrayRecord, through ImagPartOf) knows where the
// imaginary part lies.
#pragma once

#include <cstdint>

#include "engine/machine/context.h"
#include "engine/machine/subscript.h"
#include "engine/status/status.h"

namespace kx {

// Lays the imaginary part back behind the real part; the room's slot stays.
void CloseImagGap(InterpreterContext* ctx, ValueRoom* room);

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
// a variable holds alone (*holder), its imaginary part lies apart from its
// real part, with room for both to grow (a gap between them), and the new
// elements are zero; *block follows the record. *done is false when the
// record must grow the usual way instead (the block's room closed).
Status GrowComplexInGap(InterpreterContext* ctx, int32_t* holder, int32_t* block, int32_t offset,
                        const ComplexGrowth& g, bool* done);

// `x = [x e]` on the complex row 1 x n the block of a variable holds alone
// (*holder, x its layout) with e on top of the stack, 1 x m of x's class or
// a real row of its precision: e's elements go behind x's in both parts,
// which grow in the gap, and e is popped. False when the gap does not take
// the growth (a short row, a row read whole after every growth, no room in
// the heap): nothing changed then but the gap closed, and the join runs the
// usual way.
bool AppendToComplexRowInGap(InterpreterContext* ctx, int32_t* holder, int32_t* block,
                             const ArrayLayout& x);

// Where the imaginary part of the complex array at `offset` of block lies
// when it lies apart from the real part; null otherwise.
uint8_t* ImagPartOf(InterpreterContext* ctx, int32_t block, int32_t offset);

}  // namespace kx
