// The response options: the table behind `responseset` and the named
// options of the response commands, and their reading by the generators.
#pragma once

#include "engine/core/builtin_api.h"

namespace kx {

// Delay 0, NegFreq false, Offset 0, and the hidden Range [] and tOnly
// false.
extern const OptionDescriptor kResponsesetOptionTable[];

// responseset(...): the option structure of the table's defaults updated
// by name/value pairs, or a given structure updated.
Status responseset(InterpreterContext* ctx, int nargin, int nargout, void* userData);

// The options a generator asks for, a set of flags; the others are not
// read (nor checked) and keep their defaults.
enum ResponseOptionFlags : unsigned {
  kReadDelay = 1u << 0,
  kReadOffset = 1u << 1,
  kReadNegFreq = 1u << 2,
  kReadTOnly = 1u << 3,
  kReadRange = 1u << 4,
};

// The values read, or the defaults: Range [0, 0] when absent or empty.
struct ResponseOptions {
  double delay = 0;
  double offset = 0;
  bool negFreq = false;
  bool tOnly = false;
  double range[2] = {0, 0};
};

// Reads the options named by `wanted` of the structure at optionsPosition
// (-1: none, all defaults). A nonzero Delay of a discrete response is
// ignored with a warning on the error stream. kErrBadSize when Range has
// neither 0 nor 2 elements; the option readers' errors.
Status ReadResponseOptions(InterpreterContext* ctx, int optionsPosition, bool discrete,
                           unsigned wanted, ResponseOptions* options);

}  // namespace kx
