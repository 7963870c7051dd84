// Matrix functions from the Schur form: the Parlett recurrence, superdiagonal
// by superdiagonal, F(r, c) = num / (T(c, c) − T(r, r)) with the quotient by
// Smith's method; the back-transformation U·F·Uᴴ as two complex products;
// the test of the result's imaginary part.
//
// The recurrence cannot separate exactly equal eigenvalues: it leaves the
// elements between them zero, which is right only when nothing links them.
// The confluent variant runs the same recurrence on truncated Taylor series
// in t for T + t·E, where E gives the k-th of m equal eigenvalues the offset
// k/m (and every other one 0): a quotient by a zero constant term then
// divides by t, shifting the series by one term. The constant terms are
// f(T) (they do not depend on E), and where the eigenvalues differ they go
// through exactly the operations of the plain recurrence.
#include "engine/linalg/matrix_function.h"

#include <cmath>

#include "engine/linalg/complex_scalar.h"

namespace kx {

namespace {

constexpr double kEpsilon = 2.220446049250313e-16;         // 2^-52
constexpr double kImaginaryThreshold = 2.220446049250313e-15;  // 10·ε

bool IsZero(ComplexValue z) { return z.re == 0 && z.im == 0; }

bool SameValue(const double* re, const double* im, int64_t a, int64_t b) {
  return re[a] == re[b] && im[a] == im[b];
}

// P = A·B for n x n complex matrices given as separate blocks; every
// element sums its products in increasing order from zero. P overlaps
// neither A nor B.
void MultiplySplitComplex(int32_t n, const double* Are, const double* Aim, const double* Bre,
                          const double* Bim, double* Pre, double* Pim) {
  const int64_t count = int64_t{n} * n;
  for (int64_t k = 0; k < count; ++k) {
    Pre[k] = 0.0;
    Pim[k] = 0.0;
  }
  for (int32_t i = 0; i < n; ++i) {
    double* pr = Pre + int64_t{i} * n;
    double* pi = Pim + int64_t{i} * n;
    for (int32_t t = 0; t < n; ++t) {
      const double ar = Are[int64_t{i} * n + t];
      const double ai = Aim[int64_t{i} * n + t];
      const double* br = Bre + int64_t{t} * n;
      const double* bi = Bim + int64_t{t} * n;
      for (int32_t j = 0; j < n; ++j) {
        pr[j] += ar * br[j] - ai * bi[j];
        pi[j] += ar * bi[j] + ai * br[j];
      }
    }
  }
}

// P = A·Bᴴ, P(i, j) = Σ A(i, t)·conj(B(j, t)).
void MultiplySplitComplexByAdjoint(int32_t n, const double* Are, const double* Aim,
                                   const double* Bre, const double* Bim, double* Pre,
                                   double* Pim) {
  const int64_t count = int64_t{n} * n;
  for (int64_t k = 0; k < count; ++k) {
    Pre[k] = 0.0;
    Pim[k] = 0.0;
  }
  for (int32_t i = 0; i < n; ++i) {
    double* pr = Pre + int64_t{i} * n;
    double* pi = Pim + int64_t{i} * n;
    for (int32_t t = 0; t < n; ++t) {
      const double ar = Are[int64_t{i} * n + t];
      const double ai = Aim[int64_t{i} * n + t];
      for (int32_t j = 0; j < n; ++j) {
        const double br = Bre[int64_t{j} * n + t];
        const double bi = Bim[int64_t{j} * n + t];
        pr[j] += ar * br + ai * bi;
        pi[j] += ai * br - ar * bi;
      }
    }
  }
}

// F = U·F·Uᴴ, with U·F written into T's storage.
void TransformBack(double* Tre, double* Tim, const double* Ure, const double* Uim, int32_t n,
                   double* Fre, double* Fim) {
  MultiplySplitComplex(n, Ure, Uim, Fre, Fim, Tre, Tim);
  MultiplySplitComplexByAdjoint(n, Tre, Tim, Ure, Uim, Fre, Fim);
}

// --- infinite values of f ---------------------------------------------------------
// f can be infinite at an eigenvalue (the logarithm of 0). Its entry must
// then reach only the entries it belongs to: the products with the exactly
// zero elements and parts of T and U, which carry nothing, are left out
// rather than giving 0·Inf = NaN. So logm([0 0; 0 1]) is [-Inf 0; 0 0].
// Where f is finite everywhere the plain products run unchanged.

bool HasInfiniteDiagonal(const double* Fre, const double* Fim, int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    const int64_t ii = int64_t{i} * n + i;
    if (std::isinf(Fre[ii]) || std::isinf(Fim[ii])) return true;
  }
  return false;
}

// a·b where an exactly zero part of a leaves out its two products.
ComplexValue MultiplyByNonzeroParts(ComplexValue a, ComplexValue b) {
  ComplexValue p{0.0, 0.0};
  if (a.re != 0) p = {a.re * b.re, a.re * b.im};
  if (a.im != 0) p = {p.re - a.im * b.im, p.im + a.im * b.re};
  return p;
}

// F = U·F·Uᴴ as TransformBack, every product of an element of U by
// MultiplyByNonzeroParts.
void TransformBackByNonzeroParts(double* Tre, double* Tim, const double* Ure, const double* Uim,
                                 int32_t n, double* Fre, double* Fim) {
  const auto at = [n](int32_t r, int32_t c) { return int64_t{r} * n + c; };
  for (int32_t i = 0; i < n; ++i) {
    for (int32_t j = 0; j < n; ++j) {
      ComplexValue sum{0.0, 0.0};
      for (int32_t t = 0; t < n; ++t) {
        sum = AddComplex(sum, MultiplyByNonzeroParts(ComplexAt(Ure, Uim, at(i, t)),
                                                     ComplexAt(Fre, Fim, at(t, j))));
      }
      StoreComplex(Tre, Tim, at(i, j), sum);
    }
  }
  for (int32_t i = 0; i < n; ++i) {
    for (int32_t j = 0; j < n; ++j) {
      ComplexValue sum{0.0, 0.0};
      for (int32_t t = 0; t < n; ++t) {
        const ComplexValue u = ConjugateComplex(ComplexAt(Ure, Uim, at(j, t)));
        sum = AddComplex(sum, MultiplyByNonzeroParts(u, ComplexAt(Tre, Tim, at(i, t))));
      }
      StoreComplex(Fre, Fim, at(i, j), sum);
    }
  }
}

// 1 when the largest column sum of |Im F| exceeds 10·ε times the largest
// column sum of |F|.
uint8_t HasSignificantImaginaryPart(const double* Fre, const double* Fim, int32_t n) {
  double g = 0.0;
  double h = 0.0;
  for (int32_t c = 0; c < n; ++c) {
    double imagSum = 0.0;
    double sum = 0.0;
    for (int32_t r = 0; r < n; ++r) {
      const int64_t at = int64_t{r} * n + c;
      imagSum += std::fabs(Fim[at]);
      sum += ScaledComplexModulus({Fre[at], Fim[at]});
    }
    if (imagSum > g) g = imagSum;
    if (sum > h) h = sum;
  }
  return g > kImaginaryThreshold * h ? 1 : 0;
}

// N·ε/δ (N when δ ≤ ε) clamped to [ε, 1], N the largest column sum of the
// moduli of T's upper triangle.
double AccuracyEstimate(const double* Tre, const double* Tim, int32_t n, double delta2) {
  double norm = 0.0;
  for (int32_t c = 0; c < n; ++c) {
    double sum = 0.0;
    for (int32_t r = 0; r <= c; ++r) {
      const int64_t at = int64_t{r} * n + c;
      sum += ScaledComplexModulus({Tre[at], Tim[at]});
    }
    if (sum > norm) norm = sum;
  }
  const double delta = std::sqrt(delta2);
  double estimate = delta > kEpsilon ? norm * kEpsilon / delta : norm;
  if (estimate < kEpsilon) estimate = kEpsilon;
  if (estimate > 1.0) estimate = 1.0;
  return estimate;
}

// Truncated Taylor series of the upper triangle of f(T + t·E): element
// (r, c), term k at ((r·n + c)·terms + k) of each block.
struct SeriesMatrix {
  double* re;
  double* im;
  int32_t n;
  int32_t terms;
  int64_t At(int32_t r, int32_t c, int32_t k) const {
    return (int64_t{r} * n + c) * terms + k;
  }
  ComplexValue Get(int32_t r, int32_t c, int32_t k) const { return ComplexAt(re, im, At(r, c, k)); }
  void Set(int32_t r, int32_t c, int32_t k, ComplexValue z) const { StoreComplex(re, im, At(r, c, k), z); }
};

// Offsets that separate equal eigenvalues: the k-th of m equal diagonal
// elements (k from 0) gets k/m, every other one 0.
void SeparatingOffsets(const double* Tre, const double* Tim, int32_t n, double* offsets) {
  for (int32_t i = 0; i < n; ++i) {
    const int64_t ii = int64_t{i} * n + i;
    int32_t before = 0;
    int32_t total = 0;
    for (int32_t k = 0; k < n; ++k) {
      if (!SameValue(Tre, Tim, ii, int64_t{k} * n + k)) continue;
      ++total;
      if (k < i) ++before;
    }
    offsets[i] = total > 1 ? static_cast<double>(before) / total : 0.0;
  }
}

}  // namespace

namespace {

// The Parlett recurrence over the upper triangle of F; the smallest squared
// gap |T(c, c) − T(r, r)|² (and |T(0, 0)|²) is returned. Multiply forms
// each product of an element of T by one of F.
template <ComplexValue (*Multiply)(ComplexValue, ComplexValue)>
double ParlettRecurrence(const double* Tre, const double* Tim, int32_t n, double* Fre,
                         double* Fim) {
  const auto at = [n](int32_t r, int32_t c) { return int64_t{r} * n + c; };
  double delta2 = SquaredModulus(ComplexAt(Tre, Tim, 0));
  for (int32_t d = 1; d < n; ++d) {
    for (int32_t r = 0; r + d < n; ++r) {
      const int32_t c = r + d;
      ComplexValue num =
          Multiply(ComplexAt(Tre, Tim, at(r, c)),
                   SubtractComplex(ComplexAt(Fre, Fim, at(c, c)), ComplexAt(Fre, Fim, at(r, r))));
      for (int32_t k = r + 1; k < c; ++k) {
        num = AddComplex(
            num, SubtractComplex(
                     Multiply(ComplexAt(Tre, Tim, at(r, k)), ComplexAt(Fre, Fim, at(k, c))),
                     Multiply(ComplexAt(Tre, Tim, at(k, c)), ComplexAt(Fre, Fim, at(r, k)))));
      }
      const ComplexValue den =
          SubtractComplex(ComplexAt(Tre, Tim, at(c, c)), ComplexAt(Tre, Tim, at(r, r)));
      if (!IsZero(den)) StoreComplex(Fre, Fim, at(r, c), DivideComplex(num, den));
      const double size = SquaredModulus(den);
      if (size < delta2) delta2 = size;
    }
  }
  return delta2;
}

}  // namespace

bool MatrixFunctionFromSchur(double* Tre, double* Tim, const double* Ure, const double* Uim,
                             int32_t n, double* Fre, double* Fim, uint8_t* isComplex,
                             double* estimate) {
  if (n <= 0) {
    if (isComplex) *isComplex = 0;
    if (estimate) *estimate = 0.0;
    return true;
  }
  const bool infinite = HasInfiniteDiagonal(Fre, Fim, n);
  const double delta2 = infinite ? ParlettRecurrence<MultiplyByNonzeroParts>(Tre, Tim, n, Fre, Fim)
                                 : ParlettRecurrence<MultiplyComplex>(Tre, Tim, n, Fre, Fim);
  if (estimate) *estimate = AccuracyEstimate(Tre, Tim, n, delta2);
  // n = 1: U·f(λ)·Uᴴ is f(λ) itself (|U| = 1).
  if (n > 1 && infinite) {
    TransformBackByNonzeroParts(Tre, Tim, Ure, Uim, n, Fre, Fim);
  } else if (n > 1) {
    TransformBack(Tre, Tim, Ure, Uim, n, Fre, Fim);
  }
  if (isComplex) *isComplex = HasSignificantImaginaryPart(Fre, Fim, n);
  return true;
}

double MatrixFunctionEstimate(const double* Tre, const double* Tim, int32_t n) {
  if (n <= 0) return 0.0;
  double delta2 = SquaredModulus(ComplexAt(Tre, Tim, 0));
  for (int32_t c = 1; c < n; ++c) {
    const ComplexValue tcc = ComplexAt(Tre, Tim, int64_t{c} * n + c);
    for (int32_t r = 0; r < c; ++r) {
      const double size =
          SquaredModulus(SubtractComplex(tcc, ComplexAt(Tre, Tim, int64_t{r} * n + r)));
      if (size < delta2) delta2 = size;
    }
  }
  return AccuracyEstimate(Tre, Tim, n, delta2);
}

int32_t ConfluentTaylorTerms(const double* Tre, const double* Tim, int32_t n, double* work) {
  int32_t repeated = 0;  // n minus the number of distinct eigenvalues
  bool linked = false;
  double* reachable = work;
  for (int32_t r = 0; r < n; ++r) {
    const int64_t rr = int64_t{r} * n + r;
    bool seenBefore = false;
    for (int32_t k = 0; k < r && !seenBefore; ++k) {
      seenBefore = SameValue(Tre, Tim, rr, int64_t{k} * n + k);
    }
    if (seenBefore) ++repeated;
    if (linked) continue;
    bool equalLater = false;
    for (int32_t c = r + 1; c < n && !equalLater; ++c) {
      equalLater = SameValue(Tre, Tim, rr, int64_t{c} * n + c);
    }
    if (!equalLater) continue;
    // Which later indices a chain of nonzero elements reaches from r.
    reachable[r] = 1.0;
    for (int32_t c = r + 1; c < n && !linked; ++c) {
      reachable[c] = 0.0;
      for (int32_t k = r; k < c; ++k) {
        const int64_t kc = int64_t{k} * n + c;
        if (reachable[k] != 0 && (Tre[kc] != 0 || Tim[kc] != 0)) {
          reachable[c] = 1.0;
          break;
        }
      }
      if (reachable[c] != 0 && SameValue(Tre, Tim, rr, int64_t{c} * n + c)) linked = true;
    }
  }
  return linked ? repeated + 1 : 0;
}

void PrincipalSqrtLogTaylorCoefficients(bool logarithm, const double* Tre, const double* Tim,
                                        int32_t n, int32_t terms, double* Dre, double* Dim) {
  // √λ: c_k = c_(k−1)·(½ − k + 1)/(k·λ); log λ: c_1 = 1/λ, then
  // c_k = c_(k−1)·(1 − k)/(k·λ).
  const double power = logarithm ? 0.0 : 0.5;
  for (int32_t i = 0; i < n; ++i) {
    const ComplexValue lambda = ComplexAt(Tre, Tim, int64_t{i} * n + i);
    double* cr = Dre + int64_t{i} * terms;
    double* ci = Dim + int64_t{i} * terms;
    const ComplexValue first = logarithm ? PrincipalLog(lambda) : ComplexSquareRoot(lambda);
    cr[0] = first.re;
    ci[0] = first.im;
    for (int32_t k = 1; k < terms; ++k) {
      ComplexValue c;
      if (logarithm && k == 1) {
        c = DivideComplex({1.0, 0.0}, lambda);
      } else {
        const double factor = power - (k - 1);
        c = DivideComplex({cr[k - 1] * factor, ci[k - 1] * factor},
                          {k * lambda.re, k * lambda.im});
      }
      cr[k] = c.re;
      ci[k] = c.im;
    }
  }
}

int64_t ConfluentWorkSize(int32_t n, int32_t terms) {
  if (n <= 0 || terms <= 0) return 0;
  return 2 * int64_t{n} * n * terms + n;
}

bool MatrixFunctionFromSchurConfluent(const ConfluentMatrices& matrices, double* work,
                                      uint8_t* isComplex) {
  const int32_t n = matrices.n;
  const int32_t terms = matrices.terms;
  double* Tre = matrices.tre;
  double* Tim = matrices.tim;
  const double* Dre = matrices.dre;
  const double* Dim = matrices.dim;
  double* Fre = matrices.fre;
  double* Fim = matrices.fim;
  if (n <= 0 || terms <= 0) {
    if (isComplex) *isComplex = 0;
    return true;
  }
  const auto at = [n](int32_t r, int32_t c) { return int64_t{r} * n + c; };
  double* offsets = work;
  const int64_t seriesCells = int64_t{n} * n * terms;
  const SeriesMatrix s{work + n, work + n + seriesCells, n, terms};
  SeparatingOffsets(Tre, Tim, n, offsets);
  // f(λ + e·t) = Σ f⁽ᵏ⁾(λ)/k! · eᵏ · tᵏ; a zero offset keeps f(λ) alone.
  for (int32_t i = 0; i < n; ++i) {
    const double e = offsets[i];
    double power = 1.0;
    for (int32_t k = 0; k < terms; ++k) {
      const int64_t dk = int64_t{i} * terms + k;
      if (k == 0) {
        s.Set(i, i, 0, {Dre[dk], Dim[dk]});
      } else if (e == 0) {
        s.Set(i, i, k, {0.0, 0.0});
      } else {
        power *= e;
        s.Set(i, i, k, {Dre[dk] * power, Dim[dk] * power});
      }
    }
  }
  for (int32_t d = 1; d < n; ++d) {
    for (int32_t r = 0; r + d < n; ++r) {
      const int32_t c = r + d;
      const ComplexValue trc = ComplexAt(Tre, Tim, at(r, c));
      for (int32_t k = 0; k < terms; ++k) {
        ComplexValue num = MultiplyComplex(trc, SubtractComplex(s.Get(c, c, k), s.Get(r, r, k)));
        for (int32_t m = r + 1; m < c; ++m) {
          num = AddComplex(num, SubtractComplex(
                                    MultiplyComplex(ComplexAt(Tre, Tim, at(r, m)), s.Get(m, c, k)),
                                    MultiplyComplex(s.Get(r, m, k), ComplexAt(Tre, Tim, at(m, c)))));
        }
        s.Set(r, c, k, num);
      }
      // Divide by den(t) = δ0 + δ1·t.
      const ComplexValue delta0 =
          SubtractComplex(ComplexAt(Tre, Tim, at(c, c)), ComplexAt(Tre, Tim, at(r, r)));
      const double delta1 = offsets[c] - offsets[r];
      if (!IsZero(delta0)) {
        ComplexValue previous = DivideComplex(s.Get(r, c, 0), delta0);
        s.Set(r, c, 0, previous);
        for (int32_t k = 1; k < terms; ++k) {
          const ComplexValue numk = s.Get(r, c, k);
          previous = DivideComplex({numk.re - delta1 * previous.re, numk.im - delta1 * previous.im},
                                   delta0);
          s.Set(r, c, k, previous);
        }
      } else if (delta1 != 0) {
        for (int32_t k = 0; k + 1 < terms; ++k) {
          const ComplexValue next = s.Get(r, c, k + 1);
          s.Set(r, c, k, {next.re / delta1, next.im / delta1});
        }
        s.Set(r, c, terms - 1, {0.0, 0.0});
      } else {
        for (int32_t k = 0; k < terms; ++k) s.Set(r, c, k, {0.0, 0.0});
      }
    }
  }
  for (int32_t r = 0; r < n; ++r) {
    for (int32_t c = 0; c < n; ++c) {
      StoreComplex(Fre, Fim, at(r, c), c >= r ? s.Get(r, c, 0) : ComplexValue{0.0, 0.0});
    }
  }
  TransformBack(Tre, Tim, matrices.ure, matrices.uim, n, Fre, Fim);
  if (isComplex) *isComplex = HasSignificantImaginaryPart(Fre, Fim, n);
  return true;
}

MatrixSymmetry SymmetryOfMatrix(const double* re, const double* im, int32_t n) {
  bool symmetric = true;
  bool hermitian = true;
  for (int32_t r = 0; r < n; ++r) {
    for (int32_t c = r; c < n; ++c) {
      const int64_t rc = int64_t{r} * n + c;
      const int64_t cr = int64_t{c} * n + r;
      const double imRc = im != nullptr ? im[rc] : 0.0;
      const double imCr = im != nullptr ? im[cr] : 0.0;
      if (re[rc] != re[cr]) return MatrixSymmetry::kNone;
      if (imRc != imCr) symmetric = false;
      if (imRc != -imCr || (r == c && imRc != 0)) hermitian = false;
    }
  }
  if (symmetric) return MatrixSymmetry::kSymmetric;
  return hermitian ? MatrixSymmetry::kHermitian : MatrixSymmetry::kNone;
}

void SymmetrizeMatrix(double* re, double* im, int32_t n, MatrixSymmetry symmetry) {
  if (symmetry == MatrixSymmetry::kNone) return;
  const double imSign = symmetry == MatrixSymmetry::kHermitian ? -1.0 : 1.0;
  for (int32_t r = 0; r < n; ++r) {
    if (im != nullptr && symmetry == MatrixSymmetry::kHermitian) im[int64_t{r} * n + r] = 0.0;
    for (int32_t c = r + 1; c < n; ++c) {
      const int64_t rc = int64_t{r} * n + c;
      const int64_t cr = int64_t{c} * n + r;
      const double meanRe = 0.5 * re[rc] + 0.5 * re[cr];
      re[rc] = meanRe;
      re[cr] = meanRe;
      if (im == nullptr) continue;
      const double meanIm = 0.5 * im[rc] + 0.5 * imSign * im[cr];
      im[rc] = meanIm;
      im[cr] = imSign * meanIm;
    }
  }
}

}  // namespace kx
