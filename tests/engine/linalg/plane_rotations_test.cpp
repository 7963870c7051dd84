// Batched column rotations: chains, fans and mixed runs, longer than a batch
// and over row counts that leave a remainder, give the bits of rotating the
// column pairs one after another over all rows.
#include "engine/linalg/plane_rotations.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/engine/linalg/real_matrix_helpers.h"

namespace kx {
namespace {

struct Rotation {
  int32_t a;
  int32_t b;
  double c;
  double s;
};

void RotateDirectly(std::vector<double>& m, int rows, int stride, const std::vector<Rotation>& rs) {
  for (const Rotation& r : rs) {
    for (int i = 0; i < rows; ++i) {
      double* row = m.data() + i * stride;
      const double x = row[r.a];
      const double y = row[r.b];
      row[r.a] = x * r.c + y * r.s;
      row[r.b] = y * r.c - x * r.s;
    }
  }
}

TEST(RotationBatchTest, SameBitsAsRotatingPairByPair) {
  const int cols = 90;
  const std::vector<double> cs = testing::RandomMatrix(5, 1, 200);
  std::vector<std::vector<Rotation>> runs(3);
  for (int t = 0; t < 80; ++t) runs[0].push_back({t, t + 1, cs[t], cs[t + 100]});       // chain
  for (int t = 0; t < 70; ++t) runs[1].push_back({3, 4 + t, cs[t + 1], cs[t + 101]});   // fan
  for (int t = 0; t < 70; ++t) runs[2].push_back({(7 * t) % cols, (7 * t + 5) % cols, cs[t], cs[t + 99]});
  for (int rows : {1, 6, 9}) {
    for (const auto& run : runs) {
      std::vector<double> a = testing::RandomMatrix(rows, rows, cols + 3);
      std::vector<double> b = a;
      RotationBatch batch;
      StartRotations(&batch, a.data(), cols + 3, rows);
      // A run split where the sweep splits it: each flush starts a new run.
      for (size_t t = 0; t < run.size(); ++t) {
        AddRotation(&batch, run[t].a, run[t].b, run[t].c, run[t].s);
        if (t == 40) FlushRotations(&batch);
      }
      FlushRotations(&batch);
      RotateDirectly(b, rows, cols + 3, run);
      EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(double)), 0) << rows;
    }
  }
}

}  // namespace
}  // namespace kx
