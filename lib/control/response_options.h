// The response options: the table behind `responseset` and the named
// options of the response commands, and their reading by the generators.
#pragma once

#include "engine/core/context_fwd.h"
#include "engine/core/options.h"
#include "engine/core/status.h"

namespace kx {

// Delay 0, NegFreq false, Offset 0, and the hidden Range [] and tOnly
// false.
extern const OptionDescriptor kResponsesetOptionTable[];

// responseset(...): the option structure of the table's defaults updated
// by name/value pairs, or a given structure updated.
Status responseset(InterpreterContext* ctx, int nargin, int nargout, void* userData);

// Reads the options of the structure at optionsPosition (-1: none, all
// defaults) into the outputs that are not null: Delay, Offset, NegFreq,
// tOnly and Range (2 values, [0, 0] when absent or empty). A nonzero Delay
// of a discrete response is ignored with a warning on the error stream.
// kErrBadSize when Range has neither 0 nor 2 elements; the option readers' errors.
Status ReadResponseOptions(InterpreterContext* ctx, int optionsPosition, bool discrete,
                           double* delay, double* offset, bool* negFreq, bool* tOnly,
                           double* range);

}  // namespace kx
