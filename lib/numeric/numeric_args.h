// Argument plumbing shared by the builtins of the numerical library:
// elementwise double arguments of a common size, one-argument builtins
// applied in place, and the pushing of several outputs.
//
// Owns no state. Pointers into arguments stay valid while only values above
// them are pushed; every reader returns a status of the interpreter's error
// table.
#pragma once

#include <cstdint>

#include "engine/core/builtin_api.h"

namespace kx {

// Most arguments an elementwise builtin of this library reads.
constexpr int kMaxElementwiseArgs = 4;

// The top n arguments read as double arrays of one size: scalars expand,
// other arguments must agree (kErrIncompSize). Argument i (0 = the first argument) has
// real parts re[i] and imaginary parts im[i] (null when real).
struct ElementwiseArgs {
  int n = 0;
  int32_t ndims = 2;
  int32_t dims[kMaxDims] = {1, 1};
  int32_t numel = 1;
  double* re[kMaxElementwiseArgs] = {};
  double* im[kMaxElementwiseArgs] = {};
  bool notScalar[kMaxElementwiseArgs] = {};

  double Re(int i, int64_t k) const { return re[i][notScalar[i] ? k : 0]; }
  double Im(int i, int64_t k) const {
    return im[i] == nullptr ? 0.0 : im[i][notScalar[i] ? k : 0];
  }
};

// Reads the top n arguments as doubles (no conversion); a value of another
// class gives wrongType (kErrWrongArgType for most builtins, kErrWrongType
// for some).
Status ReadElementwiseDoubles(InterpreterContext* ctx, int n, ElementwiseArgs* args,
                              Status wrongType = kErrWrongArgType);

// The same after converting the top n arguments to double in place when one
// of them is another numeric class; wrongType when nothing converts.
Status ReadElementwiseConverted(InterpreterContext* ctx, int n, ElementwiseArgs* args,
                                Status wrongType = kErrWrongArgType);

// Pushes a real double array of the arguments' common size.
Status PushElementwiseResult(InterpreterContext* ctx, const ElementwiseArgs& args, double** out);

// The argument on top as a double array (kErrWrongArgType otherwise): each element's real
// part is replaced by f(real part, data) and the imaginary part dropped; a
// false from f stops the builtin with kErrNoConvergence.
using ElementFunction = bool (*)(double x, const void* data, double* out);
Status ApplyToTopInPlace(InterpreterContext* ctx, ElementFunction f, const void* data);

// The break test of elementwise loops whose elements can be costly (special
// functions by series or iteration), asked once every 4096 elements at k:
// 0 to go on, or the status to end with.
Status PollElementLoop(InterpreterContext* ctx, int64_t k);

// A double array argument (plain matrix or N-D block).
struct DoubleArrayArg {
  int32_t ndims = 0;
  int32_t dims[kMaxDims] = {};
  int32_t numel = 0;
  double* re = nullptr;
  double* im = nullptr;  // null for a real array

  bool IsVector() const { return ndims == 2 && (dims[0] == 1 || dims[1] == 1); }
};

// 46 when the value at position is not a double array.
Status ReadDoubleArrayArg(InterpreterContext* ctx, int position, DoubleArrayArg* a);

// The number of outputs a builtin fills: nargout, at least 1.
inline int OutputsWanted(int nargout) { return nargout < 1 ? 1 : nargout; }

}  // namespace kx
