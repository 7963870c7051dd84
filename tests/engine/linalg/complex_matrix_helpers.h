// Reference arithmetic for the kernel tests: row-major complex matrices as
// vectors of std::complex, converted from and to the kernels' split
// storage, with products, adjoints and distances.
#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <vector>

namespace kx::testing {

using Cx = std::complex<double>;
using CxMatrix = std::vector<Cx>;  // n x n, row by row

// Split storage: n·n real parts, then n·n imaginary parts.
inline std::vector<double> ToSplit(const CxMatrix& a) {
  std::vector<double> s(2 * a.size());
  for (size_t k = 0; k < a.size(); ++k) {
    s[k] = a[k].real();
    s[a.size() + k] = a[k].imag();
  }
  return s;
}

inline CxMatrix FromSplit(const double* re, const double* im, size_t count) {
  CxMatrix a(count);
  for (size_t k = 0; k < count; ++k) a[k] = Cx(re[k], im[k]);
  return a;
}

inline CxMatrix FromSplit(const std::vector<double>& s) {
  const size_t count = s.size() / 2;
  return FromSplit(s.data(), s.data() + count, count);
}

inline CxMatrix FromReal(const std::vector<double>& re) {
  CxMatrix a(re.size());
  for (size_t k = 0; k < re.size(); ++k) a[k] = re[k];
  return a;
}

inline CxMatrix Product(const CxMatrix& a, const CxMatrix& b, int n) {
  CxMatrix p(static_cast<size_t>(n) * n);
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      Cx s = 0;
      for (int k = 0; k < n; ++k) s += a[i * n + k] * b[k * n + j];
      p[i * n + j] = s;
    }
  }
  return p;
}

inline CxMatrix Adjoint(const CxMatrix& a, int n) {
  CxMatrix t(a.size());
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) t[j * n + i] = std::conj(a[i * n + j]);
  }
  return t;
}

inline CxMatrix Identity(int n) {
  CxMatrix a(static_cast<size_t>(n) * n, 0.0);
  for (int i = 0; i < n; ++i) a[i * n + i] = 1.0;
  return a;
}

inline double MaxDistance(const CxMatrix& a, const CxMatrix& b) {
  double d = 0;
  for (size_t k = 0; k < a.size(); ++k) d = std::max(d, std::abs(a[k] - b[k]));
  return d;
}

inline double MaxModulus(const CxMatrix& a) {
  double d = 0;
  for (const Cx& z : a) d = std::max(d, std::abs(z));
  return d;
}

}  // namespace kx::testing
