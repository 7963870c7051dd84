// The free data space above the top of the data stack, laid out for the
// arrays of one LAPACK call: copies of the operands, pivot vectors, the
// arrays the routine returns, and its workspace (all that remains). Valid
// until a push reaches it: arrays taken from the end survive pushes of
// results smaller than the front part. The handler checks the total it
// needs before the first copy (kErrDataOverflow when it does not fit).
#pragma once

#include <cstdint>

#include "engine/core/builtin_api.h"

namespace kx::lapack {

struct FreeSpace {
  double* next = nullptr;
  int64_t cells = 0;  // left after what was taken
};

FreeSpace OpenFreeSpace(InterpreterContext* ctx);

// kErrDataOverflow ("ZPA:dataOverflow") unless `cells` more cells are free; first loads
// the system library (kErrNotSupported, "ZPA:notSupported", when it cannot be loaded).
Status RequireCells(const FreeSpace& space, int64_t cells);

// The next `count` doubles (checked by RequireCells beforehand).
double* TakeDoubles(FreeSpace* space, int64_t count);

// The last `count` doubles of what is left: arrays a handler still reads
// after it has pushed results (pushes fill the space from the front).
double* TakeFromEnd(FreeSpace* space, int64_t count);

// The next `count` 32-bit integers, in whole cells.
int32_t* TakeInts(FreeSpace* space, int64_t count);

// Cells that `count` 32-bit integers occupy.
inline int64_t IntCells(int64_t count) { return (count + 1) / 2; }

// How many elements of `cellsPerElement` cells the rest holds, clamped to
// 2^31 − 1 (LWORK is a 32-bit integer); at least 1.
int32_t RemainingElements(const FreeSpace& space, int cellsPerElement);

// All of the rest as one work array.
double* TakeRest(FreeSpace* space);

}  // namespace kx::lapack
