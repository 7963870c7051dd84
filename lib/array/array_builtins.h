// Builtin handlers of the array library that are not machine operations:
// the degree forms of the trigonometric functions. The code is the record's
// code word ('s' sind, 'c' cosd, 't' tand, upper case the reciprocal
// function, or for the inverse forms the inverse of the reciprocal
// argument: 'S' acscd, 'C' asecd, 'T' acotd). An unknown code gives 12.
#pragma once

#include "engine/core/context.h"

namespace kx {

int ApplyDegreeTrig(InterpreterContext* ctx, int nargin, int nargout, char code);
int ApplyInverseDegreeTrig(InterpreterContext* ctx, int nargin, int nargout, char code);
int atan2d(InterpreterContext* ctx, int nargin, int nargout, char code);

}  // namespace kx
