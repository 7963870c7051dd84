// Elliptic integrals and functions in the parameter convention m = k^2, by
// the arithmetic-geometric mean, and the dilogarithm.
//
// Owns the scalar kernels only: no state, no allocation (the Jacobi
// functions keep their sequences in work space given by the caller). Every
// iteration has a step limit; a false return means the parameter is out of
// range or the iteration did not end, which the builtins report as 9.
#pragma once

#include <cstdint>

namespace kx {

// Default tolerance of the AGM iterations: 2^-52.
constexpr double kEllipticTolerance = 2.220446049250313e-16;
// Most AGM steps of the complete integrals and the Jacobi functions.
constexpr int kMaxAgmSteps = 64;

// K(m) and E(m) (either out may be null) for 0 <= m <= 1: K(1) = +Inf,
// E(1) = 1. NaN m gives NaN; false for m outside [0, 1] or no convergence
// to tol within kMaxAgmSteps.
bool CompleteEllipticKE(double m, double tol, double* k, double* e);

// F(phi, m) for every m (reciprocal and imaginary-modulus transformations).
bool EllipticIntegralF(double phi, double m, double* out);

// E(phi, m) for every m.
bool EllipticIntegralE(double phi, double m, double* out);

// am, sn, cn, dn of u for 0 <= m <= 1 (any out may be null). work holds
// capacity doubles for four sequences of the AGM; false when they do not
// fit, when m is outside [0, 1], or after kMaxAgmSteps steps.
bool JacobiElliptic(double* am, double* sn, double* cn, double* dn, double* work,
                    int64_t capacity, double u, double m, double tol);

// diln(x) = integral from 1 to x of ln(t)/(t - 1) dt (minus the dilogarithm
// of 1 - x); NaN below 0, -pi^2/6 at 0.
double Dilogarithm(double x);

}  // namespace kx
