// Convolution, filtering and polynomial arithmetic on plain double matrices:
// conv (along columns or rows, with the shape options full, same and
// valid), conv2, deconv (polynomial division), filter (direct form II
// transposed, along any dimension of a double or single array) and addpol
// (coefficient rows aligned on their last coefficient).
//
// Results are pushed above the operands, which are then removed from under
// them; of two outputs the second is pushed first. deconv and the
// normalisation of filter work in the argument copies on the stack.
#include <cmath>
#include <cstring>
#include <type_traits>

#include "engine/machine/args.h"
#include "engine/machine/convert.h"
#include "engine/text_kernels/numconv.h"
#include "engine/values/push.h"
#include "engine/machine/stack.h"
#include "engine/status/status.h"
#include "engine/machine_tables/value.h"
#include "engine/machine/vm.h"
#include "engine/machine/array/array_ops.h"
#include "engine/machine/array/array_support.h"
#include "engine/machine/array/convolution_kernels.h"
#include "engine/machine/array/option_text.h"
#include "engine/status/kernel_stop.h"
#include "engine/machine/operation_door.h"
#include "engine/math/processor.h"

namespace kx {

namespace {

enum class ConvShape { kFull, kSame, kValid };

// "full" (also "" and "f"), "same" ("s"), "valid" ("v"), exact; else kErrUnknownOpt.
Status ParseConvShape(InterpreterContext* ctx, int position, ConvShape* shape) {
  char text[8];
  int32_t length = 0;
  const Status status = ReadOptionText(ctx, position, text, sizeof text, &length);
  if (status != 0) return status;
  if (OptionIs(text, length, "full") || OptionIs(text, length, "") || OptionIs(text, length, "f")) {
    *shape = ConvShape::kFull;
  } else if (OptionIs(text, length, "same") || OptionIs(text, length, "s")) {
    *shape = ConvShape::kSame;
  } else if (OptionIs(text, length, "valid") || OptionIs(text, length, "v")) {
    *shape = ConvShape::kValid;
  } else {
    return kErrUnknownOpt;
  }
  return kOk;
}

struct Matrix {
  int32_t rows;
  int32_t cols;
  double* re;
  double* im;  // null when real
  bool empty() const { return rows == 0 || cols == 0; }
};

Status ReadMatrix(InterpreterContext* ctx, int position, Matrix* m) {
  const Status status = GetMatrixArg(ctx, position, &m->rows, &m->cols, &m->re, &m->im);
  return AsArgTypeError(status);
}

// Gives the value at position (one of the top n) a zero imaginary part: it
// is rolled to the top, made complex and rolled back.
Status MakeComplexAt(InterpreterContext* ctx, int position) {
  if (position == 0) return MakeTopComplex(ctx, nullptr);
  RollValues(ctx, position + 1, 1);
  const Status status = MakeTopComplex(ctx, nullptr);
  RollValues(ctx, position + 1, position);
  return status;
}

// --- conv ---------------------------------------------------------------------------

// One line of each operand: element t at base[t * stride].
struct Line {
  const double* re;
  const double* im;
  int64_t stride;
};

// y[t] += s·x[t] for t < n: each element of y gets one more term, so the
// order of the terms of every sum stays that of the caller's loop.
void AddScaledRun(double s, const double* __restrict x, double* __restrict y, int64_t n) {
  int64_t t = 0;
  for (; t + 4 <= n; t += 4) {
    y[t] += s * x[t];
    y[t + 1] += s * x[t + 1];
    y[t + 2] += s * x[t + 2];
    y[t + 3] += s * x[t + 3];
  }
  for (; t < n; ++t) y[t] += s * x[t];
}

// --- the blocked kernel of contiguous real lines
// A block of outputs stays in registers while the terms of every output
// are added in increasing i, as in AddScaledRun's loop: the same sums to
// the bit, without the stores and loads of y between the terms.

typedef double V2 __attribute__((vector_size(16)));
typedef double V4 __attribute__((vector_size(32)));

// Terms of the outputs y[k0 .. k0 + n) for i in [first, last] (every i
// for which some output has a term), acc[kk] for output k0 + kk: vector
// blocks over the i where each of the outputs has a term (when all of
// kBlock are there), one check per term elsewhere.
template <typename V, int kVectors>
[[gnu::always_inline]] inline void ConvolveBlock(const double* a, const double* b, int32_t lb,
                                                 int64_t k0, int32_t n, int32_t d, int64_t first,
                                                 int64_t last, double* out) {
  constexpr int kLanes = static_cast<int>(sizeof(V) / sizeof(double));
  constexpr int kBlock = kLanes * kVectors;
  double acc[kBlock] = {};
  // i with 0 <= k0 + kk + d - i < lb for every kk < kBlock
  const int64_t fullFrom = k0 + kBlock - 1 + d - lb + 1;
  const int64_t fullTo = k0 + d;
  const bool vectors = n == kBlock && fullFrom <= fullTo;
  int64_t i = first;
  while (i <= last) {
    if (vectors && i == (fullFrom > first ? fullFrom : first)) {
      const int64_t to = fullTo < last ? fullTo : last;
      V v[kVectors];
#pragma GCC unroll 8
      for (int q = 0; q < kVectors; ++q) std::memcpy(&v[q], acc + q * kLanes, sizeof(V));
      for (; i <= to; ++i) {
        const double s = a[i];
        const double* bp = b + (k0 + d - i);
#pragma GCC unroll 8
        for (int q = 0; q < kVectors; ++q) {
          V x;
          std::memcpy(&x, bp + q * kLanes, sizeof(V));
          v[q] += s * x;
        }
      }
#pragma GCC unroll 8
      for (int q = 0; q < kVectors; ++q) std::memcpy(acc + q * kLanes, &v[q], sizeof(V));
      continue;
    }
    const double s = a[i];
    for (int32_t kk = 0; kk < n; ++kk) {
      const int64_t j = k0 + kk + d - i;
      if (j >= 0 && j < lb) acc[kk] += s * b[j];
    }
    ++i;
  }
  std::memcpy(out, acc, static_cast<size_t>(n) * sizeof(double));
}

// y[k] = Σ a[i]·b[k + d - i] for k < ly, in blocks of kBlock outputs;
// false when the stop test asked to stop.
template <typename V, int kVectors>
[[gnu::always_inline]] inline bool ConvolveContiguous(const double* a, int32_t la, const double* b,
                                                      int32_t lb, double* y, int32_t ly,
                                                      int32_t d) {
  constexpr int kBlock = static_cast<int>(sizeof(V) / sizeof(double)) * kVectors;
  KernelWorkMeter meter;
  for (int64_t k0 = 0; k0 < ly; k0 += kBlock) {
    const int32_t n = static_cast<int32_t>(ly - k0 < kBlock ? ly - k0 : kBlock);
    const int64_t lowest = k0 + d - lb + 1;
    const int64_t highest = k0 + n - 1 + d;
    const int64_t first = lowest > 0 ? lowest : 0;
    const int64_t last = highest < la - 1 ? highest : la - 1;
    if (meter.AddAndAsk(int64_t{lb} * n)) return false;
    if (first > last) continue;  // y was made zero
    ConvolveBlock<V, kVectors>(a, b, lb, k0, n, d, first, last, y + k0);
  }
  return true;
}

bool ConvolveContiguousBaseline(const double* a, int32_t la, const double* b, int32_t lb, double* y,
                                int32_t ly, int32_t d) {
  return ConvolveContiguous<V2, 8>(a, la, b, lb, y, ly, d);
}

#if defined(__x86_64__)
__attribute__((target("avx"))) bool ConvolveContiguousAvx(const double* a, int32_t la,
                                                          const double* b, int32_t lb, double* y,
                                                          int32_t ly, int32_t d) {
  return ConvolveContiguous<V4, 4>(a, la, b, lb, y, ly, d);
}
#endif

void ConvolveContiguousLine(const double* a, int32_t la, const double* b, int32_t lb, double* y,
                            int32_t ly, int32_t d) {
#if defined(__x86_64__)
  if (ProcessorHasAvx()) {
    ConvolveContiguousAvx(a, la, b, lb, y, ly, d);
    return;
  }
#endif
  ConvolveContiguousBaseline(a, la, b, lb, y, ly, d);
}

// y[k] = Σ a[i]·b[j] over i + j = k + d, in increasing i.
void ConvolveLine(const Line& a, int32_t la, const Line& b, int32_t lb, double* yr, double* yi,
                  int64_t ys, int32_t ly, int32_t d) {
  if (a.im == nullptr && b.im == nullptr && a.stride == 1 && b.stride == 1 && ys == 1) {
    ConvolveContiguousLine(a.re, la, b.re, lb, yr, ly, d);
    return;
  }
  KernelWorkMeter meter;
  for (int32_t i = 0; i < la; ++i) {
    if (meter.AddAndAsk(lb)) return;
    const double ar = a.re[i * a.stride];
    const double ai = a.im ? a.im[i * a.stride] : 0.0;
    // k = i + j - d within [0, ly) and j within [0, lb)
    int32_t j0 = d - i > 0 ? d - i : 0;
    int64_t j1 = int64_t{ly} + d - i;
    if (j1 > lb) j1 = lb;
    if (a.im == nullptr && b.im == nullptr && b.stride == 1 && ys == 1) {
      if (j1 > j0) AddScaledRun(ar, b.re + j0, yr + (int64_t{i} + j0 - d), j1 - j0);
      continue;
    }
    for (int32_t j = j0; j < j1; ++j) {
      const int64_t k = (int64_t{i} + j - d) * ys;
      const double br = b.re[j * b.stride];
      if (a.im == nullptr && b.im == nullptr) {
        yr[k] += ar * br;
      } else if (b.im == nullptr) {
        yr[k] += ar * br;
        yi[k] += ai * br;
      } else if (a.im == nullptr) {
        const double bi = b.im[j * b.stride];
        yr[k] += ar * br;
        yi[k] += ar * bi;
      } else {
        const double bi = b.im[j * b.stride];
        yr[k] += ar * br - ai * bi;
        yi[k] += ar * bi + ai * br;
      }
    }
  }
}

Status ConvolveMatrices(InterpreterContext* ctx, int dim, ConvShape shape) {
  Matrix a;
  Matrix b;
  Status status = ReadMatrix(ctx, 1, &a);
  if (status == 0) status = ReadMatrix(ctx, 0, &b);
  if (status != 0) return status;
  if (a.empty() || b.empty()) {
    PopValues(ctx, 2);
    return PushEmptyMatrix(ctx);
  }
  // Lines run along dim; their count is the other dimension.
  const bool alongColumns = dim == 1;
  const int32_t countA = alongColumns ? a.cols : a.rows;
  const int32_t countB = alongColumns ? b.cols : b.rows;
  if (countA != countB && countA != 1 && countB != 1) return kErrIncompSize;
  const int32_t lines = countA > countB ? countA : countB;
  const int32_t la = alongColumns ? a.rows : a.cols;
  const int32_t lb = alongColumns ? b.rows : b.cols;
  int32_t ly = 0;
  int32_t d = 0;
  switch (shape) {
    case ConvShape::kFull: ly = la + lb - 1; d = 0; break;
    case ConvShape::kSame: ly = la; d = (lb - 1) / 2; break;
    case ConvShape::kValid: ly = la - lb + 1; d = lb - 1; break;
  }
  const bool complex = a.im != nullptr || b.im != nullptr;
  const int32_t rows = alongColumns ? ly : lines;
  const int32_t cols = alongColumns ? lines : ly;
  status = AllocZeroMatrix(ctx, complex, ly < 1 ? 0 : rows, ly < 1 ? 0 : cols);
  if (status != 0) return status;
  if (ly >= 1) {
    status = ReadMatrix(ctx, 2, &a);
    if (status == 0) status = ReadMatrix(ctx, 1, &b);
    if (status != 0) return status;
    double* yr = DataAt(ctx, 0);
    double* yi = complex ? yr + int64_t{rows} * cols : nullptr;
    for (int32_t c = 0; c < lines; ++c) {
      const int32_t ca = countA == 1 ? 0 : c;
      const int32_t cb = countB == 1 ? 0 : c;
      // Along columns: line c is column c (stride = column count);
      // along rows: line c is row c (stride 1).
      const int64_t offA = alongColumns ? ca : int64_t{ca} * a.cols;
      const int64_t offB = alongColumns ? cb : int64_t{cb} * b.cols;
      const int64_t offY = alongColumns ? c : int64_t{c} * cols;
      const Line lineA{a.re + offA, a.im ? a.im + offA : nullptr, alongColumns ? a.cols : 1};
      const Line lineB{b.re + offB, b.im ? b.im + offB : nullptr, alongColumns ? b.cols : 1};
      ConvolveLine(lineA, la, lineB, lb, yr + offY, yi ? yi + offY : nullptr,
                   alongColumns ? cols : 1, ly, d);
    }
  }
  return DropBelowResults(ctx, 1, 2);
}

// --- conv2 --------------------------------------------------------------------------

// Outputs jFrom .. jTo - 1 of output row i, one at a time: the kernel rows
// k0 .. k1 - 1 (those inside a for this row) and, for each output, the
// kernel columns that keep its column inside a. Every term in increasing k,
// then increasing l, from +0: the order every form of the kernel keeps.
template <bool kComplex>
[[gnu::always_inline]] inline void Convolve2Outputs(const Conv2Operand& a, const Conv2Operand& b,
                                                    int64_t rowA, int32_t k0, int32_t k1,
                                                    int32_t offC, int32_t jFrom, int32_t jTo,
                                                    double* yr, double* yi) {
  for (int32_t j = jFrom; j < jTo; ++j) {
    const int64_t colA = int64_t{j} + offC;
    const int64_t l0 = colA < 0 ? -colA : 0;
    const int64_t l1 = a.cols - colA < b.cols ? a.cols - colA : b.cols;
    double sr = 0.0;
    double si = 0.0;
    for (int32_t k = k0; k < k1; ++k) {
      const int64_t at = (rowA + k) * a.cols + colA;
      const int64_t bt = int64_t{b.rows - 1 - k} * b.cols + (b.cols - 1);
      for (int64_t l = l0; l < l1; ++l) {
        if constexpr (kComplex) {
          sr += b.re[bt - l] * a.re[at + l] - b.im[bt - l] * a.im[at + l];
          si += b.re[bt - l] * a.im[at + l] + b.im[bt - l] * a.re[at + l];
        } else {
          sr += b.re[bt - l] * a.re[at + l];
        }
      }
    }
    yr[j] = sr;
    if constexpr (kComplex) yi[j] = si;
  }
}

// The block of outputs j0 .. j0 + kLanes·kVectors - 1 of output row i, all
// of whose terms lie inside a: one vector lane per output, the terms added
// in the order of Convolve2Outputs.
template <typename V, int kVectors, bool kComplex>
[[gnu::always_inline]] inline void Convolve2Block(const Conv2Operand& a, const Conv2Operand& b,
                                                  int64_t rowA, int32_t k0, int32_t k1,
                                                  int64_t colA, double* yr, double* yi) {
  constexpr int kLanes = static_cast<int>(sizeof(V) / sizeof(double));
  V sr[kVectors] = {};
  V si[kVectors] = {};
  for (int32_t k = k0; k < k1; ++k) {
    const int64_t at = (rowA + k) * a.cols + colA;
    const int64_t bt = int64_t{b.rows - 1 - k} * b.cols + (b.cols - 1);
    for (int32_t l = 0; l < b.cols; ++l) {
      const double br = b.re[bt - l];
      const double bi = kComplex ? b.im[bt - l] : 0.0;
#pragma GCC unroll 8
      for (int q = 0; q < kVectors; ++q) {
        V xr;
        std::memcpy(&xr, a.re + at + l + q * kLanes, sizeof(V));
        if constexpr (kComplex) {
          V xi;
          std::memcpy(&xi, a.im + at + l + q * kLanes, sizeof(V));
          sr[q] += br * xr - bi * xi;
          si[q] += br * xi + bi * xr;
        } else {
          sr[q] += br * xr;
        }
      }
    }
  }
#pragma GCC unroll 8
  for (int q = 0; q < kVectors; ++q) {
    std::memcpy(yr + q * kLanes, &sr[q], sizeof(V));
    if constexpr (kComplex) std::memcpy(yi + q * kLanes, &si[q], sizeof(V));
  }
}

// Every output row: the border columns (some term outside a) one output at
// a time, the interior in blocks of kVectors vectors, then of one vector,
// then one output at a time. kVectors 0: every output one at a time. False
// when the stop test, asked after each row, said stop.
template <typename V, int kVectors, bool kComplex>
[[gnu::always_inline]] inline bool Convolve2Rows(const Conv2Operand& a, const Conv2Operand& b,
                                                 const Conv2Window& w, double* yr, double* yi) {
  constexpr int kLanes = static_cast<int>(sizeof(V) / sizeof(double));
  constexpr int kBlock = kLanes * (kVectors > 0 ? kVectors : 1);
  // Interior columns: 0 <= j + offC and j + offC + b.cols <= a.cols.
  int64_t jLo = -int64_t{w.offC};
  jLo = jLo < 0 ? 0 : (jLo > w.cols ? w.cols : jLo);
  int64_t jHi = int64_t{a.cols} - b.cols - w.offC + 1;
  jHi = jHi < jLo ? jLo : (jHi > w.cols ? w.cols : jHi);
  for (int32_t i = 0; i < w.rows; ++i) {
    const int64_t rowA = int64_t{i} + w.offR;
    // Kernel rows inside a: 0 <= rowA + k < a.rows.
    const int32_t k0 = static_cast<int32_t>(rowA < 0 ? -rowA : 0);
    const int32_t k1 = static_cast<int32_t>(a.rows - rowA < b.rows ? a.rows - rowA : b.rows);
    double* rr = yr + int64_t{i} * w.cols;
    double* ri = kComplex ? yi + int64_t{i} * w.cols : nullptr;
    int64_t j = 0;
    if constexpr (kVectors > 0) {
      if (k0 < k1) {
        Convolve2Outputs<kComplex>(a, b, rowA, k0, k1, w.offC, 0, static_cast<int32_t>(jLo), rr,
                                   ri);
        j = jLo;
        for (; j + kBlock <= jHi; j += kBlock) {
          Convolve2Block<V, kVectors, kComplex>(a, b, rowA, k0, k1, j + w.offC, rr + j,
                                                kComplex ? ri + j : nullptr);
        }
        for (; j + kLanes <= jHi; j += kLanes) {
          Convolve2Block<V, 1, kComplex>(a, b, rowA, k0, k1, j + w.offC, rr + j,
                                         kComplex ? ri + j : nullptr);
        }
      }
    }
    Convolve2Outputs<kComplex>(a, b, rowA, k0, k1 > k0 ? k1 : k0, w.offC, static_cast<int32_t>(j),
                               w.cols, rr, ri);
    if (KernelShouldStop()) return false;
  }
  return true;
}

bool Convolve2Scalar(const Conv2Operand& a, const Conv2Operand& b, const Conv2Window& w, double* yr,
                     double* yi) {
  if (yi != nullptr) return Convolve2Rows<V2, 0, true>(a, b, w, yr, yi);
  return Convolve2Rows<V2, 0, false>(a, b, w, yr, nullptr);
}

bool Convolve2Baseline(const Conv2Operand& a, const Conv2Operand& b, const Conv2Window& w,
                       double* yr, double* yi) {
  if (yi != nullptr) return Convolve2Rows<V2, 4, true>(a, b, w, yr, yi);
  return Convolve2Rows<V2, 8, false>(a, b, w, yr, nullptr);
}

#if defined(__x86_64__)
__attribute__((target("avx"))) bool Convolve2Avx(const Conv2Operand& a, const Conv2Operand& b,
                                                 const Conv2Window& w, double* yr, double* yi) {
  if (yi != nullptr) return Convolve2Rows<V4, 2, true>(a, b, w, yr, yi);
  return Convolve2Rows<V4, 8, false>(a, b, w, yr, nullptr);
}
#endif

// --- filter ----------------------------------------------------------------------------

// Coefficients of b and a padded with zeros to m + 1 terms, real and
// imaginary parts, in scratch cells.
struct FilterCoefficients {
  const double* br;
  const double* bi;
  const double* ar;
  const double* ai;
};

// One signal of filter and its output: n elements, element t of each at
// t * stride (imaginary parts null when real).
template <typename T>
struct FilterLine {
  const T* xr;
  const T* xi;
  T* yr;
  T* yi;
  int64_t stride;
  int64_t n;
};

// The state column of one signal: element k at re[k * step] and im[k * step].
struct FilterState {
  double* re;
  double* im;
  int64_t step;
};

// Filters one signal through its state column.
template <bool kComplex, typename T>
void FilterSignal(const FilterCoefficients& c, int32_t m, const FilterLine<T>& line,
                  const FilterState& state) {
  const T* xr = line.xr;
  const T* xi = line.xi;
  T* yr = line.yr;
  T* yi = line.yi;
  const int64_t stride = line.stride;
  const int64_t n = line.n;
  double* zr = state.re;
  double* zi = state.im;
  const int64_t zs = state.step;
  KernelWorkMeter meter;
  for (int64_t t = 0; t < n; ++t) {
    if (meter.AddAndAsk(m + 1)) return;
    const double x = static_cast<double>(xr[t * stride]);
    const double xim = (kComplex && xi != nullptr) ? static_cast<double>(xi[t * stride]) : 0.0;
    if constexpr (!kComplex) {
      const double y = c.br[0] * x + (m > 0 ? zr[0] : 0.0);
      for (int32_t k = 0; k < m; ++k) {
        const double next = k + 1 < m ? zr[(k + 1) * zs] : 0.0;
        zr[k * zs] = (c.br[k + 1] * x + next) - c.ar[k + 1] * y;
      }
      if constexpr (std::is_same_v<T, float>) {
        yr[t * stride] = DoubleToSingle(y);
      } else {
        yr[t * stride] = y;
      }
    } else {
      const double y0r = c.br[0] * x - c.bi[0] * xim + (m > 0 ? zr[0] : 0.0);
      const double y0i = c.br[0] * xim + c.bi[0] * x + (m > 0 ? zi[0] : 0.0);
      for (int32_t k = 0; k < m; ++k) {
        const double nextR = k + 1 < m ? zr[(k + 1) * zs] : 0.0;
        const double nextI = k + 1 < m ? zi[(k + 1) * zs] : 0.0;
        const double pr = c.br[k + 1] * x - c.bi[k + 1] * xim + nextR;
        const double pi = c.br[k + 1] * xim + c.bi[k + 1] * x + nextI;
        zr[k * zs] = pr - (c.ar[k + 1] * y0r - c.ai[k + 1] * y0i);
        zi[k * zs] = pi - (c.ar[k + 1] * y0i + c.ai[k + 1] * y0r);
      }
      if constexpr (std::is_same_v<T, float>) {
        yr[t * stride] = DoubleToSingle(y0r);
        yi[t * stride] = DoubleToSingle(y0i);
      } else {
        yr[t * stride] = y0r;
        yi[t * stride] = y0i;
      }
    }
  }
}

// Divides the coefficients of b (all) and a (from the second) by a(1) so
// that a(1) becomes exactly 1: a complex a(1) by the complex quotient, a
// real one by multiplying with its reciprocal.
void NormalizeFilterCoefficients(Matrix& b, Matrix& a) {
  const double c = a.re[0];
  const double d = a.im ? a.im[0] : 0.0;
  if (c == 1 && d == 0) return;
  if (a.im == nullptr) {
    const double r = 1.0 / c;
    for (int32_t k = 0; k < a.cols; ++k) a.re[k] *= r;
    for (int32_t k = 0; k < b.cols; ++k) {
      b.re[k] *= r;
      if (b.im) b.im[k] *= r;
    }
    return;
  }
  const double den = c * c + d * d;
  auto divide = [&](double* re, double* im) {
    const double p = *re;
    const double q = *im;
    *re = (p * c + q * d) / den;
    *im = (q * c - p * d) / den;
  };
  for (int32_t k = 1; k < a.cols; ++k) divide(&a.re[k], &a.im[k]);
  for (int32_t k = 0; k < b.cols; ++k) divide(&b.re[k], &b.im[k]);
  a.re[0] = 1.0;
  a.im[0] = 0.0;
}

// Reads b and a of filter (row vectors, kErrBadSize when empty, kErrNonScalarArg otherwise).
Status ReadFilterRow(InterpreterContext* ctx, int position, Matrix* m) {
  ArrayView v;
  const Status status = ReadArrayView(ctx, position, &v);
  if (status != 0) return status;
  if (v.cls != ArrayClass::kDouble) return kErrWrongType;
  if (v.numel == 0) return kErrBadSize;
  if (!v.plain || v.dims[0] != 1) return kErrNonScalarArg;
  m->rows = 1;
  m->cols = v.dims[1];
  m->re = static_cast<double*>(v.real);
  m->im = static_cast<double*>(v.imag);
  return kOk;
}

}  // namespace

bool Convolve2(int lanes, const Conv2Operand& a, const Conv2Operand& b, const Conv2Window& window,
               double* yr, double* yi) {
#if defined(__x86_64__)
  if (lanes == 0) lanes = ProcessorHasAvx() ? 4 : 2;
  if (lanes == 4) return ProcessorHasAvx() && Convolve2Avx(a, b, window, yr, yi);
#else
  if (lanes == 0) lanes = 2;
#endif
  if (lanes == 2) return Convolve2Baseline(a, b, window, yr, yi);
  if (lanes == 1) return Convolve2Scalar(a, b, window, yr, yi);
  return false;
}

Status conv(InterpreterContext* ctx, int nargin) {
  Status status = CheckArgTypes(ctx, nargin, "CC*");
  if (status != 0) return status;
  ConvShape shape = ConvShape::kFull;
  int n = nargin;
  if (n > 2 && IsCharArg(ctx, 0)) {
    status = ParseConvShape(ctx, 0, &shape);
    if (status != 0) return status;
    PopValues(ctx, 1);
    --n;
  }
  // The shape option comes last and the dimension third: anything else
  // left over is refused.
  if (n > 3) return kErrWrongArgType;
  int dim = 1;
  if (n == 3) {
    int32_t d = 0;
    status = GetIntegerArg(ctx, 0, false, &d);
    if (status != 0) return status;
    if (d != 1 && d != 2) return kErrBadDim;
    PopValues(ctx, 1);
    dim = d;
  } else {
    Matrix a;
    Matrix b;
    status = ReadMatrix(ctx, 1, &a);
    if (status == 0) status = ReadMatrix(ctx, 0, &b);
    if (status != 0) return status;
    if (a.rows == 1 && b.rows == 1) dim = 2;
  }
  return ConvolveMatrices(ctx, dim, shape);
}

Status conv2(InterpreterContext* ctx, int nargin) {
  Status status = CheckArgTypes(ctx, nargin, "CC[S");
  if (status != 0) return status;
  if (nargin > 3) return kErrTooManyArgin;
  ConvShape shape = ConvShape::kFull;
  if (nargin == 3) {
    status = ParseConvShape(ctx, 0, &shape);
    if (status != 0) return status;
    PopValues(ctx, 1);
  }
  Matrix a;
  Matrix b;
  status = ReadMatrix(ctx, 1, &a);
  if (status == 0) status = ReadMatrix(ctx, 0, &b);
  if (status != 0) return status;
  if (a.empty() || b.empty()) {
    PopValues(ctx, 1);
    return kOk;
  }
  int32_t rows = 0;
  int32_t cols = 0;
  int32_t offR = 0;
  int32_t offC = 0;
  switch (shape) {
    case ConvShape::kFull:
      rows = a.rows + b.rows - 1;
      cols = a.cols + b.cols - 1;
      offR = 1 - b.rows;
      offC = 1 - b.cols;
      break;
    case ConvShape::kSame:
      rows = a.rows;
      cols = a.cols;
      offR = -(b.rows / 2);
      offC = -(b.cols / 2);
      break;
    case ConvShape::kValid:
      rows = a.rows - b.rows + 1;
      cols = a.cols - b.cols + 1;
      break;
  }
  if (rows < 1 || cols < 1) {
    PopValues(ctx, 2);
    return PushEmptyMatrix(ctx);
  }
  const bool complex = a.im != nullptr || b.im != nullptr;
  double* yr = nullptr;
  double* yi = nullptr;
  status = AllocMatrix(ctx, rows, cols, &yr, complex ? &yi : nullptr);
  if (status != 0) return status;
  status = ReadMatrix(ctx, 2, &a);
  if (status == 0) status = ReadMatrix(ctx, 1, &b);
  if (status != 0) return status;
  const Conv2Window window{.rows = rows, .cols = cols, .offR = offR, .offC = offC};
  const auto operand = [](const Matrix& m, const double* re, const double* im) {
    return Conv2Operand{.rows = m.rows, .cols = m.cols, .re = re, .im = im};
  };
  bool done = false;
  if (a.im && b.im) {
    done = Convolve2(0, operand(a, a.re, a.im), operand(b, b.re, b.im), window, yr, yi);
  } else {
    done = Convolve2(0, operand(a, a.re, nullptr), operand(b, b.re, nullptr), window, yr, nullptr);
    if (done && complex) {
      // The one imaginary part against the other operand's real part.
      done = Convolve2(0, operand(a, a.im ? a.im : a.re, nullptr),
                       operand(b, b.im ? b.im : b.re, nullptr), window, yi, nullptr);
    }
  }
  if (!done) return kCtlHalted;
  return DropBelowResults(ctx, 1, 2);
}

Status deconv(InterpreterContext* ctx, int nargout) {
  if (!IsPlainDouble(DescAt(ctx, 0)->flags) || !IsPlainDouble(DescAt(ctx, 1)->flags)) {
    return kErrWrongArgType;
  }
  Matrix b;
  Matrix a;
  Status status = ReadMatrix(ctx, 1, &b);
  if (status == 0) status = ReadMatrix(ctx, 0, &a);
  if (status != 0) return status;
  if (!(b.rows == 1 || b.cols <= 1)) return kErrIncompSize;
  if (a.empty() || !(a.rows == 1 || a.cols == 1)) return kErrIncompSize;
  if (a.im != nullptr && b.im == nullptr) {
    status = MakeComplexAt(ctx, 1);
    if (status != 0) return status;
  }
  const int32_t nb = b.rows * b.cols;
  const int32_t na = a.rows * a.cols;
  const bool complex = a.im != nullptr || b.im != nullptr;
  const bool columns = b.rows > 1;
  const int outputs = nargout >= 2 ? 2 : 1;
  const int32_t nr = na - 1;
  const int32_t nq = nb - na + 1;
  if (outputs == 2) {
    status = AllocZeroMatrix(ctx, complex, columns ? nr : 1, columns ? 1 : nr);
    if (status != 0) return status;
  }
  status = AllocZeroMatrix(ctx, complex, columns ? nq : 1, columns ? 1 : nq);
  if (status != 0) return status;
  status = ReadMatrix(ctx, outputs + 1, &b);
  if (status == 0) status = ReadMatrix(ctx, outputs, &a);
  if (status != 0) return status;
  double* wr = b.re;
  double* wi = b.im;
  double* qr = DataAt(ctx, 0);
  double* qi = complex && nq > 0 ? qr + nq : nullptr;
  KernelWorkMeter meter;
  for (int32_t k = 0; k < nq; ++k) {
    if (meter.AddAndAsk(na)) return kCtlHalted;
    double vr;
    double vi = 0.0;
    if (a.im == nullptr) {
      vr = wr[k] / a.re[0];
      if (wi) vi = wi[k] / a.re[0];
    } else {
      const double c = a.re[0];
      const double d = a.im[0];
      const double den = c * c + d * d;
      vr = (wr[k] * c + wi[k] * d) / den;
      vi = (wi[k] * c - wr[k] * d) / den;
    }
    qr[k] = vr;
    if (qi) qi[k] = vi;
    for (int32_t i = 1; i < na; ++i) {
      if (a.im == nullptr) {
        wr[k + i] -= a.re[i] * vr;
        if (wi) wi[k + i] -= a.re[i] * vi;
      } else {
        wr[k + i] -= a.re[i] * vr - a.im[i] * vi;
        wi[k + i] -= a.re[i] * vi + a.im[i] * vr;
      }
    }
  }
  if (outputs == 2 && nr > 0) {
    double* rr = DataAt(ctx, 1);
    double* ri = complex ? rr + nr : nullptr;
    // r[k] = w[nb - na + 1 + k]; a numerator shorter than na - 1 leaves the
    // leading elements of the remainder at zero instead of reading before it.
    for (int32_t k = 0; k < nr; ++k) {
      const int64_t at = int64_t{nq} + k;
      if (at < 0) continue;
      rr[k] = wr[at];
      if (ri) ri[k] = wi[at];
    }
  }
  return DropBelowResults(ctx, outputs, 2);
}

Status filter(InterpreterContext* ctx, int nargin, int nargout) {
  if (nargin < 3) return kErrTooFewArgin;
  if (nargin > 5) return kErrTooManyArgin;
  Status status = CheckArgTypes(ctx, nargin, nullptr);
  if (status != 0) return status;
  // filter(b, a, x[, zi[, dim]]): b, a, zi and dim become doubles; x keeps its class.
  const Args args = ArgsOf(ctx, nargin);
  const int posX = args.At(2);
  for (int p = 0; p < nargin; ++p) {
    if (p == posX) continue;
    status = ConvertArgToFloatClass(ctx, p, false, nullptr);
    if (status != 0) return status;
  }
  ArrayView xv;
  status = ReadArrayView(ctx, posX, &xv);
  if (status != 0) return status;
  if (xv.cls == ArrayClass::kInteger) return kErrWrongType;
  Matrix b;
  Matrix a;
  status = ReadFilterRow(ctx, args.At(0), &b);
  if (status == 0) status = ReadFilterRow(ctx, args.At(1), &a);
  if (status != 0) return status;
  if (a.im != nullptr && b.im == nullptr && !(a.re[0] == 1 && a.im[0] == 0)) {
    status = MakeComplexAt(ctx, args.At(0));
    if (status != 0) return status;
    status = ReadFilterRow(ctx, args.At(0), &b);
    if (status == 0) status = ReadFilterRow(ctx, args.At(1), &a);
    if (status != 0) return status;
  }
  NormalizeFilterCoefficients(b, a);
  int n = nargin;
  int32_t dim = -1;
  if (n == 5) {
    double d = 0;
    status = PopRealScalar(ctx, &d);
    if (status != 0) return status;
    int32_t di = 0;
    if (!DoubleToInt32Exact(d, &di) || di < 1) return kErrBadDim;
    dim = di - 1;
    --n;
  }
  status = ReadArrayView(ctx, ArgsOf(ctx, n).At(2), &xv);
  if (status != 0) return status;
  if (dim < 0) dim = FirstNonSingletonDimension(xv.ndims, xv.dims);
  const DimensionSplit split = SplitShapeAtDimension(xv.ndims, xv.dims, dim);
  const int64_t signals = split.stride * split.blocks;
  const int32_t m = (a.cols > b.cols ? a.cols : b.cols) - 1;
  bool complex = xv.complex || a.im != nullptr || b.im != nullptr;
  if (n == 4) {
    Matrix z;
    status = ReadMatrix(ctx, 0, &z);
    if (status != 0) return status;
    if (z.empty()) {
      PopValues(ctx, 1);
      --n;
    } else {
      if (signals == 1 && z.rows == 1) DescAt(ctx, 0)->aux = 1;  // a row taken as the column
      status = ReadMatrix(ctx, 0, &z);
      if (status != 0) return status;
      if (z.cols != signals || z.rows != m) return kErrIncompSize;
      if (complex && z.im == nullptr) {
        status = MakeTopComplex(ctx, nullptr);
        if (status != 0) return status;
      }
      complex = complex || z.im != nullptr;
    }
  }
  if (n == 3) {
    if (signals > INT32_MAX) return kErrObjTooLarge;
    status = AllocZeroMatrix(ctx, complex, m, static_cast<int32_t>(signals));
    if (status != 0) return status;
  }
  // Output of x's class and dimensions, complex when anything is.
  void* yr = nullptr;
  void* yi = nullptr;
  if (xv.cls == ArrayClass::kSingle) {
    status = AllocSingleArray(ctx, xv.ndims, xv.dims, reinterpret_cast<float**>(&yr),
                              complex ? reinterpret_cast<float**>(&yi) : nullptr);
  } else {
    status = AllocDoubleArray(ctx, xv.ndims, xv.dims, reinterpret_cast<double**>(&yr),
                              complex ? reinterpret_cast<double**>(&yi) : nullptr);
  }
  if (status != 0) return status;
  // Stack: b, a, x, state, y.
  status = ReadFilterRow(ctx, 4, &b);
  if (status == 0) status = ReadFilterRow(ctx, 3, &a);
  if (status == 0) status = ReadArrayView(ctx, 2, &xv);
  if (status != 0) return status;
  double* zr = DataAt(ctx, 1);
  double* zi = complex ? zr + int64_t{m} * signals : nullptr;
  // Coefficients padded to m + 1 terms at the far end of the free space.
  const int64_t coefficientCells = 4 * (int64_t{m} + 1);
  if (coefficientCells > FreeDataCells(ctx)) return kErrDataOverflow;
  double* scratch = nullptr;
  status = ReserveScratch(ctx, static_cast<int32_t>(coefficientCells), &scratch);
  if (status != 0) return status;
  double* pbr = scratch;
  double* pbi = scratch + (m + 1);
  double* par = scratch + 2 * (m + 1);
  double* pai = scratch + 3 * (m + 1);
  for (int32_t k = 0; k <= m; ++k) {
    pbr[k] = k < b.cols ? b.re[k] : 0.0;
    pbi[k] = (k < b.cols && b.im) ? b.im[k] : 0.0;
    par[k] = k < a.cols ? a.re[k] : 0.0;
    pai[k] = (k < a.cols && a.im) ? a.im[k] : 0.0;
  }
  const FilterCoefficients coefficients{pbr, pbi, par, pai};
  const int64_t stride = split.stride;
  const int64_t length = split.length;
  for (int64_t o = 0; o < split.blocks; ++o) {
    for (int64_t i = 0; i < stride; ++i) {
      const int64_t s = o * stride + i;
      const int64_t first = o * length * stride + i;
      if (xv.cls == ArrayClass::kSingle) {
        const FilterLine<float> line{
            .xr = static_cast<const float*>(xv.real) + first,
            .xi = xv.imag ? static_cast<const float*>(xv.imag) + first : nullptr,
            .yr = static_cast<float*>(yr) + first,
            .yi = yi ? static_cast<float*>(yi) + first : nullptr,
            .stride = stride,
            .n = length};
        if (complex) {
          FilterSignal<true>(coefficients, m, line, {.re = zr + s, .im = zi + s, .step = signals});
        } else {
          FilterSignal<false>(coefficients, m, line, {.re = zr + s, .im = nullptr, .step = signals});
        }
      } else {
        const FilterLine<double> line{
            .xr = static_cast<const double*>(xv.real) + first,
            .xi = xv.imag ? static_cast<const double*>(xv.imag) + first : nullptr,
            .yr = static_cast<double*>(yr) + first,
            .yi = yi ? static_cast<double*>(yi) + first : nullptr,
            .stride = stride,
            .n = length};
        if (complex) {
          FilterSignal<true>(coefficients, m, line, {.re = zr + s, .im = zi + s, .step = signals});
        } else {
          FilterSignal<false>(coefficients, m, line, {.re = zr + s, .im = nullptr, .step = signals});
        }
      }
    }
  }
  if (nargout >= 2) return DropBelowResults(ctx, 2, 3);
  return DropBelowResults(ctx, 1, 4);
}

Status addpol(InterpreterContext* ctx) {
  if (!IsPlainDouble(DescAt(ctx, 0)->flags) || !IsPlainDouble(DescAt(ctx, 1)->flags)) {
    return kErrWrongArgType;
  }
  Matrix p;
  Matrix q;
  Status status = ReadMatrix(ctx, 1, &p);
  if (status == 0) status = ReadMatrix(ctx, 0, &q);
  if (status != 0) return status;
  if (q.empty()) {
    PopValues(ctx, 1);
    return kOk;
  }
  if (p.empty()) return DropBelowResults(ctx, 1, 1);
  const int32_t rows = p.rows > q.rows ? p.rows : q.rows;
  const int32_t cols = p.cols > q.cols ? p.cols : q.cols;
  // Adds x into y, both aligned on their last row and last column.
  auto addInto = [](const Matrix& x, double* yr, double* yi, int32_t yRows, int32_t yCols) {
    const int32_t r0 = yRows - x.rows;
    const int32_t c0 = yCols - x.cols;
    for (int32_t r = 0; r < x.rows; ++r) {
      for (int32_t c = 0; c < x.cols; ++c) {
        const int64_t at = int64_t{r0 + r} * yCols + (c0 + c);
        const int64_t from = int64_t{r} * x.cols + c;
        yr[at] += x.re[from];
        if (x.im) yi[at] += x.im[from];
      }
    }
  };
  const bool pComplex = p.im != nullptr;
  const bool qComplex = q.im != nullptr;
  const bool qContains = q.rows >= p.rows && q.cols >= p.cols;
  const bool pContains = p.rows >= q.rows && p.cols >= q.cols;
  if (pComplex == qComplex && (qContains || pContains)) {
    if (qContains) {
      addInto(p, q.re, q.im, q.rows, q.cols);
      return DropBelowResults(ctx, 1, 1);
    }
    addInto(q, p.re, p.im, p.rows, p.cols);
    PopValues(ctx, 1);
    return kOk;
  }
  const bool complex = pComplex || qComplex;
  status = AllocZeroMatrix(ctx, complex, rows, cols);
  if (status != 0) return status;
  status = ReadMatrix(ctx, 2, &p);
  if (status == 0) status = ReadMatrix(ctx, 1, &q);
  if (status != 0) return status;
  double* yr = DataAt(ctx, 0);
  double* yi = complex ? yr + int64_t{rows} * cols : nullptr;
  addInto(p, yr, yi, rows, cols);
  addInto(q, yr, yi, rows, cols);
  return DropBelowResults(ctx, 1, 2);
}

// The doors of convolution, filters and polynomials: {name, opcode, place, inputs, outputs,
// operation [, restricted use, flags]} (operation_door.h).
constinit const OperationDoor kConvolutionDoors[] = {
    Door("conv", kOpConv, 34, CountRange(2, 3), 1,
         DOOR_OPERATION(conv(ctx, OperationInputs(instr))), RestrictedUse::kLong),
    Door("conv2", kOpConv2, 35, CountRange(2, 3), 1,
         DOOR_OPERATION(conv2(ctx, OperationInputs(instr))), RestrictedUse::kLong),
    Door("deconv", kOpDeconv, 50, 2, CountRange(1, 2),
         DOOR_OPERATION(deconv(ctx, OperationOutputs(instr))), RestrictedUse::kLong),
    Door("filter", kOpFilter, 73, CountRange(3, 5), CountRange(1, 2),
         DOOR_OPERATION(filter(ctx, OperationInputs(instr), OperationOutputs(instr))),
         RestrictedUse::kLong),
    Door("addpol", kOpAddPol, 7, 2, 1, DOOR_OPERATION(addpol(ctx))),
};

constinit const OperationDoorSet kConvolutionDoorSet = DoorSetOf(kConvolutionDoors);

}  // namespace kx
