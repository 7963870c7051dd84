// The builtins interp1, interpn, unwrap and inthist: argument forms,
// shapes of curves, grids and results; the arithmetic is in
// interpolation.cpp. Nothing is changed before the checks pass, except in
// unwrap, which works in place once its arguments are read.
#include <cmath>
#include <cstring>

#include "engine/core/builtin_api.h"
#include "lib/numeric/interpolation.h"
#include "lib/numeric/numeric_args.h"
#include "lib/numeric/numeric_builtins.h"
#include "lib/numeric/numeric_constants.h"

namespace kx {

namespace {

using numeric::kPi;


// The trailing method string and extrapolation value of interp1 and
// interpn; *remaining receives the number of data arguments left.
struct InterpOptions {
  // Linear is used when no method string is given, and NaN with a zero imaginary part is what a
  // query outside the data yields, so real data still gives a real result by default.
  char method = kInterpLinear;
  double extrapRe = std::nan("");
  double extrapIm = 0.0;
};

// Works from the top of the stack down. A scalar counts as the extrapolation value only when a
// string lies just beneath it, so it has to be popped first to bring that string to position 0.
// For interp1(x, y, xi, "linear", 0) the count goes 5, 4, 3 and leaves the three data arguments.
Status TakeInterpOptions(InterpreterContext* ctx, int nargin, int* remaining, InterpOptions* o) {
  int n = nargin;
  if (n >= 2 && IsCharArg(ctx, 1)) {
    Status status = PopComplexScalar(ctx, &o->extrapRe, &o->extrapIm);
    if (status != 0) return status;
    --n;
  }
  if (n >= 1 && IsCharArg(ctx, 0)) {
    char16_t* units = nullptr;
    int32_t length = 0;
    Status status = GetWideStringArg(ctx, 0, &units, &length);
    if (status != 0) return status;
    o->method = InterpMethodFromName(units, length);
    if (o->method == 0) return kErrUnknownOpt;
    PopValues(ctx, 1);
    --n;
  }
  *remaining = n;
  return kOk;
}

Status RaiseUnsorted(InterpreterContext* ctx) {
  return RaiseErrorWithIdentifier(ctx, "ZPA:unsorted", -1, "Coordinates are not monotonic", -1);
}

// Pushes the result array of the given shape (complex when asked).
Status PushResult(InterpreterContext* ctx, int32_t ndims, const int32_t* dims, bool complex,
                  double** re, double** im) {
  // For a real result the caller's imaginary pointer is not passed on and stays null, so callers
  // must test their own complex flag before writing through it.
  return AllocDoubleArray(ctx, ndims, dims, re, complex ? im : nullptr);
}

}  // namespace

Status interp1(InterpreterContext* ctx, int nargin, int, void*) {
  InterpOptions o;
  int m = 0;
  Status status = TakeInterpOptions(ctx, nargin, &m, &o);
  if (status != 0) return status;
  if (m < 2) return kErrTooFewArgin;
  if (m > 3) return kErrTooManyArgin;
  status = ConvertArgToFloatClass(ctx, -m, false, nullptr);
  if (status != 0) return status;
  // interp1(x, y, xi) or interp1(y, xi).
  const Args a = ArgsOf(ctx, m);
  const bool explicitX = m == 3;
  const int yAt = explicitX ? 1 : 0;
  DoubleArrayArg x, y, xi;
  status = ReadDoubleArrayArg(ctx, a.At(yAt + 1), &xi);
  if (status == 0) status = ReadDoubleArrayArg(ctx, a.At(yAt), &y);
  if (status == 0 && explicitX) status = ReadDoubleArrayArg(ctx, a.At(0), &x);
  if (status != 0) return status;
  // One curve along a vector y, or the columns of every page of an array.
  const bool single = (!explicitX || x.numel == y.numel) && y.IsVector();
  const int32_t n = single ? y.numel : y.dims[0];
  if (explicitX && x.numel != n) return kErrBadDim;
  if (explicitX) {
    for (int32_t i = 1; i < n; ++i) {
      // Equal neighbours pass, since the curve code treats them as a step. Decreasing coordinates
      // are refused here, while interpn accepts them.
      if (x.re[i] < x.re[i - 1]) return RaiseUnsorted(ctx);
    }
  }
  int32_t rdims[kMaxDims];
  int32_t rndims = 0;
  int64_t columns = 1;   // curves
  int64_t yStride = 1;   // between points of one curve
  int32_t cols = 1;      // columns of a page of y
  bool ownQueries = false;  // an array xi: column c uses xi(:, c)
  if (single) {
    if (!xi.IsVector()) return kErrBadDim;
    rndims = xi.ndims;
    std::memcpy(rdims, xi.dims, sizeof(int32_t) * static_cast<size_t>(xi.ndims));
  } else {
    cols = y.dims[1];
    // Elements of a page lie row by row, so the next point down a column is one whole row further
    // on.
    yStride = cols;
    // Guards the division when y has no rows. When y has rows but no columns, numel is 0 and so is
    // this, which keeps the loop below from ever dividing by a zero cols.
    columns = n > 0 ? y.numel / n : 0;
    rndims = y.ndims;
    std::memcpy(rdims, y.dims, sizeof(int32_t) * static_cast<size_t>(y.ndims));
    if (xi.IsVector()) {
      // A vector xi is shared by all curves: a 4×3 y with six queries gives a 6×3 result.
      rdims[0] = xi.numel;
    } else {
      // The dimension counts must agree before the sizes are compared, and only the first size may
      // differ from y's.
      if (xi.ndims != y.ndims) return kErrBadDim;
      for (int32_t d = 1; d < y.ndims; ++d) {
        if (xi.dims[d] != y.dims[d]) return kErrBadDim;
      }
      rdims[0] = xi.dims[0];
      ownQueries = true;
    }
  }
  // A complex extrapolation value makes the result complex even for real y, as queries outside the
  // curve have to store it.
  const bool complex = y.im != nullptr || o.extrapIm != 0;
  double* outRe = nullptr;
  double* outIm = nullptr;
  status = PushResult(ctx, rndims, rdims, complex, &outRe, &outIm);
  if (status != 0) return status;
  const int32_t queries = single ? xi.numel : rdims[0];
  for (int64_t c = 0; c < columns; ++c) {
    // Curve c: column c % cols of page c / cols, in row-by-row pages.
    const int64_t page = c / cols;
    const int64_t column = c % cols;
    // For a 4×3×2 y, curve 4 is column 1 of page 1: it starts at 1·4·3 + 1 = 13 and its points are
    // 13, 16, 19 and 22.
    const int64_t first = single ? 0 : page * int64_t{n} * cols + column;
    const InterpCurve curve{n, explicitX ? x.re : nullptr, y.re + first,
                            y.im != nullptr ? y.im + first : nullptr, yStride};
    const int64_t outFirst = single ? 0 : page * int64_t{queries} * cols + column;
    const int64_t outStride = single ? 1 : cols;
    for (int32_t q = 0; q < queries; ++q) {
      // An array xi has the result's shape, so one index serves for both.
      const double v = ownQueries ? xi.re[outFirst + q * outStride] : xi.re[q];
      double re = o.extrapRe, im = o.extrapIm;
      // The return value can be ignored: outside the curve, and for a NaN query, re and im are
      // left untouched and keep the extrapolation value.
      InterpolateCurve(curve, o.method, v, &re, &im);
      outRe[outFirst + q * outStride] = re;
      if (complex) outIm[outFirst + q * outStride] = im;
    }
  }
  // The arguments stay below the result until here because the loops read x, y and xi through
  // pointers taken from them.
  return DropBelowResults(ctx, 1, m);
}

Status interpn(InterpreterContext* ctx, int nargin, int, void*) {
  InterpOptions o;
  int m = 0;
  Status status = TakeInterpOptions(ctx, nargin, &m, &o);
  if (status != 0) return status;
  // InterpolateGrid has no cubic branch; it would return the value at the cell's lower corner for
  // these methods.
  if (o.method == kInterpCubic || o.method == kInterpPchip) return kErrUnknownOpt;
  status = ConvertArgToFloatClass(ctx, -m, false, nullptr);
  if (status != 0) return status;
  const int32_t n = m / 2;
  // Checked before the fixed arrays of kMaxDims entries are filled.
  if (n > kMaxDims) return kErrBadDim;
  // Five arguments give n = 2, that is x1, x2, V, q1, q2; an even count such as 4 fails the second
  // test.
  if (n < 1 || m != 2 * n + 1) return kErrTooFewArgin;
  // interpn(x1, ..., xn, V, q1, ..., qn).
  const Args a = ArgsOf(ctx, m);
  DoubleArrayArg coords[kMaxDims];
  DoubleArrayArg v;
  DoubleArrayArg queries[kMaxDims];
  for (int32_t k = 0; k < n && status == 0; ++k) {
    status = ReadDoubleArrayArg(ctx, a.At(k), &coords[k]);
  }
  if (status == 0) status = ReadDoubleArrayArg(ctx, a.At(n), &v);
  for (int32_t k = 0; k < n && status == 0; ++k) {
    status = ReadDoubleArrayArg(ctx, a.At(n + 1 + k), &queries[k]);
  }
  if (status != 0) return status;
  if (v.ndims > n && v.ndims > 2) return kErrBadDim;
  if (n == 1) {
    if (v.numel != coords[0].numel) return kErrBadSize;
  } else {
    for (int32_t k = 0; k < n; ++k) {
      // Sizes beyond V's own dimensions count as 1, so a 4×5 V with n = 3 needs a third coordinate
      // vector of one element.
      const int32_t size = k < v.ndims ? v.dims[k] : 1;
      if (coords[k].numel != size) return kErrBadSize;
    }
  }
  for (int32_t k = 0; k < n; ++k) {
    // Either direction is accepted and equal neighbours count as neither.
    bool rises = false, falls = false;
    for (int32_t i = 1; i < coords[k].numel; ++i) {
      rises = rises || coords[k].re[i] > coords[k].re[i - 1];
      falls = falls || coords[k].re[i] < coords[k].re[i - 1];
    }
    if (rises && falls) return RaiseUnsorted(ctx);
  }
  for (int32_t k = 1; k < n; ++k) {
    // The evaluation loop indexes every query array by the first one's element count, so all
    // shapes must match.
    if (queries[k].ndims != queries[0].ndims ||
        std::memcmp(queries[k].dims, queries[0].dims,
                    sizeof(int32_t) * static_cast<size_t>(queries[0].ndims)) != 0) {
      return kErrBadSize;
    }
  }
  // Element strides of V: 1 along dimension 2 (and for one dimension), the
  // column count along dimension 1, the product of the sizes before it
  // along a higher dimension.
  const double* coordData[kMaxDims];
  int32_t lengths[kMaxDims];
  int64_t strides[kMaxDims];
  for (int32_t k = 0; k < n; ++k) {
    coordData[k] = coords[k].re;
    lengths[k] = coords[k].numel;
    // A 4×5×3 V gets the strides 5, 1 and 20.
    if (n == 1 || k == 1) {
      strides[k] = 1;
    } else if (k == 0) {
      strides[k] = v.ndims > 1 ? v.dims[1] : 1;
    } else {
      int64_t product = 1;
      for (int32_t j = 0; j < k && j < v.ndims; ++j) product *= v.dims[j];
      strides[k] = product;
    }
  }
  const InterpGrid grid{n, coordData, lengths, strides, v.re, v.im};
  const bool complex = v.im != nullptr || o.extrapIm != 0;
  double* outRe = nullptr;
  double* outIm = nullptr;
  status = PushResult(ctx, queries[0].ndims, queries[0].dims, complex, &outRe, &outIm);
  if (status != 0) return status;
  int32_t brackets[kMaxDims];
  double point[kMaxDims];
  for (int32_t l = 0; l < queries[0].numel; ++l) {
    for (int32_t k = 0; k < n; ++k) point[k] = queries[k].re[l];
    double re = o.extrapRe, im = o.extrapIm;
    // One coordinate outside its range is enough for the whole point to keep the extrapolation
    // value.
    InterpolateGrid(grid, o.method, point, brackets, &re, &im);
    outRe[l] = re;
    if (complex) outIm[l] = im;
  }
  return DropBelowResults(ctx, 1, m);
}

// Pops the optional arguments from the top until the data is at position 0, then unwraps that
// array in place, so the argument itself becomes the result.
Status unwrap(InterpreterContext* ctx, int nargin, int, void*) {
  int32_t dim = -1;
  Status status = kOk;
  if (nargin == 3) {
    status = PopInteger(ctx, false, &dim);
    if (status != 0) return status;
    if (dim < 1) return kErrBadDim;
    --dim;
  }
  double tol = kPi;
  if (nargin >= 2) {
    const ValueDescriptor d = ArgDescriptor(ctx, 0);
    // An empty tolerance keeps the default, which lets a call give the dimension alone.
    const bool empty = IsPlainDouble(d.flags) && d.cells == 0;
    if (empty) {
      PopValues(ctx, 1);
    } else {
      status = PopRealScalar(ctx, &tol);
      if (status != 0) return status;
      // A smaller tolerance would gain nothing: a jump of 3 is 0.48 of a turn and rounds to no
      // correction.
      if (tol < kPi) tol = kPi;
    }
  }
  DoubleArrayArg p;
  if (ReadDoubleArrayArg(ctx, 0, &p) != 0) return kErrWrongType;
  int64_t inner = 0, along = 0, outer = 0;
  SplitSizeAtDimension(&dim, p.ndims, p.dims, &inner, &along, &outer);
  KernelWorkMeter meter;
  for (int64_t q = 0; q < outer; ++q) {
    for (int64_t s = 0; s < inner; ++s) {
      // With inner 3 and along 4, sequence s = 1 of q = 1 starts at 13 and steps by 3.
      UnwrapSequence(p.re + s + inner * along * q, inner, static_cast<int32_t>(along), tol);
      // UnwrapSequence returns nothing when it ends early, so the stop is asked for here; the
      // array is then left partly unwrapped.
      if (meter.AddAndAsk(along) || KernelStopSeen() != 0) return KernelStopStatus();
    }
  }
  return DropImaginaryPart(ctx);
}

// Counts how often each of the values 0 to n − 1 occurs, value v in element v of a 1×n row; other
// values are skipped.
Status inthist(InterpreterContext* ctx, int nargin, int, void*) {
  // inthist(data, n)
  const Args a = ArgsOf(ctx, nargin);
  int32_t n = 0;
  Status status = a.Integer(1, false, &n);
  if (status != 0) return status;
  if (n < 0) n = 0;
  int32_t numel = 0, size = 0;
  bool isUnsigned = false;
  void* data = nullptr;
  status = GetIntegerArrayArg(ctx, a.At(0), nullptr, nullptr, &numel, &size, &isUnsigned, &data);
  if (status != 0) return status;
  double* counts = nullptr;
  // With n = 0 counts stays null, and no value is below 0 as an unsigned number, so it is never
  // written.
  status = n == 0 ? PushEmptyMatrix(ctx) : AllocMatrix(ctx, 1, n, &counts, nullptr);
  if (status != 0) return status;
  for (int32_t i = 0; i < n; ++i) counts[i] = 0;
  const auto* bytes = static_cast<const uint8_t*>(data);
  for (int32_t e = 0; e < numel; ++e) {
    // Each element as an unsigned number of its width.
    uint64_t value = 0;
    // Copying into the low bytes of a zeroed word relies on little-endian order and on size being
    // at most 8. An 8-bit −1 reads as 255 and is counted only when n is at least 256.
    std::memcpy(&value, bytes + int64_t{e} * size, static_cast<size_t>(size));
    if (value < static_cast<uint64_t>(n)) counts[value] += 1;
  }
  return DropBelowResults(ctx, 1, nargin);
}

}  // namespace kx
