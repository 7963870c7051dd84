// The response option table, responseset, and the generators' option
// reader. Pushes only the Range value it reads, and pops it again.
#include "lib/control/response_options.h"

#include "engine/core/builtin_api.h"

namespace kx {

// Defines the options shared by the response commands and reads them back into a plain structure.
// The builder and the reader use the same table, so an option's name and type must agree between
// its row and the call that reads it. The reader first resets the result to defaults, then reads
// just the options whose flags are set and stops at the first error.
constinit const OptionDescriptor kResponsesetOptionTable[] = {
    {"Delay", kOptionReal, 0, {0.0, 0.0, 0.0, 0.0}},
    {"NegFreq", kOptionLogical, 0, {0.0, 0.0, 0.0, 0.0}},
    {"Offset", kOptionReal, 0, {0.0, 0.0, 0.0, 0.0}},
    {"Range", kOptionEmpty, 1, {0.0, 0.0, 0.0, 0.0}},
    {"tOnly", kOptionLogical, 1, {0.0, 0.0, 0.0, 0.0}},
    {nullptr, kOptionEnd, 0, {0.0, 0.0, 0.0, 0.0}},
};

Status responseset(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)nargout;
  (void)userData;
  return BuildOptionSet(ctx, nargin, kResponsesetOptionTable);
}

namespace {

// Range: [] or absent leaves [0, 0]; two elements are copied; any other
// count is kErrBadSize.
Status ReadRangeOption(InterpreterContext* ctx, int position, double* range) {
  Status status = PushOptionValue(ctx, position, "Range", kResponsesetOptionTable);
  // An absent field returns here without a pop. Past this point one value is on the stack, so
  // later errors are kept in status and leave through the single PopValues below.
  if (status == kErrUndefField) return kOk;
  if (status != 0) return status;
  status = ConvertArgToFloatClass(ctx, 0, false, nullptr);
  int32_t ndims = 0;
  int32_t dims[kMaxDims];
  int32_t numel = 0;
  double* re = nullptr;
  if (status == 0) status = GetDoubleArrayArg(ctx, 0, &ndims, dims, &numel, &re, nullptr);
  if (status == 0) {
    if (numel == 2) {
      // Copied out before the pop, since re points to the value on the stack.
      range[0] = re[0];
      range[1] = re[1];
    } else if (numel != 0) {
      status = kErrBadSize;
    }
  }
  PopValues(ctx, 1);
  return status;
}

}  // namespace

Status ReadResponseOptions(InterpreterContext* ctx, int optionsPosition, bool discrete,
                           unsigned wanted, ResponseOptions* options) {
  *options = ResponseOptions{};
  if (optionsPosition < 0) return kOk;
  const OptionDescriptor* table = kResponsesetOptionTable;
  Status status = kOk;
  if (wanted & kReadDelay) {
    status = GetRealOption(ctx, optionsPosition, "Delay", table, 0, &options->delay);
    if (status != 0) return status;
    // The delay is cleared here, so a discrete caller gets 0 after a successful read. If the
    // warning cannot be written, that error is returned instead.
    if (discrete && options->delay != 0) {
      status = StreamWrite(ctx, 2, "Delay option is ignored for discrete-time responses.", -1);
      if (status == 0) status = StreamWriteNewline(ctx, 2);
      if (status != 0) return status;
      options->delay = 0;
    }
  }
  if (wanted & kReadOffset) {
    status = GetRealOption(ctx, optionsPosition, "Offset", table, 0, &options->offset);
    if (status != 0) return status;
  }
  if (wanted & kReadNegFreq) {
    status = GetBooleanOption(ctx, optionsPosition, "NegFreq", table, false, &options->negFreq);
    if (status != 0) return status;
  }
  if (wanted & kReadRange) {
    status = ReadRangeOption(ctx, optionsPosition, options->range);
    if (status != 0) return status;
  }
  // The last read has no check of its own because its status is the return value; a read added
  // after it would need one here.
  if (wanted & kReadTOnly) {
    status = GetBooleanOption(ctx, optionsPosition, "tOnly", table, false, &options->tOnly);
  }
  return status;
}

}  // namespace kx
