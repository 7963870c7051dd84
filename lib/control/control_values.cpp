// Argument reading, scratch and output pushing for the control builtins.
#include "lib/control/control_values.h"

#include "engine/core/builtin_api.h"

namespace kx {

namespace {

// Cells kept free besides the announced results.
constexpr int64_t kResultSlack = 16;

}  // namespace

Status ReadRealMatrix(InterpreterContext* ctx, int position, RealMatrix* m) {
  double* im = nullptr;
  return GetMatrixArg(ctx, position, &m->rows, &m->cols, &m->re, &im);
}

Status ReserveScratchBelowResults(InterpreterContext* ctx, int64_t scratchCells,
                                  int64_t resultCells, double** scratch) {
  int64_t freeBytes = 0;
  GetFreeDataSpace(ctx, &freeBytes, nullptr);
  // The check runs on 64-bit counts before the cast below narrows scratchCells, and freeBytes / 8
  // turns bytes into double cells. For 100 scratch and 20 result cells, 136 cells (1088 bytes)
  // must be free. A negative count is reported as overflow too.
  if (scratchCells < 0 || resultCells < 0 ||
      scratchCells + resultCells + kResultSlack > freeBytes / 8) {
    return kErrDataOverflow;
  }
  return ReserveScratch(ctx, static_cast<int32_t>(scratchCells), scratch);
}

Status PushOutputs(InterpreterContext* ctx, OutputMatrix* outputs, int count) {
  for (int k = count - 1; k >= 0; --k) {
    const Status status =
        AllocMatrix(ctx, outputs[k].rows, outputs[k].cols, &outputs[k].data, nullptr);
    // A failure midway leaves the matrices already pushed on the stack and the data pointers of
    // lower-numbered outputs unset, so a caller must not read any data pointer unless kOk came
    // back.
    if (status != 0) return status;
  }
  return kOk;
}

Status RaiseNoncausal(InterpreterContext* ctx) {
  return RaiseErrorWithIdentifier(ctx, "ZPA:incompSize", -1, "Noncausal transfer function", -1);
}

Status RaiseBadArg(InterpreterContext* ctx, const char* message) {
  return RaiseErrorWithIdentifier(ctx, "ZPA:badArg", -1, message, -1);
}

}  // namespace kx
