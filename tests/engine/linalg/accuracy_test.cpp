// Accuracy of the dense kernels over one table of matrices: seeded random
// matrices (n = 5, 50, 200), Hilbert 4 to 10, Kahan, Frank 12, Rosser,
// Wilkinson W21+, and a random matrix times 10^k (k = −12, 0, 12). Every
// residual must stay within 100·n·2^−52: the eigen-decompositions
// ‖A·V − V·D‖/(‖A‖·‖V‖) (Jacobi for symmetric matrices, the real Schur
// form A·U = U·T otherwise), the SVD ‖A − U·S·Vᵀ‖/‖A‖ and the
// orthogonality of U and V, the pivoted QR ‖A·P − Q·R‖/‖A‖ and ‖QᵀQ − I‖,
// Cholesky ‖RᵀR − A‖/‖A‖ on the positive definite ones, and the Sylvester
// residual of a stable shift of each matrix.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/linalg/cholesky.h"
#include "engine/linalg/jacobi_eig.h"
#include "engine/linalg/qr.h"
#include "engine/linalg/schur_real.h"
#include "engine/linalg/svd.h"
#include "engine/linalg/sylvester.h"
#include "tests/engine/linalg/real_matrix_helpers.h"

namespace kx {
namespace {

using testing::Matrix;

constexpr double kEps = 2.220446049250313e-16;

struct Entry {
  std::string name;
  int n;
  Matrix a;
  bool symmetric;
  bool positiveDefinite;
};

// Bᵀ·B + I: symmetric positive definite.
Matrix Gram(const Matrix& b, int n) {
  Matrix a = testing::Multiply(testing::Transpose(b, n, n), b, n, n, n);
  for (int i = 0; i < n; ++i) a[i * n + i] += 1;
  return a;
}

std::vector<Entry> Table() {
  std::vector<Entry> t;
  for (int n : {5, 50, 200}) {
    const Matrix a = testing::RandomMatrix(1000 + n, n, n);
    t.push_back({"random " + std::to_string(n), n, a, false, false});
    t.push_back({"random symmetric " + std::to_string(n), n, testing::SymmetricPart(a, n), true,
                 false});
    t.push_back({"random Gram " + std::to_string(n), n, Gram(a, n), true, true});
  }
  for (int n = 4; n <= 10; ++n) {
    t.push_back({"Hilbert " + std::to_string(n), n, testing::Hilbert(n), true, true});
  }
  t.push_back({"Kahan 30", 30, testing::Kahan(30, 0.285), false, false});
  t.push_back({"Frank 12", 12, testing::Frank(12), false, false});
  t.push_back({"Rosser", 8, testing::Rosser(), true, false});
  t.push_back({"W21+", 21, testing::WilkinsonPlus21(), true, false});
  const Matrix base = testing::RandomMatrix(77, 50, 50);
  for (int k : {-12, 0, 12}) {
    const double f = std::pow(10.0, k);
    const std::string suffix = " x 1e" + std::to_string(k);
    t.push_back({"random 50" + suffix, 50, testing::Scaled(base, f), false, false});
    t.push_back({"Gram 50" + suffix, 50, testing::Scaled(Gram(base, 50), f), true, true});
  }
  return t;
}

const std::vector<Entry>& Matrices() {
  static const std::vector<Entry> table = Table();
  return table;
}

double Bound(int n) { return 100.0 * n * kEps; }

// ‖A·V − V·D‖/(‖A‖·‖V‖) with D given as a full n x n matrix.
double EigenResidual(const Matrix& a, const Matrix& v, const Matrix& d, int n) {
  return testing::FrobeniusDistance(testing::Multiply(a, v, n, n, n),
                                    testing::Multiply(v, d, n, n, n)) /
         (testing::FrobeniusNorm(a) * testing::FrobeniusNorm(v));
}

TEST(KernelAccuracyTest, EigenDecompositions) {
  for (const Entry& e : Matrices()) {
    const int n = e.n;
    Matrix v(static_cast<size_t>(n) * n);
    Matrix d(static_cast<size_t>(n) * n, 0.0);
    Matrix a = e.a;
    if (e.symmetric) {
      std::vector<double> values(n), work(2 * n);
      JacobiEigSymmetric(n, a.data(), values.data(), v.data(), work.data());
      for (int k = 0; k < n; ++k) d[k * n + k] = values[k];
    } else {
      std::vector<double> work(n);
      ASSERT_TRUE(SchurReal(work.data(), n, a.data(), v.data(), nullptr)) << e.name;
      d = a;  // A·U = U·T
    }
    EXPECT_LE(EigenResidual(e.a, v, d, n), Bound(n)) << e.name;
    EXPECT_LE(testing::OrthogonalityError(v, n, n), Bound(n)) << e.name;
  }
}

TEST(KernelAccuracyTest, SingularValueDecompositions) {
  for (const Entry& e : Matrices()) {
    const int n = e.n;
    Matrix u = e.a;
    Matrix v(static_cast<size_t>(n) * n);
    std::vector<double> w(n), work(SvdRealWorkSize(n, true));
    ASSERT_TRUE(SvdReal(n, u.data(), n, w.data(), v.data(), work.data())) << e.name;
    Matrix us = u;
    for (int i = 0; i < n; ++i) {
      for (int k = 0; k < n; ++k) us[i * n + k] *= w[k];
    }
    const Matrix back = testing::Multiply(us, testing::Transpose(v, n, n), n, n, n);
    EXPECT_LE(testing::FrobeniusDistance(back, e.a) / testing::FrobeniusNorm(e.a), Bound(n))
        << e.name;
    EXPECT_LE(testing::OrthogonalityError(u, n, n), Bound(n)) << e.name;
    EXPECT_LE(testing::OrthogonalityError(v, n, n), Bound(n)) << e.name;
  }
}

TEST(KernelAccuracyTest, PivotedQrFactorisations) {
  for (const Entry& e : Matrices()) {
    const int n = e.n;
    Matrix r = e.a;
    std::vector<double> beta(n, 0.0), work(QrWorkSize(n, n, true, false));
    std::vector<int32_t> perm(n);
    QrHouseholderReal(n, r.data(), n, beta.data(), perm.data(), work.data());
    Matrix q(static_cast<size_t>(n) * n);
    QrFormQReal(n, n, q.data(), r.data(), n, beta.data());
    ZeroBelowDiagonal(r.data(), n, n);
    Matrix ap(e.a.size());
    for (int i = 0; i < n; ++i) {
      for (int j = 0; j < n; ++j) ap[i * n + j] = e.a[i * n + perm[j]];
    }
    const Matrix qr = testing::Multiply(q, r, n, n, n);
    EXPECT_LE(testing::FrobeniusDistance(qr, ap) / testing::FrobeniusNorm(e.a), Bound(n))
        << e.name;
    EXPECT_LE(testing::OrthogonalityError(q, n, n), Bound(n)) << e.name;
  }
}

TEST(KernelAccuracyTest, CholeskyFactorisations) {
  for (const Entry& e : Matrices()) {
    if (!e.positiveDefinite) continue;
    const int n = e.n;
    Matrix r = e.a;
    ASSERT_TRUE(CholeskyReal(n, r.data())) << e.name;
    const Matrix rtr = testing::Multiply(testing::Transpose(r, n, n), r, n, n, n);
    EXPECT_LE(testing::FrobeniusDistance(rtr, e.a) / testing::FrobeniusNorm(e.a), Bound(n))
        << e.name;
  }
}

// The entries whose name is in `names` (all of order 50 or less when it
// is empty): the solves of order 200 dominate the time, each runs alone.
void CheckSylvesterEquations(const std::vector<std::string>& names) {
  for (const Entry& e : Matrices()) {
    const int n = e.n;
    const bool listed = std::find(names.begin(), names.end(), e.name) != names.end();
    if (names.empty() ? n > 50 : !listed) continue;
    // A − ‖A‖·I has its eigenvalues in the left half plane: A·X + X·Aᵀ = −Q
    // is well posed.
    Matrix a = e.a;
    const double shift = testing::FrobeniusNorm(a);
    for (int i = 0; i < n; ++i) a[i * n + i] -= shift;
    const Matrix q = testing::Scaled(testing::RandomMatrix(5, n, n), shift);
    Matrix aw = a;
    Matrix x = q;
    std::vector<double> work(SylvesterWorkSize(n, n));
    ASSERT_TRUE(SolveSylvester(n, n, aw.data(), nullptr, x.data(), work.data())) << e.name;
    const Matrix ax = testing::Multiply(a, x, n, n, n);
    const Matrix xat = testing::Multiply(x, testing::Transpose(a, n, n), n, n, n);
    Matrix res(q.size());
    for (size_t k = 0; k < res.size(); ++k) res[k] = ax[k] + xat[k] + q[k];
    const double scale =
        2 * testing::FrobeniusNorm(a) * testing::FrobeniusNorm(x) + testing::FrobeniusNorm(q);
    EXPECT_LE(testing::FrobeniusNorm(res) / scale, Bound(n)) << e.name;
  }
}

TEST(KernelAccuracyTest, SylvesterEquations) { CheckSylvesterEquations({}); }

TEST(KernelAccuracyTest, SylvesterEquationRandom200) { CheckSylvesterEquations({"random 200"}); }

TEST(KernelAccuracyTest, SylvesterEquationsSymmetric200) {
  CheckSylvesterEquations({"random symmetric 200", "random Gram 200"});
}

}  // namespace
}  // namespace kx
