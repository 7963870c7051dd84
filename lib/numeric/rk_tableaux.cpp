// The published coefficients of the Dormand-Prince 5(4) pair with its
// continuous extension of degree 4, and of the Bogacki-Shampine 3(2) pair
// with its Hermite cubic interpolant, written as exact fractions.
#include "lib/numeric/rk_tableaux.h"

namespace kx {

constinit const double kDormandPrince45[] = {
    5, 4, 0.2, 4,
    // c
    1.0 / 5, 3.0 / 10, 4.0 / 5, 8.0 / 9, 1.0,
    // b (stage 7 has weight 0)
    35.0 / 384, 0.0, 500.0 / 1113, 125.0 / 192, -2187.0 / 6784, 11.0 / 84,
    // e = b - b*, the difference to the fourth-order weights
    71.0 / 57600, 0.0, -71.0 / 16695, 71.0 / 1920, -17253.0 / 339200, 22.0 / 525, -1.0 / 40,
    // A, column after column
    1.0 / 5, 3.0 / 40, 44.0 / 45, 19372.0 / 6561, 9017.0 / 3168,
    0.0, 9.0 / 40, -56.0 / 15, -25360.0 / 2187, -355.0 / 33,
    0.0, 0.0, 32.0 / 9, 64448.0 / 6561, 46732.0 / 5247,
    0.0, 0.0, 0.0, -212.0 / 729, 49.0 / 176,
    0.0, 0.0, 0.0, 0.0, -5103.0 / 18656,
    // interpolation: theta, theta^2, theta^3, theta^4 per stage
    1.0, -183.0 / 64, 37.0 / 12, -145.0 / 128,
    0.0, 0.0, 0.0, 0.0,
    0.0, 1500.0 / 371, -1000.0 / 159, 1000.0 / 371,
    0.0, -125.0 / 32, 125.0 / 12, -375.0 / 64,
    0.0, 9477.0 / 3392, -729.0 / 106, 25515.0 / 6784,
    0.0, -11.0 / 7, 11.0 / 3, -55.0 / 28,
    0.0, 3.0 / 2, -4.0, 5.0 / 2,
};

constinit const double kBogackiShampine23[] = {
    2, 3, 1.0 / 3, 1,
    // c
    1.0 / 2, 3.0 / 4,
    // b (stage 4 has weight 0)
    2.0 / 9, 1.0 / 3, 4.0 / 9,
    // e
    -5.0 / 72, 1.0 / 12, 1.0 / 9, -1.0 / 8,
    // A, column after column
    1.0 / 2, 0.0,
    0.0, 3.0 / 4,
    // interpolation: theta, theta^2, theta^3 per stage
    1.0, -4.0 / 3, 5.0 / 9,
    0.0, 1.0, -2.0 / 3,
    0.0, 4.0 / 3, -8.0 / 9,
    0.0, -1.0, 1.0,
};

static_assert(sizeof kDormandPrince45 / sizeof(double) == 75);
static_assert(sizeof kBogackiShampine23 / sizeof(double) == 29);

int32_t TableauLength(int32_t N, int32_t D) {
  return 4 + N + (N + 1) + (N + 2) + N * N + (N + 2) * D;
}

RungeKuttaTableau ViewTableau(const double* table) {
  RungeKuttaTableau t;
  t.N = static_cast<int32_t>(table[0]);
  t.D = static_cast<int32_t>(table[1]);
  t.exponent = table[2];
  t.refine = table[3];
  t.c = table + 4;
  t.b = t.c + t.N;
  t.e = t.b + t.N + 1;
  t.A = t.e + t.N + 2;
  t.B = t.A + t.N * t.N;
  return t;
}

}  // namespace kx
