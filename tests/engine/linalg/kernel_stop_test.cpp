// The break test of the core kernels: with a test that says stop, every
// long kernel asks it, ends early and leaves its permutations valid; with a
// test that says go on, the results are those of a run without a test.
#include "engine/status/kernel_stop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "engine/linalg/elimination.h"
#include "engine/linalg/hessenberg_eig.h"
#include "engine/linalg/lu.h"
#include "engine/linalg/matrix_product.h"
#include "engine/linalg/qr.h"
#include "engine/linalg/poly_roots.h"
#include "engine/linalg/svd.h"
#include "tests/engine/core/counting_stop.h"

namespace kx {
namespace {

// Long kernels are run at a size that makes them reach their stop question, both freely and under
// a test with a chosen answer. Kernels() wraps each one in a closure that builds its inputs from
// fixed seeds, so separate runs can be compared bit for bit. RunUnderKernelStop supplies the
// answer, runs the closure, counts the questions and returns the status. The remaining tests cover
// the polynomial solver's fallback and the nesting of tests through tKernelStop.
constexpr int32_t kN = 160;

using testing::RunUnderKernelStop;

// The generator is seeded afresh on each call, so the same arguments give the same entries. The
// comparison of a plain run with an asked one depends on this.
std::vector<double> RandomMatrix(int32_t rows, int32_t cols, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<double> m(static_cast<size_t>(rows) * cols);
  for (double& x : m) x = u(gen);
  return m;
}

// Sorts a copy and requires entry i to equal i, which rejects duplicates and out-of-range values
// alike: {2, 0, 1} passes, {0, 0, 2} fails. An empty vector passes.
bool IsPermutation(const std::vector<int32_t>& p) {
  std::vector<int32_t> sorted(p);
  std::sort(sorted.begin(), sorted.end());
  for (size_t i = 0; i < sorted.size(); ++i) {
    if (sorted[i] != static_cast<int32_t>(i)) return false;
  }
  return true;
}

// A kernel run on fresh inputs: the doubles it produced and the
// permutation it left (empty when it has none).
struct KernelRun {
  // Kernels that work in place leave their overwritten input here; some cases append further
  // outputs so that one comparison covers them all.
  std::vector<double> values;
  std::vector<int32_t> perm;
};

struct KernelCase {
  const char* name;
  std::function<KernelRun()> run;
};

std::vector<KernelCase> Kernels() {
  return {
      {"product",
       [] {
         const auto a = RandomMatrix(kN * 3, kN * 2, 1);
         const auto b = RandomMatrix(kN * 2, kN, 2);
         KernelRun r;
         r.values.assign(static_cast<size_t>(kN) * 3 * kN, 0.0);
         // The arguments are rows, columns and then the inner dimension: 480 x 320 times 320 x 160
         // gives 480 x 160.
         MultiplyRealMatrices(kN * 3, kN, kN * 2, a.data(), b.data(), r.values.data());
         return r;
       }},
      {"complex product",
       [] {
         const auto a = RandomMatrix(2 * kN, kN, 3);
         const auto b = RandomMatrix(2 * kN, kN, 4);
         KernelRun r;
         r.values.assign(static_cast<size_t>(2) * kN * kN, 0.0);
         MultiplyComplexMatrices(kN, kN, kN, a.data(), b.data(), r.values.data());
         return r;
       }},
      {"LU",
       [] {
         KernelRun r{RandomMatrix(kN, kN, 5), std::vector<int32_t>(kN)};
         LuDecomposeReal(r.values.data(), kN, kN, r.perm.data());
         return r;
       }},
      {"left solve",
       [] {
         auto a = RandomMatrix(kN, kN, 6);
         KernelRun r{RandomMatrix(kN, kN, 7), std::vector<int32_t>(kN)};
         SolveLeftReal(kN, a.data(), r.values.data(), kN, r.perm.data(), 0);
         return r;
       }},
      {"right solve",
       [] {
         auto a = RandomMatrix(kN, kN, 8);
         KernelRun r{RandomMatrix(kN, kN, 9), std::vector<int32_t>(kN)};
         SolveRightReal(r.values.data(), kN, a.data(), kN, r.perm.data());
         return r;
       }},
      {"determinant",
       [] {
         auto a = RandomMatrix(kN, kN, 10);
         KernelRun r{{0.0}, std::vector<int32_t>(kN)};
         DeterminantReal(kN, a.data(), r.values.data(), r.perm.data());
         return r;
       }},
      {"pivoted QR",
       [] {
         KernelRun r{RandomMatrix(kN, kN, 11), std::vector<int32_t>(kN)};
         std::vector<double> beta(kN, 0.0);
         std::vector<double> work(static_cast<size_t>(QrWorkSize(kN, kN, true, false)));
         QrHouseholderReal(kN, r.values.data(), kN, beta.data(), r.perm.data(), work.data());
         return r;
       }},
      {"Hessenberg and its eigenvalues",
       [] {
         auto h = RandomMatrix(kN, kN, 12);
         std::vector<int32_t> pivots(kN, 0);
         HessenbergReduce(kN, h.data(), pivots.data());
         KernelRun r{std::vector<double>(2 * kN, 0.0), {}};
         HessenbergQrEig(kN, h.data(), r.values.data(), r.values.data() + kN, 0x1p-52);
         // Pivot rows of steps 1 … n − 2 lie at or below their step.
         for (int32_t s = 1; s + 1 < kN; ++s) {
           // These pivots are one row index per step, not a permutation, so they get their own
           // range check, and a bad one plants −1, which IsPermutation rejects. The zeros they
           // start with would fail for s ≥ 1, so a stopped reduction still has to fill in the
           // steps it did not reach.
           if (pivots[s] < s || pivots[s] >= kN) r.perm.assign(1, -1);
         }
         return r;
       }},
      {"polynomial roots by Laguerre's iteration",
       [] {
         constexpr int32_t kDegree = 48;
         KernelRun r{RandomMatrix(1, kDegree + 1, 14), {}};
         r.values[0] = 1.0;
         std::vector<double> roots(2 * kDegree, 0.0);
         PolyRootsLaguerre(kDegree, r.values.data(), roots.data(), roots.data() + kDegree);
         r.values.insert(r.values.end(), roots.begin(), roots.end());
         return r;
       }},
      {"SVD",
       [] {
         KernelRun r{RandomMatrix(kN, kN, 13), {}};
         std::vector<double> w(kN);
         std::vector<double> v(static_cast<size_t>(kN) * kN);
         std::vector<double> work(static_cast<size_t>(SvdRealWorkSize(kN, true)));
         SvdReal(kN, r.values.data(), kN, w.data(), v.data(), work.data());
         r.values.insert(r.values.end(), w.begin(), w.end());
         return r;
       }},
  };
}

TEST(KernelStop, LongKernelsAskAndEndEarlyWithValidPermutations) {
  for (const KernelCase& k : Kernels()) {
    SCOPED_TRACE(k.name);
    KernelRun run;
    int calls = 0;
    const Status status = RunUnderKernelStop(
        kCtlHalted, [&] { run = k.run(); }, &calls);
    EXPECT_EQ(status, kCtlHalted);
    // The first answer ends the kernel: it is asked once.
    EXPECT_EQ(calls, 1);
    // The values are not examined, because a stopped kernel leaves its numbers half done; only the
    // permutation has to be usable.
    if (!run.perm.empty()) {
      EXPECT_TRUE(IsPermutation(run.perm));
    }
  }
}

TEST(KernelStop, AnsweringGoOnChangesNoResult) {
  for (const KernelCase& k : Kernels()) {
    SCOPED_TRACE(k.name);
    const KernelRun plain = k.run();
    KernelRun asked;
    int calls = 0;
    EXPECT_EQ(RunUnderKernelStop(
                  kOk, [&] { asked = k.run(); }, &calls),
              kOk);
    // Guards against an empty proof: if kN were too small for a kernel to ask, the comparison
    // below would show nothing.
    EXPECT_GT(calls, 0);
    // This has to be an ASSERT, since memcmp reads plain's length from both buffers.
    ASSERT_EQ(asked.values.size(), plain.values.size());
    // Comparing bytes is stricter than ==: it tells −0 from 0, and it accepts a NaN that has the
    // same bits in both runs.
    EXPECT_EQ(std::memcmp(asked.values.data(), plain.values.data(),
                          plain.values.size() * sizeof(double)),
              0);
    EXPECT_EQ(asked.perm, plain.perm);
  }
}

// A companion matrix's eigenvalue iteration that the test stopped has not
// failed to converge: no slower kernel runs after it, and the coefficients
// stay as they were (the Laguerre fallback would normalise them in place).
TEST(KernelStop, StoppedPolynomialRootsRunNoFallback) {
  std::vector<double> c = RandomMatrix(1, kN + 1, 15);
  // A first coefficient other than 1 makes normalisation visible: dividing by 2 would change c and
  // fail the last check.
  c[0] = 2.0;
  const std::vector<double> before = c;
  std::vector<double> roots(2 * kN, 0.0);
  std::vector<double> work(static_cast<size_t>(PolyRootsRealWorkSize(kN)));
  int calls = 0;
  const Status status = RunUnderKernelStop(
      kCtlHalted,
      [&] { PolyRootsReal(kN, c.data(), roots.data(), roots.data() + kN, work.data()); }, &calls);
  EXPECT_EQ(status, kCtlHalted);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(c, before);
}

TEST(KernelStop, NoTestOpenNeverStops) {
  // The pointer must be null at the start, so a test left installed by an earlier case ends this
  // one here.
  ASSERT_EQ(tKernelStop, nullptr);
  EXPECT_FALSE(KernelShouldStop());
  // A call inside another restores the outer one's test when it ends.
  int outerCalls = 0;
  const Status outerStatus = RunUnderKernelStop(
      kOk,
      [] {
        const KernelStop* outer = tKernelStop;
        int innerCalls = 0;
        // The inner test answers with an error, so the question inside it says stop; once it has
        // ended, the outer kOk must apply again.
        EXPECT_EQ(RunUnderKernelStop(
                      kErrTimeout, [] { EXPECT_TRUE(KernelShouldStop()); }, &innerCalls),
                  kErrTimeout);
        EXPECT_EQ(tKernelStop, outer);
        EXPECT_FALSE(KernelShouldStop());
      },
      &outerCalls);
  EXPECT_EQ(outerStatus, kOk);
  // Only the question asked after the inner call counts here; the inner one must not be passed on
  // to the outer test.
  EXPECT_EQ(outerCalls, 1);
  EXPECT_EQ(tKernelStop, nullptr);
}

}  // namespace
}  // namespace kx
