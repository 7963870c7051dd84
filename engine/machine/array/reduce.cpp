// Reductions along one dimension: the statistics (sum, prod, mean, median,
// var, std, moment, skewness, kurtosis), the running operations (cumsum,
// cumprod, cummax, cummin), nnz and trace, and the small products built the
// same way (cov, cross, dot), with the doors through which the compiled
// code reaches them.
//
// A vector along the working dimension is summed in increasing index order,
// or in eight partial sums when it is a long contiguous line. The working dimension is the given
// one or the first whose size exceeds 1; the result keeps the argument's dimensions with that one
// set to 1.
#include <atomic>
#include <cmath>
#include <cstring>

#include "engine/machine/args.h"
#include "engine/machine/builtins.h"
#include "engine/status/kernel_stop.h"
#include "engine/machine/operation_door.h"
#include "engine/values/push.h"
#include "engine/machine/stack.h"
#include "engine/status/status.h"
#include "engine/machine/text.h"
#include "engine/machine_tables/value.h"
#include "engine/machine/array/array_ops.h"
#include "engine/machine/array/array_support.h"
#include "engine/machine/array/complex_math.h"
#include "engine/linalg/matrix_product.h"
#include "engine/linalg/partial_sums.h"

namespace kx {

namespace {

// A vector along the working dimension: count elements stride apart.
struct Strided {
  const double* p;
  int64_t stride;
  int64_t count;
  double at(int64_t i) const { return p[i * stride]; }
};

// A contiguous line of kPartialSumLength elements or more adds in partial
// sums (partial_sums.h); shorter lines and strided ones in index order.
double SumOf(const Strided& x) {
  if (x.stride == 1) return ContiguousSum(x.p, x.count);
  double s = 0;
  for (int64_t i = 0; i < x.count; ++i) s += x.at(i);
  return s;
}

// The powers of a long vector cost seconds: CentralPowerSum asks the stop
// test of the call once per this many + 1 elements and, stopped, leaves
// the sum incomplete (the caller returns the stop's status).
constexpr int64_t kPowerSumStopMask = (int64_t{1} << 20) - 1;

// Σ |xi - m|^k, each term negated when k is odd and xi < m.
double CentralPowerSum(const Strided& x, double m, int32_t k) {
  double s = 0;
  for (int64_t i = 0; i < x.count; ++i) {
    if ((i & kPowerSumStopMask) == kPowerSumStopMask && KernelShouldStop()) break;
    const double d = x.at(i) - m;
    double t = std::pow(std::fabs(d), k);
    if ((k & 1) != 0 && x.at(i) < m) t = -t;
    s += t;
  }
  return s;
}

double SquaredDeviationSum(const Strided& x, double m) {
  double s = 0;
  for (int64_t i = 0; i < x.count; ++i) {
    const double d = x.at(i) - m;
    s += d * d;
  }
  return s;
}

double RealStatistic(ReduceKind code, const Strided& x, bool byN, int32_t k) {
  const double n = static_cast<double>(x.count);
  switch (code) {
    case ReduceKind::kSum: return SumOf(x);
    case ReduceKind::kProd: {
      double p = 1;
      for (int64_t i = 0; i < x.count; ++i) p *= x.at(i);
      return p;
    }
    case ReduceKind::kMean: return SumOf(x) / n;
    case ReduceKind::kVar:
    case ReduceKind::kStd: {
      const double m = SumOf(x) / n;
      const double v = SquaredDeviationSum(x, m) / (byN ? n : n - 1);
      return code == ReduceKind::kStd ? std::sqrt(v) : v;
    }
    case ReduceKind::kMoment: {
      if (k == 0) return 1;
      if (k == 1) return 0;
      const double m = SumOf(x) / n;
      return CentralPowerSum(x, m, k) / n;
    }
    default: {  // ReduceKind::kSkewness, ReduceKind::kKurtosis
      const double m = SumOf(x) / n;
      const double m2 = SquaredDeviationSum(x, m) / n;
      if (code == ReduceKind::kSkewness) {
        return (CentralPowerSum(x, m, 3) / std::sqrt(m2 * m2 * m2)) / n;
      }
      return (CentralPowerSum(x, m, 4) / (m2 * m2)) / n;
    }
  }
}

// d^k in polar form: |d|^k as exp(k/2 log |d|^2), angle k atan2(im, re).
Complex PolarPower(Complex d, int32_t k) {
  const double modulus = std::exp(k / 2.0 * std::log(d.re * d.re + d.im * d.im));
  const double angle = k * std::atan2(d.im, d.re);
  return {modulus * std::cos(angle), modulus * std::sin(angle)};
}

Complex CentralPowerSum(const Strided& re, const Strided& im, Complex m, int32_t k) {
  Complex s{0, 0};
  for (int64_t i = 0; i < re.count; ++i) {
    if ((i & kPowerSumStopMask) == kPowerSumStopMask && KernelShouldStop()) break;
    const Complex t = PolarPower({re.at(i) - m.re, im.at(i) - m.im}, k);
    s.re += t.re;
    s.im += t.im;
  }
  return s;
}

Complex ComplexStatistic(ReduceKind code, const Strided& re, const Strided& im, bool byN,
                         int32_t k) {
  const double n = static_cast<double>(re.count);
  switch (code) {
    case ReduceKind::kSum: return {SumOf(re), SumOf(im)};
    case ReduceKind::kProd: {
      Complex p{1, 0};
      for (int64_t i = 0; i < re.count; ++i) p = Multiply(p, {re.at(i), im.at(i)});
      return p;
    }
    case ReduceKind::kMean: return {SumOf(re) / n, SumOf(im) / n};
    case ReduceKind::kVar:
    case ReduceKind::kStd: {
      const Complex m{SumOf(re) / n, SumOf(im) / n};
      double s = 0;
      for (int64_t i = 0; i < re.count; ++i) {
        const double a = re.at(i) - m.re;
        const double b = im.at(i) - m.im;
        s += a * a + b * b;
      }
      const double v = s / (byN ? n : n - 1);
      return {code == ReduceKind::kStd ? std::sqrt(v) : v, 0};
    }
    case ReduceKind::kMoment: {
      if (k == 0) return {1, 0};
      if (k == 1) return {0, 0};
      const Complex m{SumOf(re) / n, SumOf(im) / n};
      const Complex s = CentralPowerSum(re, im, m, k);
      return {s.re / n, s.im / n};
    }
    default: {  // ReduceKind::kSkewness, ReduceKind::kKurtosis
      const Complex m{SumOf(re) / n, SumOf(im) / n};
      const Complex s2 = CentralPowerSum(re, im, m, 2);
      const Complex m2{s2.re / n, s2.im / n};
      Complex divisor;
      Complex sum;
      if (code == ReduceKind::kSkewness) {
        const Complex r = ComplexSqrt(m2);
        divisor = Multiply(Multiply(r, r), r);
        sum = CentralPowerSum(re, im, m, 3);
      } else {
        divisor = Multiply(m2, m2);
        sum = CentralPowerSum(re, im, m, 4);
      }
      const Complex q = ScaledDivide(sum.re, sum.im, divisor.re, divisor.im);
      return {q.re / n, q.im / n};
    }
  }
}

bool IsStatisticCode(ReduceKind code) {
  switch (code) {
    case ReduceKind::kSum:
    case ReduceKind::kProd:
    case ReduceKind::kMean:
    case ReduceKind::kMedian:
    case ReduceKind::kVar:
    case ReduceKind::kStd:
    case ReduceKind::kMoment:
    case ReduceKind::kSkewness:
    case ReduceKind::kKurtosis: return true;
    default:
      return false;
  }
}

// Pops a dimension argument (1-based) and returns it 0-based.
Status PopDimension(InterpreterContext* ctx, int32_t* dim) {
  int32_t d = 0;
  const Status status = PopInteger(ctx, false, &d);
  if (status != 0) return status;
  if (d < 1) return kErrBadDim;
  *dim = d - 1;
  return kOk;
}

// Dimensions of a reduction's result: the working one set to 1.
void ReducedDims(const ArrayView& v, int32_t dim, int32_t* dims) {
  for (int32_t k = 0; k < v.ndims; ++k) dims[k] = v.dims[k];
  if (dim < v.ndims) dims[dim] = 1;
}

// --- median ------------------------------------------------------------------------------

struct StridedRange {
  double* p;
  int64_t stride;
  double& operator[](int64_t i) const { return p[i * stride]; }
};

void Swap(const StridedRange& x, int64_t i, int64_t j) {
  const double t = x[i];
  x[i] = x[j];
  x[j] = t;
}

// Heap sort of x[low .. high], the bounded fallback of the selection.
void SiftDown(const StridedRange& x, int64_t low, int64_t root, int64_t n) {
  for (;;) {
    int64_t child = 2 * root + 1;
    if (child >= n) return;
    if (child + 1 < n && x[low + child] < x[low + child + 1]) ++child;
    if (!(x[low + root] < x[low + child])) return;
    Swap(x, low + root, low + child);
    root = child;
  }
}

void HeapSort(const StridedRange& x, int64_t low, int64_t high) {
  const int64_t n = high - low + 1;
  for (int64_t i = n / 2 - 1; i >= 0; --i) SiftDown(x, low, i, n);
  for (int64_t end = n - 1; end > 0; --end) {
    Swap(x, low, low + end);
    SiftDown(x, low, 0, end);
  }
}

// Places the element of rank r (0-based) of x[0 .. n-1] (no NaN) at r, with
// no larger element before it and no smaller one after it. Three-way
// partitions around a median-of-three pivot, so that runs of equal values
// and sorted data stay fast; a heap sort finishes ranges that keep
// partitioning badly.
void SelectRank(const StridedRange& x, int64_t n, int64_t r) {
  int64_t low = 0;
  int64_t high = n - 1;
  int budget = 64;
  while (high > low) {
    if (--budget == 0) {
      HeapSort(x, low, high);
      return;
    }
    const int64_t mid = low + (high - low) / 2;
    if (x[mid] < x[low]) Swap(x, mid, low);
    if (x[high] < x[low]) Swap(x, high, low);
    if (x[high] < x[mid]) Swap(x, high, mid);
    const double pivot = x[mid];
    int64_t lt = low;
    int64_t i = low;
    int64_t gt = high;
    while (i <= gt) {
      if (x[i] < pivot) {
        Swap(x, lt++, i++);
      } else if (pivot < x[i]) {
        Swap(x, i, gt--);
      } else {
        ++i;
      }
    }
    if (r < lt) {
      high = lt - 1;
    } else if (r > gt) {
      low = gt + 1;
    } else {
      return;
    }
  }
}

// acc[k] = (((acc[k] ∘ l0[k]) ∘ l1[k]) ∘ l2[k]) ∘ l3[k] for k < n, where
// line t starts at lines + t·n and ∘ multiplies or adds.
template <bool kMultiply>
void AccumulateFourLines(const double* __restrict lines, int64_t n, double* __restrict acc) {
  const double* l0 = lines;
  const double* l1 = l0 + n;
  const double* l2 = l1 + n;
  const double* l3 = l2 + n;
  for (int64_t k = 0; k < n; ++k) {
    if constexpr (kMultiply) {
      acc[k] = acc[k] * l0[k] * l1[k] * l2[k] * l3[k];
    } else {
      acc[k] = acc[k] + l0[k] + l1[k] + l2[k] + l3[k];
    }
  }
}

// Sums, products and means along a dimension that is not the storage
// order's fastest (s.stride > 1), in memory order: the lines of each block
// are read one after the other into one accumulator per result element,
// which sees its own elements in increasing index order as the strided
// loop does, so the results are the same to the bit.
void ReduceAcrossLines(ReduceKind code, const DimensionSplit& s, const double* xr, const double* xi,
                       double* re, double* im) {
  const double start = code == ReduceKind::kProd ? 1.0 : 0.0;
  for (int64_t b = 0; b < s.blocks; ++b) {
    double* ar = re + b * s.stride;
    double* ai = im != nullptr ? im + b * s.stride : nullptr;
    for (int64_t k = 0; k < s.stride; ++k) ar[k] = start;
    if (ai != nullptr) {
      for (int64_t k = 0; k < s.stride; ++k) ai[k] = 0;
    }
    int64_t j = 0;
    if (ai == nullptr) {
      // Four lines at a time: the same operations in the same order, with a
      // quarter of the loads and stores of the accumulators.
      for (; j + 4 <= s.length; j += 4) {
        const double* l0 = xr + (b * s.length + j) * s.stride;
        if (code == ReduceKind::kProd) {
          AccumulateFourLines<true>(l0, s.stride, ar);
        } else {
          AccumulateFourLines<false>(l0, s.stride, ar);
        }
      }
    }
    for (; j < s.length; ++j) {
      const int64_t line = (b * s.length + j) * s.stride;
      const double* lr = xr + line;
      if (code == ReduceKind::kProd && ai != nullptr) {
        const double* li = xi + line;
        for (int64_t k = 0; k < s.stride; ++k) {
          const Complex p = Multiply({ar[k], ai[k]}, {lr[k], li[k]});
          ar[k] = p.re;
          ai[k] = p.im;
        }
      } else if (code == ReduceKind::kProd) {
        for (int64_t k = 0; k < s.stride; ++k) ar[k] *= lr[k];
      } else {
        for (int64_t k = 0; k < s.stride; ++k) ar[k] += lr[k];
        if (ai != nullptr) {
          const double* li = xi + line;
          for (int64_t k = 0; k < s.stride; ++k) ai[k] += li[k];
        }
      }
    }
    if (code == ReduceKind::kMean) {
      const double n = static_cast<double>(s.length);
      for (int64_t k = 0; k < s.stride; ++k) ar[k] /= n;
      if (ai != nullptr) {
        for (int64_t k = 0; k < s.stride; ++k) ai[k] /= n;
      }
    }
  }
}

// The real dot products along the working dimension: lines of contiguous
// elements by ContiguousDot (partial sums for long lines), strided ones in memory order with one
// accumulator per result (each the sum of its products in increasing
// index order).
void RealDotProducts(const DimensionSplit& s, const double* a, const double* b, double* out) {
  for (int64_t blk = 0; blk < s.blocks; ++blk) {
    const int64_t first = blk * s.length * s.stride;
    if (s.stride == 1) {
      out[blk] = ContiguousDot(a + first, b + first, s.length);
      continue;
    }
    double* acc = out + blk * s.stride;
    for (int64_t k = 0; k < s.stride; ++k) acc[k] = 0;
    for (int64_t j = 0; j < s.length; ++j) {
      const double* x = a + first + j * s.stride;
      const double* y = b + first + j * s.stride;
      for (int64_t k = 0; k < s.stride; ++k) acc[k] += x[k] * y[k];
    }
  }
}

}  // namespace

double MedianOfStrided(double* first, int64_t stride, int64_t count) {
  if (count <= 0) return 0;
  const StridedRange x{first, stride};
  if (count == 1) return x[0];
  for (int64_t i = 0; i < count; ++i) {
    if (std::isnan(x[i])) return x[i];
  }
  const int64_t upper = count / 2;
  SelectRank(x, count, upper);
  if (count % 2 == 1) return x[upper];
  double lower = x[0];  // the largest element before the upper middle one
  for (int64_t i = 1; i < upper; ++i) lower = x[i] > lower ? x[i] : lower;
  return (lower + x[upper]) / 2;
}

Status ReduceStatistic(InterpreterContext* ctx, ReduceKind code, int nargin) {
  if (!IsStatisticCode(code)) return kErrIllegal;
  const bool hasParameter =
      code == ReduceKind::kMoment || code == ReduceKind::kVar || code == ReduceKind::kStd;
  const int most = hasParameter ? 3 : 2;
  if (nargin < 1) return kErrTooFewArgin;
  if (nargin > most) return kErrTooManyArgin;
  ArrayView x;
  Status status = ReadArrayView(ctx, ArgsOf(ctx, nargin).At(0), &x);
  if (status != 0) return AsArgTypeError(status);
  if (x.cls != ArrayClass::kDouble) return kErrWrongArgType;
  int32_t dim = FirstNonSingletonDimension(x.ndims, x.dims);
  const bool dimGiven = nargin == most;
  if (dimGiven) {
    status = PopDimension(ctx, &dim);
    if (status != 0) return status;
  }
  int32_t order = 2;
  bool byN = false;
  if (hasParameter && nargin >= 2) {
    if (code == ReduceKind::kMoment) {
      status = PopInteger(ctx, false, &order);
      if (status != 0) return status;
      if (order < 0) return kErrOutOfRangeArg;
    } else {
      status = PopBoolean(ctx, &byN);
      if (status != 0) return status;
    }
  }
  if (x.numel == 0) {
    if (dimGiven) {
      status = PushEmptyMatrix(ctx);
    } else {
      status = PushRealScalar(ctx, code == ReduceKind::kSum    ? 0.0
                                   : code == ReduceKind::kProd ? 1.0
                                                               : std::nan(""));
    }
    if (status != 0) return status;
    return DropBelowResults(ctx, 1, 1);
  }
  const bool trivial =
      code == ReduceKind::kSum || code == ReduceKind::kProd || code == ReduceKind::kMean;
  if (trivial && (dim >= x.ndims || x.dims[dim] == 1)) return kOk;

  const bool complexResult = x.complex && code != ReduceKind::kVar && code != ReduceKind::kStd &&
                             code != ReduceKind::kMedian;
  int32_t dims[kMaxDims];
  ReducedDims(x, dim, dims);
  double* re = nullptr;
  double* im = nullptr;
  status = AllocDoubleArray(ctx, x.ndims, dims, &re, complexResult ? &im : nullptr);
  if (status != 0) return status;
  const DimensionSplit s = SplitShapeAtDimension(x.ndims, x.dims, dim);
  double* xr = static_cast<double*>(x.real);
  const double* xi = static_cast<const double*>(x.imag);
  if (trivial && s.stride > 1) {
    ReduceAcrossLines(code, s, xr, xi, re, im);
    return DropBelowResults(ctx, 1, 1);
  }
  for (int64_t b = 0; b < s.blocks; ++b) {
    for (int64_t k = 0; k < s.stride; ++k) {
      const int64_t start = b * s.length * s.stride + k;
      const int64_t at = b * s.stride + k;
      if (code == ReduceKind::kMedian) {
        re[at] = MedianOfStrided(xr + start, s.stride, s.length);
      } else if (!x.complex) {
        re[at] = RealStatistic(code, Strided{xr + start, s.stride, s.length}, byN, order);
      } else {
        const Complex c = ComplexStatistic(code, Strided{xr + start, s.stride, s.length},
                                           Strided{xi + start, s.stride, s.length}, byN, order);
        re[at] = c.re;
        if (im != nullptr) im[at] = c.im;
      }
    }
  }
  return DropBelowResults(ctx, 1, 1);
}

Status AccumulateAlongDim(InterpreterContext* ctx, int nargin, AccumulateKind selector) {
  if (selector > AccumulateKind::kCummin) return kErrIllegal;
  if (nargin < 1) return kErrTooFewArgin;
  Status status = CheckArgTypes(ctx, nargin, "A*");
  if (status != 0) return status;
  bool reverse = false;
  if (nargin >= 2 && IsCharArg(ctx, 0)) {
    char16_t* units = nullptr;
    int32_t length = 0;
    status = GetWideStringArg(ctx, 0, &units, &length);
    if (status != 0) return status;
    if (length > 0) {
      if (units[0] == u'r') {
        reverse = true;
      } else if (units[0] != u'f') {
        return kErrUnknownOpt;
      }
    }
    PopValues(ctx, 1);
    --nargin;
  }
  if (nargin > 2) return kErrWrongType;
  ArrayView x;
  status = ReadArrayView(ctx, ArgsOf(ctx, nargin).At(0), &x);
  if (status != 0) return AsArgTypeError(status);
  int32_t dim = FirstNonSingletonDimension(x.ndims, x.dims);
  if (nargin == 2) {
    status = PopDimension(ctx, &dim);
    if (status != 0) return status;
  }
  if (dim >= x.ndims) return kOk;
  const DimensionSplit s = SplitShapeAtDimension(x.ndims, x.dims, dim);
  double* xr = static_cast<double*>(x.real);
  double* xi = static_cast<double*>(x.imag);
  for (int64_t b = 0; b < s.blocks; ++b) {
    for (int64_t k = 0; k < s.stride; ++k) {
      const int64_t start = b * s.length * s.stride + k;
      for (int64_t j = 1; j < s.length; ++j) {
        const int64_t step = reverse ? -s.stride : s.stride;
        const int64_t origin = reverse ? start + (s.length - 1) * s.stride : start;
        const int64_t cur = origin + j * step;
        const int64_t prev = cur - step;
        if (xi == nullptr) {
          double& y = xr[cur];
          const double run = xr[prev];
          switch (selector) {
            case AccumulateKind::kCumsum: y = y + run; break;
            case AccumulateKind::kCumprod: y = run * y; break;
            case AccumulateKind::kCummax:
              if (std::isnan(y) || y < run) y = run;
              break;
            default: if (std::isnan(y) || y > run) y = run; break;
          }
          continue;
        }
        const Complex run{xr[prev], xi[prev]};
        const Complex y{xr[cur], xi[cur]};
        Complex out = y;
        switch (selector) {
          case AccumulateKind::kCumsum: out = {y.re + run.re, y.im + run.im}; break;
          case AccumulateKind::kCumprod: out = Multiply(run, y); break;
          default: {
            const double my = y.re * y.re + y.im * y.im;
            const double mr = run.re * run.re + run.im * run.im;
            const bool nanPart = std::isnan(y.re) || std::isnan(y.im);
            const bool keepRun = selector == AccumulateKind::kCummax ? my <= mr : mr <= my;
            if (nanPart || (keepRun && !std::isnan(mr))) out = run;
            break;
          }
        }
        xr[cur] = out.re;
        xi[cur] = out.im;
      }
    }
  }
  return kOk;
}

Status nnz(InterpreterContext* ctx) {
  ArrayView v;
  const Status status = ReadArrayView(ctx, 0, &v);
  if (status != 0) return AsArgTypeError(status);
  int64_t count = 0;
  for (int64_t i = 0; i < v.numel; ++i) {
    bool nonzero = false;
    if (v.cls == ArrayClass::kDouble) {
      nonzero = static_cast<const double*>(v.real)[i] != 0 ||
                (v.imag != nullptr && static_cast<const double*>(v.imag)[i] != 0);
    } else if (v.cls == ArrayClass::kSingle) {
      nonzero = static_cast<const float*>(v.real)[i] != 0 ||
                (v.imag != nullptr && static_cast<const float*>(v.imag)[i] != 0);
    } else {
      const uint8_t* p = static_cast<const uint8_t*>(v.real) + i * v.elementBytes;
      for (int32_t b = 0; b < v.elementBytes; ++b) nonzero = nonzero || p[b] != 0;
    }
    if (nonzero) ++count;
  }
  const Status pushed = PushRealScalar(ctx, static_cast<double>(count));
  if (pushed != 0) return pushed;
  return DropBelowResults(ctx, 1, 1);
}

Status trace(InterpreterContext* ctx) {
  int32_t rows = 0;
  int32_t cols = 0;
  double* re = nullptr;
  double* im = nullptr;
  Status status = GetMatrixArg(ctx, 0, &rows, &cols, &re, &im);
  if (status != 0) return AsArgTypeError(status);
  double sr = 0;
  double si = 0;
  for (int64_t i = 0; i < rows && i < cols; ++i) {
    sr += re[i * cols + i];
    if (im != nullptr) si += im[i * cols + i];
  }
  status = PushComplexScalar(ctx, sr, si);
  if (status != 0) return status;
  return DropBelowResults(ctx, 1, 1);
}

namespace {

std::atomic<GramRoutine> gGramRoutine{nullptr};

// Subtracts from every column of the n x c matrix x (row by row) its mean.
// The column sums run down the rows in memory order, one accumulator per
// column, each adding its column's elements in increasing row order.
void CentreColumns(double* x, int64_t n, int64_t c, double* sums) {
  for (int64_t j = 0; j < c; ++j) sums[j] = 0;
  for (int64_t r = 0; r < n; ++r) {
    const double* row = x + r * c;
    for (int64_t j = 0; j < c; ++j) sums[j] += row[j];
  }
  for (int64_t j = 0; j < c; ++j) sums[j] /= static_cast<double>(n);
  for (int64_t r = 0; r < n; ++r) {
    double* row = x + r * c;
    for (int64_t j = 0; j < c; ++j) row[j] -= sums[j];
  }
}

// re = xᵀ·x for the real n x c matrix x (row by row) on the core product
// kernel: each element is the sum over the rows in increasing order in one
// accumulator. The transpose goes into a scratch matrix pushed on top and
// dropped again; the result and x are found again after the push. A
// kernel asked to stop leaves the result incomplete, and the stop's status
// replaces whatever cov answers.
Status GramOnCoreKernel(InterpreterContext* ctx, int32_t n, int32_t c) {
  double* t = nullptr;
  Status status = AllocMatrix(ctx, c, n, &t, nullptr);
  if (status != 0) return status;
  int32_t rows = 0;
  int32_t cols = 0;
  double* gram = nullptr;
  double* x = nullptr;
  double* unused = nullptr;
  status = GetMatrixArg(ctx, 1, &rows, &cols, &gram, &unused);
  if (status == 0) status = GetMatrixArg(ctx, 2, &rows, &cols, &x, &unused);
  if (status != 0) return status;
  for (int64_t r = 0; r < n; ++r) {
    for (int64_t j = 0; j < c; ++j) t[j * n + r] = x[r * c + j];
  }
  MultiplyRealMatrices(c, c, n, t, x, gram);
  PopValues(ctx, 1);
  return kOk;
}

}  // namespace

void DeclareGramRoutine(GramRoutine routine) { gGramRoutine.store(routine); }

// cov(X), cov(X, flag): one product of the centred X with itself. The
// product runs where `*` runs in the calling context: on the BLAS of the
// library lapack while it is installed, else on the core kernel (whose
// sums are those of the plain loop over pairs of columns, to the bit).
Status cov(InterpreterContext* ctx, int nargin) {
  if (nargin < 1) return kErrTooFewArgin;
  if (nargin > 2) return kErrTooManyArgin;
  Status status = CheckArgTypes(ctx, nargin, "C[r");
  if (status != 0) return status;
  bool byN = false;
  if (nargin == 2) {
    double flag = 0;
    status = PopRealScalar(ctx, &flag);
    if (status != 0) return AsArgTypeError(status);
    byN = flag != 0;
  }
  int32_t n = 0;
  int32_t c = 0;
  double* xr = nullptr;
  double* xi = nullptr;
  status = GetMatrixArg(ctx, 0, &n, &c, &xr, &xi);
  if (status != 0) return AsArgTypeError(status);
  if (n <= 1) {
    status = AllocZeroMatrix(ctx, false, c, c);
    if (status != 0) return status;
    return DropBelowResults(ctx, 1, 1);
  }
  double* re = nullptr;
  double* im = nullptr;
  status = AllocMatrix(ctx, c, c, &re, xi != nullptr ? &im : nullptr);
  if (status == 0) status = GetMatrixArg(ctx, 1, &n, &c, &xr, &xi);
  if (status != 0) return status;
  // The result's cells hold the column means while they are subtracted.
  CentreColumns(xr, n, c, re);
  if (xi != nullptr) CentreColumns(xi, n, c, re);
  const double divisor = byN ? n : n - 1.0;
  if (xi == nullptr) {
    const GramRoutine blas = gGramRoutine.load();
    if (blas != nullptr && FindBuiltinRecord(ctx, "=lapack", nullptr, 0, nullptr) != nullptr) {
      status = blas(ctx, n, c, xr, re);
    } else {
      status = kErrNotSupported;
    }
    if (status == 0) {
      // The routine fills the lower triangle (row by row).
      for (int64_t i = 0; i < c; ++i) {
        for (int64_t j = i + 1; j < c; ++j) re[i * c + j] = re[j * c + i];
      }
    } else if (status == kErrNotSupported) {
      status = GramOnCoreKernel(ctx, n, c);
      if (status != 0) return status;
      status = GetMatrixArg(ctx, 0, &n, &c, &re, &im);
      if (status != 0) return status;
    } else {
      return status;
    }
    for (int64_t i = 0; i < int64_t{c} * c; ++i) re[i] /= divisor;
    return DropBelowResults(ctx, 1, 1);
  }
  for (int64_t i = 0; i < c; ++i) {
    for (int64_t j = 0; j <= i; ++j) {
      double sr = 0;
      double si = 0;
      for (int64_t r = 0; r < n; ++r) {
        const double ar = xr[r * c + i];
        const double br = xr[r * c + j];
        const double ai = xi[r * c + i];
        const double bi = xi[r * c + j];
        sr += ar * br + ai * bi;
        si += ar * bi - ai * br;
      }
      re[i * c + j] = re[j * c + i] = sr / divisor;
      im[i * c + j] = i == j ? 0 : si / divisor;
      im[j * c + i] = i == j ? 0 : -(si / divisor);
    }
  }
  return DropBelowResults(ctx, 1, 1);
}

Status cross(InterpreterContext* ctx, int nargin) {
  if (nargin < 2) return kErrTooFewArgin;
  if (nargin > 3) return kErrTooManyArgin;
  Status status = CheckArgTypes(ctx, nargin, "aa[i");
  if (status != 0) return status;
  int32_t dim = -1;
  if (nargin == 3) {
    status = PopDimension(ctx, &dim);
    if (status != 0) return status;
  }
  ArrayView a;
  ArrayView b;
  status = ReadArrayView(ctx, 1, &a);
  if (status == 0) status = ReadArrayView(ctx, 0, &b);
  if (status != 0) return AsArgTypeError(status);
  auto sameDims = [&] {
    if (a.ndims != b.ndims) return false;
    for (int32_t k = 0; k < a.ndims; ++k) {
      if (a.dims[k] != b.dims[k]) return false;
    }
    return true;
  };
  double* x = static_cast<double*>(a.real);
  const double* y = static_cast<const double*>(b.real);
  DimensionSplit s{1, 3, 1};
  if (dim >= 0) {
    if (!sameDims()) return kErrIncompSize;
    if ((dim < a.ndims ? a.dims[dim] : 1) != 3) return kErrBadSize;
    s = SplitShapeAtDimension(a.ndims, a.dims, dim);
  } else if (!(a.numel == 3 && b.numel == 3)) {
    if (!sameDims()) return kErrIncompSize;
    if (a.dims[1] == 3) {
      dim = 1;
    } else {
      for (int32_t k = 0; k < a.ndims && dim < 0; ++k) {
        if (a.dims[k] == 3) dim = k;
      }
    }
    if (dim < 0) return kErrBadSize;
    s = SplitShapeAtDimension(a.ndims, a.dims, dim);
  }
  for (int64_t blk = 0; blk < s.blocks; ++blk) {
    for (int64_t k = 0; k < s.stride; ++k) {
      const int64_t i0 = blk * 3 * s.stride + k;
      const int64_t i1 = i0 + s.stride;
      const int64_t i2 = i1 + s.stride;
      const double a1 = x[i0], a2 = x[i1], a3 = x[i2];
      const double b1 = y[i0], b2 = y[i1], b3 = y[i2];
      x[i0] = a2 * b3 - a3 * b2;
      x[i1] = a3 * b1 - a1 * b3;
      x[i2] = a1 * b2 - a2 * b1;
    }
  }
  PopValues(ctx, 1);
  return kOk;
}

Status dot(InterpreterContext* ctx, int nargin) {
  if (nargin < 2) return kErrTooFewArgin;
  if (nargin > 3) return kErrTooManyArgin;
  Status status = CheckArgTypes(ctx, nargin, "AA[i");
  if (status != 0) return status;
  int32_t dim = -1;
  if (nargin == 3) {
    status = PopDimension(ctx, &dim);
    if (status != 0) return status;
  }
  ArrayView a;
  ArrayView b;
  status = ReadArrayView(ctx, 1, &a);
  if (status == 0) status = ReadArrayView(ctx, 0, &b);
  if (status != 0) return AsArgTypeError(status);
  auto isVector = [](const ArrayView& v) {
    for (int32_t k = 0; k < v.ndims; ++k) {
      if (v.dims[k] != 1 && v.dims[k] != v.numel) return false;
    }
    return true;
  };
  bool sameDims = a.ndims == b.ndims;
  for (int32_t k = 0; sameDims && k < a.ndims; ++k) sameDims = a.dims[k] == b.dims[k];
  int32_t dims[kMaxDims];
  int32_t ndims = a.ndims;
  DimensionSplit s;
  if (dim < 0 && isVector(a) && isVector(b) && a.numel == b.numel) {
    ndims = 2;
    dims[0] = dims[1] = 1;
    s = DimensionSplit{1, a.numel, 1};
  } else {
    if (!sameDims) return kErrIncompSize;
    if (dim < 0) {
      int32_t last = 0;
      for (int32_t k = 0; k < a.ndims; ++k) {
        if (a.dims[k] != 1) last = k + 1;
      }
      dim = last == 2 ? 0 : last <= 1 ? 1 : last - 1;
    }
    ReducedDims(a, dim, dims);
    s = SplitShapeAtDimension(a.ndims, a.dims, dim);
  }
  const bool complex = a.complex || b.complex;
  double* re = nullptr;
  double* im = nullptr;
  status = AllocDoubleArray(ctx, ndims, dims, &re, complex ? &im : nullptr);
  if (status != 0) return status;
  const double* ar = static_cast<const double*>(a.real);
  const double* ai = static_cast<const double*>(a.imag);
  const double* br = static_cast<const double*>(b.real);
  const double* bi = static_cast<const double*>(b.imag);
  if (!complex) {
    RealDotProducts(s, ar, br, re);
    return DropBelowResults(ctx, 1, 2);
  }
  for (int64_t blk = 0; blk < s.blocks; ++blk) {
    for (int64_t k = 0; k < s.stride; ++k) {
      double sr = 0;
      double si = 0;
      for (int64_t j = 0; j < s.length; ++j) {
        const int64_t i = (blk * s.length + j) * s.stride + k;
        const double xr = ar[i], yr = br[i];
        const double xi = ai != nullptr ? ai[i] : 0;
        const double yi = bi != nullptr ? bi[i] : 0;
        sr += xr * yr + xi * yi;
        si += xr * yi - xi * yr;
      }
      const int64_t at = blk * s.stride + k;
      re[at] = sr;
      im[at] = si;
    }
  }
  return DropBelowResults(ctx, 1, 2);
}

namespace {

// The operations of the doors: the kernel with the instruction's counts.
template <ReduceKind kind>
Status RunStatistic(InterpreterContext* ctx, const uint16_t* instr) {
  return ReduceStatistic(ctx, kind, OperationInputs(instr));
}

template <AccumulateKind kind>
Status RunAccumulation(InterpreterContext* ctx, const uint16_t* instr) {
  return AccumulateAlongDim(ctx, OperationInputs(instr), kind);
}

Status RunNnz(InterpreterContext* ctx, const uint16_t*) { return nnz(ctx); }
Status RunTrace(InterpreterContext* ctx, const uint16_t*) { return trace(ctx); }
Status RunCov(InterpreterContext* ctx, const uint16_t* instr) {
  return cov(ctx, OperationInputs(instr));
}
Status RunCross(InterpreterContext* ctx, const uint16_t* instr) {
  return cross(ctx, OperationInputs(instr));
}
Status RunDot(InterpreterContext* ctx, const uint16_t* instr) {
  return dot(ctx, OperationInputs(instr));
}

constexpr RestrictedUse kQuick = RestrictedUse::kQuick;
constexpr RestrictedUse kLong = RestrictedUse::kLong;

// {name, opcode, place, inputs, outputs, operation, restricted use, flags}.
// Sums, products, means and dots read their arguments where they are.
constinit const OperationDoor kReductionDoors[] = {
    Door("sum", kOpSum, 252, CountRange(1, 2), 1, &RunStatistic<ReduceKind::kSum>, kQuick,
         kOpSharedInputs),
    Door("prod", kOpProd, 193, CountRange(1, 2), 1, &RunStatistic<ReduceKind::kProd>, kQuick,
         kOpSharedInputs),
    Door("mean", kOpMean, 159, CountRange(1, 2), 1, &RunStatistic<ReduceKind::kMean>, kQuick,
         kOpSharedInputs),
    Door("median", kOpMedian, 160, CountRange(1, 2), 1, &RunStatistic<ReduceKind::kMedian>),
    Door("var", kOpVar, 276, CountRange(1, 3), 1, &RunStatistic<ReduceKind::kVar>),
    Door("std", kOpStd, 236, CountRange(1, 3), 1, &RunStatistic<ReduceKind::kStd>),
    Door("moment", kOpMoment, 167, CountRange(2, 3), 1, &RunStatistic<ReduceKind::kMoment>, kLong),
    Door("skewness", kOpSkewness, 229, CountRange(1, 2), 1, &RunStatistic<ReduceKind::kSkewness>,
         kLong),
    Door("kurtosis", kOpKurtosis, 141, CountRange(1, 2), 1, &RunStatistic<ReduceKind::kKurtosis>,
         kLong),
    Door("cumsum", kOpCumSum, 48, CountRange(1, 3), 1, &RunAccumulation<AccumulateKind::kCumsum>),
    Door("cumprod", kOpCumProd, 47, CountRange(1, 3), 1,
         &RunAccumulation<AccumulateKind::kCumprod>),
    Door("cummax", kOpCumMax, 45, CountRange(1, 3), 1, &RunAccumulation<AccumulateKind::kCummax>),
    Door("cummin", kOpCumMin, 46, CountRange(1, 3), 1, &RunAccumulation<AccumulateKind::kCummin>),
    Door("nnz", kOpNnz, 180, 1, 1, &RunNnz),
    Door("trace", kOpTrace, 260, 1, 1, &RunTrace),
    Door("cov", kOpCov, 40, CountRange(1, 2), 1, &RunCov, kLong),
    Door("cross", kOpCross, 41, CountRange(2, 3), 1, &RunCross),
    Door("dot", kOpDot, 55, CountRange(2, 3), 1, &RunDot, kQuick, kOpSharedInputs),
};

}  // namespace

constinit const OperationDoorSet kReductionDoorSet = DoorSetOf(kReductionDoors);

}  // namespace kx
