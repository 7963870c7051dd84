// movezero: moves one zero of a real polynomial to a new place, in place on
// the polynomial argument, keeping the coefficients real (a complex zero
// moves with its conjugate). The zero to move is taken to be a zero of the
// polynomial: the remainder of the division is discarded.
#include <cmath>

#include "engine/core/builtin_api.h"
#include "lib/control/control_builtins.h"
#include "lib/control/control_values.h"

namespace kx {

namespace {

constexpr char kNoZeroToMoveMessage[] = "The polynomial has too few coefficients for this move";

// A 1 x 1 double on top, real or complex; kErrBadArg for another size. Popped.
Status PopZero(InterpreterContext* ctx, double* re, double* im) {
  int32_t rows = 0;
  int32_t cols = 0;
  double* r = nullptr;
  double* i = nullptr;
  const Status status = PopMatrix(ctx, &rows, &cols, &r, &i);
  if (status != 0) return status;
  if (int64_t{rows} * cols != 1) return kErrBadArg;
  *re = r[0];
  *im = i != nullptr ? i[0] : 0.0;
  return kOk;
}

// p ÷ (s − x), the remainder's place set to 0.
void DivideLinear(double* p, int32_t n, double x) {
  for (int32_t i = 1; i < n; ++i) p[i] += x * p[i - 1];
  p[n - 1] = 0;
}

// p ÷ (s² + e·s + f), the two last places set to 0.
void DivideQuadratic(double* p, int32_t n, double e, double f) {
  p[1] -= e * p[0];
  for (int32_t i = 2; i < n; ++i) p[i] -= e * p[i - 1] + f * p[i - 2];
  p[n - 1] = 0;
  p[n - 2] = 0;
}

// p·(s + c) in place, from the constant term up (the last place is free).
void MultiplyLinear(double* p, int32_t n, double c) {
  for (int32_t i = n - 1; i >= 1; --i) p[i] += c * p[i - 1];
}

// p·(s² + e·s + f) in place (the two last places are free).
void MultiplyQuadratic(double* p, int32_t n, double e, double f) {
  for (int32_t i = n - 1; i >= 2; --i) p[i] += e * p[i - 1] + f * p[i - 2];
  p[1] += e * p[0];
}

// The index of the real root nearest to x, skipping `skip`; a strictly
// nearer root replaces the best, so the first wins ties. -1 when none.
int32_t NearestRealRoot(const double* re, const double* im, int32_t n, double x, int32_t skip) {
  double best = 1e19;
  int32_t at = -1;
  for (int32_t k = 0; k < n; ++k) {
    if (k == skip || im[k] != 0) continue;
    const double d = std::fabs(re[k] - x);
    if (d < best) {
      best = d;
      at = k;
    }
  }
  return at;
}

// A complex p is accepted when its imaginary part is negligible: kErrWrongType when
// Σ|Im| / Σ|Re| > 1e-6 and Σ|Im| > 0.001·N; otherwise the imaginary part
// is dropped.
Status RequireRealPolynomial(InterpreterContext* ctx, const double* re, const double* im,
                             int32_t n) {
  if (im == nullptr) return kOk;
  double sumRe = 0;
  double sumIm = 0;
  for (int32_t k = 0; k < n; ++k) {
    sumRe += std::fabs(re[k]);
    sumIm += std::fabs(im[k]);
  }
  if (sumIm / sumRe > 1e-6 && sumIm > 0.001 * n) return kErrWrongType;
  return DropImaginaryPart(ctx);
}

}  // namespace

Status movezero(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)nargin;
  (void)userData;
  double z1Re = 0, z1Im = 0, z0Re = 0, z0Im = 0;
  Status status = PopZero(ctx, &z1Re, &z1Im);
  if (status == 0) status = PopZero(ctx, &z0Re, &z0Im);
  int32_t rows = 0;
  int32_t cols = 0;
  double* p = nullptr;
  double* pIm = nullptr;
  if (status == 0) status = GetMatrixArg(ctx, 0, &rows, &cols, &p, &pIm);
  if (status != 0) return status;
  double znRe = 0;
  double znIm = 0;
  bool emptyZero = false;
  if (rows == 0 || cols == 0) {
    emptyZero = true;  // returned unchanged; the zero placed is []
  } else {
    if (rows > 1 && cols > 1) return kErrNonVector;
    const int32_t n = rows * cols;
    status = RequireRealPolynomial(ctx, p, pIm, n);
    if (status != 0) return status;
    p = ArgData(ctx, 0);
    const bool complexZ0 = z0Im != 0;
    if (n < 2 || (complexZ0 && n < 3)) return RaiseBadArg(ctx, kNoZeroToMoveMessage);
    if (!complexZ0) {
      int32_t second = -1;
      if (z1Im > 0 && n >= 3) {
        double* scratch = nullptr;
        status = ReserveScratchBelowResults(ctx, 3 * int64_t{n} - 2, 2, &scratch);
        if (status != 0) return status;
        double* rootRe = scratch;
        double* rootIm = rootRe + (n - 1);
        double* copy = rootIm + (n - 1);
        for (int32_t k = 0; k < n; ++k) copy[k] = p[k];
        PolyRootsLaguerre(n - 1, copy, rootRe, rootIm);
        const int32_t nearest = NearestRealRoot(rootRe, rootIm, n - 1, z0Re, -1);
        second = NearestRealRoot(rootRe, rootIm, n - 1, z0Re, nearest);
        if (second >= 0) {
          const double r2 = rootRe[second];
          DivideQuadratic(p, n, -(z0Re + r2), z0Re * r2);
          MultiplyQuadratic(p, n, -2 * z1Re, z1Re * z1Re + z1Im * z1Im);
          znRe = z1Re;
          znIm = z1Im;
        }
      }
      if (second < 0) {  // a real zero stays on the real axis
        DivideLinear(p, n, z0Re);
        MultiplyLinear(p, n, -z1Re);
        znRe = z1Re;
      }
    } else {
      DivideQuadratic(p, n, -2 * z0Re, z0Re * z0Re + z0Im * z0Im);
      if (z0Im * z1Im >= 0) {
        MultiplyQuadratic(p, n, -2 * z1Re, z1Re * z1Re + z1Im * z1Im);
        znRe = z1Re;
        znIm = z1Im;
      } else {  // the pair splits into two real zeros
        MultiplyQuadratic(p, n, -(z0Re + z1Re), z0Re * z1Re);
        znRe = z1Re;
      }
    }
  }
  if (nargout < 2) return kOk;
  status = emptyZero ? PushEmptyMatrix(ctx) : PushComplexScalar(ctx, znRe, znIm);
  if (status != 0) return status;
  ReverseValues(ctx, 2);
  return kOk;
}

}  // namespace kx
