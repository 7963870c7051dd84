// Value-stack helpers shared by the control builtins and generators:
// reading real matrix arguments, scratch that stays clear of the results
// still to be pushed, pushing a row of outputs in order, and the errors
// raised with the subsystem's own messages.
//
// Pointers returned here point into the data stack; a caller keeps them
// only until its next pop, and the scratch only until it pushes more than
// it announced.
#pragma once

#include <cstdint>

#include "engine/core/builtin_api.h"

namespace kx {

// A plain double matrix argument, real parts only (the imaginary part of a
// complex matrix is ignored), row by row.
struct RealMatrix {
  int32_t rows;
  int32_t cols;
  double* re;
};

// GetMatrixArg at a position: kErrWrongType when the value is not a plain double
// matrix.
Status ReadRealMatrix(InterpreterContext* ctx, int position, RealMatrix* m);

// `scratchCells` cells at the far end of the free data space, leaving room
// for `resultCells` cells of results (and their bookkeeping) below it;
// kErrDataOverflow when the free space is smaller.
Status ReserveScratchBelowResults(InterpreterContext* ctx, int64_t scratchCells,
                                  int64_t resultCells, double** scratch);

// One output matrix: its size, and after PushOutputs its data.
struct OutputMatrix {
  int32_t rows;
  int32_t cols;
  double* data;
};

// Pushes the first `count` outputs, the last one first, so that output 0
// ends on top; each data pointer receives the pushed matrix's elements
// (rows or columns below 1 give the empty matrix).
Status PushOutputs(InterpreterContext* ctx, OutputMatrix* outputs, int count);

// Raises "ZPA:incompSize" with "Noncausal transfer function".
Status RaiseNoncausal(InterpreterContext* ctx);
// Raises "ZPA:badArg" with the given message.
Status RaiseBadArg(InterpreterContext* ctx, const char* message);

}  // namespace kx
