// The dense kernels side by side with the reference LAPACK routines that do
// the same work (Debian's liblapack3 on the reference libblas3, one
// thread), at n = 100, 200 and 500 on random matrices:
//   SvdReal, values only (it still forms U)   dgesvd N, N
//   SvdReal with V (U over A)                 dgesvd O, A
//   HessenbergReduce + HessenbergQrEig        dgeev N, N
//   SchurReal with U                          dgees V
//   pivoted QrHouseholderReal                 dgeqp3
//   CholeskyReal                              dpotrf
//   JacobiEigSymmetric with V                 dsyev V
//   SolveSylvester with B                     dgees of A and B, dtrsyl, and
//                                             the four products around it
// Every iteration copies the input into the working arrays (the kernels
// overwrite it); LAPACK gets the same matrix in column order. This program
// is the only one that links LAPACK and BLAS.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "bench/deterministic_sequence.h"
#include "engine/linalg/dense_kernels.h"

extern "C" {
// Runs each dense kernel and its LAPACK counterpart on the same numbers and registers the two
// under one name with the endings _Kx and _Lapack. Inputs are built once per benchmark from fixed
// seeds, in row order for the kernels and transposed for LAPACK unless they are symmetric. The
// LAPACK side first asks a routine for its preferred workspace, where it takes one, and allocates
// it before the timed loop. Inside the loop the input is copied afresh, the routine runs, and the
// result is handed to DoNotOptimize so that the work is not dropped.
void dgesvd_(const char* jobu, const char* jobvt, const int* m, const int* n, double* a,
             const int* lda, double* s, double* u, const int* ldu, double* vt, const int* ldvt,
             double* work, const int* lwork, int* info, size_t, size_t);
// As in the other declarations here, arguments go by address, the Fortran convention. The trailing
// size_t values are the hidden lengths of the character arguments, one for each, which is why the
// calls end in 1, 1.
void dgeev_(const char* jobvl, const char* jobvr, const int* n, double* a, const int* lda,
            double* wr, double* wi, double* vl, const int* ldvl, double* vr, const int* ldvr,
            double* work, const int* lwork, int* info, size_t, size_t);
void dgees_(const char* jobvs, const char* sort, int (*select)(const double*, const double*),
            const int* n, double* a, const int* lda, int* sdim, double* wr, double* wi,
            double* vs, const int* ldvs, double* work, const int* lwork, int* bwork, int* info,
            size_t, size_t);
// No character arguments, hence no trailing lengths.
void dgeqp3_(const int* m, const int* n, double* a, const int* lda, int* jpvt, double* tau,
             double* work, const int* lwork, int* info);
void dpotrf_(const char* uplo, const int* n, double* a, const int* lda, int* info, size_t);
void dsyev_(const char* jobz, const char* uplo, const int* n, double* a, const int* lda,
            double* w, double* work, const int* lwork, int* info, size_t, size_t);
void dtrsyl_(const char* trana, const char* tranb, const int* isgn, const int* m, const int* n,
             const double* a, const int* lda, const double* b, const int* ldb, double* c,
             const int* ldc, double* scale, int* info, size_t, size_t);
void dgemm_(const char* transa, const char* transb, const int* m, const int* n, const int* k,
            const double* alpha, const double* a, const int* lda, const double* b,
            const int* ldb, const double* beta, double* c, const int* ldc, size_t, size_t);
}

namespace {

using Matrix = std::vector<double>;

using kx::bench::Sequence;

// The seed shifts the start state of the sequence. Both halves of a pair must pass the same seed,
// or they would work on different matrices.
Matrix Random(int n, uint64_t seed) {
  Sequence s;
  s.state += seed;
  Matrix a(static_cast<size_t>(n) * n);
  for (double& x : a) x = s.Next();
  return a;
}

// Copies the lower triangle over the upper one: for n = 3, i = 2, j = 0, element 6 goes to element
// 2. The result reads the same in row and column order, so its users need no Transposed().
Matrix Symmetric(int n) {
  Matrix a = Random(n, 1);
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < i; ++j) a[static_cast<size_t>(j) * n + i] = a[static_cast<size_t>(i) * n + j];
  }
  return a;
}

// Symmetric with n on the diagonal: positive definite.
Matrix PositiveDefinite(int n) {
  Matrix a = Symmetric(n);
  // Adding n to the diagonal raises every eigenvalue by n. That makes them all positive as long as
  // the entries of the sequence stay below 1 in size, because the eigenvalues then start above -n.
  for (int i = 0; i < n; ++i) a[static_cast<size_t>(i) * n + i] += n;
  return a;
}

// Turns row order into column order: for n = 3, element 1 (row 0, column 1) moves to element 3.
// The result is a new matrix, so it is called during setup only.
Matrix Transposed(const Matrix& a, int n) {
  Matrix t(a.size());
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) t[static_cast<size_t>(j) * n + i] = a[static_cast<size_t>(i) * n + j];
  }
  return t;
}

// LAPACK reports the workspace size as a double. The cast drops any fraction and the extra 1 makes
// up for it, so 3400 becomes 3401; a workspace larger than asked for is allowed.
int OptimalWork(double query) { return static_cast<int>(query) + 1; }

// Does not resize the target, which must already hold as many elements as the source. This keeps
// allocation out of the timed loops.
void Copy(const Matrix& from, Matrix& to) {
  std::memcpy(to.data(), from.data(), from.size() * sizeof(double));
}

// --- SVD ---------------------------------------------------------------------

void BM_SvdValues_Kx(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const Matrix a0 = Random(n, 2);
  Matrix a(a0.size());
  // The false goes with the null V in the call below; a run that wants V needs true here, as in
  // BM_SvdWithV_Kx.
  std::vector<double> w(n), work(kx::SvdRealWorkSize(n, false));
  for (auto _ : state) {
    Copy(a0, a);
    benchmark::DoNotOptimize(kx::SvdReal(n, a.data(), n, w.data(), nullptr, work.data()));
  }
}

void BM_SvdValues_Lapack(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const Matrix a0 = Transposed(Random(n, 2), n);
  Matrix a(a0.size());
  std::vector<double> s(n);
  double query = 0;
  // A length of -1 makes the first call a workspace query: it writes the preferred size to query
  // and computes nothing, so the matrix may still be all zeros. The other LAPACK benchmarks that
  // need a workspace do the same.
  int lwork = -1;
  int info = 0;
  int one = 1;
  // With "N" for both jobs the vector arrays are not referenced and may be null, but their leading
  // dimensions must still be at least 1, which is what one supplies.
  dgesvd_("N", "N", &n, &n, a.data(), &n, s.data(), nullptr, &one, nullptr, &one, &query, &lwork,
          &info, 1, 1);
  lwork = OptimalWork(query);
  std::vector<double> work(lwork);
  for (auto _ : state) {
    Copy(a0, a);
    dgesvd_("N", "N", &n, &n, a.data(), &n, s.data(), nullptr, &one, nullptr, &one, work.data(),
            &lwork, &info, 1, 1);
    benchmark::DoNotOptimize(s.data());
  }
}

void BM_SvdWithV_Kx(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const Matrix a0 = Random(n, 2);
  Matrix a(a0.size()), v(a0.size());
  std::vector<double> w(n), work(kx::SvdRealWorkSize(n, true));
  for (auto _ : state) {
    Copy(a0, a);
    benchmark::DoNotOptimize(kx::SvdReal(n, a.data(), n, w.data(), v.data(), work.data()));
  }
}

void BM_SvdWithV_Lapack(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const Matrix a0 = Transposed(Random(n, 2), n);
  Matrix a(a0.size()), vt(a0.size());
  std::vector<double> s(n);
  double query = 0;
  int lwork = -1;
  int info = 0;
  int one = 1;
  // "O" writes the left vectors over a, so no separate U is passed. "A" asks for all n rows of the
  // transposed V, so vt is n by n with leading dimension n.
  dgesvd_("O", "A", &n, &n, a.data(), &n, s.data(), nullptr, &one, vt.data(), &n, &query, &lwork,
          &info, 1, 1);
  lwork = OptimalWork(query);
  std::vector<double> work(lwork);
  for (auto _ : state) {
    Copy(a0, a);
    dgesvd_("O", "A", &n, &n, a.data(), &n, s.data(), nullptr, &one, vt.data(), &n, work.data(),
            &lwork, &info, 1, 1);
    benchmark::DoNotOptimize(s.data());
  }
}

// --- eigenvalues -------------------------------------------------------------

void BM_HessenbergQrEig_Kx(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const Matrix a0 = Random(n, 3);
  Matrix a(a0.size());
  std::vector<double> wr(n), wi(n);
  std::vector<int32_t> perm(n);
  for (auto _ : state) {
    Copy(a0, a);
    // The reduction comes first and in place: HessenbergQrEig then iterates on the Hessenberg form
    // left in a. Both steps are timed, since dgeev also does its own reduction.
    kx::HessenbergReduce(n, a.data(), perm.data());
    benchmark::DoNotOptimize(
        kx::HessenbergQrEig(n, a.data(), wr.data(), wi.data(), 2.220446049250313e-16));
  }
}

void BM_HessenbergQrEig_Lapack(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const Matrix a0 = Transposed(Random(n, 3), n);
  Matrix a(a0.size());
  std::vector<double> wr(n), wi(n);
  double query = 0;
  int lwork = -1;
  int info = 0;
  int one = 1;
  // No eigenvectors on either side, so both vector arrays are null with a leading dimension of 1.
  dgeev_("N", "N", &n, a.data(), &n, wr.data(), wi.data(), nullptr, &one, nullptr, &one, &query,
         &lwork, &info, 1, 1);
  lwork = OptimalWork(query);
  std::vector<double> work(lwork);
  for (auto _ : state) {
    Copy(a0, a);
    dgeev_("N", "N", &n, a.data(), &n, wr.data(), wi.data(), nullptr, &one, nullptr, &one,
           work.data(), &lwork, &info, 1, 1);
    benchmark::DoNotOptimize(wr.data());
  }
}

// The real Schur form of a (column order) with its vectors: dgees V.
struct LapackSchur {
  // Sizes every buffer once, so that Run() allocates nothing. The workspace query does not touch
  // the matrix, so a null pointer can stand in for it; work stays empty until the query has given
  // its size.
  explicit LapackSchur(int order) : n(order), wr(order), wi(order), vs(static_cast<size_t>(order) * order), bwork(order) {
    double query = 0;
    int lwork = -1;
    dgees_("V", "N", nullptr, &n, nullptr, &n, &sdim, wr.data(), wi.data(), vs.data(), &n, &query,
           &lwork, bwork.data(), &info, 1, 1);
    work.resize(OptimalWork(query));
  }
  // Replaces a, n by n in column order, with its Schur form and leaves the vectors in vs, where
  // they stay until the next Run(). Sorting is off ("N"), so the null select function is never
  // called.
  void Run(double* a) {
    int lwork = static_cast<int>(work.size());
    dgees_("V", "N", nullptr, &n, a, &n, &sdim, wr.data(), wi.data(), vs.data(), &n, work.data(),
           &lwork, bwork.data(), &info, 1, 1);
  }
  int n;
  int sdim = 0;
  int info = 0;
  std::vector<double> wr, wi, vs, work;
  std::vector<int> bwork;
};

void BM_SchurReal_Kx(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const Matrix a0 = Random(n, 4);
  Matrix a(a0.size()), u(a0.size());
  std::vector<double> work(n);
  for (auto _ : state) {
    Copy(a0, a);
    benchmark::DoNotOptimize(kx::SchurReal(work.data(), n, a.data(), u.data(), nullptr));
  }
}

void BM_SchurReal_Lapack(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const Matrix a0 = Transposed(Random(n, 4), n);
  Matrix a(a0.size());
  // Constructed before the loop, which keeps the workspace query out of the timing.
  LapackSchur schur(n);
  for (auto _ : state) {
    Copy(a0, a);
    schur.Run(a.data());
    benchmark::DoNotOptimize(a.data());
  }
}

void BM_JacobiEigSymmetric_Kx(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const Matrix a0 = Symmetric(n);
  Matrix a(a0.size()), v(a0.size());
  // The kernel takes a separate V and a workspace of 2n doubles, while dsyev below returns its
  // vectors in a itself.
  std::vector<double> d(n), work(2 * n);
  for (auto _ : state) {
    Copy(a0, a);
    kx::JacobiEigSymmetric(n, a.data(), d.data(), v.data(), work.data());
    benchmark::DoNotOptimize(d.data());
  }
}

void BM_JacobiEigSymmetric_Lapack(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const Matrix a0 = Symmetric(n);  // its own transpose
  Matrix a(a0.size());
  std::vector<double> w(n);
  double query = 0;
  int lwork = -1;
  int info = 0;
  // "U" makes dsyev read only the upper triangle, and "V" has it overwrite a with the
  // eigenvectors; the copy at the start of each iteration restores the input.
  dsyev_("V", "U", &n, a.data(), &n, w.data(), &query, &lwork, &info, 1, 1);
  lwork = OptimalWork(query);
  std::vector<double> work(lwork);
  for (auto _ : state) {
    Copy(a0, a);
    dsyev_("V", "U", &n, a.data(), &n, w.data(), work.data(), &lwork, &info, 1, 1);
    benchmark::DoNotOptimize(w.data());
  }
}

// --- factorisations ------------------------------------------------------------

void BM_QrPivoted_Kx(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const Matrix a0 = Random(n, 5);
  Matrix a(a0.size());
  std::vector<double> beta(n), work(kx::QrWorkSize(n, n, true, false));
  std::vector<int32_t> perm(n);
  for (auto _ : state) {
    Copy(a0, a);
    kx::QrHouseholderReal(n, a.data(), n, beta.data(), perm.data(), work.data());
    benchmark::DoNotOptimize(a.data());
  }
}

void BM_QrPivoted_Lapack(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const Matrix a0 = Transposed(Random(n, 5), n);
  Matrix a(a0.size());
  std::vector<double> tau(n);
  std::vector<int> jpvt(n);
  double query = 0;
  int lwork = -1;
  int info = 0;
  dgeqp3_(&n, &n, a.data(), &n, jpvt.data(), tau.data(), &query, &lwork, &info);
  lwork = OptimalWork(query);
  std::vector<double> work(lwork);
  for (auto _ : state) {
    Copy(a0, a);
    // dgeqp3 reads jpvt on entry, where a nonzero value fixes a column at the front, and returns
    // the permutation in it. Without this reset the second iteration would find every column fixed
    // and do no pivoting.
    std::fill(jpvt.begin(), jpvt.end(), 0);  // every column free
    dgeqp3_(&n, &n, a.data(), &n, jpvt.data(), tau.data(), work.data(), &lwork, &info);
    benchmark::DoNotOptimize(a.data());
  }
}

void BM_Cholesky_Kx(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  // A matrix that is not positive definite would end the factorisation early, and the time would
  // then cover only part of the work.
  const Matrix a0 = PositiveDefinite(n);
  Matrix a(a0.size());
  for (auto _ : state) {
    Copy(a0, a);
    benchmark::DoNotOptimize(kx::CholeskyReal(n, a.data()));
  }
}

void BM_Cholesky_Lapack(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const Matrix a0 = PositiveDefinite(n);
  Matrix a(a0.size());
  int info = 0;
  for (auto _ : state) {
    Copy(a0, a);
    // Only the upper triangle is read and replaced by the factor. Since the input is symmetric, it
    // needs no transposing beforehand.
    dpotrf_("U", &n, a.data(), &n, &info, 1);
    benchmark::DoNotOptimize(a.data());
  }
}

// --- Sylvester -------------------------------------------------------------------

void BM_Sylvester_Kx(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const Matrix a0 = Random(n, 6);
  const Matrix b0 = Random(n, 7);
  const Matrix q0 = Random(n, 8);
  Matrix a(a0.size()), b(b0.size()), q(q0.size());
  std::vector<double> work(kx::SylvesterWorkSize(n, n));
  for (auto _ : state) {
    Copy(a0, a);
    Copy(b0, b);
    Copy(q0, q);
    benchmark::DoNotOptimize(kx::SolveSylvester(n, n, a.data(), b.data(), q.data(), work.data()));
  }
}

// A = U·S·Uᵀ, B = V·T·Vᵀ (dgees), F = Uᵀ·Q·V, S·Y + Y·T = scale·F (dtrsyl),
// X = −U·Y·Vᵀ/scale.
void BM_Sylvester_Lapack(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const Matrix a0 = Transposed(Random(n, 6), n);
  const Matrix b0 = Transposed(Random(n, 7), n);
  const Matrix q0 = Transposed(Random(n, 8), n);
  Matrix a(a0.size()), b(b0.size()), q(q0.size()), t(q0.size()), u(q0.size());
  // Two objects, because the products below need the vectors of A and of B at the same time and a
  // second Run() on one object would overwrite the first set.
  LapackSchur schurA(n);
  LapackSchur schurB(n);
  const double one = 1;
  const double zero = 0;
  int info = 0;
  double scale = 1;
  const int plus = 1;
  for (auto _ : state) {
    Copy(a0, a);
    Copy(b0, b);
    Copy(q0, q);
    schurA.Run(a.data());
    schurB.Run(b.data());
    // t = Uᵀ·Q. The zero factor for the target means that its old contents do not matter, so t and
    // u are never cleared.
    dgemm_("T", "N", &n, &n, &n, &one, schurA.vs.data(), &n, q.data(), &n, &zero, t.data(), &n, 1,
           1);
    // q now takes F = t·V. The products alternate between q and t because dgemm must not write to
    // one of its own inputs.
    dgemm_("N", "N", &n, &n, &n, &one, t.data(), &n, schurB.vs.data(), &n, &zero, q.data(), &n, 1,
           1);
    // Uses the Schur forms that the two runs left in a and b, so it must follow them; the solution
    // Y replaces F in q.
    dtrsyl_("N", "N", &plus, &n, &n, a.data(), &n, b.data(), &n, q.data(), &n, &scale, &info, 1,
            1);
    // dtrsyl may shrink the right side to avoid overflow and reports the factor in scale. Dividing
    // undoes that: a scale of 0.5 gives -2, the usual 1 gives -1. The minus sign makes X the
    // solution of A·X + X·B = -Q.
    const double back = -1 / scale;
    dgemm_("N", "N", &n, &n, &n, &back, schurA.vs.data(), &n, q.data(), &n, &zero, t.data(), &n,
           1, 1);
    // The last product, with V transposed, leaves X in u, which is the answer and not the vectors
    // of A; those are in schurA.vs.
    dgemm_("N", "T", &n, &n, &n, &one, t.data(), &n, schurB.vs.data(), &n, &zero, u.data(), &n, 1,
           1);
    benchmark::DoNotOptimize(u.data());
  }
}

// Pastes the name into both functions, so SvdValues registers BM_SvdValues_Kx and
// BM_SvdValues_Lapack, and both must exist. Sharing one list of sizes keeps the pairs comparable.
// The second line has no closing semicolon because each use supplies it.
#define KX_SIDE_BY_SIDE(name)                                                             \
  BENCHMARK(BM_##name##_Kx)->Arg(100)->Arg(200)->Arg(500)->Unit(benchmark::kMillisecond); \
  BENCHMARK(BM_##name##_Lapack)->Arg(100)->Arg(200)->Arg(500)->Unit(benchmark::kMillisecond)

KX_SIDE_BY_SIDE(SvdValues);
KX_SIDE_BY_SIDE(SvdWithV);
KX_SIDE_BY_SIDE(HessenbergQrEig);
KX_SIDE_BY_SIDE(SchurReal);
KX_SIDE_BY_SIDE(QrPivoted);
KX_SIDE_BY_SIDE(Cholesky);
KX_SIDE_BY_SIDE(JacobiEigSymmetric);
KX_SIDE_BY_SIDE(Sylvester);

}  // namespace
