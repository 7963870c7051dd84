// The polynomial builtins polyval, polyder and polyint: coefficient
// vectors (highest power first, real or complex) evaluated by Horner's
// rule, multiplied, differentiated and integrated. Results that are
// polynomials are rows; leading zero coefficients are kept.
#include "engine/core/args.h"
#include "engine/core/convert.h"
#include "engine/core/push.h"
#include "engine/core/stack.h"
#include "engine/core/status.h"
#include "lib/numeric/numeric_args.h"
#include "lib/numeric/numeric_builtins.h"

namespace kx {

namespace {

// A polynomial argument: n coefficients (imaginary parts or null).
struct Poly {
  int32_t n = 0;
  const double* re = nullptr;
  const double* im = nullptr;
};

// A plain double vector at position (an empty matrix is no coefficients);
// 47 for another class, 22 for a matrix.
int ReadPoly(InterpreterContext* ctx, int position, Poly* p) {
  int32_t rows = 0, cols = 0;
  double* re = nullptr;
  double* im = nullptr;
  if (GetMatrixArg(ctx, position, &rows, &cols, &re, &im) != 0) return kErrWrongArgType;
  if (rows > 1 && cols > 1) return kErrNonVector;
  p->n = rows * cols;
  p->re = re;
  p->im = im;
  return 0;
}

// A polynomial as a factor of a product: itself, its derivative, or its
// derivative negated. The derivative of n coefficients has n - 1: the
// coefficient i (from 0) is (n - 1 - i) c_i.
enum class Form { kPlain, kDerivative, kNegatedDerivative };

struct Factor {
  Poly p;
  Form form;

  int32_t Length() const { return form == Form::kPlain ? p.n : (p.n > 0 ? p.n - 1 : 0); }
  double Scale(int32_t i) const {
    if (form == Form::kPlain) return 1.0;
    const double f = p.n - 1 - i;
    return form == Form::kDerivative ? f : -f;
  }
  double Re(int32_t i) const { return Scale(i) * p.re[i]; }
  double Im(int32_t i) const { return p.im != nullptr ? Scale(i) * p.im[i] : 0.0; }
  bool Complex() const { return p.im != nullptr; }
};

// Adds the product u * v into out (length entries; products beyond it are
// left out), in order of i, then j.
void AddProduct(double* outRe, double* outIm, int32_t length, const Factor& u, const Factor& v) {
  for (int32_t i = 0; i < u.Length(); ++i) {
    const double ur = u.Re(i), ui = u.Im(i);
    for (int32_t j = 0; j < v.Length() && i + j < length; ++j) {
      const double vr = v.Re(j), vi = v.Im(j);
      outRe[i + j] += ur * vr - ui * vi;
      if (outIm != nullptr) outIm[i + j] += ui * vr + ur * vi;
    }
  }
}

// Pushes a zeroed row of n coefficients (the empty matrix for none).
int PushZeroRow(InterpreterContext* ctx, int32_t n, bool complex, double** re, double** im) {
  *re = nullptr;
  *im = nullptr;
  if (n <= 0) return PushEmptyMatrix(ctx);
  int status = AllocMatrix(ctx, 1, n, re, complex ? im : nullptr);
  if (status != 0) return status;
  for (int32_t i = 0; i < n; ++i) {
    (*re)[i] = 0.0;
    if (*im != nullptr) (*im)[i] = 0.0;
  }
  return 0;
}

// Pushes the row of the product of the factors (one factor: the factor
// itself, multiplied by the constant 1), length coefficients.
int PushProduct(InterpreterContext* ctx, int32_t length, const Factor& u, const Factor& v) {
  double* re = nullptr;
  double* im = nullptr;
  int status = PushZeroRow(ctx, length, u.Complex() || v.Complex(), &re, &im);
  if (status == 0 && re != nullptr) AddProduct(re, im, length, u, v);
  return status;
}

const double kOne = 1.0;
constexpr Factor kUnit{Poly{1, &kOne, nullptr}, Form::kPlain};

}  // namespace

int polyval(InterpreterContext* ctx, int, int, void*) {
  Poly p;
  int status = ReadPoly(ctx, 1, &p);
  if (status != 0) return status;
  int32_t numel = 0;
  double* xr = nullptr;
  double* xi = nullptr;
  if (GetDoubleArrayArg(ctx, 0, nullptr, nullptr, &numel, &xr, &xi) != 0) return kErrWrongArgType;
  if (p.im != nullptr && xi == nullptr) {
    status = MakeTopComplex(ctx, nullptr);
    if (status == 0) status = GetDoubleArrayArg(ctx, 0, nullptr, nullptr, &numel, &xr, &xi);
    if (status != 0) return status;
    ReadPoly(ctx, 1, &p);  // the coefficients moved with the stack
  }
  for (int32_t k = 0; k < numel; ++k) {
    double yr = 0.0, yi = 0.0;
    const double vr = xr[k], vi = xi != nullptr ? xi[k] : 0.0;
    for (int32_t i = 0; i < p.n; ++i) {
      const double cr = p.re[i], ci = p.im != nullptr ? p.im[i] : 0.0;
      const double tr = yr * vr - yi * vi + cr;
      yi = yr * vi + yi * vr + ci;
      yr = tr;
    }
    xr[k] = yr;
    if (xi != nullptr) xi[k] = yi;
  }
  return DropBelowResults(ctx, 1, 1);
}

int polyder(InterpreterContext* ctx, int nargin, int nargout, void*) {
  int status = CheckArgTypes(ctx, nargin, "C[C");
  if (status != 0) return status;
  Poly a, b;
  status = ReadPoly(ctx, nargin - 1, &a);
  if (status == 0 && nargin == 2) status = ReadPoly(ctx, 0, &b);
  if (status != 0) return status;
  if (nargin == 1) {
    const Factor da{a, Form::kDerivative};
    status = PushProduct(ctx, da.Length(), da, kUnit);
    return status != 0 ? status : DropBelowResults(ctx, 1, 1);
  }
  if (nargout < 2) {
    // (a b)' has na + nb - 2 coefficients: (L - 1 - k) w_k of w = a * b.
    const int32_t length = a.n + b.n - 2;
    double* re = nullptr;
    double* im = nullptr;
    status = PushZeroRow(ctx, length, a.im != nullptr || b.im != nullptr, &re, &im);
    if (status != 0) return status;
    if (re != nullptr) {
      AddProduct(re, im, length, Factor{a, Form::kPlain}, Factor{b, Form::kPlain});
      for (int32_t k = 0; k < length; ++k) {
        re[k] *= length - k;
        if (im != nullptr) im[k] *= length - k;
      }
    }
    return DropBelowResults(ctx, 1, 2);
  }
  // The quotient rule: num = a' b + a (-b'), den = b b.
  status = PushProduct(ctx, 2 * b.n - 1, Factor{b, Form::kPlain}, Factor{b, Form::kPlain});
  if (status != 0) return status;
  const int32_t length = a.n + b.n - 2;
  double* re = nullptr;
  double* im = nullptr;
  status = PushZeroRow(ctx, length, a.im != nullptr || b.im != nullptr, &re, &im);
  if (status != 0) return status;
  if (re != nullptr) {
    AddProduct(re, im, length, Factor{a, Form::kDerivative}, Factor{b, Form::kPlain});
    AddProduct(re, im, length, Factor{a, Form::kPlain}, Factor{b, Form::kNegatedDerivative});
  }
  return DropBelowResults(ctx, 2, 2);
}

int polyint(InterpreterContext* ctx, int nargin, int, void*) {
  int status = CheckArgTypes(ctx, nargin, "C[c");
  if (status != 0) return status;
  double cr = 0.0, ci = 0.0;
  if (nargin == 2) {
    status = PopComplexScalar(ctx, &cr, &ci);
    if (status != 0) return status;
  }
  Poly p;
  status = ReadPoly(ctx, 0, &p);
  if (status != 0) return status;
  if (p.n == 0) {
    PopValues(ctx, 1);
    return PushEmptyMatrix(ctx);
  }
  double* re = nullptr;
  double* im = nullptr;
  status = PushZeroRow(ctx, p.n + 1, p.im != nullptr || ci != 0.0, &re, &im);
  if (status != 0) return status;
  for (int32_t i = 0; i < p.n; ++i) {
    const double divisor = p.n - i;
    re[i] = p.re[i] / divisor;
    if (im != nullptr) im[i] = p.im != nullptr ? p.im[i] / divisor : 0.0;
  }
  re[p.n] = cr;
  if (im != nullptr) im[p.n] = ci;
  return DropBelowResults(ctx, 1, 1);
}

}  // namespace kx
