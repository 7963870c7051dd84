// c2dm and d2cm: continuous to discrete models and back, for transfer
// function rows and for state-space models. Validates everything before it
// pushes; the kernels then write straight into the results or into scratch
// kept clear of them.
#include <algorithm>
#include <cmath>

#include "engine/core/builtin_api.h"
#include "lib/control/control_builtins.h"
#include "lib/control/control_values.h"
#include "lib/control/discretisation.h"
#include "lib/control/model_conversion.h"

namespace kx {

namespace {

constexpr char kMatchedAtOriginMessage[] =
    "The matched method needs no pole or zero at s = 0";

// The method argument on top: its first letter, 'z' for c2dm and 't' for
// d2cm when empty; kErrUnknownOpt for a letter the builtin does not know. Popped.
Status PopMethod(InterpreterContext* ctx, const char* letters, char* method) {
  char16_t* units = nullptr;
  int32_t length = 0;
  const Status status = GetWideStringArg(ctx, 0, &units, &length);
  if (status != 0) return status;
  if (length > 0) {
    const char16_t first = units[0];
    const char* found = nullptr;
    for (const char* l = letters; *l != 0 && found == nullptr; ++l) {
      if (first == static_cast<char16_t>(*l)) found = l;
    }
    if (found == nullptr) return kErrUnknownOpt;
    *method = *found;
  }
  PopValues(ctx, 1);
  return kOk;
}

// Numerator rows over denominator rows (one transfer function per row),
// after the leading columns that are zero in every row of either.
struct TfRows {
  RealMatrix num;
  RealMatrix den;
  int32_t rows;
  int32_t n;        // denominator degree after the trimmed columns
  int32_t m;        // numerator degree after the trimmed columns
  int32_t trim;     // numerator columns skipped
  int32_t denTrim;  // denominator columns skipped
  const double* NumRow(int32_t r) const { return num.re + int64_t{r} * num.cols + trim; }
  double* DenRow(int32_t r) const { return den.re + int64_t{r} * den.cols + denTrim; }
};

constexpr char kDenominatorDegreesMessage[] =
    "The denominator rows have different degrees";

bool ColumnIsZero(const RealMatrix& a, int32_t col) {
  for (int32_t r = 0; r < a.rows; ++r) {
    if (a.re[int64_t{r} * a.cols + col] != 0) return false;
  }
  return true;
}

// num at position 1, den at 0: equal row counts (kErrIncompSize) and a causal
// numerator ("Noncausal transfer function"). Leading zero coefficients are
// not part of the degree: the columns that are zero in every row go, as
// the other conversions drop them. A zero denominator is a bad argument,
// and so is a row whose leading coefficient is still zero after that (the
// rows would need different degrees).
Status ReadTfRows(InterpreterContext* ctx, TfRows* t) {
  Status status = ReadRealMatrix(ctx, 1, &t->num);
  if (status == 0) status = ReadRealMatrix(ctx, 0, &t->den);
  if (status != 0) return status;
  if (t->num.rows != t->den.rows) return kErrIncompSize;
  t->rows = t->den.rows;
  t->trim = 0;
  while (t->trim + 1 < t->num.cols && ColumnIsZero(t->num, t->trim)) ++t->trim;
  t->m = t->num.cols - 1 - t->trim;
  t->denTrim = 0;
  while (t->denTrim + 1 < t->den.cols && ColumnIsZero(t->den, t->denTrim)) ++t->denTrim;
  t->n = t->den.cols - 1 - t->denTrim;
  if (t->rows == 0) return kOk;
  if (t->m > t->n) return RaiseNoncausal(ctx);
  for (int32_t r = 0; r < t->rows; ++r) {
    const double* den = t->DenRow(r);
    if (den[0] != 0) continue;
    if (std::all_of(den, den + t->n + 1, [](double c) { return c == 0; })) return kErrBadArg;
    return RaiseBadArg(ctx, kDenominatorDegreesMessage);
  }
  return kOk;
}

// Leading zero coefficients of a numerator row of m + 1 (all of them but
// the last for the zero polynomial).
int32_t LeadingZeros(const double* p, int32_t m) {
  int32_t k = 0;
  while (k < m && p[k] == 0) ++k;
  return k;
}

// The matched method maps poles and zeros through e^{sT} and matches the
// gain at s = 0: a pole or zero there leaves it undefined.
Status CheckMatchedRows(InterpreterContext* ctx, const TfRows& t) {
  for (int32_t r = 0; r < t.rows; ++r) {
    const double* num = t.NumRow(r);
    const bool zeroNumerator = LeadingZeros(num, t.m) == t.m && num[t.m] == 0;
    if (t.DenRow(r)[t.n] == 0 || (!zeroNumerator && num[t.m] == 0)) {
      return RaiseBadArg(ctx, kMatchedAtOriginMessage);
    }
  }
  return kOk;
}

int32_t DiscreteNumeratorColumns(char method, int32_t m, int32_t n) {
  switch (method) {
    case 'z': return m == n ? n + 1 : n;
    case 'm': return std::max(m, n - 1) + 1;
    default: return n + 1;
  }
}

int64_t TfWorkSize(char method, const TfRows& t, int32_t numCols) {
  switch (method) {
    case 'z': return TfToDiscreteZohWorkSize(t.n);
    case 'f': return TfToDiscreteFohWorkSize(t.n);
    case 'm': return MatchedPoleZeroTfWorkSize(t.m, t.n) + numCols;
    default: return 0;  // the bilinear forms work in the denominator's storage
  }
}

// One matched row: the kernel's numerator of the row's own degree,
// right-aligned in the row of numCols.
void MatchedRow(const TfRows& t, int32_t r, double T, double* numOut, int32_t numCols,
                double* denOut, double* work) {
  const double* num = t.NumRow(r);
  const int32_t lead = LeadingZeros(num, t.m);
  const int32_t degree = t.m - lead;
  if (numOut == nullptr) {
    MatchedPoleZeroTf(num + lead, degree, t.DenRow(r), t.n, T, nullptr, denOut, work);
    return;
  }
  double* row = work + MatchedPoleZeroTfWorkSize(t.m, t.n);
  std::fill(numOut, numOut + numCols, 0.0);
  if (degree == 0 && num[t.m] == 0) {  // the zero transfer function
    MatchedPoleZeroTf(num + lead, 0, t.DenRow(r), t.n, T, nullptr, denOut, work);
    return;
  }
  MatchedPoleZeroTf(num + lead, degree, t.DenRow(r), t.n, T, row, denOut, work);
  const int32_t length = std::max(degree, t.n - 1) + 1;
  std::copy(row, row + length, numOut + (numCols - length));
}

// The transfer-function forms: rows converted one by one with the kernel
// of the method ('z', 'f', 't', 'm', or 'c' for d2cm's inverse Tustin).
Status ConvertTfRows(InterpreterContext* ctx, int nargout, char method, double T) {
  if (nargout > 2) return kErrTooManyArgout;
  TfRows t{};
  Status status = ReadTfRows(ctx, &t);
  if (status == 0 && method == 'm') status = CheckMatchedRows(ctx, t);
  if (status != 0) return status;
  const int32_t numCols = DiscreteNumeratorColumns(method, t.m, t.n);
  const bool withNumerator = nargout >= 2;
  OutputMatrix outputs[2] = {{t.rows, numCols, nullptr}, {t.rows, t.n + 1, nullptr}};
  OutputMatrix* first = withNumerator ? outputs : outputs + 1;
  const int count = withNumerator ? 2 : 1;
  status = PushOutputs(ctx, first, count);
  double* work = nullptr;
  if (status == 0) status = ReserveScratchBelowResults(ctx, TfWorkSize(method, t, numCols), 0, &work);
  if (status != 0) return status;
  for (int32_t r = 0; r < t.rows; ++r) {
    double* numOut = withNumerator ? outputs[0].data + int64_t{r} * numCols : nullptr;
    double* denOut = outputs[1].data + int64_t{r} * (t.n + 1);
    const double* num = t.NumRow(r);
    double* den = t.DenRow(r);
    switch (method) {
      case 'z': TfToDiscreteZoh(num, t.m, den, t.n, T, numOut, denOut, work); break;
      case 'f': TfToDiscreteFoh(num, t.m, den, t.n, T, numOut, denOut, work); break;
      case 'm': MatchedRow(t, r, T, numOut, numCols, denOut, work); break;
      case 't':
        BilinearSubstituteTf(TransferView{num, t.m, den, t.n}, BilinearMap{2 / T, -2 / T, 1, 1},
                             numOut, denOut, den);
        break;
      default:
        BilinearSubstituteTf(TransferView{num, t.m, den, t.n}, BilinearMap{T, 2, -T, 2}, numOut,
                             denOut, den);
        break;
    }
  }
  return DropBelowResults(ctx, count, 2);
}

// A state-space model A, B, C, D at positions 3 … 0 with consistent sizes
// (kErrIncompSize otherwise).
struct SsModel {
  RealMatrix A, B, C, D;
  int32_t n, q, p;
};

Status ReadSsModel(InterpreterContext* ctx, SsModel* s) {
  Status status = ReadRealMatrix(ctx, 3, &s->A);
  if (status == 0) status = ReadRealMatrix(ctx, 2, &s->B);
  if (status == 0) status = ReadRealMatrix(ctx, 1, &s->C);
  if (status == 0) status = ReadRealMatrix(ctx, 0, &s->D);
  if (status != 0) return status;
  s->n = s->A.rows;
  s->q = s->D.cols;
  s->p = s->D.rows;
  if (s->A.cols != s->n || s->B.rows != s->n || s->B.cols != s->q || s->C.cols != s->n ||
      s->C.rows != s->p) {
    return kErrIncompSize;
  }
  return kOk;
}

// Out (r x c) = scale · X (r x k) · Y (k x c).
void ScaledProduct(int32_t r, int32_t c, int32_t k, double scale, const double* X, const double* Y,
                   double* out) {
  MultiplyRealMatrices(r, c, k, X, Y, out);
  if (scale != 1) {
    for (int64_t i = 0; i < int64_t{r} * c; ++i) out[i] *= scale;
  }
}

// inv = (I + sign·A·factor)⁻¹ by elimination on the identity; work holds
// the matrix and the pivots.
void InvertShifted(const SsModel& s, double sign, double factor, double* inv, double* work) {
  const int32_t n = s.n;
  double* M = work;
  int32_t* perm = reinterpret_cast<int32_t*>(work + int64_t{n} * n);
  for (int32_t i = 0; i < n; ++i) {
    for (int32_t j = 0; j < n; ++j) {
      const double a = s.A.re[int64_t{i} * n + j] * factor;
      M[int64_t{i} * n + j] = (i == j ? 1.0 : 0.0) + sign * a;
      inv[int64_t{i} * n + j] = i == j ? 1.0 : 0.0;
    }
  }
  SolveLeftReal(n, M, inv, n, perm, 0);
}

// Tustin: Q = (I − A·T/2)⁻¹, Ad = (I + A·T/2)·Q, Bd = Q·B, Cd = T·C·Q,
// Dd = D + ½·Cd·B.
void TustinSs(const SsModel& s, double T, OutputMatrix* out, double* work) {
  const int32_t n = s.n;
  double* Q = work;
  double* M = Q + int64_t{n} * n;
  InvertShifted(s, -1, T / 2, Q, M);
  for (int32_t i = 0; i < n; ++i) {
    for (int32_t j = 0; j < n; ++j) {
      M[int64_t{i} * n + j] = (i == j ? 1.0 : 0.0) + s.A.re[int64_t{i} * n + j] * T / 2;
    }
  }
  ScaledProduct(n, n, n, 1, M, Q, out[0].data);
  ScaledProduct(n, s.q, n, 1, Q, s.B.re, out[1].data);
  ScaledProduct(s.p, n, n, T, s.C.re, Q, out[2].data);
  ScaledProduct(s.p, s.q, n, 0.5, out[2].data, s.B.re, out[3].data);
  for (int64_t i = 0; i < int64_t{s.p} * s.q; ++i) out[3].data[i] += s.D.re[i];
}

// Inverse Tustin: P = (I + A)⁻¹, Ac = (2/T)·(A − I)·P, Bc = 2·P·B,
// Cc = (2/T)·C·P, Dc = D − ½·C·Bc.
void InverseTustinSs(const SsModel& s, double T, OutputMatrix* out, double* work) {
  const int32_t n = s.n;
  double* P = work;
  double* M = P + int64_t{n} * n;
  InvertShifted(s, 1, 1, P, M);
  for (int32_t i = 0; i < n; ++i) {
    for (int32_t j = 0; j < n; ++j) {
      M[int64_t{i} * n + j] = s.A.re[int64_t{i} * n + j] - (i == j ? 1.0 : 0.0);
    }
  }
  ScaledProduct(n, n, n, 2 / T, M, P, out[0].data);
  ScaledProduct(n, s.q, n, 2, P, s.B.re, out[1].data);
  ScaledProduct(s.p, n, n, 2 / T, s.C.re, P, out[2].data);
  ScaledProduct(s.p, s.q, n, 0.5, s.C.re, out[1].data, out[3].data);
  for (int64_t i = 0; i < int64_t{s.p} * s.q; ++i) out[3].data[i] = s.D.re[i] - out[3].data[i];
}

int64_t Cells(const OutputMatrix& m) { return int64_t{m.rows} * m.cols; }

// The state-space forms: the four results computed in scratch, then pushed.
Status ConvertSsModel(InterpreterContext* ctx, int nargout, char method, double T) {
  SsModel s{};
  Status status = ReadSsModel(ctx, &s);
  if (status != 0) return status;
  if (method == 'm') return kErrNotSupported;
  const int32_t n = s.n;
  OutputMatrix results[4] = {{n, n, nullptr}, {n, s.q, nullptr}, {s.p, n, nullptr},
                             {s.p, s.q, nullptr}};
  int64_t resultCells = 0;
  for (const OutputMatrix& m : results) resultCells += Cells(m);
  int64_t work = 0;
  switch (method) {
    case 'z': work = SsToDiscreteZohWorkSize(n, s.q); break;
    case 'f': work = SsToDiscreteFohWorkSize(n, s.q); break;
    default: work = 3 * int64_t{n} * n + n; break;
  }
  int64_t pushedCells = 0;
  for (int k = 0; k < nargout; ++k) pushedCells += Cells(results[k]);
  double* scratch = nullptr;
  status = ReserveScratchBelowResults(ctx, resultCells + work, pushedCells, &scratch);
  if (status != 0) return status;
  double* next = scratch;
  for (OutputMatrix& m : results) {
    m.data = next;
    next += Cells(m);
  }
  switch (method) {
    case 'z':
      SsToDiscreteZoh(s.A.re, s.B.re, n, s.q, T, results[0].data, results[1].data, next);
      std::copy(s.C.re, s.C.re + Cells(results[2]), results[2].data);
      std::copy(s.D.re, s.D.re + Cells(results[3]), results[3].data);
      break;
    case 'f':
      SsToDiscreteFoh(
          StateSpaceView{
              .A = s.A.re, .B = s.B.re, .C = s.C.re, .D = s.D.re, .n = n, .nu = s.q, .ny = s.p},
          T,
          StateSpaceOut{
              .A = results[0].data, .B = results[1].data, .C = nullptr, .D = results[3].data},
          nullptr, nullptr, next);
      std::copy(s.C.re, s.C.re + Cells(results[2]), results[2].data);
      break;
    case 't': TustinSs(s, T, results, next); break;
    default: InverseTustinSs(s, T, results, next); break;
  }
  OutputMatrix pushed[4];
  std::copy(results, results + 4, pushed);
  status = PushOutputs(ctx, pushed, nargout);
  if (status != 0) return status;
  for (int k = 0; k < nargout; ++k) std::copy(results[k].data, results[k].data + Cells(results[k]), pushed[k].data);
  return DropBelowResults(ctx, nargout, 4);
}

// Common body: the method, T, then the form chosen by the argument count.
Status Convert(InterpreterContext* ctx, int nargin, int nargout, bool toDiscrete) {
  char method = toDiscrete ? 'z' : 'c';
  if (nargin == 4 || nargin == 6) {
    const Status status = PopMethod(ctx, toDiscrete ? "zftm" : "t", &method);
    if (status != 0) return status;
    if (!toDiscrete) method = 'c';
    --nargin;
  }
  double T = 0;
  const Status status = PopRealScalar(ctx, &T);
  if (status != 0) return status;
  --nargin;
  return nargin == 2 ? ConvertTfRows(ctx, nargout, method, T) : ConvertSsModel(ctx, nargout, method, T);
}

}  // namespace

Status c2dm(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)userData;
  return Convert(ctx, nargin, nargout, true);
}

Status d2cm(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)userData;
  return Convert(ctx, nargin, nargout, false);
}

}  // namespace kx
