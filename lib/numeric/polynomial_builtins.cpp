// The polynomial builtins polyval, polyder and polyint: coefficient
// vectors (highest power first, real or complex) evaluated by Horner's
// rule, multiplied, differentiated and integrated. Results that are
// polynomials are rows; leading zero coefficients are kept.
#include <cmath>
#include <cstring>
#include <limits>

#include "engine/core/builtin_api.h"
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
Status ReadPoly(InterpreterContext* ctx, int position, Poly* p) {
  int32_t rows = 0, cols = 0;
  double* re = nullptr;
  double* im = nullptr;
  if (GetMatrixArg(ctx, position, &rows, &cols, &re, &im) != 0) return kErrWrongArgType;
  if (rows > 1 && cols > 1) return kErrNonVector;
  p->n = rows * cols;
  p->re = re;
  p->im = im;
  return kOk;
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
// left out), in order of i, then j. Ends early when the break test says
// stop (the machine then returns its status).
void AddProduct(double* outRe, double* outIm, int32_t length, const Factor& u, const Factor& v) {
  KernelWorkMeter meter;
  for (int32_t i = 0; i < u.Length(); ++i) {
    if (meter.AddAndAsk(v.Length())) return;
    const double ur = u.Re(i), ui = u.Im(i);
    for (int32_t j = 0; j < v.Length() && i + j < length; ++j) {
      const double vr = v.Re(j), vi = v.Im(j);
      outRe[i + j] += ur * vr - ui * vi;
      if (outIm != nullptr) outIm[i + j] += ui * vr + ur * vi;
    }
  }
}

// Pushes a zeroed row of n coefficients (the empty matrix for none).
Status PushZeroRow(InterpreterContext* ctx, int32_t n, bool complex, double** re, double** im) {
  *re = nullptr;
  *im = nullptr;
  if (n <= 0) return PushEmptyMatrix(ctx);
  Status status = AllocMatrix(ctx, 1, n, re, complex ? im : nullptr);
  if (status != 0) return status;
  for (int32_t i = 0; i < n; ++i) {
    (*re)[i] = 0.0;
    if (*im != nullptr) (*im)[i] = 0.0;
  }
  return kOk;
}

// Pushes the row of the product of the factors (one factor: the factor
// itself, multiplied by the constant 1), length coefficients.
Status PushProduct(InterpreterContext* ctx, int32_t length, const Factor& u, const Factor& v) {
  double* re = nullptr;
  double* im = nullptr;
  Status status = PushZeroRow(ctx, length, u.Complex() || v.Complex(), &re, &im);
  if (status == 0 && re != nullptr) AddProduct(re, im, length, u, v);
  return status;
}

const double kOne = 1.0;
constexpr Factor kUnit{Poly{1, &kOne, nullptr}, Form::kPlain};

}  // namespace

Status polyval(InterpreterContext* ctx, int, int, void*) {
  Poly p;
  Status status = ReadPoly(ctx, 1, &p);
  if (status != 0) return status;
  int32_t numel = 0;
  double* xr = nullptr;
  double* xi = nullptr;
  if (GetDoubleArrayArg(ctx, 0, nullptr, nullptr, &numel, &xr, &xi) != 0) return kErrWrongArgType;
  if (p.im != nullptr && xi == nullptr) {
    status = MakeTopComplex(ctx, nullptr);
    if (status == 0) status = GetDoubleArrayArg(ctx, 0, nullptr, nullptr, &numel, &xr, &xi);
    if (status == 0) status = ReadPoly(ctx, 1, &p);  // the coefficients moved with the stack
    if (status != 0) return status;
  }
  KernelWorkMeter meter;
  for (int32_t k = 0; k < numel; ++k) {
    // Every point costs the degree: a long polynomial on many points asks
    // the break test.
    if (meter.AddAndAsk(p.n)) return kCtlHalted;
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

Status polyder(InterpreterContext* ctx, int nargin, int nargout, void*) {
  Status status = CheckArgTypes(ctx, nargin, "C[C");
  if (status != 0) return status;
  const Args args = ArgsOf(ctx, nargin);
  Poly a, b;
  status = ReadPoly(ctx, args.At(0), &a);
  if (status == 0 && nargin == 2) status = ReadPoly(ctx, args.At(1), &b);
  if (status != 0) return status;
  if (nargin == 1) {
    const Factor da{a, Form::kDerivative};
    status = PushProduct(ctx, da.Length(), da, kUnit);
    return status != 0 ? status : DropBelowResults(ctx, 1, 1);
  }
  // (a b)' and the numerator of (a / b)' have na + nb - 2 coefficients.
  const int32_t length = a.n + b.n - 2;
  const bool complex = a.im != nullptr || b.im != nullptr;
  double* re = nullptr;
  double* im = nullptr;
  if (nargout < 2) {
    // (L - 1 - k) w_k of w = a * b.
    status = PushZeroRow(ctx, length, complex, &re, &im);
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
  if (status == 0) status = PushZeroRow(ctx, length, complex, &re, &im);
  if (status != 0) return status;
  if (re != nullptr) {
    AddProduct(re, im, length, Factor{a, Form::kDerivative}, Factor{b, Form::kPlain});
    AddProduct(re, im, length, Factor{a, Form::kPlain}, Factor{b, Form::kNegatedDerivative});
  }
  return DropBelowResults(ctx, 2, 2);
}

Status polyint(InterpreterContext* ctx, int nargin, int, void*) {
  Status status = CheckArgTypes(ctx, nargin, "C[c");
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

namespace {

// The polynomials of roots: each row (dim 2) or column (dim 1) of p, or
// the one row of a row vector.
struct PolySet {
  int32_t count = 0;   // polynomials
  int32_t length = 0;  // coefficients of each
  int64_t step = 0;    // between coefficients of one polynomial
  int64_t next = 0;    // between first coefficients of two polynomials
};

// Copies polynomial k's coefficients without its leading zeros into re and
// im (im may be null); returns the number kept.
int32_t StrippedCoefficients(const Poly& p, const PolySet& set, int32_t k, double* re,
                             double* im) {
  int32_t lead = 0;
  auto at = [&](int32_t i) { return k * set.next + i * set.step; };
  while (lead < set.length && p.re[at(lead)] == 0 && (p.im == nullptr || p.im[at(lead)] == 0)) {
    ++lead;
  }
  for (int32_t i = lead; i < set.length; ++i) {
    re[i - lead] = p.re[at(i)];
    if (im != nullptr) im[i - lead] = p.im != nullptr ? p.im[at(i)] : 0.0;
  }
  return set.length - lead;
}

}  // namespace

Status roots(InterpreterContext* ctx, int nargin, int, void*) {
  Status status = CheckArgTypes(ctx, nargin, "C[r");
  if (status != 0) return status;
  int32_t dim = 0;
  if (nargin == 2) {
    status = PopInteger(ctx, false, &dim);
    if (status != 0) return status;
    if (dim != 1 && dim != 2) return kErrBadArg;
  }
  int32_t rows = 0, cols = 0;
  double* re = nullptr;
  double* im = nullptr;
  status = GetMatrixArg(ctx, 0, &rows, &cols, &re, &im);
  if (status != 0) return status;
  const Poly p{rows * cols, re, im};
  for (int64_t k = 0; k < int64_t{rows} * cols; ++k) {
    if (!std::isfinite(re[k]) || (im != nullptr && !std::isfinite(im[k]))) {
      // The companion matrix of such coefficients has no meaningful
      // eigenvalues.
      // Without room for the message the code still stops the call.
      (void)SetCurrentError(ctx, kErrBadArg, "Coefficients contain Inf or NaN", -1, false);
      return kErrBadArg;
    }
  }
  PolySet set;
  if (dim == 2 || (dim == 0 && rows == 1)) {
    set = PolySet{rows, cols, 1, cols};
  } else {
    set = PolySet{cols, rows, cols, 1};
  }
  if (set.length <= 1 || set.count == 0) {
    PopValues(ctx, 1);
    return PushEmptyMatrix(ctx);
  }
  // Leading zeros are stripped per polynomial: one polynomial gives its
  // roots, several give columns of length - 1 padded with NaN.
  const bool complexCoefficients = im != nullptr;
  const int32_t degree = set.length - 1;
  const int64_t work = complexCoefficients ? PolyRootsComplexWorkSize(degree)
                                           : PolyRootsRealWorkSize(degree);
  const int64_t scratchCells = 2 * int64_t{set.length} + 2 * int64_t{degree} + work;
  if (scratchCells > INT32_MAX) return kErrDataOverflow;
  double* outRe = nullptr;
  double* outIm = nullptr;
  int32_t resultRows = degree;
  if (set.count == 1) {
    double* scratch = nullptr;
    status = ReserveScratch(ctx, static_cast<int32_t>(scratchCells), &scratch);
    if (status != 0) return status;
    resultRows = StrippedCoefficients(p, set, 0, scratch, scratch + set.length) - 1;
    if (resultRows < 1) {
      PopValues(ctx, 1);
      return PushEmptyMatrix(ctx);
    }
  }
  status = AllocMatrix(ctx, resultRows, set.count, &outRe, &outIm);
  if (status != 0) return status;
  double* scratch = nullptr;
  status = ReserveScratch(ctx, static_cast<int32_t>(scratchCells), &scratch);
  if (status != 0) return status;
  double* cRe = scratch;
  double* cIm = cRe + set.length;
  double* rootRe = cIm + set.length;
  double* rootIm = rootRe + degree;
  double* kernelWork = rootIm + degree;
  bool complexRoots = complexCoefficients;
  for (int32_t k = 0; k < set.count; ++k) {
    // A kernel the break test stopped ends the call; the machine returns
    // the test's status.
    if (KernelShouldStop()) break;
    const int32_t kept = StrippedCoefficients(p, set, k, cRe, cIm);
    const int32_t n = kept - 1;
    if (complexCoefficients) {
      if (n > 0) PolyRootsComplex(n, cRe, cIm, rootRe, rootIm, kernelWork);
    } else if (n > 0 && PolyRootsReal(n, cRe, rootRe, rootIm, kernelWork)) {
      complexRoots = true;
    }
    for (int32_t r = 0; r < resultRows; ++r) {
      const int64_t at = int64_t{r} * set.count + k;
      outRe[at] = r < n ? rootRe[r] : std::numeric_limits<double>::quiet_NaN();
      outIm[at] = r < n ? rootIm[r] : 0.0;
    }
  }
  if (!complexRoots) {
    status = DropImaginaryPart(ctx);
    if (status != 0) return status;
  }
  return DropBelowResults(ctx, 1, 1);
}

Status poly(InterpreterContext* ctx, int, int, void*) {
  int32_t rows = 0, cols = 0;
  double* re = nullptr;
  double* im = nullptr;
  if (GetMatrixArg(ctx, 0, &rows, &cols, &re, &im) != 0) return kErrWrongArgType;
  const int64_t elements = int64_t{rows} * cols;
  if (elements == 0) {
    PopValues(ctx, 1);
    return PushRealScalar(ctx, 1.0);
  }
  const bool square = rows == cols && rows > 1;
  if (!square && rows != 1 && cols != 1) return kErrNonVector;
  const int32_t n = square ? rows : static_cast<int32_t>(elements);
  const bool complex = im != nullptr;
  double* cRe = nullptr;
  double* cIm = nullptr;
  Status status = AllocMatrix(ctx, 1, n + 1, &cRe, complex ? &cIm : nullptr);
  if (status != 0) return status;
  if (!square) {
    if (!complex) {
      PolyFromRealRoots(n, re, cRe);
    } else if (PolyFromComplexRoots(re, im, n, cRe, cIm)) {
      status = DropImaginaryPart(ctx);
    }
    return status != 0 ? status : DropBelowResults(ctx, 1, 1);
  }
  // The characteristic polynomial destroys its matrix: it works on a copy.
  const int64_t copy = elements * (complex ? 2 : 1);
  const int64_t work = complex ? CharPolyComplexWorkSize(n) : CharPolyRealWorkSize(n);
  if (copy + work > INT32_MAX) return kErrDataOverflow;
  double* scratch = nullptr;
  status = ReserveScratch(ctx, static_cast<int32_t>(copy + work), &scratch);
  if (status != 0) return status;
  std::memcpy(scratch, re, sizeof(double) * static_cast<size_t>(elements));
  if (complex) {
    std::memcpy(scratch + elements, im, sizeof(double) * static_cast<size_t>(elements));
    CharPolyComplex(n, scratch, scratch + elements, cRe, cIm, scratch + copy);
  } else {
    CharPolyReal(scratch, n, scratch + copy, cRe);
  }
  return DropBelowResults(ctx, 1, 1);
}

}  // namespace kx
