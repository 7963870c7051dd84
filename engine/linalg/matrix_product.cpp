// Matrix products. Large real products are blocked for the caches: a block
// of kKc terms of the sum at a time (the partial sums wait in P between
// blocks, in increasing k, so every element still sees its products in
// order), rows of A in blocks that stay in the second-level cache, and
// panels of B packed into a small buffer on the C stack. A register tile of
// MR x NR accumulators runs over the packed panel; the tile kernel is
// compiled for AVX2 and for the baseline instruction set and chosen at run
// time. Multiplications and additions stay separate instructions
// (-ffp-contract=off), so every variant gives the same bits.
#include "engine/linalg/matrix_product.h"

#include <cstddef>
#include <cstring>

#include "engine/status/kernel_stop.h"
#include "engine/math/processor.h"

namespace kx {

namespace {

constexpr int32_t kKc = 256;  // terms of the sum per block
constexpr int32_t kMc = 144;  // rows of A per block (a multiple of every MR)
constexpr int32_t kMaxNr = 8;
constexpr int32_t kMaxMr = 6;

// Zero rows that stand in for the missing rows of a partial tile.
alignas(64) const double kZeroRow[kKc] = {};

// Plain loops for products too small to gain from blocking: one accumulator
// per element, four terms per step.
void MultiplySmall(int32_t m, int32_t n, int32_t k, const double* A, const double* B, double* P) {
  for (int32_t i = 0; i < m; ++i) {
    const double* a = A + int64_t{i} * k;
    for (int32_t j = 0; j < n; ++j) {
      const double* b = B + j;
      double s = 0.0;
      int32_t t = 0;
      for (; t + 4 <= k; t += 4) {
        s += a[t] * b[int64_t{t} * n];
        s += a[t + 1] * b[int64_t{t + 1} * n];
        s += a[t + 2] * b[int64_t{t + 2} * n];
        s += a[t + 3] * b[int64_t{t + 3} * n];
      }
      for (; t < k; ++t) s += a[t] * b[int64_t{t} * n];
      P[int64_t{i} * n + j] = s;
    }
  }
}

// Copies kc rows of `cols` columns of B (row stride ldb) into a panel of
// width nr, padding the missing columns with zeros.
void PackPanel(const double* B, int64_t ldb, int32_t kc, int32_t cols, int32_t nr,
               double* panel) {
  for (int32_t t = 0; t < kc; ++t) {
    const double* src = B + t * ldb;
    double* dst = panel + int64_t{t} * nr;
    int32_t j = 0;
    for (; j < cols; ++j) dst[j] = src[j];
    for (; j < nr; ++j) dst[j] = 0.0;
  }
}

// One register tile: c (MR x NR, row stride ldc) receives, or with
// accumulate adds to what it holds, the products of the MR rows of A
// (pointers to their first term) with the packed panel, term by term.
template <typename V, int MR, int NV>
[[gnu::always_inline]] inline void TileProduct(int32_t kc, const double* const* rows,
                                               const double* panel, double* c, int64_t ldc,
                                               bool accumulate) {
  constexpr int L = sizeof(V) / sizeof(double);
  constexpr int NR = NV * L;
  V acc[MR][NV];
  const double* a[MR];
#pragma GCC unroll 16
  for (int r = 0; r < MR; ++r) {
    a[r] = rows[r];
#pragma GCC unroll 4
    for (int v = 0; v < NV; ++v) {
      if (accumulate) {
        std::memcpy(&acc[r][v], c + r * ldc + v * L, sizeof(V));
      } else {
        acc[r][v] = V{};
      }
    }
  }
  for (int32_t t = 0; t < kc; ++t) {
    V b[NV];
#pragma GCC unroll 4
    for (int v = 0; v < NV; ++v) std::memcpy(&b[v], panel + t * NR + v * L, sizeof(V));
#pragma GCC unroll 16
    for (int r = 0; r < MR; ++r) {
      const double x = a[r][t];
#pragma GCC unroll 4
      for (int v = 0; v < NV; ++v) acc[r][v] += b[v] * x;
    }
  }
#pragma GCC unroll 16
  for (int r = 0; r < MR; ++r) {
#pragma GCC unroll 4
    for (int v = 0; v < NV; ++v) std::memcpy(c + r * ldc + v * L, &acc[r][v], sizeof(V));
  }
}

using TileKernel = void (*)(int32_t kc, const double* const* rows, const double* panel, double* c,
                            int64_t ldc, bool accumulate);

typedef double V2 __attribute__((vector_size(16)));
typedef double V4 __attribute__((vector_size(32)));

void TileBaseline(int32_t kc, const double* const* rows, const double* panel, double* c,
                  int64_t ldc, bool accumulate) {
  TileProduct<V2, 4, 2>(kc, rows, panel, c, ldc, accumulate);
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) void TileAvx2(int32_t kc, const double* const* rows,
                                              const double* panel, double* c, int64_t ldc,
                                              bool accumulate) {
  TileProduct<V4, 6, 2>(kc, rows, panel, c, ldc, accumulate);
}
#endif

struct TilePlan {
  TileKernel kernel;
  int32_t mr;
  int32_t nr;
};

TilePlan ChooseTilePlan() {
#if defined(__x86_64__)
  if (ProcessorHasAvx2()) return {TileAvx2, 6, 8};
#endif
  return {TileBaseline, 4, 4};
}

void MultiplyBlocked(int32_t m, int32_t n, int32_t k, const double* A, const double* B,
                     double* P) {
  const TilePlan plan = ChooseTilePlan();
  const int32_t mr = plan.mr;
  const int32_t nr = plan.nr;
  alignas(64) double panel[kKc * kMaxNr];
  alignas(64) double tile[kMaxMr * kMaxNr];
  const double* rows[kMaxMr];
  for (int32_t k0 = 0; k0 < k; k0 += kKc) {
    const int32_t kc = k - k0 < kKc ? k - k0 : kKc;
    const bool accumulate = k0 > 0;
    for (int32_t i0 = 0; i0 < m; i0 += kMc) {
      if ((k0 > 0 || i0 > 0) && KernelShouldStop()) return;
      const int32_t mc = m - i0 < kMc ? m - i0 : kMc;
      for (int32_t j0 = 0; j0 < n; j0 += nr) {
        const int32_t cols = n - j0 < nr ? n - j0 : nr;
        PackPanel(B + int64_t{k0} * n + j0, n, kc, cols, nr, panel);
        for (int32_t i = i0; i < i0 + mc; i += mr) {
          const int32_t count = i0 + mc - i < mr ? i0 + mc - i : mr;
          for (int32_t r = 0; r < mr; ++r) {
            rows[r] = r < count ? A + int64_t{i + r} * k + k0 : kZeroRow;
          }
          double* c = P + int64_t{i} * n + j0;
          if (count == mr && cols == nr) {
            plan.kernel(kc, rows, panel, c, n, accumulate);
            continue;
          }
          // A partial tile works in a local copy of its valid part.
          for (int32_t r = 0; r < mr; ++r) {
            for (int32_t j = 0; j < nr; ++j) {
              tile[r * nr + j] = (accumulate && r < count && j < cols) ? c[int64_t{r} * n + j] : 0.0;
            }
          }
          plan.kernel(kc, rows, panel, tile, nr, accumulate);
          for (int32_t r = 0; r < count; ++r) {
            for (int32_t j = 0; j < cols; ++j) c[int64_t{r} * n + j] = tile[r * nr + j];
          }
        }
      }
    }
  }
}

}  // namespace

void MultiplyRealMatrices(int32_t m, int32_t n, int32_t k, const double* A, const double* B,
                          double* P) {
  if (m <= 0 || n <= 0) return;
  if (k <= 0) {
    std::memset(P, 0, static_cast<size_t>(m) * static_cast<size_t>(n) * sizeof(double));
    return;
  }
  if (int64_t{m} * n * k < 4096 || n < 4) {
    // Below four columns a row of P is a few dot products: long ones are
    // asked between blocks of rows (the rows are independent).
    for (int32_t i = 0; i < m; i += 256) {
      if (i > 0 && KernelShouldStop()) return;
      MultiplySmall(m - i < 256 ? m - i : 256, n, k, A + int64_t{i} * k, B, P + int64_t{i} * n);
    }
    return;
  }
  MultiplyBlocked(m, n, k, A, B, P);
}

void MultiplyComplexMatrices(int32_t m, int32_t k, int32_t n, const double* A, const double* B,
                             double* P) {
  if (m <= 0 || n <= 0) return;
  const int64_t mk = int64_t{m} * (k > 0 ? k : 0);
  const int64_t kn = int64_t{k > 0 ? k : 0} * n;
  const int64_t mn = int64_t{m} * n;
  const double* Are = A;
  const double* Aim = A + mk;
  const double* Bre = B;
  const double* Bim = B + kn;
  double* Pre = P;
  double* Pim = P + mn;
  std::memset(P, 0, static_cast<size_t>(2 * mn) * sizeof(double));
  // Row i of P gathers term t of every element in one sweep over row t of
  // B, terms in increasing t; the partial sums stay in P.
  for (int32_t i = 0; i < m; ++i) {
    if ((i & 3) == 3 && KernelShouldStop()) return;
    double* __restrict pr = Pre + int64_t{i} * n;
    double* __restrict pi = Pim + int64_t{i} * n;
    for (int32_t t = 0; t < k; ++t) {
      const double ar = Are[int64_t{i} * k + t];
      const double ai = Aim[int64_t{i} * k + t];
      const double* __restrict br = Bre + int64_t{t} * n;
      const double* __restrict bi = Bim + int64_t{t} * n;
      for (int32_t j = 0; j < n; ++j) {
        pr[j] += ar * br[j] - ai * bi[j];
        pi[j] += ar * bi[j] + ai * br[j];
      }
    }
  }
}

int32_t ProductPieceRows(int32_t m, int32_t n, int32_t k, int64_t terms, int32_t minRows) {
  const int64_t perRow = int64_t{n > 0 ? n : 1} * (k > 0 ? k : 1);
  if (int64_t{m} * perRow <= 2 * terms) return m;
  const int64_t rows = terms / perRow;
  if (rows < minRows) return minRows < m ? minRows : m;
  return static_cast<int32_t>(rows < m ? rows : m);
}

void TransposeSquareInPlace(double* M, int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    for (int32_t j = i + 1; j < n; ++j) {
      double& a = M[int64_t{i} * n + j];
      double& b = M[int64_t{j} * n + i];
      const double t = a;
      a = b;
      b = t;
    }
  }
}

}  // namespace kx
