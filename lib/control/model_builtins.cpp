// ss2tf, tf2ss and zp2ss: the conversions between state-space models,
// transfer functions and zeros, poles and gain.
#include <algorithm>
#include <cmath>

#include "engine/core/builtin_api.h"
#include "lib/control/control_builtins.h"
#include "lib/control/control_values.h"
#include "lib/control/model_conversion.h"

namespace kx {

namespace {

// Raised by zp2ss when ZpToSs finds a complex root whose exact conjugate isn't in the same list.
constexpr char kNotConjugateMessage[] =
    "Zeros or poles don't make polynomials with real coefficients";

// True for an empty matrix; a NaN compares unequal to 0 and so counts as nonzero.
bool AllZero(const RealMatrix& m) {
  for (int64_t i = 0; i < int64_t{m.rows} * m.cols; ++i) {
    if (m.re[i] != 0) return false;
  }
  return true;
}

// The input index argument on top: one element, truncated towards zero;
// below 1 counts as none (0). Popped.
Status PopInputIndex(InterpreterContext* ctx, int32_t* index) {
  int32_t rows = 0;
  int32_t cols = 0;
  double* re = nullptr;
  double* im = nullptr;
  const Status status = PopMatrix(ctx, &rows, &cols, &re, &im);
  if (status != 0) return status;
  // The product is taken in 64 bits so that large dimensions can't overflow into 1. Past this
  // check re[0] exists: 2.7 gives index 2, −3 gives 0.
  if (int64_t{rows} * cols != 1) return kErrNonScalarArg;
  *index = std::max(DoubleToInt32Saturate(std::trunc(re[0])), 0);
  return kOk;
}

}  // namespace

// Checks the sizes, lets SsToTf compute both polynomials in scratch, then pushes the results with
// the numerator trimmed. With fewer than two outputs only the denominator is computed and
// returned.
Status ss2tf(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)userData;
  int32_t index = 0;
  // Popping the optional index first leaves D on top, so the positions 3 to 0 below hold for both
  // call forms.
  if (nargin == 5) {
    const Status status = PopInputIndex(ctx, &index);
    if (status != 0) return status;
  }
  RealMatrix A{}, B{}, C{}, D{};
  Status status = ReadRealMatrix(ctx, 3, &A);
  if (status == 0) status = ReadRealMatrix(ctx, 2, &B);
  if (status == 0) status = ReadRealMatrix(ctx, 1, &C);
  if (status == 0) status = ReadRealMatrix(ctx, 0, &D);
  if (status != 0) return status;
  // An empty D means no direct term; the output and input counts then come from the rows of C and
  // the columns of B.
  bool withD = D.rows > 0 && D.cols > 0;
  int32_t p = withD ? D.rows : 0;
  int32_t q = withD ? D.cols : 0;
  const int32_t n = A.rows;
  if (A.cols != n) return kErrIncompSize;
  if (B.rows > 0 && n > 0 && B.rows != n) return kErrIncompSize;
  if (withD) {
    if (B.cols != 0 && B.cols != q) return kErrIncompSize;
  } else {
    q = B.cols;
  }
  if (C.cols != 0 && n > 0 && C.cols != n) return kErrIncompSize;
  if (withD) {
    if (C.rows != 0 && C.rows != p) return kErrIncompSize;
  } else {
    p = C.rows;
  }
  // With states the matrices that are read must be there in full.
  if (n > 0 && (B.rows != n || B.cols != q || (p > 0 && (C.rows != p || C.cols != n)))) {
    return kErrIncompSize;
  }
  // Done only after p and q were taken from D. A zero D would just add a leading zero column to
  // the numerator.
  if (withD && AllZero(D)) withD = false;
  // The index may be left out only when there is at most one input to choose.
  if (index == 0) {
    if (q > 1) return kErrTooFewArgin;
  } else if (index > q) {
    return kErrIndexOutOfRange;
  }
  const int32_t iu = index > 0 ? index - 1 : 0;
  if (n > 0 && q == 0) return kErrIncompSize;  // no input to take
  const int32_t numCols = withD ? n + 1 : n;
  const int64_t numCells = int64_t{p} * numCols;
  const int64_t work = SsToTfWorkSize(n);
  double* scratch = nullptr;
  status = ReserveScratchBelowResults(ctx, work + numCells + n + 1, numCells + n + 1, &scratch);
  if (status != 0) return status;
  // Scratch holds the kernel's work area, then the p numerator rows, then the n + 1 denominator
  // coefficients.
  double* num = scratch + work;
  double* den = num + numCells;
  const StateSpaceView model{
      .A = A.re, .B = B.re, .C = C.re, .D = withD ? D.re : nullptr, .n = n, .nu = q, .ny = p};
  SsToTf(model, iu, nargout >= 2 ? num : nullptr, den, scratch);
  // Leading columns that are zero in every row go, at least one stays.
  int32_t trim = 0;
  auto columnZero = [&](int32_t col) {
    for (int32_t r = 0; r < p; ++r) {
      if (num[int64_t{r} * numCols + col] != 0) return false;
    }
    return true;
  };
  while (trim + 1 < numCols && columnZero(trim)) ++trim;
  // For n = 2 without D, a single numerator row [0 3] has numCols 2 and trim 1, so the result is
  // the 1 x 1 matrix [3].
  OutputMatrix outputs[2] = {{p, numCols - trim, nullptr}, {1, n + 1, nullptr}};
  const int count = nargout >= 2 ? 2 : 1;
  OutputMatrix* first = count == 2 ? outputs : outputs + 1;
  status = PushOutputs(ctx, first, count);
  if (status != 0) return status;
  std::copy(den, den + n + 1, outputs[1].data);
  if (count == 2) {
    for (int32_t r = 0; r < p; ++r) {
      // Rows are numCols apart in scratch but numCols − trim apart in the result, so each is
      // copied separately.
      const double* from = num + int64_t{r} * numCols + trim;
      std::copy(from, from + (numCols - trim), outputs[0].data + int64_t{r} * (numCols - trim));
    }
  }
  return DropBelowResults(ctx, count, 4);
}

namespace {

// Removes leading all-zero columns of the numerator (row by row, in place)
// while it has more columns than `keep`.
void DropLeadingZeroColumns(RealMatrix* num, int32_t keep) {
  auto columnZero = [&](int32_t col) {
    for (int32_t r = 0; r < num->rows; ++r) {
      if (num->re[int64_t{r} * num->cols + col] != 0) return false;
    }
    return true;
  };
  // Stops at `keep` columns even if more zeros lead: with keep 3, [0 0 1 2] becomes [0 1 2].
  int32_t drop = 0;
  while (num->cols - drop > keep && num->cols - drop > 1 && columnZero(drop)) ++drop;
  if (drop == 0) return;
  const int32_t width = num->cols - drop;
  // Ascending order makes the move safe in place: no target lies after its source, so no unread
  // coefficient is overwritten.
  for (int32_t r = 0; r < num->rows; ++r) {
    for (int32_t c = 0; c < width; ++c) {
      num->re[int64_t{r} * width + c] = num->re[int64_t{r} * num->cols + drop + c];
    }
  }
  // Changed last, because the loop above still needs the old width as its source stride.
  num->cols = width;
}

}  // namespace

// Strips leading zeros, checks causality, then has TfToSsCompanion write straight into the pushed
// results. The arguments are dropped last, since the kernel still reads them.
Status tf2ss(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)nargin;
  (void)userData;
  RealMatrix num{}, den{};
  Status status = ReadRealMatrix(ctx, 1, &num);
  if (status == 0) status = ReadRealMatrix(ctx, 0, &den);
  if (status != 0) return status;
  if (den.rows != 1) return kErrNonRowVector;
  // Leading zero coefficients are removed, as the response builders do: a
  // zero a_0 would be divided by.
  int32_t lead = 0;
  while (lead < den.cols && den.re[lead] == 0) ++lead;
  // An all-zero denominator has no leading coefficient to divide by.
  if (lead == den.cols && den.cols > 0) return kErrBadArg;
  den.re += lead;
  den.cols -= lead;
  // Zero padding beyond the denominator's length goes first, so that it isn't mistaken for a
  // higher degree in the causality check.
  DropLeadingZeroColumns(&num, den.cols);
  const int32_t n = den.cols - 1;
  const int32_t p = num.rows;
  if (p == 0) {
    PopValues(ctx, 2);
    for (int k = 0; k < nargout; ++k) {
      status = PushEmptyMatrix(ctx);
      if (status != 0) return status;
    }
    return kOk;
  }
  const int32_t m = num.cols - 1;
  if (m > n) return RaiseNoncausal(ctx);
  OutputMatrix outputs[4] = {{n, n, nullptr}, {n, 1, nullptr}, {p, n, nullptr}, {p, 1, nullptr}};
  const int count = std::min(nargout, 4);
  status = PushOutputs(ctx, outputs, count);
  double* A = nullptr;
  // The kernel writes A unconditionally, so it needs storage even when no output is requested;
  // otherwise the result matrix replaces this scratch.
  if (status == 0) status = ReserveScratchBelowResults(ctx, int64_t{n} * n, 0, &A);
  if (status != 0) return status;
  if (count >= 1) A = outputs[0].data;
  // For num [6 8] and den [2 4]: A = −4/2 = −2, B = 1, C = 8/2 − 4·6/4 = −2 and D = 6/2 = 3.
  TfToSsCompanion(den.re, n, num.re, m, p, A, count >= 2 ? outputs[1].data : nullptr,
                  count >= 3 ? outputs[2].data : nullptr, count >= 4 ? outputs[3].data : nullptr);
  return DropBelowResults(ctx, count, 2);
}

// Builds the whole realisation in scratch and copies out only the requested matrices, because
// ZpToSs writes all four and its results are meaningless when it fails.
Status zp2ss(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)userData;
  Status status = CheckArgTypes(ctx, nargin, "CCr");
  if (status != 0) return status;
  int32_t ndims = 0;
  int32_t dims[kMaxDims];
  int32_t nz = 0;
  int32_t np = 0;
  double* zRe = nullptr;
  double* zIm = nullptr;
  double* pRe = nullptr;
  double* pIm = nullptr;
  double k = 0;
  // Only the element counts are used, so the shape of either list doesn't matter; the second call
  // reuses ndims and dims.
  status = GetDoubleArrayArg(ctx, 2, &ndims, dims, &nz, &zRe, &zIm);
  if (status == 0) status = GetDoubleArrayArg(ctx, 1, &ndims, dims, &np, &pRe, &pIm);
  if (status == 0) status = GetRealScalarArg(ctx, 0, &k);
  if (status != 0) return status;
  // ZpToSs requires no more zeros than poles.
  if (nz > np) return RaiseNoncausal(ctx);
  // The lists are consumed: the kernel works on the argument values.
  const int64_t cells = int64_t{np} * np + 2 * int64_t{np} + 1;
  double* scratch = nullptr;
  status = ReserveScratchBelowResults(ctx, cells, cells, &scratch);
  if (status != 0) return status;
  double* A = scratch;
  double* B = A + int64_t{np} * np;
  double* C = B + np;
  double* D = C + np;
  // For zero −1, poles −2 and −3 and k = 4, the last pole is taken first: A = [−3 1; 0 −2], B =
  // [0; 1], C = [−8 4], D = 0.
  if (!ZpToSs(RootArrays{zRe, zIm, nz}, RootArrays{pRe, pIm, np}, k,
              StateSpaceOut{.A = A, .B = B, .C = C, .D = D})) {
    return RaiseBadArg(ctx, kNotConjugateMessage);
  }
  OutputMatrix outputs[4] = {{np, np, nullptr}, {np, 1, nullptr}, {1, np, nullptr}, {1, 1, nullptr}};
  const int count = std::min(nargout, 4);
  status = PushOutputs(ctx, outputs, count);
  if (status != 0) return status;
  const double* sources[4] = {A, B, C, D};
  for (int i = 0; i < count; ++i) {
    std::copy(sources[i], sources[i] + int64_t{outputs[i].rows} * outputs[i].cols,
              outputs[i].data);
  }
  return DropBelowResults(ctx, count, 3);
}

}  // namespace kx
