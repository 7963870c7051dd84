// The models of the control benchmarks, built the same way by the C++
// benchmark and by the Octave script beside it (bench/control/): a 10th-
// order transfer function of five lightly damped second-order sections, a
// 20-state model of ten oscillating modes, and a 6th-order loop.
#pragma once

#include <cmath>
#include <vector>

namespace kx::bench {

// ω = 0.5·2^k, k = 0 … count − 1, each mode damped by ζ = 0.3.
inline double ModeFrequency(int k) { return 0.5 * std::pow(2.0, k); }

inline std::vector<double> Multiply(const std::vector<double>& a, const std::vector<double>& b) {
  std::vector<double> c(a.size() + b.size() - 1, 0.0);
  for (size_t i = 0; i < a.size(); ++i) {
    for (size_t j = 0; j < b.size(); ++j) c[i + j] += a[i] * b[j];
  }
  return c;
}

// den = Π (s² + 2ζω_k s + ω_k²), k = 0 … 4; num = s² + 2s + 3.
inline void TenthOrderTf(std::vector<double>* num, std::vector<double>* den) {
  *num = {1, 2, 3};
  *den = {1};
  for (int k = 0; k < 5; ++k) {
    const double w = ModeFrequency(k);
    *den = Multiply(*den, {1, 2 * 0.3 * w, w * w});
  }
}

// Ten modes [[−ζω, ω], [−ω, −ζω]] with ω = 0.3·1.6^k on the diagonal, B all
// ones, C alternating 1 and 0.5 (one input, one output), no D.
inline void TwentyStateModel(std::vector<double>* A, std::vector<double>* B,
                             std::vector<double>* C) {
  const int n = 20;
  A->assign(n * n, 0.0);
  B->assign(n, 1.0);
  C->assign(n, 0.0);
  for (int k = 0; k < 10; ++k) {
    const double w = 0.3 * std::pow(1.6, k);
    const int i = 2 * k;
    (*A)[i * n + i] = -0.3 * w;
    (*A)[i * n + i + 1] = w;
    (*A)[(i + 1) * n + i] = -w;
    (*A)[(i + 1) * n + i + 1] = -0.3 * w;
    (*C)[i] = 1;
    (*C)[i + 1] = 0.5;
  }
}

// (s + 2)(s + 5) over s(s + 1)(s + 3)(s² + 2s + 10)(s + 8).
inline void SixthOrderLoop(std::vector<double>* num, std::vector<double>* den) {
  *num = Multiply({1, 2}, {1, 5});
  *den = Multiply(Multiply(Multiply({1, 0}, {1, 1}), Multiply({1, 3}, {1, 2, 10})), {1, 8});
}

// 200 frequencies from 0.01 to 100, logarithmically spaced.
inline std::vector<double> LogGrid() {
  std::vector<double> w(200);
  for (int k = 0; k < 200; ++k) w[k] = 0.01 * std::pow(10.0, 4.0 * k / 199);
  return w;
}

}  // namespace kx::bench
