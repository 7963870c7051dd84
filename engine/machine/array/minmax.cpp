// Minimum and maximum: the elementwise extreme of two operands, and the
// extreme of each vector along a dimension with its position. NaN loses
// against any number, complex numbers compare by their squared modulus, and
// integer classes (char and logical as uint16 and uint8) compare by value,
// also two classes of different signedness.
#include <cmath>
#include <cstring>

#include "engine/machine/args.h"
#include "engine/machine/convert.h"
#include "engine/values/push.h"
#include "engine/machine/stack.h"
#include "engine/status/status.h"
#include "engine/machine_tables/value.h"
#include "engine/machine/operation_door.h"
#include "engine/machine/array/array_ops.h"
#include "engine/machine/array/array_support.h"
#include "engine/machine/array/real_rules.h"
#include "engine/math/processor.h"

namespace kx {

namespace {

// An integer element widened without changing its order: signed classes
// sign-extended, unsigned ones compared as unsigned.
struct IntegerKey {
  bool isUnsigned;
  uint64_t u;
  int64_t s;
};

IntegerKey LoadInteger(const void* data, int64_t i, int32_t width, bool isUnsigned) {
  const uint8_t* p = static_cast<const uint8_t*>(data) + i * width;
  uint64_t bits = 0;
  std::memcpy(&bits, p, static_cast<size_t>(width));
  IntegerKey k{isUnsigned, bits, 0};
  if (!isUnsigned) {
    const int shift = 64 - 8 * width;
    k.s = shift > 0 ? static_cast<int64_t>(bits << shift) >> shift : static_cast<int64_t>(bits);
  }
  return k;
}

bool Less(const IntegerKey& a, const IntegerKey& b) { return a.isUnsigned ? a.u < b.u : a.s < b.s; }

// Picks a (true) or b for the complex comparison of two operands; a real
// operand has no imaginary part (null).
template <typename F>
bool ComplexPicksA(F ar, const F* ai, F br, const F* bi, bool max) {
  const F aim = ai != nullptr ? *ai : F(0);
  const F bim = bi != nullptr ? *bi : F(0);
  if (std::isnan(br) || std::isnan(bim)) return true;
  if (std::isnan(ar) || std::isnan(aim)) return false;
  const F ma = ar * ar + aim * aim;
  const F mb = br * br + bim * bim;
  if (ma == mb) return ai == nullptr || bi != nullptr;  // both complex: a; one: the real one
  return max ? ma > mb : ma < mb;
}

template <typename F>
void CombineFloats(F* outRe, F* outIm, FloatOperand<F> a, FloatOperand<F> b, int64_t n, bool max) {
  for (int64_t i = 0; i < n; ++i) {
    const int64_t ia = a.scalar ? 0 : i;
    const int64_t ib = b.scalar ? 0 : i;
    if (outIm == nullptr) {
      outRe[i] = RealPairExtreme(a.re[ia], b.re[ib], max);
      continue;
    }
    const F* ai = a.im != nullptr ? a.im + ia : nullptr;
    const F* bi = b.im != nullptr ? b.im + ib : nullptr;
    if (ComplexPicksA(a.re[ia], ai, b.re[ib], bi, max)) {
      outRe[i] = a.re[ia];
      outIm[i] = ai != nullptr ? *ai : F(0);
    } else {
      outRe[i] = b.re[ib];
      outIm[i] = bi != nullptr ? *bi : F(0);
    }
  }
}

// Two integer-coded operands of mixed signedness: each element is chosen by
// the values themselves (max takes b when a < b, min when a >= b), then
// stored in the common class, the wider one (unsigned at equal widths),
// which holds every value of the other operand except the negative ones:
// those become 0 there.
template <typename A, typename B>
void CombineMixedIntegers(uint8_t* out, int32_t width, bool isUnsigned, const A* x, const B* y,
                          int64_t n, bool xScalar, bool yScalar, bool max) {
  for (int64_t i = 0; i < n; ++i) {
    const auto a = static_cast<__int128>(x[xScalar ? 0 : i]);
    const auto b = static_cast<__int128>(y[yScalar ? 0 : i]);
    __int128 v = (max ? a < b : a >= b) ? b : a;
    if (isUnsigned && v < 0) v = 0;
    const auto bits = static_cast<uint64_t>(v);
    std::memcpy(out + i * width, &bits, static_cast<size_t>(width));
  }
}

Status MixedIntegerExtreme(InterpreterContext* ctx, bool max) {
  ArrayView a;
  ArrayView b;
  ElementwiseShape shape;
  Status status = ReadOperandPair(ctx, &a, &b, &shape);
  if (status != 0) return status;
  const int32_t width = a.elementBytes > b.elementBytes ? a.elementBytes : b.elementBytes;
  const bool isUnsigned = (a.elementBytes == width && IsUnsignedCode(a.code)) ||
                          (b.elementBytes == width && IsUnsignedCode(b.code));
  void* out = nullptr;
  status = AllocIntegerArray(ctx, shape.ndims, shape.dims, width, isUnsigned, &out);
  if (status == 0) {
    status = WithIntegerOperandsBelow(ctx, [&](auto x, auto y, bool xScalar, bool yScalar) {
      CombineMixedIntegers(static_cast<uint8_t*>(out), width, isUnsigned, x, y, shape.numel,
                           xScalar, yScalar, max);
    });
  }
  if (status != 0) return status;
  return DropBelowResults(ctx, 1, 2);
}

Status ElementwiseExtreme(InterpreterContext* ctx, bool max) {
  if (AreMixedSignIntegers(ctx)) return MixedIntegerExtreme(ctx, max);
  Status status = ConvertArgsToCommonClass(ctx, 2);
  if (status != 0) return AsArgTypeError(status);
  ArrayView a;
  ArrayView b;
  status = ReadArrayView(ctx, 1, &a);
  if (status == 0) status = ReadArrayView(ctx, 0, &b);
  if (status != 0) return AsArgTypeError(status);
  ElementwiseShape shape;
  status = CommonElementwiseShape(a, b, &shape);
  if (status != 0) return status;
  const bool aScalar = a.numel == 1;
  const bool bScalar = b.numel == 1;
  const bool complex = a.complex || b.complex;
  const int64_t n = shape.numel;
  if (a.cls == ArrayClass::kDouble) {
    double* re = nullptr;
    double* im = nullptr;
    status = AllocDoubleArray(ctx, shape.ndims, shape.dims, &re, complex ? &im : nullptr);
    if (status != 0) return status;
    CombineFloats(re, im, FloatOperandOf<double>(a), FloatOperandOf<double>(b), n, max);
  } else if (a.cls == ArrayClass::kSingle) {
    float* re = nullptr;
    float* im = nullptr;
    status = AllocSingleArray(ctx, shape.ndims, shape.dims, &re, complex ? &im : nullptr);
    if (status != 0) return status;
    CombineFloats(re, im, FloatOperandOf<float>(a), FloatOperandOf<float>(b), n, max);
  } else {
    const bool isUnsigned = IsUnsignedCode(a.code);
    const int32_t w = a.elementBytes;
    void* out = nullptr;
    status = AllocIntegerArray(ctx, shape.ndims, shape.dims, w, isUnsigned, &out);
    if (status != 0) return status;
    for (int64_t i = 0; i < n; ++i) {
      const int64_t ia = aScalar ? 0 : i;
      const int64_t ib = bScalar ? 0 : i;
      const IntegerKey ka = LoadInteger(a.real, ia, w, isUnsigned);
      const IntegerKey kb = LoadInteger(b.real, ib, w, isUnsigned);
      const bool takeB = max ? Less(ka, kb) : !Less(ka, kb);
      const void* from = static_cast<const uint8_t*>(takeB ? b.real : a.real) + (takeB ? ib : ia) * w;
      std::memcpy(static_cast<uint8_t*>(out) + i * w, from, static_cast<size_t>(w));
    }
  }
  return DropBelowResults(ctx, 1, 2);
}

// Position (0-based) of the extreme of one vector; NaN elements are skipped
// and equal values keep the earliest position.
template <typename F>
int64_t FloatExtremeAt(const F* re, const F* im, int64_t start, int64_t stride, int64_t count,
                       bool max) {
  int64_t best = 0;
  auto value = [&](int64_t j, bool* nan) -> F {
    const F r = re[start + j * stride];
    if (im == nullptr) {
      *nan = std::isnan(r);
      return r;
    }
    const F i = im[start + j * stride];
    *nan = std::isnan(r) || std::isnan(i);
    return r * r + i * i;
  };
  bool bestNan = false;
  F bestValue = value(0, &bestNan);
  for (int64_t j = 1; j < count; ++j) {
    bool nan = false;
    const F x = value(j, &nan);
    if (nan) continue;
    if (std::isnan(bestValue) || (max ? x > bestValue : x < bestValue)) {
      best = j;
      bestValue = x;
    }
  }
  return best;
}

// --- the extreme of a contiguous real vector in vector registers
// Each lane keeps the first of its own largest (smallest) elements and
// that element's position; a NaN never replaces (it fails every
// comparison). The lanes are then merged: the extreme value, and among
// lanes that hold it the earliest position. That is the element the
// scalar loop picks: the earliest of the extreme non-NaN elements.

typedef double V2 __attribute__((vector_size(16)));
typedef double V4 __attribute__((vector_size(32)));

// Contiguous vectors shorter than this take the scalar loop.
constexpr int64_t kShortestVectorExtreme = 64;

// The position of the extreme of x[0 .. count), or -1 when no element
// passed the starting value (-Inf for max, +Inf for min): every element
// is NaN or that infinity, which the scalar loop then decides.
template <typename V, int kVectors, bool kMax>
[[gnu::always_inline]] inline int64_t ExtremeInLanes(const double* x, int64_t count) {
  constexpr int kLanes = static_cast<int>(sizeof(V) / sizeof(double));
  constexpr int kBlock = kLanes * kVectors;
  const double start = kMax ? -HUGE_VAL : HUGE_VAL;
  V best[kVectors];
  V at[kVectors];
  V position[kVectors];
  for (int q = 0; q < kVectors; ++q) {
    double first[kLanes];
    for (int lane = 0; lane < kLanes; ++lane) first[lane] = q * kLanes + lane;
    std::memcpy(&position[q], first, sizeof(V));
    best[q] = V{} + start;
    at[q] = V{} - 1.0;
  }
  int64_t i = 0;
  for (; i + kBlock <= count; i += kBlock) {
#pragma GCC unroll 8
    for (int q = 0; q < kVectors; ++q) {
      V v;
      std::memcpy(&v, x + i + q * kLanes, sizeof(V));
      const auto better = kMax ? v > best[q] : v < best[q];
      best[q] = better ? v : best[q];
      at[q] = better ? position[q] : at[q];
      position[q] += kBlock;
    }
  }
  double value = start;
  double where = -1;
  for (int q = 0; q < kVectors; ++q) {
    for (int lane = 0; lane < kLanes; ++lane) {
      const double v = best[q][lane];
      const double p = at[q][lane];
      if (p < 0) continue;
      if ((kMax ? v > value : v < value) || where < 0 || (v == value && p < where)) {
        value = v;
        where = p;
      }
    }
  }
  for (; i < count; ++i) {
    if (kMax ? x[i] > value : x[i] < value) {
      value = x[i];
      where = static_cast<double>(i);
    }
  }
  return static_cast<int64_t>(where);
}

int64_t ExtremeInLanesBaseline(const double* x, int64_t count, bool max) {
  return max ? ExtremeInLanes<V2, 4, true>(x, count) : ExtremeInLanes<V2, 4, false>(x, count);
}

#if defined(__x86_64__)
__attribute__((target("avx"))) int64_t ExtremeInLanesAvx(const double* x, int64_t count, bool max) {
  return max ? ExtremeInLanes<V4, 4, true>(x, count) : ExtremeInLanes<V4, 4, false>(x, count);
}
#endif

// The position of the extreme of a contiguous real vector: FloatExtremeAt's
// answer, in vector registers where the processor has them.
int64_t ContiguousExtremeAt(const double* x, int64_t count, bool max) {
  int64_t j = -1;
  if (count >= kShortestVectorExtreme) {
#if defined(__x86_64__)
    j = ProcessorHasAvx() ? ExtremeInLanesAvx(x, count, max)
                          : ExtremeInLanesBaseline(x, count, max);
#else
    j = ExtremeInLanesBaseline(x, count, max);
#endif
  }
  if (j >= 0) return j;
  return FloatExtremeAt<double>(x, nullptr, 0, 1, count, max);
}

int64_t IntegerExtremeAt(const ArrayView& v, int64_t start, int64_t stride, int64_t count,
                         bool max) {
  const bool isUnsigned = IsUnsignedCode(v.code);
  int64_t best = 0;
  IntegerKey bestKey = LoadInteger(v.real, start, v.elementBytes, isUnsigned);
  for (int64_t j = 1; j < count; ++j) {
    const IntegerKey k = LoadInteger(v.real, start + j * stride, v.elementBytes, isUnsigned);
    if (max ? Less(bestKey, k) : Less(k, bestKey)) {
      best = j;
      bestKey = k;
    }
  }
  return best;
}

Status ReduceExtreme(InterpreterContext* ctx, int nargin, bool max, int nargout) {
  ArrayView x;
  Status status = ReadArrayView(ctx, ArgsOf(ctx, nargin).At(0), &x);
  if (status != 0) return AsArgTypeError(status);
  int32_t dim = FirstNonSingletonDimension(x.ndims, x.dims);
  if (nargin == 3) {
    ArrayView middle;
    status = ReadArrayView(ctx, 1, &middle);
    if (status != 0 || middle.numel != 0) return kErrBadSize;
    int32_t d = 0;
    status = PopInteger(ctx, false, &d);
    if (status != 0) return status;
    if (d < 1) return kErrBadDim;
    dim = d - 1;
    PopValues(ctx, 1);
  }
  const DimensionSplit s = SplitShapeAtDimension(x.ndims, x.dims, dim);
  int32_t dims[kMaxDims];
  for (int32_t k = 0; k < x.ndims; ++k) dims[k] = x.dims[k];
  if (dim < x.ndims) dims[dim] = s.length == 0 ? 0 : 1;
  double* positions = nullptr;
  if (nargout == 2) {
    status = AllocDoubleArray(ctx, x.ndims, dims, &positions, nullptr);
    if (status != 0) return status;
  }
  void* re = nullptr;
  void* im = nullptr;
  if (x.cls == ArrayClass::kDouble) {
    double* r = nullptr;
    double* i = nullptr;
    status = AllocDoubleArray(ctx, x.ndims, dims, &r, x.complex ? &i : nullptr);
    re = r;
    im = i;
  } else if (x.cls == ArrayClass::kSingle) {
    float* r = nullptr;
    float* i = nullptr;
    status = AllocSingleArray(ctx, x.ndims, dims, &r, x.complex ? &i : nullptr);
    re = r;
    im = i;
  } else {
    status = AllocIntegerArray(ctx, x.ndims, dims, x.elementBytes, IsUnsignedCode(x.code), &re);
  }
  if (status != 0) return status;
  const int32_t w = x.elementBytes;
  if (s.length > 0) {
    for (int64_t b = 0; b < s.blocks; ++b) {
      for (int64_t k = 0; k < s.stride; ++k) {
        const int64_t start = b * s.length * s.stride + k;
        int64_t j = 0;
        if (x.cls == ArrayClass::kDouble && x.imag == nullptr && s.stride == 1) {
          j = ContiguousExtremeAt(static_cast<const double*>(x.real) + start, s.length, max);
        } else if (x.cls == ArrayClass::kDouble) {
          j = FloatExtremeAt(static_cast<const double*>(x.real),
                             static_cast<const double*>(x.imag), start, s.stride, s.length, max);
        } else if (x.cls == ArrayClass::kSingle) {
          j = FloatExtremeAt(static_cast<const float*>(x.real), static_cast<const float*>(x.imag),
                             start, s.stride, s.length, max);
        } else {
          j = IntegerExtremeAt(x, start, s.stride, s.length, max);
        }
        const int64_t from = start + j * s.stride;
        const int64_t at = b * s.stride + k;
        std::memcpy(static_cast<uint8_t*>(re) + at * w,
                    static_cast<const uint8_t*>(x.real) + from * w, static_cast<size_t>(w));
        if (im != nullptr) {
          std::memcpy(static_cast<uint8_t*>(im) + at * w,
                      static_cast<const uint8_t*>(x.imag) + from * w, static_cast<size_t>(w));
        }
        if (positions != nullptr) positions[at] = static_cast<double>(j + 1);
      }
    }
  }
  return DropBelowResults(ctx, nargout, 1);
}

}  // namespace

Status ComputeMinMax(InterpreterContext* ctx, int nargin, Extremum selector, int nargout) {
  if (selector != Extremum::kMin && selector != Extremum::kMax) return kErrIllegal;
  if (nargin < 1) return kErrTooFewArgin;
  if (nargin > 3) return kErrTooManyArgin;
  if (nargout < 1) nargout = 1;
  const bool max = selector == Extremum::kMax;
  if (nargin == 2) {
    if (nargout > 1) return kErrTooManyArgout;
    return ElementwiseExtreme(ctx, max);
  }
  if (nargout > 2) return kErrTooManyArgout;
  return ReduceExtreme(ctx, nargin, max, nargout);
}

// The doors of min and max: {name, opcode, place, inputs, outputs,
// operation [, restricted use, flags]} (operation_door.h).
constinit const OperationDoor kMinMaxDoors[] = {
    Door("min", kOpMin, 163, CountRange(1, 3), CountRange(1, 2),
         DOOR_OPERATION(
             ComputeMinMax(ctx, OperationInputs(instr), Extremum::kMin, OperationOutputs(instr)))),
    Door("max", kOpMax, 158, CountRange(1, 3), CountRange(1, 2),
         DOOR_OPERATION(
             ComputeMinMax(ctx, OperationInputs(instr), Extremum::kMax, OperationOutputs(instr)))),
};

constinit const OperationDoorSet kMinMaxDoorSet = DoorSetOf(kMinMaxDoors);

}  // namespace kx
