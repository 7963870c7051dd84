// The break test in the triangulation and FFT kernels, whose work grows
// faster than their arguments: with a test that says stop, each asks it
// and ends early with its own stop status; with a test that says go on,
// the results are those of a run without a test.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "lib/numeric/delaunay.h"
#include "lib/numeric/fft.h"
#include "tests/engine/core/counting_stop.h"

namespace kx {
namespace {

using testing::RunUnderKernelStop;

// Points spread over the unit cube by a low-discrepancy sequence.
std::vector<double> Points(int32_t m, int32_t n) {
  std::vector<double> p(static_cast<size_t>(m + n + 1) * n, 0.0);
  const double steps[] = {0.7548776662466927, 0.5698402909980532, 0.6180339887498949};
  for (int32_t i = 0; i < m; ++i) {
    for (int32_t k = 0; k < n; ++k) {
      const double x = 0.5 + steps[k] * (i + 1);
      p[static_cast<size_t>(i) * n + k] = x - static_cast<double>(static_cast<int64_t>(x));
    }
  }
  return p;
}

// A kernel run: its status (the number of the kernel's own code) and the
// numbers it produced.
struct KernelRun {
  int status = 0;
  std::vector<double> values;
};

KernelRun Triangulate(int32_t m, int32_t n) {
  std::vector<double> p = Points(m, n);
  std::vector<double> work(400000);
  DelaunaySimplices t;
  KernelRun r;
  r.status = DelaunayTriangulate(p.data(), m, n, work.data(), static_cast<int64_t>(work.size()),
                                 nullptr, &t)
                 .code();
  r.values.assign(t.vertices, t.vertices + int64_t{t.count} * (n + 1));
  return r;
}

// count sequences of length len, side by side (stride count).
KernelRun Transform(int32_t len, int32_t count) {
  const size_t total = static_cast<size_t>(len) * count;
  std::vector<double> inRe(total), inIm(total), outRe(total), outIm(total);
  for (size_t i = 0; i < total; ++i) {
    inRe[i] = static_cast<double>(i % 7) - 3.0;
    inIm[i] = static_cast<double>(i % 5) * 0.5;
  }
  std::vector<double> work(static_cast<size_t>(4 * FftWorkDoubles(len)) + 64 * len);
  KernelRun r;
  r.status =
      FftTransform(FftBuffers{outRe.data(), outIm.data()}, FftBuffers{inRe.data(), inIm.data()},
                   FftLayout{.len = len, .count = count, .stride = count}, false, work.data(),
                   static_cast<int64_t>(work.size()));
  r.values = outRe;
  r.values.insert(r.values.end(), outIm.begin(), outIm.end());
  return r;
}

struct KernelCase {
  const char* name;
  std::function<KernelRun()> run;
  int stopped;  // the kernel's status when the test says stop
};

std::vector<KernelCase> Kernels() {
  return {
      {"triangulation in the plane", [] { return Triangulate(400, 2); }, kDelaunayStopped.code()},
      {"triangulation in space", [] { return Triangulate(150, 3); }, kDelaunayStopped.code()},
      {"power-of-two transforms", [] { return Transform(1 << 14, 3); }, kFftInterrupted},
      {"mixed-radix transforms", [] { return Transform(3 * 5 * 7 * 64, 2); }, kFftInterrupted},
      {"chirp transform of a prime length", [] { return Transform(10007, 1); }, kFftInterrupted},
  };
}

TEST(NumericKernelStop, KernelsAskAndEndEarly) {
  for (const KernelCase& k : Kernels()) {
    SCOPED_TRACE(k.name);
    KernelRun run;
    int calls = 0;
    EXPECT_EQ(RunUnderKernelStop(
                  kCtlHalted, [&] { run = k.run(); }, &calls),
              kCtlHalted);
    // The first answer ends the kernel: it is asked once.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(run.status, k.stopped);
  }
}

TEST(NumericKernelStop, AnsweringGoOnChangesNoResult) {
  for (const KernelCase& k : Kernels()) {
    SCOPED_TRACE(k.name);
    const KernelRun plain = k.run();
    KernelRun asked;
    int calls = 0;
    EXPECT_EQ(RunUnderKernelStop(
                  kOk, [&] { asked = k.run(); }, &calls),
              kOk);
    EXPECT_GT(calls, 0);
    EXPECT_EQ(asked.status, plain.status);
    EXPECT_EQ(asked.values, plain.values);
  }
}

}  // namespace
}  // namespace kx
