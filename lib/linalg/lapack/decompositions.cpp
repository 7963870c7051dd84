// The decompositions of the library `lapack`: singular values (svd, rank,
// cond, orth, null), eigenvalues and Schur forms (eig, schur, qz, hess,
// balance) and the QR factorisation. Each copies its matrix column by
// column into the free space, runs the routine there with all the space
// that remains as workspace, and converts the arrays the routine returns
// into values allocated before it ran.
#include <cmath>
#include <cstring>

#include "engine/core/builtin_api.h"
#include "lib/linalg/builtins/linalg_args.h"
#include "lib/linalg/lapack/free_space.h"
#include "lib/linalg/lapack/lapack_library.h"
#include "lib/linalg/lapack/lapack_routines.h"
#include "lib/linalg/lapack/lapack_support.h"
#include "lib/linalg/lapack/layout.h"

namespace kx::lapack {

namespace {

// --- singular values -----------------------------------------------------------------------

struct SvdJob {
  char jobu;   // 'N', 'S' (economy U) or 'A' (full U)
  char jobvt;  // 'N' or 'A'
};

// The arrays of one DGESVD/ZGESVD call: s (k values), U (m x ucols,
// leading dimension m), VT (n x n).
struct SvdArrays {
  double* s = nullptr;
  double* u = nullptr;
  double* vt = nullptr;
};

// The number of columns decides both the size of U and whether U is asked for at all: a 5 x 3
// matrix gives 5 for 'A', 3 for 'S' and 0 for 'N', and RunSvd reads 0 as no U.
int32_t UColumns(SvdJob job, int32_t m, int32_t n) {
  return job.jobu == 'A' ? m : job.jobu == 'S' ? Smaller(m, n) : 0;
}

// Whether a real decomposition goes to DGESDD, the divide-and-conquer
// driver, with JOBZ = jobu: both sets of vectors, and VT square (all of
// it, or the economy form of a matrix with no more columns than rows).
bool DividesAndConquers(SvdJob job, int32_t m, int32_t n, bool complex) {
  // DGESDD has one job letter for both sets of vectors, so it fits only when that letter also
  // yields the n x n VT that the callers read. For a 3 x 5 matrix with 'S' it would return a 3 x 5
  // VT, so that case stays with DGESVD, where U and VT have separate letters.
  return !complex && job.jobvt == 'A' && (job.jobu == 'A' || (job.jobu == 'S' && m >= n));
}

// Cells of the copy, the returned arrays and the minimum workspace.
int64_t SvdCells(SvdJob job, int32_t m, int32_t n, bool complex) {
  // This count must stay in step with what RunSvd takes from the free space: an array added there
  // without its cells here would leave the routine less workspace than its minimum.
  const int64_t k = Smaller(m, n);
  const int64_t big = Larger(m, n);
  const int cellsPer = complex ? 2 : 1;
  int64_t cells = int64_t{m} * n * cellsPer + k;
  cells += int64_t{m} * UColumns(job, m, n) * cellsPer;
  if (job.jobvt == 'A') cells += int64_t{n} * n * cellsPer;
  if (DividesAndConquers(job, m, n, complex)) {
    // The divide-and-conquer driver needs a workspace that grows with k², plus 8k integers, which
    // IntCells converts into cells.
    return cells + 4 * k * k + 6 * k + big + IntCells(8 * k) + 2;
  }
  if (!complex) {
    // A real 4 x 3 matrix without vectors has k = 3 and big = 4: 12 cells for the copy and 3 for
    // s, then the larger of 13 and 15 for the workspace and 1 more, 31 in all.
    const int64_t a = 3 * k + big;
    return cells + (a > 5 * k ? a : 5 * k) + 1;
  }
  // The 5k cells are ZGESVD's real workspace and count once; the 2k + big elements of its main
  // workspace are complex and take two cells each.
  return cells + 5 * k + 2 * (2 * k + big) + 2;
}

// Runs the decomposition of the matrix `a` in the free space; the arrays
// it returns lie at its far end, where results of up to `room` cells
// pushed afterwards do not reach them. kErrNoConvergence when it does
// not converge.
Status RunSvd(InterpreterContext* ctx, const MatrixArg& a, SvdJob job, int64_t room,
              SvdArrays* out) {
  const int32_t m = a.rows;
  const int32_t n = a.cols;
  const bool complex = a.complex();
  const int cellsPer = complex ? 2 : 1;
  // DGESVD does not return on an Inf.
  Status status = RequireFiniteMatrix(ctx, a);
  if (status != 0) return status;
  FreeSpace space = OpenFreeSpace(ctx);
  // The extra `room` is for callers that learn the size of their result only from the singular
  // values and so push it after the run (orth and null). Callers that allocated their results
  // beforehand, or push nothing while the arrays are in use, pass 0.
  status = RequireCells(space, room + SvdCells(job, m, n, complex));
  if (status != 0) return status;
  // The returned arrays at the far end: they survive the push of results.
  const int32_t ucols = UColumns(job, m, n);
  // The singular values are real for complex matrices too, so s takes one cell per value whatever
  // cellsPer is.
  out->s = TakeFromEnd(&space, Smaller(m, n));
  out->u = TakeFromEnd(&space, int64_t{m} * ucols * cellsPer);
  out->vt = job.jobvt == 'A' ? TakeFromEnd(&space, int64_t{n} * n * cellsPer) : nullptr;
  // The routine works on this copy and destroys it, so the caller's matrix keeps its elements. It
  // lies at the front, where later results may overwrite it because nobody reads it after the
  // call.
  double* w = TakeDoubles(&space, int64_t{m} * n * cellsPer);
  // LAPACK rejects a leading dimension of 0 even for an array it does not reference, hence 1 when
  // no U or VT is wanted.
  const lapack_int ldu = ucols > 0 ? m : 1;
  const lapack_int ldvt = job.jobvt == 'A' ? n : 1;
  const char jobu[2] = {job.jobu, 0};
  const char jobvt[2] = {job.jobvt, 0};
  // Stands in for U or VT when the job does not compute them; two cells make one complex element,
  // so the same array serves both kinds of driver.
  double dummy[2] = {0, 0};
  double* u = ucols > 0 ? out->u : dummy;
  double* vt = out->vt != nullptr ? out->vt : dummy;
  lapack_int info = 0;
  if (DividesAndConquers(job, m, n, complex)) {
    CopyToLapackReal(m, n, a.re, w);
    // Fixed-size arrays come out of the space before the remainder is measured, so that lwork
    // describes only the cells that TakeRest then hands over. The other branches keep the same
    // order.
    int32_t* iwork = TakeInts(&space, 8 * int64_t{Smaller(m, n)});
    const lapack_int lwork = RemainingElements(space, 1);
    LAPACK_dgesdd(jobu, &m, &n, w, &m, out->s, u, &ldu, vt, &ldvt, TakeRest(&space), &lwork, iwork,
                  &info);
  } else if (!complex) {
    CopyToLapackReal(m, n, a.re, w);
    const lapack_int lwork = RemainingElements(space, 1);
    LAPACK_dgesvd(jobu, jobvt, &m, &n, w, &m, out->s, u, &ldu, vt, &ldvt, TakeRest(&space),
                  &lwork, &info);
  } else {
    CopyToLapackComplex(m, n, a.re, a.im, w);
    double* rwork = TakeDoubles(&space, 5 * int64_t{Smaller(m, n)});
    // Complex workspace is counted in elements of two cells, so the remainder is measured with 2
    // here and with 1 for the real drivers.
    const lapack_int lwork = RemainingElements(space, 2);
    LAPACK_zgesvd(jobu, jobvt, &m, &n, AsComplex(w), &m, out->s, AsComplex(u), &ldu,
                  AsComplex(vt), &ldvt, AsComplex(TakeRest(&space)), &lwork, rwork, &info);
  }
  return IterationStatus(info);
}

}  // namespace

// Works on a matrix the caller has already read and pushes nothing, so the stack is unchanged on
// every path. The matrix must have at least one element, because the first singular value is read
// without looking at the size. Without the library kernels the answer is kErrNotSupported, and the
// caller needs a method of its own.
Status LargestSingularValue(InterpreterContext* ctx, const MatrixArg& a, double* largest) {
  if (RunsOnCoreKernels(ctx, 1)) return kErrNotSupported;
  SvdArrays arrays;
  // LAPACK returns the singular values in descending order, so the first one is the largest and no
  // vectors are needed.
  const Status status = RunSvd(ctx, a, {'N', 'N'}, 0, &arrays);
  if (status != 0) return status;
  *largest = arrays.s[0];
  return kOk;
}

namespace {

// The number of leading values above tol among the first k.
int32_t LeadingCountAbove(const double* s, int32_t k, double tol) {
  // Counting may stop at the first value that fails because the values descend. The comparison is
  // strict: for a zero matrix the default tolerance is 0 and so is each value, which gives rank 0
  // rather than k. With values 5, 2 and 1e-17 and tol 1e-15 the count is 2.
  int32_t r = 0;
  while (r < k && s[r] > tol) ++r;
  return r;
}

// --- eigenvalues -----------------------------------------------------------------------------

// The eigenvalues and vectors a driver returned, as the results are built
// from them: parts re and im (n each; im all zero for real values), and
// the column-major VR, interleaved when complex; for a real matrix with
// complex eigenvalues the packed real VR whose pairs `pairs` marks.
struct EigenArrays {
  const double* re;
  const double* im;
  const double* vr;
  // A nonzero entry marks a column belonging to a complex pair. It is read only for a real matrix
  // with complex eigenvalues, so the other cases may pass null or an unrelated array.
  const double* pairs;
  bool vrComplex;
  // Decides whether the results get an imaginary block. For a complex matrix it is false even when
  // each imaginary part happens to be zero, so complex input keeps complex output.
  bool realValues;
};

// Pushes the column of eigenvalues (one output) or D and V (V on top).
Status PushEigenResults(InterpreterContext* ctx, int32_t n, bool vectors, const EigenArrays& e) {
  // The results land in the cells the driver used as workspace. That is why the arrays in `e` must
  // lie at the far end, and why the caller must have reserved EigenResultCells in front of them.
  double* dre = nullptr;
  double* dim = nullptr;
  const int32_t cols = vectors ? n : 1;
  Status status = AllocMatrix(ctx, n, cols, &dre, e.realValues ? nullptr : &dim);
  if (status != 0) return status;
  // Only the diagonal is written below, so the rest of D has to be cleared first; the cells still
  // hold whatever the driver left there.
  std::memset(dre, 0, static_cast<size_t>(int64_t{n} * cols) * sizeof(double));
  if (dim != nullptr) std::memset(dim, 0, static_cast<size_t>(int64_t{n} * cols) * sizeof(double));
  for (int32_t i = 0; i < n; ++i) {
    // With vectors the values go on the diagonal of an n x n matrix: for n = 3 value 1 goes to
    // cell 4. Without them they form a plain column and value 1 goes to cell 1.
    const int64_t at = vectors ? int64_t{i} * n + i : i;
    dre[at] = e.re[i];
    if (dim != nullptr) dim[at] = e.im[i];
  }
  if (!vectors) return kOk;
  double* vre = nullptr;
  double* vim = nullptr;
  // V is complex if the driver returned complex vectors or if a real matrix has at least one
  // complex pair, whose vectors are complex although the driver delivers them in real columns.
  const bool complexV = e.vrComplex || !e.realValues;
  status = AllocMatrix(ctx, n, n, &vre, complexV ? &vim : nullptr);
  if (status != 0) return status;
  if (e.vrComplex) {
    CopyFromLapackComplex(n, n, e.vr, vre, vim);
  } else if (e.realValues) {
    CopyFromLapackReal(n, n, e.vr, vre);
  } else {
    // Each pair occupies two neighbouring real columns, the real part and the imaginary part of
    // one vector; the second vector of the pair is the conjugate of the first.
    UnpackRealEigenvectors(n, e.vr, e.pairs, vre, vim);
  }
  return kOk;
}

// Cells of the results PushEigenResults may push.
int64_t EigenResultCells(int32_t n, bool vectors) {
  // The worst case is assumed, complex D and V or a complex column, because the check runs before
  // the eigenvalues are known. For n = 3 this is 36 cells with vectors and 6 without.
  return vectors ? 4 * int64_t{n} * n : 2 * int64_t{n};
}

// eig(A): DGEEV or ZGEEV. The arrays the results come from lie at the far
// end of the free space, the results are pushed in front of them.
Status EigOne(InterpreterContext* ctx, int nargout) {
  // The matrix must be square and not empty, which eig checks before it calls; only the test for
  // finite elements is made here.
  MatrixArg a;
  Status status = ReadMatrix(ctx, 0, &a);
  if (status == 0) status = RequireFiniteMatrix(ctx, a);
  if (status != 0) return status;
  const int32_t n = a.rows;
  const bool complex = a.complex();
  const bool vectors = nargout >= 2;
  const int cellsPer = complex ? 2 : 1;
  const int64_t nn = int64_t{n} * n;
  // What must outlive the driver: the split real and imaginary parts, for complex input also the
  // interleaved values they are split from, and the vectors.
  const int64_t kept = 2 * int64_t{n} * (complex ? 2 : 1) + (vectors ? nn * cellsPer : 0);
  // What only the driver needs: the copy of the matrix, the real workspace of ZGEEV, and the
  // minimum workspace, which is 4n for DGEEV with vectors, 3n without, and 2n complex elements for
  // ZGEEV.
  const int64_t front = nn * cellsPer + (complex ? 2 * int64_t{n} : 0) +
                        (complex ? 4 * int64_t{n} : (vectors ? 4 : 3) * int64_t{n}) + 2;
  // Driver scratch and results use the same cells one after the other, so the larger of the two is
  // enough. For a real 3 x 3 matrix with vectors the scratch is 9 + 12 + 2 = 23 cells, the results
  // may take 36, and with 15 kept cells the demand is 51.
  const int64_t frontOrResults = front > EigenResultCells(n, vectors) ? front : EigenResultCells(n, vectors);
  FreeSpace space = OpenFreeSpace(ctx);
  status = RequireCells(space, kept + frontOrResults);
  if (status != 0) return status;
  double* parts = TakeFromEnd(&space, 2 * int64_t{n});
  // DGEEV returns real and imaginary parts separately and can write straight into `parts`, so no
  // second array is taken for a real matrix. ZGEEV returns interleaved pairs and needs its own.
  double* values = complex ? TakeFromEnd(&space, 2 * int64_t{n}) : parts;
  double* vr = vectors ? TakeFromEnd(&space, nn * cellsPer) : nullptr;
  double* w = TakeDoubles(&space, nn * cellsPer);
  double dummy[2] = {0, 0};
  const lapack_int ldvr = vectors ? n : 1;
  const lapack_int one = 1;
  const char* jobvr = vectors ? "V" : "N";
  lapack_int info = 0;
  if (!complex) {
    CopyToLapackReal(n, n, a.re, w);
    const lapack_int lwork = RemainingElements(space, 1);
    LAPACK_dgeev("N", jobvr, &n, w, &n, parts, parts + n, dummy, &one, vectors ? vr : dummy,
                 &ldvr, TakeRest(&space), &lwork, &info);
  } else {
    CopyToLapackComplex(n, n, a.re, a.im, w);
    double* rwork = TakeDoubles(&space, 2 * int64_t{n});
    const lapack_int lwork = RemainingElements(space, 2);
    LAPACK_zgeev("N", jobvr, &n, AsComplex(w), &n, AsComplex(values), AsComplex(dummy), &one,
                 AsComplex(vectors ? vr : dummy), &ldvr, AsComplex(TakeRest(&space)), &lwork,
                 rwork, &info);
    // Splits the interleaved values into the layout PushEigenResults expects: for n = 2 the cells
    // r0, i0, r1, i1 become r0, r1, i0, i1.
    for (int32_t i = 0; i < n; ++i) {
      parts[i] = values[2 * i];
      parts[n + i] = values[2 * i + 1];
    }
  }
  // Nothing has been pushed yet, so a failed run leaves the argument in place on the stack.
  if (info != 0) return IterationStatus(info);
  bool realValues = !complex;
  // One nonzero imaginary part is enough to make the whole result complex, and the loop ends
  // there.
  for (int32_t i = 0; realValues && i < n; ++i) realValues = parts[n + i] == 0;
  // For a real matrix the imaginary parts do double duty, as values to store and as the marks of
  // the packed pairs.
  const EigenArrays e{parts, parts + n, vr, parts + n, complex, realValues};
  status = PushEigenResults(ctx, n, vectors, e);
  if (status != 0) return status;
  return DropBelowResults(ctx, vectors ? 2 : 1, 1);
}

// eig(A) of an exactly symmetric real A: DSYEVD, the divide-and-conquer
// symmetric driver (eigenvalues in ascending order, orthonormal vectors).
// A symmetric matrix read column by column is itself, so the copy is a
// plain one. The values (and the vectors, which the routine leaves in
// place of the copy) lie at the far end of the free space.
Status EigSymmetric(InterpreterContext* ctx, int nargout) {
  // The caller has already checked that the matrix is square, not empty, symmetric and finite;
  // none of this is tested again here.
  MatrixArg a;
  Status status = ReadMatrix(ctx, 0, &a);
  if (status != 0) return status;
  const int32_t n = a.rows;
  const bool vectors = nargout >= 2;
  const int64_t nn = int64_t{n} * n;
  // These are DSYEVD's documented minimum sizes. With vectors the real workspace grows with n²:
  // for n = 3 it is 1 + 18 + 18 = 37 cells and 18 integers, without vectors 7 cells and 1 integer.
  const int64_t work = vectors ? 1 + 6 * int64_t{n} + 2 * nn : 2 * int64_t{n} + 1;
  const int64_t iwork = vectors ? 3 + 5 * int64_t{n} : 1;
  const int64_t kept = n + (vectors ? nn : 0);
  // With vectors the copy is already counted in `kept`, since the routine turns it into the
  // result; without them it is scratch and belongs in front.
  const int64_t front = (vectors ? 0 : nn) + work + IntCells(iwork) + 2;
  const int64_t results = EigenResultCells(n, vectors);
  FreeSpace space = OpenFreeSpace(ctx);
  status = RequireCells(space, kept + (front > results ? front : results));
  if (status != 0) return status;
  double* values = TakeFromEnd(&space, n);
  // The place of the copy follows its fate: at the far end if it will hold the vectors while the
  // results are pushed, at the front if it is dead after the call.
  double* w = vectors ? TakeFromEnd(&space, nn) : TakeDoubles(&space, nn);
  std::memcpy(w, a.re, static_cast<size_t>(nn) * sizeof(double));
  int32_t* iw = TakeInts(&space, iwork);
  const lapack_int liwork = static_cast<lapack_int>(iwork);
  const lapack_int lwork = RemainingElements(space, 1);
  lapack_int info = 0;
  // Only the upper triangle is read, which is why eig sends a matrix here only when both triangles
  // agree exactly.
  LAPACK_dsyevd(vectors ? "V" : "N", "U", &n, w, &n, values, TakeRest(&space), &lwork, iw, &liwork,
                &info);
  if (info != 0) return IterationStatus(info);
  // The eigenvalues fill the slots for imaginary parts and pair marks merely to have a valid
  // pointer there: with realValues true and vrComplex false, neither slot is read.
  const EigenArrays e{values, values, w, values, false, true};
  status = PushEigenResults(ctx, n, vectors, e);
  if (status != 0) return status;
  return DropBelowResults(ctx, vectors ? 2 : 1, 1);
}

// α/β with scaling; β = 0 gives an infinite part for each nonzero part of
// α (NaN when α is 0 as well).
ComplexValue GeneralisedQuotient(ComplexValue alpha, ComplexValue beta) {
  if (beta.re != 0 || beta.im != 0) return DivideComplex(alpha, beta);
  if (alpha.re == 0 && alpha.im == 0) return {NAN, NAN};
  // Each part is divided on its own so that a zero part stays zero: α = 2 + 0i gives (Inf, 0),
  // whereas dividing both parts by 0 would turn the second into NaN.
  return {alpha.re == 0 ? 0.0 : alpha.re / 0.0, alpha.im == 0 ? 0.0 : alpha.im / 0.0};
}

// eig(A, B): DGEGV or ZGEGV.
Status EigTwo(InterpreterContext* ctx, int nargout) {
  MatrixArg a;
  MatrixArg b;
  // The last argument is on top of the stack, so B is at depth 0 and A at depth 1.
  Status status = ReadMatrix(ctx, 1, &a);
  if (status == 0) status = ReadMatrix(ctx, 0, &b);
  if (status == 0) status = RequireSquare(a.rows, a.cols);
  if (status == 0) status = RequireSquare(b.rows, b.cols);
  if (status == 0) status = RequireFiniteMatrix(ctx, a);
  if (status == 0) status = RequireFiniteMatrix(ctx, b);
  if (status != 0) return status;
  // Both matrices are known to be square here, so comparing the row counts settles both
  // dimensions.
  if (a.rows != b.rows) return kErrIncompSize;
  const bool vectors = nargout >= 2;
  const int32_t n = a.rows;
  if (n == 0) {
    // Both arguments are empty, so they can serve as the results: one is left for a single output,
    // and both stay as D and V for two.
    if (!vectors) PopValues(ctx, 1);
    return kOk;
  }
  const bool complex = a.complex() || b.complex();
  const int cellsPer = complex ? 2 : 1;
  const int64_t nn = int64_t{n} * n;
  // Kept through the push: the quotients, α and β, and the vectors. α always takes 2n cells, as
  // two real arrays or as n interleaved elements, while β is real for a real pencil.
  const int64_t kept = 2 * int64_t{n} + 2 * int64_t{n} + int64_t{n} * cellsPer +
                       (vectors ? nn * cellsPer : 0);
  // Scratch for the driver: the copies of both matrices, then 8n cells of workspace for a real
  // pencil, or 8n real cells and 2n complex elements for a complex one.
  const int64_t front = 2 * nn * cellsPer + (complex ? 8 * int64_t{n} + 4 * int64_t{n} : 8 * int64_t{n}) + 2;
  const int64_t frontOrResults = front > EigenResultCells(n, vectors) ? front : EigenResultCells(n, vectors);
  FreeSpace space = OpenFreeSpace(ctx);
  status = RequireCells(space, kept + frontOrResults);
  if (status != 0) return status;
  double* parts = TakeFromEnd(&space, 2 * int64_t{n});
  double* alpha = TakeFromEnd(&space, 2 * int64_t{n});
  double* beta = TakeFromEnd(&space, int64_t{n} * cellsPer);
  double* vr = vectors ? TakeFromEnd(&space, nn * cellsPer) : nullptr;
  double* wa = TakeDoubles(&space, nn * cellsPer);
  double* wb = TakeDoubles(&space, nn * cellsPer);
  double dummy[2] = {0, 0};
  const char* jobvr = vectors ? "V" : "N";
  const lapack_int ldvr = vectors ? n : 1;
  lapack_int info = 0;
  if (!complex) {
    CopyToLapackReal(n, n, a.re, wa);
    CopyToLapackReal(n, n, b.re, wb);
    const lapack_int lwork = RemainingElements(space, 1);
    GeneralisedEigReal(jobvr, n, wa, wb, alpha, alpha + n, beta, dummy, vectors ? vr : dummy,
                       ldvr, TakeRest(&space), lwork, &info);
    if (info != 0) return IterationStatus(info);
    for (int32_t i = 0; i < n; ++i) {
      // IEEE division does the work for β = 0: a nonzero α gives an infinity and 0/0 gives NaN, so
      // no test is needed for the real part.
      parts[i] = alpha[i] / beta[i];
      // A zero imaginary part is stored as 0 without dividing. With β = 0 the division would give
      // NaN, and a real infinite eigenvalue would then make the whole result complex.
      parts[n + i] = alpha[n + i] != 0 ? alpha[n + i] / beta[i] : 0.0;
    }
  } else {
    CopyToLapackComplex(n, n, a.re, a.im, wa);
    CopyToLapackComplex(n, n, b.re, b.im, wb);
    double* rwork = TakeDoubles(&space, 8 * int64_t{n});
    const lapack_int lwork = RemainingElements(space, 2);
    GeneralisedEigComplex(jobvr, n, wa, wb, alpha, beta, dummy, vectors ? vr : dummy, ldvr,
                          TakeRest(&space), lwork, rwork, &info);
    if (info != 0) return IterationStatus(info);
    for (int32_t i = 0; i < n; ++i) {
      const ComplexValue q = GeneralisedQuotient({alpha[2 * i], alpha[2 * i + 1]},
                                                 {beta[2 * i], beta[2 * i + 1]});
      parts[i] = q.re;
      parts[n + i] = q.im;
    }
  }
  // The quotients decide whether the results are real, as in EigOne, and a complex pencil again
  // always gives complex results.
  bool realValues = !complex;
  for (int32_t i = 0; realValues && i < n; ++i) realValues = parts[n + i] == 0;
  // The pairs of a real pencil's packed vectors are marked by α's
  // imaginary parts, as WI marks them for a single matrix.
  const EigenArrays e{parts, parts + n, vr, complex ? nullptr : alpha + n, complex, realValues};
  status = PushEigenResults(ctx, n, vectors, e);
  if (status != 0) return status;
  return DropBelowResults(ctx, vectors ? 2 : 1, 2);
}

// The arguments of orth and null: a matrix and tol= (a second positional
// input gives kErrTooManyArgin); the matrix stays on top. kErrWrongArgType for a call with tol=
// alone.
Status ReadToleranceCall(InterpreterContext* ctx, int nargin, double* tol) {
  // The callers preset *tol to −1 and take a negative value to mean that none was given, so an
  // explicit tolerance of 0 remains distinguishable from the default.
  int inputs = nargin;
  Status status = TakeToleranceArgs(ctx, &inputs, 1, tol);
  if (status == 0 && inputs == 0) status = kErrWrongArgType;
  // The type check comes after the tolerance has been taken off, so it sees only the positional
  // inputs that remain.
  if (status == 0) status = CheckArgTypes(ctx, inputs, "C");
  return status;
}

// Builds the first q columns of the unitary factor in place from the k reflectors in w, whose
// leading dimension is m. The return value is always 0; the outcome of the routine is in *info.
int ZUng2r(lapack_int m, lapack_int q, lapack_int k, double* w, double* tau, double* work,
           lapack_int* info) {
  const auto zung2r = KX_LAPACK_ROUTINE(zung2r_);
  zung2r(&m, &q, &k, AsComplex(w), &m, AsComplex(tau), AsComplex(work), info);
  return 0;
}

// The arguments of svd and qr: a matrix and an optional truth value whose
// false selects the economy form (popped). An integral number, or a
// logical scalar as well: svd(A, false) is the same call as svd(A, 0).
Status ReadEconomyFlag(InterpreterContext* ctx, int nargin, bool* economy) {
  Status status = CheckArgTypes(ctx, nargin, "C[i");
  // The first pattern does not cover a logical second argument, so a failed check is repeated with
  // a pattern that does before the error is reported.
  if (status != 0 && nargin == 2 && CheckArgTypes(ctx, nargin, "CL") == 0) status = kOk;
  // With a single argument *economy is not written, so the caller must initialise it; svd and qr
  // both start from false, the full form.
  if (status != 0 || nargin < 2) return status;
  bool full = true;
  status = PopBoolean(ctx, &full);
  *economy = !full;
  return status;
}

// --- QR ---------------------------------------------------------------------------------------

Status QrFactor(InterpreterContext* ctx, bool economy, int nargout) {
  MatrixArg a;
  Status status = ReadMatrix(ctx, 0, &a);
  if (status != 0) return status;
  const int32_t m = a.rows;
  const int32_t n = a.cols;
  if (m == 0) return ReplaceByEmptyResults(ctx, 1, nargout);
  const int32_t k = Smaller(m, n);
  // The number of columns of Q: a 5 x 3 matrix gives a 5 x 5 Q in the full form and a 5 x 3 Q in
  // the economy form.
  const int32_t q = economy ? k : m;
  // One array holds first the n columns of A and later the q columns of Q, so it needs the larger
  // count. A full 5 x 3 factorisation has to leave room for 5 columns although A fills only 3.
  const int32_t width = Larger(q, n);
  const bool complex = a.complex();
  const int cellsPer = complex ? 2 : 1;
  const int outputs = nargout < 1 ? 1 : nargout;
  const bool pivoting = outputs >= 3;
  const int32_t rRows = economy ? k : m;
  // Outputs: E (deepest), R, Q (on top).
  int64_t resultCells = 0;
  // A single output replaces the argument in place and needs no cells of its own.
  if (outputs >= 2) {
    resultCells = (int64_t{rRows} * n + int64_t{m} * q) * cellsPer;
    if (pivoting) resultCells += economy ? n : int64_t{n} * n;
  }
  const int64_t arrays = int64_t{m} * width * cellsPer + int64_t{k} * cellsPer + IntCells(n) +
                         (complex ? 2 * int64_t{n} : 0);
  // The pivoted factorisation is the most demanding step, with a little over 3n elements. The same
  // workspace later serves the building of Q, which has q columns, hence the larger of n and q.
  const int64_t minimumWork = 3 * int64_t{Larger(n, q)} * cellsPer + 2;
  // Everything is checked before the first push, so a shortage is reported while the stack still
  // holds just the arguments.
  status = RequireCells(OpenFreeSpace(ctx), resultCells + arrays + minimumWork);
  if (status != 0) return status;
  double* e = nullptr;
  double* rre = nullptr;
  double* rim = nullptr;
  double* qre = nullptr;
  double* qim = nullptr;
  if (pivoting) status = AllocMatrix(ctx, economy ? 1 : n, n, &e, nullptr);
  if (status == 0 && outputs >= 2) status = AllocMatrix(ctx, rRows, n, &rre, complex ? &rim : nullptr);
  if (status == 0 && outputs >= 2) status = AllocMatrix(ctx, m, q, &qre, complex ? &qim : nullptr);
  // The outputs now lie above the argument, so it is read again at its new depth: 2 for Q and R, 3
  // with E as well. With one output nothing was pushed and it is still on top.
  if (status == 0) status = ReadMatrix(ctx, outputs == 1 ? 0 : outputs, &a);
  if (status != 0) return status;
  // The free space is opened only now because the results have just taken their cells from it.
  FreeSpace space = OpenFreeSpace(ctx);
  double* w = TakeDoubles(&space, int64_t{m} * width * cellsPer);
  double* tau = TakeDoubles(&space, int64_t{k} * cellsPer);
  int32_t* jpvt = TakeInts(&space, n);
  double* rwork = complex ? TakeDoubles(&space, 2 * int64_t{n}) : nullptr;
  lapack_int info = 0;
  if (complex) {
    CopyToLapackComplex(m, n, a.re, a.im, w);
  } else {
    CopyToLapackReal(m, n, a.re, w);
  }
  const lapack_int lwork = RemainingElements(space, cellsPer);
  double* work = TakeRest(&space);
  if (pivoting) {
    // A nonzero entry would tell the pivoting routine to move that column to the front, so zeros
    // are needed to leave each column free to be chosen by its norm.
    std::memset(jpvt, 0, static_cast<size_t>(n) * sizeof(int32_t));
    if (complex) {
      PivotedQrComplex(m, n, w, jpvt, tau, work, lwork, rwork, &info);
    } else {
      PivotedQrReal(m, n, w, jpvt, tau, work, lwork, &info);
    }
  } else if (complex) {
    LAPACK_zgeqrf(&m, &n, AsComplex(w), &m, AsComplex(tau), AsComplex(work), &lwork, &info);
  } else {
    LAPACK_dgeqrf(&m, &n, w, &m, tau, work, &lwork, &info);
  }
  // The economy flag does not matter here: R overwrites the argument and keeps its m x n shape.
  if (outputs == 1) {
    // R in place of the argument, cleared below the diagonal in row order.
    if (complex) {
      CopyFromLapackComplex(m, n, w, a.re, a.im);
      // Below the diagonal the factorisation leaves the reflectors, not zeros, so both parts have
      // to be cleared to give a true R.
      ZeroBelowDiagonal(a.im, n, m);
    } else {
      CopyFromLapackReal(m, n, w, a.re);
    }
    ZeroBelowDiagonal(a.re, n, m);
    return kOk;
  }
  if (complex) {
    // R has to be taken out before Q is built, because the next call overwrites w, including the
    // triangle that holds R.
    ExtractUpperComplexLd(w, m, rre, rim, rRows, n);
    ZUng2r(m, q, k, w, tau, work, &info);
  } else {
    ExtractUpperRealLd(w, m, rre, rRows, n);
    LAPACK_dorgqr(&m, &q, &k, w, &m, tau, work, &lwork, &info);
  }
  if (complex) {
    CopyFromLapackComplex(m, q, w, qre, qim);
  } else {
    CopyFromLapackReal(m, q, w, qre);
  }
  if (pivoting) {
    if (economy) {
      // In the economy form the permutation is a row of column numbers counted from 1, just as
      // LAPACK returns them.
      for (int32_t i = 0; i < n; ++i) e[i] = jpvt[i];
    } else {
      std::memset(e, 0, static_cast<size_t>(int64_t{n} * n) * sizeof(double));
      for (int32_t i = 0; i < n; ++i) {
        // Column i of A·E is column jpvt[i] of A, so the 1 of column i goes to that row. For jpvt
        // = 3, 1, 2 the ones fall in cells 6, 1 and 5 of the row-by-row 3 x 3 matrix, and A·E =
        // Q·R.
        const int32_t row = jpvt[i] - 1;
        if (row >= 0 && row < n) e[int64_t{row} * n + i] = 1.0;
      }
    }
  }
  return DropBelowResults(ctx, outputs, 1);
}

// The two counts read off the singular values.
enum class SingularValueMeasure { kRank, kCond };

}  // namespace

// --- handlers ------------------------------------------------------------------------------

Status svd(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)userData;
  // The decision comes before any argument is popped, so the core method receives the call exactly
  // as it was made.
  if (RunsOnCoreKernels(ctx, nargin))
    return CallCoreBuiltin(ctx, CoreFallback::kSvd, nargin, nargout);
  bool economy = false;
  Status status = ReadEconomyFlag(ctx, nargin, &economy);
  MatrixArg a;
  if (status == 0) status = ReadMatrix(ctx, 0, &a);
  if (status != 0) return status;
  if (a.empty()) return ReplaceByEmptyResults(ctx, 1, nargout);
  const int32_t m = a.rows;
  const int32_t n = a.cols;
  const int32_t k = Smaller(m, n);
  const bool complex = a.complex();
  if (nargout < 2) {
    double* column = nullptr;
    // The check covers the result column as well as the run, although RunSvd checks again: without
    // it the column could be pushed first and the decomposition then refused.
    status = RequireCells(OpenFreeSpace(ctx), k + SvdCells({'N', 'N'}, m, n, complex));
    if (status == 0) status = AllocMatrix(ctx, k, 1, &column, nullptr);
    if (status == 0) status = ReadMatrix(ctx, 1, &a);
    SvdArrays arrays;
    // The column is already allocated, so the free space that RunSvd opens begins beyond it and no
    // extra room has to be asked for.
    if (status == 0) status = RunSvd(ctx, a, {'N', 'N'}, 0, &arrays);
    if (status != 0) return status;
    std::memcpy(column, arrays.s, static_cast<size_t>(k) * sizeof(double));
    return DropBelowResults(ctx, 1, 1);
  }
  // VT is computed in full even for the economy form; the surplus rows are simply not copied into
  // V.
  const SvdJob job{economy ? 'S' : 'A', nargout >= 3 ? 'A' : 'N'};
  // For a 3 x 5 matrix the full form gives U 3 x 3, S 3 x 5 and V 5 x 5; the economy form gives S
  // 3 x 3 and V 5 x 3, and U is the same. For a 5 x 3 matrix it is U that shrinks, from 5 x 5 to 5
  // x 3.
  const int32_t ucols = economy ? k : m;
  const int32_t sRows = economy ? k : m;
  const int32_t sCols = economy ? k : n;
  const int32_t vcols = economy ? k : n;
  const int cellsPer = complex ? 2 : 1;
  const int64_t resultCells = (int64_t{m} * ucols + (nargout >= 3 ? int64_t{n} * vcols : 0)) *
                                  cellsPer + int64_t{sRows} * sCols;
  status = RequireCells(OpenFreeSpace(ctx), resultCells + SvdCells(job, m, n, complex));
  if (status != 0) return status;
  // V (deepest), S, U (on top).
  double* vre = nullptr;
  double* vim = nullptr;
  double* s = nullptr;
  double* ure = nullptr;
  double* uim = nullptr;
  // The results are pushed in reverse order because the first output must end up on top.
  if (nargout >= 3) status = AllocMatrix(ctx, n, vcols, &vre, complex ? &vim : nullptr);
  if (status == 0) status = AllocMatrix(ctx, sRows, sCols, &s, nullptr);
  if (status == 0) status = AllocMatrix(ctx, m, ucols, &ure, complex ? &uim : nullptr);
  const int outputs = nargout >= 3 ? 3 : 2;
  // The matrix now lies under two or three results, which is also the depth from which it is
  // dropped at the end.
  if (status == 0) status = ReadMatrix(ctx, outputs, &a);
  SvdArrays arrays;
  if (status == 0) status = RunSvd(ctx, a, job, 0, &arrays);
  if (status != 0) return status;
  DiagonalMatrixReal(arrays.s, s, sRows, sCols);
  if (complex) {
    CopyFromLapackComplex(m, ucols, arrays.u, ure, uim);
  } else {
    CopyFromLapackReal(m, ucols, arrays.u, ure);
  }
  if (nargout >= 3) {
    // V: the first columns of VTᵀ (VTᴴ), that is the first rows of VT.
    if (complex) {
      CopyFromLapackConjTransposedComplexLd(vcols, n, arrays.vt, n, vre, vim);
    } else {
      CopyFromLapackTransposedRealLd(vcols, n, arrays.vt, n, vre);
    }
  }
  return DropBelowResults(ctx, outputs, 1);
}

Status rank(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)nargout;
  SingularValueMeasure measure;
  // One handler serves both rank and cond; the selector in userData tells them apart, and an
  // unknown selector stops the call before the arguments are touched.
  if (!DecodeSelector<SingularValueMeasure>(userData,
                                            {{&kRankSelector, SingularValueMeasure::kRank},
                                             {&kCondSelector, SingularValueMeasure::kCond}},
                                            &measure)) {
    return kErrIllegal;
  }
  if (RunsOnCoreKernels(ctx, nargin)) {
    const CoreFallback core =
        measure == SingularValueMeasure::kCond ? CoreFallback::kCond : CoreFallback::kRank;
    return CallCoreBuiltin(ctx, core, nargin, nargout);
  }
  Status status = CheckArgTypes(ctx, nargin, "$C[r");
  double tol = -1;
  int inputs = nargin;
  if (status == 0) status = TakeToleranceArgs(ctx, &inputs, 2, &tol);
  MatrixArg a;
  if (status == 0) status = ReadMatrix(ctx, 0, &a);
  if (status != 0) return status;
  double result = 0.0;  // cond and rank of a matrix without elements
  if (!a.empty()) {
    SvdArrays arrays;
    // No room is asked for because the singular values are reduced to one number before anything
    // is pushed.
    status = RunSvd(ctx, a, {'N', 'N'}, 0, &arrays);
    if (status != 0) return status;
    const int32_t k = Smaller(a.rows, a.cols);
    if (measure == SingularValueMeasure::kCond) {
      const double smallest = arrays.s[k - 1];
      // The ratio of the largest to the smallest value, 4 and 2 giving 2. An exactly singular
      // matrix has a smallest value of 0 and gets infinity, and the test also keeps a zero matrix
      // from yielding 0/0.
      result = smallest == 0 ? HUGE_VAL : arrays.s[0] / smallest;
    } else {
      // The default tolerance scales with the size and the norm of the matrix: for 5 x 3 and a
      // largest value of 2 it is 10 times kEpsilon. Only the rank uses a tolerance; cond never
      // reads it.
      if (tol < 0) tol = Larger(a.rows, a.cols) * arrays.s[0] * kEpsilon;
      result = LeadingCountAbove(arrays.s, k, tol);
    }
  }
  PopValues(ctx, 1);
  return PushRealScalar(ctx, result);
}

Status orth(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)nargout;
  (void)userData;
  if (RunsOnCoreKernels(ctx, nargin))
    return CallCoreBuiltin(ctx, CoreFallback::kOrth, nargin, nargout);
  double tol = -1;
  Status status = ReadToleranceCall(ctx, nargin, &tol);
  MatrixArg a;
  if (status == 0) status = ReadMatrix(ctx, 0, &a);
  // An empty argument is left on the stack and serves as the result.
  if (status != 0 || a.empty()) return status;
  const int32_t m = a.rows;
  const int32_t n = a.cols;
  const int32_t k = Smaller(m, n);
  const bool complex = a.complex();
  // Room for the largest result (m x k) in front of the returned arrays.
  SvdArrays arrays;
  // The leading k columns of U are enough, since the rank cannot exceed k. The result is pushed
  // after the run, when r is known, so the room is reserved for the largest case.
  status = RunSvd(ctx, a, {'S', 'N'}, int64_t{m} * k * (complex ? 2 : 1), &arrays);
  if (status != 0) return status;
  if (tol < 0) tol = Larger(m, n) * arrays.s[0] * kEpsilon;
  const int32_t r = LeadingCountAbove(arrays.s, k, tol);
  double* re = nullptr;
  double* im = nullptr;
  status = AllocMatrix(ctx, m, r, &re, complex ? &im : nullptr);
  if (status != 0) return status;
  // A zero matrix has r = 0 and the result has no columns; the copy is made only if there is an
  // array to fill.
  if (re != nullptr && complex) {
    // U is stored column by column, so its first r columns are the first m·r elements and no
    // offset is needed.
    CopyFromLapackComplex(m, r, arrays.u, re, im);
  } else if (re != nullptr) {
    CopyFromLapackReal(m, r, arrays.u, re);
  }
  return DropBelowResults(ctx, 1, 1);
}

Status null(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)nargout;
  (void)userData;
  // Without arguments the name stands for the null value, not for the null space, and this is
  // settled before either kernel is considered.
  if (nargin == 0) return PushNull(ctx);
  if (RunsOnCoreKernels(ctx, nargin))
    return CallCoreBuiltin(ctx, CoreFallback::kNull, nargin, nargout);
  double tol = -1;
  Status status = ReadToleranceCall(ctx, nargin, &tol);
  MatrixArg a;
  if (status == 0) status = ReadMatrix(ctx, 0, &a);
  if (status != 0 || a.rows == 0) return status;
  const int32_t m = a.rows;
  const int32_t n = a.cols;
  const int32_t k = Smaller(m, n);
  const bool complex = a.complex();
  SvdArrays arrays;
  // All n rows of VT are needed: for a matrix with more columns than rows, the rows from k on have
  // no singular value and always belong to the null space.
  status = RunSvd(ctx, a, {'N', 'A'}, int64_t{n} * n * (complex ? 2 : 1), &arrays);
  if (status != 0) return status;
  if (tol < 0) tol = Larger(m, n) * arrays.s[0] * kEpsilon;
  const int32_t r = LeadingCountAbove(arrays.s, k, tol);
  // A 3 x 5 matrix of rank 2 has a null space of dimension 3, one more than the single small
  // singular value suggests, because two of the five rows of VT have no value at all.
  const int32_t width = n - r;
  double* re = nullptr;
  double* im = nullptr;
  status = AllocMatrix(ctx, n, width, &re, complex ? &im : nullptr);
  if (status != 0) return status;
  // Columns r … n − 1 of V: rows r … n − 1 of VT, transposed.
  const int64_t offset = int64_t{r} * (complex ? 2 : 1);
  if (re != nullptr && complex) {
    // In column-major storage row r starts r elements into the array, so the offset pointer with
    // leading dimension n reads the last `width` rows of VT.
    CopyFromLapackConjTransposedComplexLd(width, n, arrays.vt + offset, n, re, im);
  } else if (re != nullptr) {
    CopyFromLapackTransposedRealLd(width, n, arrays.vt + offset, n, re);
  }
  return DropBelowResults(ctx, 1, 1);
}

Status eig(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)userData;
  if (RunsOnCoreKernels(ctx, nargin))
    return CallCoreBuiltin(ctx, CoreFallback::kEig, nargin, nargout);
  Status status = CheckArgTypes(ctx, nargin, "C[C");
  if (status != 0) return status;
  if (nargin == 2) return EigTwo(ctx, nargout);
  MatrixArg a;
  status = ReadMatrix(ctx, 0, &a);
  if (status == 0) status = RequireSquare(a.rows, a.cols);
  if (status != 0) return status;
  if (a.empty()) return ReplaceByEmptyResults(ctx, 1, nargout);
  // The test is exact, with no tolerance, so a matrix that is symmetric only up to rounding takes
  // the general driver. Complex matrices always take it, Hermitian ones included.
  if (!a.complex() && IsExactlySymmetric(a)) {
    // The symmetric path does not test its elements itself, while EigOne and EigTwo do.
    status = RequireFiniteMatrix(ctx, a);
    if (status != 0) return status;
    return EigSymmetric(ctx, nargout);
  }
  return EigOne(ctx, nargout);
}

Status schur(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)userData;
  if (RunsOnCoreKernels(ctx, nargin))
    return CallCoreBuiltin(ctx, CoreFallback::kSchur, nargin, nargout);
  bool complexForm = false;
  if (nargin == 2) {
    char letter = 0;
    const Status option = PopOptionLetter(ctx, &letter);
    if (option != 0) return option;
    // The letter asks for the complex form; 'r' and an empty option keep the real one. For a
    // complex matrix the choice has no effect, since its form is complex anyway.
    if (letter == 'c') {
      complexForm = true;
    } else if (letter != 'r' && letter != 0) {
      return kErrUnknownOpt;
    }
    // The option has been popped, so the rest of the handler sees a call with the matrix alone.
    nargin = 1;
  }
  MatrixArg a;
  Status status = ReadSquareArgument(ctx, nargin, &a);
  if (status == 0) status = RequireFiniteMatrix(ctx, a);
  if (status != 0) return status;
  if (a.empty()) return ReplaceByEmptyResults(ctx, 1, nargout);
  const int32_t n = a.rows;
  const bool complex = a.complex();
  const bool vectors = nargout >= 2;
  const int cellsPer = complex ? 2 : 1;
  const int64_t nn = int64_t{n} * n;
  // With vectors three n x n arrays are counted: the result U, which is pushed first, the working
  // copy and the driver's own vectors. The rest are the eigenvalues, the logical flags, the real
  // workspace of ZGEES and a minimum workspace of 3n elements.
  const int64_t arrays = nn * cellsPer * (vectors ? 3 : 1) + 2 * int64_t{n} + IntCells(n) +
                         (complex ? int64_t{n} : 0) + 3 * int64_t{n} * cellsPer + 2;
  status = RequireCells(OpenFreeSpace(ctx), arrays);
  double* ure = nullptr;
  double* uim = nullptr;
  if (status == 0 && vectors) status = AllocMatrix(ctx, n, n, &ure, complex ? &uim : nullptr);
  if (status == 0) status = ReadMatrix(ctx, vectors ? 1 : 0, &a);
  if (status != 0) return status;
  FreeSpace space = OpenFreeSpace(ctx);
  double* w = TakeDoubles(&space, nn * cellsPer);
  double* vs = vectors ? TakeDoubles(&space, nn * cellsPer) : nullptr;
  // Both drivers fill 2n cells, DGEES with all real parts followed by all imaginary parts, ZGEES
  // with interleaved pairs. Only the real layout is read afterwards.
  double* values = TakeDoubles(&space, 2 * int64_t{n});
  int32_t* bwork = TakeInts(&space, n);
  double dummy[2] = {0, 0};
  const lapack_int ldvs = vectors ? n : 1;
  const char* jobvs = vectors ? "V" : "N";
  lapack_int sdim = 0;
  lapack_int info = 0;
  if (!complex) {
    CopyToLapackReal(n, n, a.re, w);
    const lapack_int lwork = RemainingElements(space, 1);
    // Sorting is switched off with "N", so the selection function is passed only to fill the
    // argument and is not called.
    LAPACK_dgees(jobvs, "N", &SelectNone2, &n, w, &n, &sdim, values, values + n,
                 vectors ? vs : dummy, &ldvs, TakeRest(&space), &lwork, bwork, &info);
  } else {
    CopyToLapackComplex(n, n, a.re, a.im, w);
    double* rwork = TakeDoubles(&space, n);
    const lapack_int lwork = RemainingElements(space, 2);
    LAPACK_zgees(jobvs, "N", &SelectNoneComplex1, &n, AsComplex(w), &n, &sdim, AsComplex(values),
                 AsComplex(vectors ? vs : dummy), &ldvs, AsComplex(TakeRest(&space)), &lwork, rwork,
                 bwork, &info);
  }
  if (info != 0) return IterationStatus(info);
  if (complex) {
    // The triangular form overwrites the argument and U already lies above it, so the stack is in
    // its final order and nothing has to be dropped.
    CopyFromLapackComplex(n, n, w, a.re, a.im);
    if (vectors) CopyFromLapackComplex(n, n, vs, ure, uim);
    return kOk;
  }
  CopyFromLapackReal(n, n, w, a.re);
  if (vectors) CopyFromLapackReal(n, n, vs, ure);
  bool pairs = false;
  // A nonzero imaginary part means that the real form has a 2 x 2 block on its diagonal.
  for (int32_t i = 0; i < n && !pairs; ++i) pairs = values[n + i] != 0;
  // If all eigenvalues are real, the real form is already upper triangular and serves as the
  // complex form too, so the conversion is skipped.
  if (!complexForm || !pairs) return kOk;
  return ComplexSchurFromReal(ctx, n, vectors);
}

Status qz(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)userData;
  // There is no core method to fall back on here, so the call is refused instead of being passed
  // on.
  if (RunsOnCoreKernels(ctx, nargin)) return RefuseWithoutCoreKernel(ctx);
  Status status = CheckArgTypes(ctx, nargin, "CC");
  MatrixArg a;
  MatrixArg b;
  if (status == 0) status = ReadMatrix(ctx, 1, &a);
  if (status == 0) status = ReadMatrix(ctx, 0, &b);
  if (status == 0) status = RequireSquare(a.rows, a.cols);
  if (status == 0) status = RequireSquare(b.rows, b.cols);
  if (status == 0) status = RequireFiniteMatrix(ctx, a);
  if (status == 0) status = RequireFiniteMatrix(ctx, b);
  if (status != 0) return status;
  if (a.rows != b.rows) return kErrIncompSize;
  if (a.empty()) return ReplaceByEmptyResults(ctx, 2, nargout);
  const int32_t n = a.rows;
  const bool complex = a.complex() || b.complex();
  const int cellsPer = complex ? 2 : 1;
  const int64_t nn = int64_t{n} * n;
  const int outputs = nargout < 1 ? 1 : nargout;
  const int64_t resultCells = nn * cellsPer * outputs;
  // The four n x n arrays are the copies of A and B and both sets of vectors, and α and β together
  // take 3n elements. The workspace 8n + 16 covers both lower bounds of DGGES, 8n and 6n + 16: for
  // n = 2 it is 32 against 16 and 28.
  const int64_t arrays = 4 * nn * cellsPer + 3 * int64_t{n} * cellsPer + IntCells(n) +
                         (complex ? 8 * int64_t{n} : 0) + (8 * int64_t{n} + 16) * cellsPer;
  status = RequireCells(OpenFreeSpace(ctx), resultCells + arrays);
  if (status != 0) return status;
  // Z (deepest), Q, BB, AA (on top).
  double* out[4][2] = {};
  // Counting down puts out[0], the first output, on top. If an allocation fails the loop stops and
  // the status is returned below.
  for (int i = outputs - 1; i >= 0 && status == 0; --i) {
    status = AllocMatrix(ctx, n, n, &out[i][0], complex ? &out[i][1] : nullptr);
  }
  // Both arguments now lie under the results, B directly below them and A one deeper.
  if (status == 0) status = ReadMatrix(ctx, outputs + 1, &a);
  if (status == 0) status = ReadMatrix(ctx, outputs, &b);
  if (status != 0) return status;
  FreeSpace space = OpenFreeSpace(ctx);
  double* wa = TakeDoubles(&space, nn * cellsPer);
  double* wb = TakeDoubles(&space, nn * cellsPer);
  // Both vector arrays are taken even when they are not asked for, so n is a valid leading
  // dimension for them in each case.
  double* vsl = TakeDoubles(&space, nn * cellsPer);
  double* vsr = TakeDoubles(&space, nn * cellsPer);
  double* alpha = TakeDoubles(&space, 2 * int64_t{n} * cellsPer);
  double* beta = TakeDoubles(&space, int64_t{n} * cellsPer);
  int32_t* bwork = TakeInts(&space, n);
  const char* jobvsl = outputs >= 3 ? "V" : "N";
  const char* jobvsr = outputs >= 4 ? "V" : "N";
  lapack_int sdim = 0;
  lapack_int info = 0;
  if (!complex) {
    CopyToLapackReal(n, n, a.re, wa);
    CopyToLapackReal(n, n, b.re, wb);
    const lapack_int lwork = RemainingElements(space, 1);
    LAPACK_dgges(jobvsl, jobvsr, "N", &SelectNone3, &n, wa, &n, wb, &n, &sdim, alpha, alpha + n,
                 beta, vsl, &n, vsr, &n, TakeRest(&space), &lwork, bwork, &info);
  } else {
    CopyToLapackComplex(n, n, a.re, a.im, wa);
    CopyToLapackComplex(n, n, b.re, b.im, wb);
    double* rwork = TakeDoubles(&space, 8 * int64_t{n});
    const lapack_int lwork = RemainingElements(space, 2);
    LAPACK_zgges(jobvsl, jobvsr, "N", &SelectNoneComplex2, &n, AsComplex(wa), &n, AsComplex(wb),
                 &n, &sdim, AsComplex(alpha), AsComplex(beta), AsComplex(vsl), &n, AsComplex(vsr),
                 &n, AsComplex(TakeRest(&space)), &lwork, rwork, bwork, &info);
  }
  if (info != 0) return IterationStatus(info);
  // The order matches the outputs, so output i is copied from sources[i]; the last one needs a
  // transposition as well.
  const double* sources[4] = {wa, wb, vsl, vsr};
  for (int i = 0; i < outputs; ++i) {
    // Z = VSRᵀ (VSRᴴ): the column-major array read row by row.
    if (i == 3) {
      // LAPACK factors A as VSL·S·VSRᴴ. With Z as the transposed factor the outputs satisfy Q·AA·Z
      // = A and Q·BB·Z = B, with no further transposition by the user.
      if (complex) {
        CopyFromLapackConjTransposedComplex(n, n, vsr, out[i][0], out[i][1]);
      } else {
        CopyFromLapackTransposedReal(n, n, vsr, out[i][0]);
      }
    } else if (complex) {
      CopyFromLapackComplex(n, n, sources[i], out[i][0], out[i][1]);
    } else {
      CopyFromLapackReal(n, n, sources[i], out[i][0]);
    }
  }
  return DropBelowResults(ctx, outputs, 2);
}

Status hess(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)userData;
  if (RunsOnCoreKernels(ctx, nargin))
    return CallCoreBuiltin(ctx, CoreFallback::kHess, nargin, nargout);
  MatrixArg a;
  Status status = ReadSquareArgument(ctx, nargin, &a);
  if (status != 0) return status;
  if (a.empty()) return ReplaceByEmptyResults(ctx, 1, nargout);
  const int32_t n = a.rows;
  const bool complex = a.complex();
  const bool vectors = nargout >= 2;
  const int cellsPer = complex ? 2 : 1;
  const int64_t nn = int64_t{n} * n;
  // Besides the matrices this counts n elements for the reflector factors and n for the workspace,
  // the minimum of the reduction and of the building of P.
  status = RequireCells(OpenFreeSpace(ctx),
                        nn * cellsPer * (vectors ? 2 : 1) + int64_t{n} * cellsPer * 2 + 2);
  double* pre = nullptr;
  double* pim = nullptr;
  if (status == 0 && vectors) status = AllocMatrix(ctx, n, n, &pre, complex ? &pim : nullptr);
  if (status == 0) status = ReadMatrix(ctx, vectors ? 1 : 0, &a);
  if (status != 0) return status;
  FreeSpace space = OpenFreeSpace(ctx);
  double* w = TakeDoubles(&space, nn * cellsPer);
  double* tau = TakeDoubles(&space, int64_t{n} * cellsPer);
  // As the lower bound, with n as the upper, this makes the reduction cover the whole matrix,
  // since no balancing has isolated any eigenvalues beforehand.
  const lapack_int one = 1;
  const lapack_int lwork = RemainingElements(space, cellsPer);
  double* work = TakeRest(&space);
  lapack_int info = 0;
  if (complex) {
    CopyToLapackComplex(n, n, a.re, a.im, w);
    LAPACK_zgehrd(&n, &one, &n, AsComplex(w), &n, AsComplex(tau), AsComplex(work), &lwork, &info);
  } else {
    CopyToLapackReal(n, n, a.re, w);
    LAPACK_dgehrd(&n, &one, &n, w, &n, tau, work, &lwork, &info);
  }
  // H in place of the argument, zero below the first subdiagonal.
  for (int32_t i = 0; i < n; ++i) {
    for (int32_t j = 0; j < n; ++j) {
      const int64_t at = i + int64_t{n} * j;
      // In w the cells below the first subdiagonal hold the reflectors, so zeros are written to
      // the result instead. In the first column, rows 0 and 1 are kept and row 2 onwards is
      // cleared. The array w itself stays untouched, because the transformation is built from it
      // next.
      const bool kept = i <= j + 1;
      a.re[int64_t{i} * n + j] = kept ? w[at * cellsPer] : 0.0;
      if (complex) a.im[int64_t{i} * n + j] = kept ? w[at * 2 + 1] : 0.0;
    }
  }
  if (!vectors) return kOk;
  if (complex) {
    // This overwrites w with the transformation matrix, so it must come after H has been copied
    // out.
    LAPACK_zunghr(&n, &one, &n, AsComplex(w), &n, AsComplex(tau), AsComplex(work), &lwork, &info);
    CopyFromLapackComplex(n, n, w, pre, pim);
  } else {
    LAPACK_dorghr(&n, &one, &n, w, &n, tau, work, &lwork, &info);
    CopyFromLapackReal(n, n, w, pre);
  }
  return kOk;
}

Status balance(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)userData;
  if (RunsOnCoreKernels(ctx, nargin)) {
    return CallCoreBuiltin(ctx, CoreFallback::kBalance, nargin, nargout);
  }
  MatrixArg a;
  Status status = ReadSquareArgument(ctx, nargin, &a);
  if (status == 0) status = RequireFiniteMatrix(ctx, a);
  if (status != 0) return status;
  if (a.empty()) return ReplaceByEmptyResults(ctx, 1, nargout);
  const int32_t n = a.rows;
  const bool complex = a.complex();
  const bool factors = nargout >= 2;
  const int cellsPer = complex ? 2 : 1;
  const int64_t nn = int64_t{n} * n;
  // The scaling matrix is real even for a complex argument, so its n² cells are not multiplied by
  // cellsPer.
  status = RequireCells(OpenFreeSpace(ctx), nn * cellsPer + (factors ? nn : 0) + n);
  double* t = nullptr;
  if (status == 0 && factors) status = AllocMatrix(ctx, n, n, &t, nullptr);
  if (status == 0) status = ReadMatrix(ctx, factors ? 1 : 0, &a);
  if (status != 0) return status;
  FreeSpace space = OpenFreeSpace(ctx);
  double* w = TakeDoubles(&space, nn * cellsPer);
  double* scale = TakeDoubles(&space, n);
  // The routine requires these two bounds as outputs; with scaling alone they span the whole
  // matrix and carry no information, so they are not used.
  lapack_int ilo = 0;
  lapack_int ihi = 0;
  lapack_int info = 0;
  if (complex) {
    CopyToLapackComplex(n, n, a.re, a.im, w);
    // With "S" the routine scales but does not permute, so `scale` holds nothing but factors and
    // the transformation is a diagonal matrix.
    LAPACK_zgebal("S", &n, AsComplex(w), &n, &ilo, &ihi, scale, &info);
    // The balanced matrix goes back over the argument only on success, so a failed call leaves its
    // elements as they were.
    if (info == 0) CopyFromLapackComplex(n, n, w, a.re, a.im);
  } else {
    CopyToLapackReal(n, n, a.re, w);
    LAPACK_dgebal("S", &n, w, &n, &ilo, &ihi, scale, &info);
    if (info == 0) CopyFromLapackReal(n, n, w, a.re);
  }
  if (info != 0) return IterationStatus(info);
  // The factors were allocated above the argument, which now holds the balanced matrix, so both
  // results are in place without any dropping.
  if (factors) DiagonalMatrixReal(scale, t, n, n);
  return kOk;
}

Status qr(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)userData;
  if (RunsOnCoreKernels(ctx, nargin))
    return CallCoreBuiltin(ctx, CoreFallback::kQr, nargin, nargout);
  bool economy = false;
  // The flag is popped here, so QrFactor finds the matrix on top and has a single argument to
  // drop.
  const Status status = ReadEconomyFlag(ctx, nargin, &economy);
  if (status != 0) return status;
  return QrFactor(ctx, economy, nargout);
}

}  // namespace kx::lapack
