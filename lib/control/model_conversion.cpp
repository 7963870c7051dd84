// Companion realisations, state space to transfer function through
// characteristic polynomials, the zero-pole cascade and the bilinear
// substitution.
#include "lib/control/model_conversion.h"

#include <algorithm>

#include "engine/core/builtin_api.h"

namespace kx {

void TfToSsCompanion(const double* den, int32_t n, const double* num, int32_t m, int32_t rows,
                     double* A, double* B, double* C, double* D) {
  if (n < 0) return;
  const double a0 = den[0];
  std::fill(A, A + int64_t{n} * n, 0.0);
  for (int32_t j = 0; j < n; ++j) A[j] = -den[j + 1] / a0;
  for (int32_t i = 1; i < n; ++i) A[int64_t{i} * n + i - 1] = 1.0;
  if (B != nullptr) {
    std::fill(B, B + n, 0.0);
    if (n > 0) B[0] = 1.0;
  }
  for (int32_t r = 0; r < rows; ++r) {
    const double* b = num + int64_t{r} * (m + 1);
    double* c = C != nullptr ? C + int64_t{r} * n : nullptr;
    if (m < n) {
      const int32_t shift = n - m - 1;
      if (c != nullptr) {
        for (int32_t k = 0; k < n; ++k) c[k] = k < shift ? 0.0 : b[k - shift] / a0;
      }
      if (D != nullptr) D[r] = 0.0;
    } else {
      if (c != nullptr) {
        for (int32_t k = 0; k < n; ++k) c[k] = b[k + 1] / a0 - den[k + 1] * b[0] / (a0 * a0);
      }
      if (D != nullptr) D[r] = b[0] / a0;
    }
  }
}

void SsToTf(const StateSpaceView& model, int32_t iu, double* outNum, double* outDen, double* work) {
  const double* A = model.A;
  const double* B = model.B;
  const double* C = model.C;
  const double* D = model.D;
  const int32_t n = model.n;
  const int32_t q = model.nu;
  const int32_t p = model.ny;
  const int64_t nn = int64_t{n} * n;
  double* W = work;
  double* r = W + nn;
  double* charWork = r + n + 1;
  std::copy(A, A + nn, W);
  CharPolyReal(W, n, charWork, outDen);
  if (outNum == nullptr) return;
  for (int32_t j = 0; j < p; ++j) {
    // det(sI − A + b·c) = det(sI − A)·(1 + c·(sI − A)⁻¹·b)
    const double* c = C + int64_t{j} * n;
    for (int32_t row = 0; row < n; ++row) {
      const double b = B[int64_t{row} * q + iu];
      for (int32_t col = 0; col < n; ++col) {
        W[int64_t{row} * n + col] = A[int64_t{row} * n + col] - b * c[col];
      }
    }
    CharPolyReal(W, n, charWork, r);
    if (D != nullptr) {
      double* out = outNum + int64_t{j} * (n + 1);
      const double scale = D[int64_t{j} * q + iu] - 1.0;
      for (int32_t i = 0; i <= n; ++i) out[i] = r[i] + scale * outDen[i];
    } else {
      double* out = outNum + int64_t{j} * n;
      for (int32_t i = 0; i < n; ++i) out[i] = r[i + 1] - outDen[i + 1];
    }
  }
}

int64_t SsToTfWorkSize(int32_t n) {
  const int64_t m = std::max(n, 0);
  return m * m + (m + 1) + CharPolyRealWorkSize(n);
}

namespace {

// The root lists below are worked on in place: taking roots shortens them.

// Index of the first element with a nonzero (or NaN) imaginary part, -1.
int32_t FirstComplex(const RootArrays& list) {
  if (list.im == nullptr) return -1;
  for (int32_t i = 0; i < list.count; ++i) {
    if (!(list.im[i] == 0)) return i;
  }
  return -1;
}

// The first later element that is the exact conjugate of element i, -1.
int32_t FindConjugate(const RootArrays& list, int32_t i) {
  for (int32_t j = i + 1; j < list.count; ++j) {
    if (list.re[j] == list.re[i] && list.im[j] == -list.im[i]) return j;
  }
  return -1;
}

void RemoveAt(RootArrays* list, int32_t i) {
  for (int32_t j = i + 1; j < list->count; ++j) {
    list->re[j - 1] = list->re[j];
    if (list->im != nullptr) list->im[j - 1] = list->im[j];
  }
  --list->count;
}

// Takes the complex pair starting at element i as the quadratic
// [1, −2·Re, |z|²]; false when its conjugate is missing.
bool TakeComplexPair(RootArrays* list, int32_t i, double* quadratic) {
  const int32_t j = FindConjugate(*list, i);
  if (j < 0) return false;
  const double re = list->re[i];
  const double im = list->im[i];
  quadratic[0] = 1.0;
  quadratic[1] = -2 * re;
  quadratic[2] = re * re + im * im;
  RemoveAt(list, j);
  RemoveAt(list, i);
  return true;
}

// The last two (real) elements as [1, −(a + b), a·b], or the last one as
// [1, −a]; returns the order taken.
int32_t TakeLastReal(RootArrays* list, int32_t order, double* poly) {
  poly[0] = 1.0;
  if (order == 2) {
    const double a = list->re[list->count - 2];
    const double b = list->re[list->count - 1];
    poly[1] = -(a + b);
    poly[2] = a * b;
    list->count -= 2;
    return 2;
  }
  poly[1] = -list->re[list->count - 1];
  list->count -= 1;
  return 1;
}

}  // namespace

bool ZpToSs(const RootArrays& zeroList, const RootArrays& poleList, double k,
            const StateSpaceOut& out) {
  double* A = out.A;
  double* B = out.B;
  double* C = out.C;
  const int32_t total = poleList.count;
  std::fill(A, A + int64_t{total} * total, 0.0);
  std::fill(B, B + total, 0.0);
  std::fill(C, C + total, 0.0);
  RootArrays zeros = zeroList;
  RootArrays poles = poleList;
  double gain = k;
  int32_t h = 0;
  while (poles.count > 0) {
    double den[3] = {1, 0, 0};
    double num[3] = {1, 0, 0};
    int32_t r = 0;
    const int32_t complexPole = FirstComplex(poles);
    if (complexPole >= 0) {
      if (!TakeComplexPair(&poles, complexPole, den)) return false;
      r = 2;
    }
    int32_t mz = 0;
    if (zeros.count > 0) {
      const int32_t complexZero = FirstComplex(zeros);
      if (complexZero >= 0) {
        if (!TakeComplexPair(&zeros, complexZero, num)) return false;
        mz = 2;
      } else {
        mz = TakeLastReal(&zeros, r == 2 && zeros.count >= 2 ? 2 : 1, num);
      }
    }
    if (r == 0) {
      if (mz == 2 && poles.count < 2) return false;  // more zeros than poles
      r = TakeLastReal(&poles, mz == 2 ? 2 : 1, den);
    }
    double As[4];
    double bs[2];
    double cs[2];
    double ds = 0;
    TfToSsCompanion(den, r, num, mz, 1, As, bs, cs, &ds);
    // The section goes between the input and the chain built so far.
    for (int32_t row = 0; row < h; ++row) {
      for (int32_t c = 0; c < r; ++c) A[int64_t{row} * total + h + c] = B[row] * cs[c];
      B[row] *= ds;
    }
    for (int32_t a = 0; a < r; ++a) {
      for (int32_t b = 0; b < r; ++b) A[int64_t{h + a} * total + h + b] = As[a * r + b];
      B[h + a] = bs[a];
      C[h + a] = gain * cs[a];
    }
    gain *= ds;
    h += r;
  }
  *out.D = gain;
  return true;
}

void BilinearSubstituteTf(const TransferView& model, const BilinearMap& map, double* outNum,
                          double* outDen, double* work) {
  const double* num = model.num;
  const double* den = model.den;
  const int32_t m = model.numDegree;
  const int32_t n = model.denDegree;
  const double alpha = map.alpha;
  const double beta = map.beta;
  const double gamma = map.gamma;
  const double delta = map.delta;
  const int32_t pad = n - m;  // the numerator counts as n + 1 coefficients
  auto numAt = [&](int32_t j) { return j < pad ? 0.0 : num[j - pad]; };
  // Q ← Q·(αw + β) + c·P, Q of j coefficients growing to j + 1.
  auto step = [&](double* q, int32_t j, double c) {
    q[j] = beta * q[j - 1];
    for (int32_t i = j - 1; i >= 1; --i) q[i] = alpha * q[i] + beta * q[i - 1];
    q[0] = alpha * q[0];
    for (int32_t i = 0; i <= j; ++i) q[i] += c * work[i];
  };
  if (outDen != nullptr) outDen[0] = den[0];
  if (outNum != nullptr) outNum[0] = numAt(0);
  work[0] = 1.0;  // (γw + δ)^0; den[0] has been read
  for (int32_t j = 1; j <= n; ++j) {
    const double a = den[j];
    const double b = numAt(j);
    // (γw + δ)^j over the previous power; writes work[0 … j] after den[j]
    // has been read.
    work[j] = delta * work[j - 1];
    for (int32_t i = j - 1; i >= 1; --i) work[i] = gamma * work[i] + delta * work[i - 1];
    work[0] = gamma * work[0];
    if (outDen != nullptr) step(outDen, j, a);
    if (outNum != nullptr) step(outNum, j, b);
  }
  if (outDen == nullptr) return;
  const double lead = outDen[0];
  if (lead == 0) return;  // a pole at w = ∞: left unnormalised, never divided by 0
  for (int32_t i = 0; i <= n; ++i) {
    if (outNum != nullptr) outNum[i] /= lead;
    outDen[i] /= lead;
  }
}

}  // namespace kx
