// Scalar kernels of the quaternion class: the Hamilton product, the
// inverse and norm, the elementary functions and the rotation conversions.
// Plain functions of values; no state, no allocation.
#include <cmath>

#include "lib/numeric/numeric_constants.h"
#include "lib/numeric/quaternion.h"

namespace kx {

namespace {

using numeric::kPi;
using numeric::kHalfPi;
using numeric::kEps;


// Zero here means a purely real quaternion with no axis direction; the functions below that divide
// by this length handle that case first.
double VectorNorm(const Quat& q) { return std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z); }

double SquaredNorm(const Quat& q) { return q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z; }

// (e^m + e^-m) / 2 and (e^m - e^-m) / 2 as the class forms them.
double HyperbolicCos(double m) { return (std::exp(m) + std::exp(-m)) / 2.0; }
double HyperbolicSin(double m) { return (std::exp(m) - std::exp(-m)) / 2.0; }

// A zero quaternion comes out as NaN (0 times infinity), which the rotation conversions test for.
Quat Normalised(const Quat& q) { return QuatScale(q, 1.0 / QuatNorm(q)); }

Quat Add(const Quat& a, const Quat& b) { return Quat{a.w + b.w, a.x + b.x, a.y + b.y, a.z + b.z}; }

}  // namespace

// The order of the factors matters: i times j gives k, but j times i gives -k, because the cross
// terms change sign.
Quat HamiltonProduct(const Quat& a, const Quat& b) {
  return Quat{a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z,
              a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
              a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
              a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w};
}

Quat QuatScale(const Quat& q, double s) { return Quat{q.w * s, q.x * s, q.y * s, q.z * s}; }

// The conjugate over the squared norm: (0, 2, 0, 0) has n = 4 and gives (0, -0.5, 0, 0). A zero
// quaternion gives NaN in all parts.
Quat QuatInverse(const Quat& q) {
  const double n = SquaredNorm(q);
  return Quat{q.w / n, -q.x / n, -q.y / n, -q.z / n};
}

double QuatNorm(const Quat& q) { return std::sqrt(SquaredNorm(q)); }

// The vector length m acts as an angle: e^w cos m is the real part, and the vector part keeps its
// direction with length e^w |sin m|.
Quat QuatExp(const Quat& q) {
  const double m = VectorNorm(q);
  const double e = std::exp(q.w);
  if (m == 0) return Quat{e, 0.0, 0.0, 0.0};
  const double s = e * std::sin(m) / m;
  return Quat{e * std::cos(m), q.x * s, q.y * s, q.z * s};
}

Quat QuatLog(const Quat& q) {
  const double m = VectorNorm(q);
  const double w = std::log(QuatNorm(q));
  // A negative real has no axis of its own, so the i axis is used: the logarithm of -1 is (0, pi,
  // 0, 0).
  if (m == 0) return Quat{w, q.w < 0 ? kPi : 0.0, 0.0, 0.0};
  // atan2 gives the angle between q and the real axis, from 0 to pi, so a negative w needs no
  // correction.
  const double s = std::atan2(m, q.w) / m;
  return Quat{w, q.x * s, q.y * s, q.z * s};
}

Quat QuatSqrt(const Quat& q) {
  const double m = VectorNorm(q);
  if (m == 0) {
    if (q.w >= 0) return Quat{std::sqrt(q.w), 0.0, 0.0, 0.0};
    // As in QuatLog, the i axis stands in for the missing direction: -4 gives (0, 2, 0, 0).
    return Quat{0.0, std::sqrt(-q.w), 0.0, 0.0};
  }
  const double n = QuatNorm(q);
  double s, k;
  // The branch picks the root whose sum has no cancellation and gets the other from 2 s k = m. For
  // (3, 4, 0, 0), n = 5, s = 2 and k = 1; for (-3, 4, 0, 0), k = 2 and s = 1.
  if (q.w >= 0) {
    s = std::sqrt((q.w + n) / 2.0);
    k = m / (2.0 * s);
  } else {
    k = std::sqrt((n - q.w) / 2.0);
    s = m / (2.0 * k);
  }
  const double f = k / m;
  return Quat{s, q.x * f, q.y * f, q.z * f};
}

// Follows the complex formula sin w cosh m + u cos w sinh m, with the unit vector part u in place
// of i.
Quat QuatSin(const Quat& q) {
  const double m = VectorNorm(q);
  if (m == 0) return Quat{std::sin(q.w), 0.0, 0.0, 0.0};
  const double f = std::cos(q.w) * HyperbolicSin(m) / m;
  return Quat{std::sin(q.w) * HyperbolicCos(m), q.x * f, q.y * f, q.z * f};
}

Quat QuatCos(const Quat& q) {
  const double m = VectorNorm(q);
  if (m == 0) return Quat{std::cos(q.w), 0.0, 0.0, 0.0};
  const double f = -std::sin(q.w) * HyperbolicSin(m) / m;
  return Quat{std::cos(q.w) * HyperbolicCos(m), q.x * f, q.y * f, q.z * f};
}

// Angles are in radians. The result equals the product yaw about z, times pitch about y, times
// roll about x; a roll of pi alone gives (0, 1, 0, 0) up to rounding.
Quat QuatFromRollPitchYaw(double roll, double pitch, double yaw) {
  const double cr = std::cos(roll / 2), sr = std::sin(roll / 2);
  const double cp = std::cos(pitch / 2), sp = std::sin(pitch / 2);
  const double cy = std::cos(yaw / 2), sy = std::sin(yaw / 2);
  return Quat{cr * cp * cy + sr * sp * sy, sr * cp * cy - cr * sp * sy,
              cr * sp * cy + sr * cp * sy, cr * cp * sy - sr * sp * cy};
}

void QuatToRollPitchYaw(const Quat& input, double* roll, double* pitch, double* yaw) {
  const Quat q = Normalised(input);
  const double w = q.w, x = q.x, y = q.y, z = q.z;
  // Written as a negated comparison so that the NaN from normalising a zero quaternion also lands
  // here.
  if (!(SquaredNorm(q) >= kEps)) {
    *roll = *pitch = *yaw = 0.0;
    return;
  }
  // This is minus the sine of the pitch.
  const double m = 2.0 * (x * z - w * y);
  // Near a pitch of 90 degrees roll and yaw turn about the same axis, so roll is set to 0 and yaw
  // carries the whole turn. The branch also keeps values rounded past 1 away from asin.
  if (std::fabs(m) > 0.9999999) {
    *roll = 0.0;
    *pitch = m >= 0 ? -kHalfPi : kHalfPi;
    *yaw = std::atan2(-2.0 * (x * y - w * z), -2.0 * m * (w * y + x * z));
    return;
  }
  *roll = std::atan2(2.0 * (w * x + y * z), w * w - x * x - y * y + z * z);
  *pitch = std::asin(-m);
  *yaw = std::atan2(2.0 * (x * y + w * z), w * w + x * x - y * y - z * z);
}

void QuatToMatrix(const Quat& input, double* m) {
  Quat q = Normalised(input);
  // A zero quaternion thus yields the identity matrix.
  if (!(SquaredNorm(q) >= kEps)) q = Quat{1.0, 0.0, 0.0, 0.0};
  const double w = q.w, x = q.x, y = q.y, z = q.z;
  const double rows[9] = {w * w + x * x - y * y - z * z, 2 * (x * y - w * z), 2 * (w * y + x * z),
                          2 * (w * z + x * y), w * w - x * x + y * y - z * z, 2 * (y * z - w * x),
                          2 * (x * z - w * y), 2 * (y * z + w * x), w * w - x * x - y * y + z * z};
  // The nine values go out row by row.
  for (int i = 0; i < 9; ++i) m[i] = rows[i];
}

Quat QuatSlerp(const Quat& a, const Quat& b, double t) {
  const Quat q1 = Normalised(a);
  const Quat q2 = Normalised(b);
  const double c = q1.w * q2.w + q1.x * q2.x + q1.y * q2.y + q1.z * q2.z;
  // For almost equal directions u below would be close to zero length, so a straight blend is
  // used.
  if (c > 0.9995) return Add(QuatScale(q1, 1.0 - t), QuatScale(q2, t));
  // Rounding can push c just under -1, where acos would give NaN.
  const double phi = c < -1 ? t * kPi : t * std::acos(c);
  // Removing the share of q2 along q1 leaves u perpendicular to q1, so the result is a turn by phi
  // in the plane of both: t = 0 gives q1 and t = 1 gives q2.
  Quat u = Add(q2, QuatScale(q1, -c));
  if (QuatNorm(u) == 0) {
    // q2 = -q1: a direction orthogonal to q1. (1, 0, 0, 0) - w1 q1 is one
    // when q1 has a vector part.
    const bool vector = q1.x != 0 || q1.y != 0 || q1.z != 0;
    u = vector ? Add(Quat{1.0, 0.0, 0.0, 0.0}, QuatScale(q1, -q1.w)) : Quat{0.0, 1.0, 0.0, 0.0};
  }
  return Add(QuatScale(q1, std::cos(phi)), QuatScale(u, std::sin(phi) / QuatNorm(u)));
}

}  // namespace kx
