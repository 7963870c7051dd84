// The builtins fft, ifft, fft2, ifft2, fftn and ifftn, and the resizing of
// an array along one dimension that their length arguments ask for.
//
// The argument's own copy on the stack and the pushed result are the two
// ping-pong buffers of the kernel (fft.cpp); the free data space above
// them holds its tables and pass records. A transform along a dimension
// sees the array as outer blocks of inner interleaved sequences.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "engine/core/builtin_api.h"
#include "lib/numeric/fft.h"
#include "lib/numeric/numeric_args.h"
#include "lib/numeric/numeric_builtins.h"

namespace kx {

namespace {

// The direction of fft's and ifft's transform along one dimension.
enum class TransformDirection { kForward, kInverse };

// The transform over all dimensions a record computes: fftn's and ifftn's
// over every dimension, fft2's and ifft2's over the first two.
enum class AllDimensionsTransform { kFftn, kIfftn, kFft2, kIfft2 };

// Keeps the first n positions along the dimension in place, then gives the
// value its new size (the data move down when the new header is shorter).
Status TruncateTop(InterpreterContext* ctx, const DoubleArrayArg& a, int32_t dim, int32_t n) {
  int64_t inner = 0, along = 0, outer = 0;
  int32_t d = dim;
  SplitSizeAtDimension(&d, a.ndims, a.dims, &inner, &along, &outer);
  const int64_t newNumel = inner * n * outer;
  double* base = a.re;
  for (int64_t q = 0; q < outer; ++q) {
    std::memmove(base + q * inner * n, base + q * inner * along,
                 static_cast<size_t>(inner * n) * sizeof(double));
  }
  if (a.im != nullptr) {
    for (int64_t q = 0; q < outer; ++q) {
      std::memmove(base + newNumel + q * inner * n, a.im + q * inner * along,
                   static_cast<size_t>(inner * n) * sizeof(double));
    }
  }
  int32_t dims[kMaxDims];
  std::memcpy(dims, a.dims, sizeof dims);
  dims[dim] = n;
  const bool complex = a.im != nullptr;
  PopValues(ctx, 1);
  double* re = nullptr;
  double* im = nullptr;
  // The new value starts where the old one did; its data never start later.
  Status status = AllocDoubleArray(ctx, a.ndims, dims, &re, complex ? &im : nullptr);
  if (status != 0) return status;
  if (re != nullptr && re != base) {
    std::memmove(re, base, static_cast<size_t>(newNumel * (complex ? 2 : 1)) * sizeof(double));
  }
  return kOk;
}

// Pushes the array with length n along dim (beyond its dimensions when
// needed), the old values first and zeros after them, and drops the old one.
Status PadTop(InterpreterContext* ctx, const DoubleArrayArg& a, int32_t dim, int32_t n) {
  int32_t ndims = a.ndims;
  int32_t dims[kMaxDims];
  std::memcpy(dims, a.dims, sizeof dims);
  while (ndims <= dim) dims[ndims++] = 1;
  int64_t inner = 0, along = 0, outer = 0;
  int32_t d = dim;
  SplitSizeAtDimension(&d, a.ndims, a.dims, &inner, &along, &outer);
  dims[dim] = n;
  double* re = nullptr;
  double* im = nullptr;
  Status status = AllocDoubleArray(ctx, ndims, dims, &re, a.im != nullptr ? &im : nullptr);
  if (status != 0) return status;
  const int64_t run = inner * along;
  const int64_t padded = inner * n;
  auto fill = [&](double* to, const double* from) {
    for (int64_t q = 0; q < outer; ++q) {
      std::memcpy(to + q * padded, from + q * run, static_cast<size_t>(run) * sizeof(double));
      std::memset(to + q * padded + run, 0, static_cast<size_t>(padded - run) * sizeof(double));
    }
  };
  if (re != nullptr) fill(re, a.re);
  if (im != nullptr) fill(im, a.im);
  return DropBelowResults(ctx, 1, 1);
}

// Sequences that lie `count` elements apart (a dimension other than the
// storage order's fastest) are transformed a block of kBlockSequences
// neighbours at a time: gathered into a small contiguous block, transformed
// there and scattered back, so that every pass runs in the caches. The
// arithmetic is the same as on the strided arrays (a block starts at an
// even sequence, so real sequences pair as they do there), hence the same
// bits. kFftWorkTooSmall when the free space holds no blocks.
constexpr int32_t kBlockSequences = 8;

FftStatus TransformInColumnBlocks(const DoubleArrayArg& in, const DoubleArrayArg& out,
                                  int64_t outer, int32_t len, int32_t count, bool inverse,
                                  bool realPairs, double* work, int64_t workCount) {
  const int64_t blockCells = int64_t{len} * kBlockSequences;
  const int64_t fftWork = workCount - 4 * blockCells;
  if (fftWork < FftWorkDoubles(len)) return kFftWorkTooSmall;
  double* blockInRe = work;
  double* blockInIm = work + blockCells;
  double* blockOutRe = work + 2 * blockCells;
  double* blockOutIm = work + 3 * blockCells;
  for (int64_t q = 0; q < outer; ++q) {
    const int64_t offset = q * count * int64_t{len};
    for (int32_t c0 = 0; c0 < count; c0 += kBlockSequences) {
      const int32_t width = count - c0 < kBlockSequences ? count - c0 : kBlockSequences;
      for (int64_t t = 0; t < len; ++t) {
        const int64_t from = offset + t * count + c0;
        for (int32_t j = 0; j < width; ++j) {
          blockInRe[t * width + j] = in.re[from + j];
          if (!realPairs) blockInIm[t * width + j] = in.im[from + j];
        }
      }
      const FftStatus result = FftTransform(FftBuffers{blockOutRe, blockOutIm},
                                            FftBuffers{blockInRe, realPairs ? nullptr : blockInIm},
                                            FftLayout{.len = len, .count = width, .stride = width},
                                            inverse, work + 4 * blockCells, fftWork);
      if (result != kFftDone) return result;
      for (int64_t t = 0; t < len; ++t) {
        const int64_t to = offset + t * count + c0;
        for (int32_t j = 0; j < width; ++j) {
          out.re[to + j] = blockOutRe[t * width + j];
          out.im[to + j] = blockOutIm[t * width + j];
        }
      }
    }
  }
  return kFftDone;
}

// True when no element of the run is NaN or infinite.
bool AllFinite(const double* values, int64_t count) {
  bool finite = true;
  for (int64_t i = 0; i < count; ++i) finite = finite && std::isfinite(values[i]);
  return finite;
}

// Whether a real array goes through a real mode of the kernel along dim:
// two sequences to a complex pass (an even count), or one sequence of even
// length as the complex one of half the length. Not when a value is NaN or
// infinite: it would reach the partner sequence (or half) through the
// split of the shared transform.
bool TakesRealMode(const DoubleArrayArg& a, int32_t dim) {
  int64_t inner = 0, along = 0, outer = 0;
  int32_t d = dim;
  SplitSizeAtDimension(&d, a.ndims, a.dims, &inner, &along, &outer);
  if (inner % 2 != 0 && !(inner == 1 && along % 2 == 0)) return false;
  return AllFinite(a.re, inner * along * outer);
}

// Transforms along dim (0-based) from the array at position from into the
// array at position to (same size; the result complex, the argument
// complex unless realMode). realMode passes the argument's real parts to a
// real mode of the kernel (TakesRealMode). Statuses of the builtins:
// kCtlHalted, kErrDataOverflow.
Status TransformDimension(InterpreterContext* ctx, int from, int to, int32_t dim, bool inverse,
                          bool realMode) {
  DoubleArrayArg in, out;
  Status status = ReadDoubleArrayArg(ctx, from, &in);
  if (status == 0) status = ReadDoubleArrayArg(ctx, to, &out);
  if (status != 0) return status;
  int64_t inner = 0, along = 0, outer = 0;
  int32_t d = dim;
  SplitSizeAtDimension(&d, in.ndims, in.dims, &inner, &along, &outer);
  int64_t freeBytes = 0;
  double* work = nullptr;
  GetFreeDataSpace(ctx, &freeBytes, &work);
  // The kernel's lengths, strides and offsets are 32-bit.
  if (inner * along * outer > INT32_MAX) return kErrObjTooLarge;
  const bool realPairs = realMode && inner % 2 == 0;
  const auto len = static_cast<int32_t>(along);
  const auto count = static_cast<int32_t>(inner);
  if (count > 1 && len > 1) {
    const FftStatus result = TransformInColumnBlocks(in, out, outer, len, count, inverse, realPairs,
                                                     work, freeBytes / 8);
    if (result == kFftInterrupted) return kCtlHalted;
    if (result == kFftDone) return kOk;
  }
  for (int64_t q = 0; q < outer; ++q) {
    const int64_t offset = q * inner * along;
    const FftStatus result = FftTransform(
        FftBuffers{out.re + offset, out.im + offset},
        FftBuffers{in.re + offset, realMode ? nullptr : in.im + offset},
        FftLayout{.len = len, .count = count, .stride = count}, inverse, work, freeBytes / 8);
    if (result == kFftInterrupted) return kCtlHalted;
    if (result == kFftWorkTooSmall) return kErrDataOverflow;
    if (result == kFftBadLayout) return kErrIllegal;
  }
  return kOk;
}

// Gives the argument on top a zero imaginary part (unless keepReal) and
// pushes the complex result array of its size. *wasReal tells whether the
// argument was real.
Status PrepareComplexPair(InterpreterContext* ctx, bool keepReal, bool* wasReal) {
  DoubleArrayArg a;
  Status status = ReadDoubleArrayArg(ctx, 0, &a);
  if (status != 0) return status;
  *wasReal = a.im == nullptr;
  if (*wasReal && !keepReal) {
    status = MakeTopComplex(ctx, nullptr);
    if (status != 0) return status;
  }
  double* re = nullptr;
  double* im = nullptr;
  return AllocDoubleArray(ctx, a.ndims, a.dims, &re, &im);
}

bool HasNoRows(InterpreterContext* ctx) {
  DoubleArrayArg a;
  return ReadDoubleArrayArg(ctx, 0, &a) == 0 && a.dims[0] == 0;
}

}  // namespace

Status PadOrTruncateAlongDimension(InterpreterContext* ctx, int32_t* dim, int32_t n) {
  DoubleArrayArg a;
  if (ReadDoubleArrayArg(ctx, 0, &a) != 0) return kErrWrongType;
  if (*dim < 0) {
    *dim = 0;
    for (int32_t j = 0; j < a.ndims; ++j) {
      if (a.dims[j] > 1) {
        *dim = j;
        break;
      }
    }
  }
  if (*dim >= kMaxDims) return kErrBadDim;
  const int32_t length = *dim < a.ndims ? a.dims[*dim] : 1;
  if (length == n) return kOk;
  if (n <= 0) {
    PopValues(ctx, 1);
    return PushEmptyMatrix(ctx);
  }
  if (*dim < a.ndims && n < length) return TruncateTop(ctx, a, *dim, n);
  return PadTop(ctx, a, *dim, n);
}

// fft and ifft: fft(x), fft(x, n), fft(x, n, dim), n = [] for no resizing.
Status TransformAlongDimension(InterpreterContext* ctx, int nargin, int, void* userData) {
  TransformDirection direction;
  if (!DecodeSelector<TransformDirection>(
          userData,
          {{&kSelFft, TransformDirection::kForward}, {&kSelIfft, TransformDirection::kInverse}},
          &direction)) {
    return kErrIllegal;
  }
  const bool inverse = direction == TransformDirection::kInverse;
  if (nargin < 1) return kErrTooFewArgin;
  DoubleArrayArg a;
  if (ReadDoubleArrayArg(ctx, ArgsOf(ctx, nargin).At(0), &a) != 0) return kErrWrongArgType;
  int32_t dim = -1;
  if (nargin == 3) {
    Status status = PopInteger(ctx, false, &dim);
    if (status != 0) return status;
    // The resizing step holds at most 16 sizes.
    if (dim < 1 || dim > kMaxDims) return kErrBadDim;
    --dim;
  }
  bool resize = false;
  int32_t n = 0;
  if (nargin >= 2) {
    const ValueDescriptor d = ArgDescriptor(ctx, 0);
    if (IsPlainDouble(d.flags) && d.cells == 0) {
      PopValues(ctx, 1);
    } else {
      Status status = PopInteger(ctx, false, &n);
      if (status != 0) return status;
      if (n < 1) n = 0;
      resize = true;
    }
  }
  // An array without rows is returned as it is, even with a length.
  if (HasNoRows(ctx)) return kOk;
  if (resize) {
    Status status = PadOrTruncateAlongDimension(ctx, &dim, n);
    if (status == kErrWrongType) return kErrWrongArgType;
    if (status != 0) return status;
  }
  if (ReadDoubleArrayArg(ctx, 0, &a) != 0) return kErrWrongArgType;
  if (dim < 0) {
    int64_t inner = 0, along = 0, outer = 0;
    SplitSizeAtDimension(&dim, a.ndims, a.dims, &inner, &along, &outer);
  }
  // A real argument that takes a real mode needs no imaginary part.
  const bool realMode = a.im == nullptr && TakesRealMode(a, dim);
  bool wasReal = false;
  Status status = PrepareComplexPair(ctx, realMode, &wasReal);
  if (status != 0) return status;
  status = TransformDimension(ctx, 1, 0, dim, inverse, realMode);
  if (status != 0) return status;
  return DropBelowResults(ctx, 1, 1);
}

// fft2, ifft2, fftn and ifftn.
Status TransformAllDimensions(InterpreterContext* ctx, int nargin, int, void* userData) {
  AllDimensionsTransform which;
  if (!DecodeSelector<AllDimensionsTransform>(userData,
                                              {{&kSelFft, AllDimensionsTransform::kFftn},
                                               {&kSelIfft, AllDimensionsTransform::kIfftn},
                                               {&kSelFft2, AllDimensionsTransform::kFft2},
                                               {&kSelIfft2, AllDimensionsTransform::kIfft2}},
                                              &which)) {
    return kErrIllegal;
  }
  const bool twoD =
      which == AllDimensionsTransform::kFft2 || which == AllDimensionsTransform::kIfft2;
  const bool inverse =
      which == AllDimensionsTransform::kIfft2 || which == AllDimensionsTransform::kIfftn;
  Status status = CheckArgTypes(ctx, nargin, "A[Rr");
  if (status != 0) return status;
  DoubleArrayArg a;
  if (ReadDoubleArrayArg(ctx, ArgsOf(ctx, nargin).At(0), &a) != 0) return kErrWrongArgType;
  int32_t sizes[kMaxDims];
  int32_t count = 0;
  if (nargin == 3) {
    if (!twoD) return kErrTooManyArgin;
    int32_t m = 0, n = 0;
    status = PopInteger(ctx, false, &n);
    if (status == 0) status = PopInteger(ctx, false, &m);
    if (status != 0) return status;
    sizes[0] = m;
    sizes[1] = n;
    count = 2;
  } else if (nargin == 2) {
    int32_t rows = 0, cols = 0;
    double* sz = nullptr;
    status = GetMatrixArg(ctx, 0, &rows, &cols, &sz, nullptr);
    if (status != 0) return status;
    const int64_t elements = int64_t{rows} * cols;
    if (twoD ? elements > 2 : elements < a.ndims) return kErrBadSize;
    if (elements > kMaxDims) return kErrObjTooLarge;
    for (int64_t i = 0; i < elements; ++i) {
      if (!IsIntegralDouble(sz[i])) return kErrNonIntArg;
      if (!DoubleToInt32Exact(sz[i], &sizes[i])) return kErrObjTooLarge;
    }
    count = static_cast<int32_t>(elements);
    if (count == 1) {
      sizes[1] = sizes[0];
      count = 2;
    }
    PopValues(ctx, 1);
  }
  for (int32_t i = 0; i < count; ++i) {
    int32_t dim = i;
    status = PadOrTruncateAlongDimension(ctx, &dim, sizes[i]);
    if (status == kErrWrongType) return kErrWrongArgType;
    if (status != 0) return status;
  }
  if (HasNoRows(ctx)) return kOk;
  if (ReadDoubleArrayArg(ctx, 0, &a) != 0) return kErrWrongArgType;
  bool wasReal = false;
  status = PrepareComplexPair(ctx, false, &wasReal);
  if (status != 0) return status;
  // The transforms alternate between the argument (position 1 at the
  // start) and the result; the first reads the argument.
  const int32_t last = twoD ? (a.ndims < 2 ? a.ndims : 2) : a.ndims;
  bool resultHoldsLast = false;
  bool first = true;
  for (int32_t dim = 0; dim < last; ++dim) {
    if (a.dims[dim] == 1) continue;
    const int from = resultHoldsLast ? 0 : 1;
    bool realMode = false;
    if (first && wasReal) {
      DoubleArrayArg arg;
      status = ReadDoubleArrayArg(ctx, 1, &arg);
      if (status != 0) return status;
      realMode = TakesRealMode(arg, dim);
    }
    status = TransformDimension(ctx, from, 1 - from, dim, inverse, realMode);
    if (status != 0) return status;
    resultHoldsLast = !resultHoldsLast;
    first = false;
  }
  if (resultHoldsLast) return DropBelowResults(ctx, 1, 1);
  PopValues(ctx, 1);
  return kOk;
}

}  // namespace kx
