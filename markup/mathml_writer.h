// The MathML writer builtins `mathml` (numbers and matrices) and
// `mathmlpoly` (polynomials), with the number, complex-number and matrix
// writers they share. Texts are written
// into the free data space of the value stack and pushed as char rows;
// nothing is allocated.
#pragma once

#include <cstdint>

#include "engine/core/builtin_api.h"

namespace kx {

// A bounded byte buffer: appends keep one byte free for the terminating
// NUL; `cut` records that something did not fit.
struct MathMLText {
  char* bytes;
  int32_t capacity;
  int32_t position;
  bool cut;
};

// One real number: "<mn>2.5</mn>", signs as "<mo>-</mo>", exponents as
// powers of ten, infinities as U+221E. True when its text is "1" or "-1".
bool NumberToMathML(MathMLText* out, double value, char letter, int32_t precision);
// A complex number; with `signedTerm` it follows another term: an explicit
// sign operator, then the magnitude. The unit flag of NumberToMathML when
// the imaginary part is 0 (false when nothing is written), else false.
bool ComplexToMathML(MathMLText* out, bool signedTerm, char letter, int32_t precision, double re,
                     double im);
// The value at position 1 (just below the output buffer) with a NUL after
// it: 0, or kErrWrongArgType when it is not a plain double matrix.
Status MatrixToMathML(MathMLText* out, InterpreterContext* ctx, bool withMath, char letter,
                      int32_t precision, uint32_t maxDimension);
// Defaults "g" and 4, then the named arguments "Format" and "NPrec" are
// taken out of the call (*n drops by 2 for each).
Status GetMathMLOptions(InterpreterContext* ctx, int* n, char* letter, int32_t* precision);

// Builtins of the main table.
Status mathml(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status mathmlpoly(InterpreterContext* ctx, int nargin, int nargout, void* userData);

}  // namespace kx
