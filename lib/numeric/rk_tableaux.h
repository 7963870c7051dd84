// The coefficient tables of the embedded explicit Runge-Kutta pairs behind
// ode45 (Dormand-Prince 5(4)) and ode23 (Bogacki-Shampine 3(2)), and the
// view that reads one. Plain data, no value interface.
//
// A table is a run of doubles: N (nodes after 0), D (degree of the
// interpolation polynomial), the step-size exponent, the default Refine,
// the nodes c(1..N), the weights b(1..N+1), the error weights e(1..N+2),
// the stage coefficients A (N x N, column after column: column j multiplies
// stage j, row i gives stage i + 1, zeros above the diagonal) and the
// interpolation coefficients (N + 2 rows of D values: row j multiplies
// stage j, value d the power theta^(d + 1)). The last stage is taken at
// t + h with the new solution and becomes the first stage of the next step.
#pragma once

#include <cstdint>

namespace kx {

extern const double kDormandPrince45[];
extern const double kBogackiShampine23[];

struct RungeKuttaTableau {
  int32_t N = 0;
  int32_t D = 0;
  double exponent = 0.0;
  double refine = 0.0;
  const double* c = nullptr;  // N
  const double* b = nullptr;  // N + 1
  const double* e = nullptr;  // N + 2
  const double* A = nullptr;  // N x N, column-major
  const double* B = nullptr;  // (N + 2) x D, row-major

  double StageCoefficient(int32_t stage, int32_t j) const { return A[j * N + stage]; }
  double Interpolation(int32_t stage, int32_t d) const { return B[stage * D + d]; }
};

RungeKuttaTableau ViewTableau(const double* table);
// Number of doubles of a table with N nodes and degree D.
int32_t TableauLength(int32_t N, int32_t D);

}  // namespace kx
