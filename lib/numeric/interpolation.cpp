// Interpolation kernels: binary search of the bracketing interval, the
// nearest, previous, next, linear, cubic and shape-preserving cubic values
// of one query, the multilinear value on a grid, and phase unwrapping.
#include "lib/numeric/interpolation.h"

#include <cmath>

#include "engine/core/builtin_api.h"
#include "lib/numeric/numeric_constants.h"

namespace kx {

namespace {

using numeric::kTwoPi;


double Coordinate(const double* x, int32_t k) { return x != nullptr ? x[k] : k + 1.0; }

// The point previous or next picks in the interval j from x0 to x1: a query
// on a grid point takes that point, any other the point on the method's
// side. For either direction of the coordinates.
int32_t StepPoint(char method, int32_t j, double x0, double x1, double v) {
  if (method == kInterpNext) return v == x0 ? j : j + 1;
  return v == x1 ? j + 1 : j;
}

double CurveSpacing(const InterpCurve& c, int32_t k) {
  return Coordinate(c.x, k + 1) - Coordinate(c.x, k);
}

// The secant of interval k: its rise per unit of x when unit is 0, else its
// rise per `unit` of x, rise·(unit/h), which stays finite where the spacings
// are near the smallest doubles or the rise over a small spacing is beyond
// the largest. The formulas below are homogeneous in the secants, so the
// corrections come out in the same unit.
double CurveSecant(const InterpCurve& c, const double* y, int32_t k, double unit) {
  const int64_t s = c.stride;
  const double rise = y[(k + 1) * s] - y[k * s];
  const double h = CurveSpacing(c, k);
  return unit == 0 ? rise / h : rise * (unit / h);
}

// The end slope corrections a and b of the plain cubic on interval j (see
// InterpolateCurve), in the secants' unit. A neighbouring interval of zero
// width (a repeated coordinate) breaks the curve: no secant is read across
// it, and the interval takes the end rules on that side, or is linear with
// no neighbour left.
void CubicCorrections(const InterpCurve& c, const double* y, int32_t j, double d, double unit,
                      double* a, double* b) {
  *a = 0.0;
  *b = 0.0;
  const bool left = j > 0 && CurveSpacing(c, j - 1) != 0;
  const bool right = j < c.n - 2 && CurveSpacing(c, j + 1) != 0;
  if (right) *b = (d - CurveSecant(c, y, j + 1, unit)) / 2.0;
  if (left) *a = (CurveSecant(c, y, j - 1, unit) - d) / 2.0;
  if (left && !right) *b = *a / 2.0;
  if (right && !left) *a = *b / 2.0;
}

bool SameStrictSign(double p, double q) { return (p > 0 && q > 0) || (p < 0 && q < 0); }

// The shape-preserving slope at point k (Fritsch and Carlson's monotone
// slopes with Fritsch and Butland's weights), in the secants' unit: at an
// interior point whose secants s0 before and s1 after have the same sign,
// their weighted harmonic mean (w1 + w2)/(w1/s0 + w2/s1) with
// w1 = 2·h1 + h0 and w2 = h1 + 2·h0, else 0, so that the curve has an
// extremum only at a data point; at an end the three-point slope
// ((2·h0 + h1)·d0 − h0·d1)/(h0 + h1) of the end secant d0 and its
// neighbour d1, 0 when its sign is not d0's, and 3·d0 when d0 and d1
// differ in sign and it is larger than that.
double ShapePreservingSlope(const InterpCurve& c, const double* y, int32_t k, double unit) {
  const int32_t n = c.n;
  if (k > 0 && k < n - 1) {
    const double s0 = CurveSecant(c, y, k - 1, unit);
    const double s1 = CurveSecant(c, y, k, unit);
    if (!SameStrictSign(s0, s1)) return 0.0;
    // The mean as 1/(share/s0 + (1 − share)/s1), share = w1/(w1 + w2) from
    // the spacings relative to the larger: w1/s0 would overflow for spacings
    // far above the values' differences. An infinite secant (equal
    // neighbour coordinates) leaves the other one's term.
    const double h0 = CurveSpacing(c, k - 1);
    const double h1 = CurveSpacing(c, k);
    const double larger = std::fmax(h0, h1);
    const double r0 = h0 / larger;
    const double r1 = h1 / larger;
    const double share = (2.0 * r1 + r0) / (3.0 * (r0 + r1));
    return 1.0 / (share / s0 + (1.0 - share) / s1);
  }
  const int32_t end = k == 0 ? 0 : n - 2;   // the end interval
  const int32_t next = k == 0 ? 1 : n - 3;  // its neighbour
  // In a unit of spacing the weights are spacing ratios too: products of
  // spacings near the smallest doubles would lose their digits.
  const double h0raw = CurveSpacing(c, end);
  const double h1raw = CurveSpacing(c, next);
  const double per = unit == 0 ? 1.0 : std::fmax(h0raw, h1raw);
  const double h0 = h0raw / per;
  const double h1 = h1raw / per;
  const double d0 = CurveSecant(c, y, end, unit);
  const double d1 = CurveSecant(c, y, next, unit);
  const double slope = ((2.0 * h0 + h1) * d0 - h0 * d1) / (h0 + h1);
  if (!SameStrictSign(slope, d0)) return 0.0;
  if (!SameStrictSign(d0, d1) && std::fabs(slope) > std::fabs(3.0 * d0)) return 3.0 * d0;
  return slope;
}

// The corrections a = m0 − d and b = d − m1 of the shape-preserving cubic
// on interval j from the slopes m0 and m1 at its ends; two points are
// joined by a line.
void ShapePreservingCorrections(const InterpCurve& c, const double* y, int32_t j, double d,
                                double unit, double* a, double* b) {
  *a = 0.0;
  *b = 0.0;
  if (c.n <= 2) return;
  *a = ShapePreservingSlope(c, y, j, unit) - d;
  *b = d - ShapePreservingSlope(c, y, j + 1, unit);
}

// The cubic's value at t from x[j] on interval j of spacing h, with the
// secants per unit of x (unit 0) or per spacing h (unit h):
// y0 + (d + a)·t + (b − 2a)·t²/h + (a − b)·t³/h², written in the fraction
// r = t/h of the interval, since h² and t³ would overflow for spacings
// beyond 1e154 and underflow below 1e-154. Per spacing h the secant, the
// corrections and so the bracket are h times as large, and r takes t's
// place in front of it.
double CubicValue(const InterpCurve& c, const double* y, char method, int32_t j, double t, double h,
                  double unit) {
  const double d = CurveSecant(c, y, j, unit);
  double a = 0, b = 0;
  if (method == kInterpPchip) {
    ShapePreservingCorrections(c, y, j, d, unit, &a, &b);
  } else {
    CubicCorrections(c, y, j, d, unit, &a, &b);
  }
  const double r = t / h;
  const double bracket = (d + a) + r * ((b - 2.0 * a) + r * (a - b));
  return y[j * c.stride] + (unit == 0 ? t : r) * bracket;
}

// The value on interval j of one part (real or imaginary) of the data.
double CurvePart(const InterpCurve& c, const double* y, char method, int32_t j, double v) {
  const int64_t s = c.stride;
  const double y0 = y[j * s];
  const double y1 = y[(j + 1) * s];
  const double x0 = Coordinate(c.x, j);
  const double x1 = Coordinate(c.x, j + 1);
  const double t = v - x0;
  switch (method) {
    case kInterpNearest: return std::fabs(x1 - v) < std::fabs(t) ? y1 : y0;
    case kInterpPrevious:
    case kInterpNext: return StepPoint(method, j, x0, x1, v) == j ? y0 : y1;
    default: break;
  }
  const double h = x1 - x0;
  // Equal neighbour coordinates: the query is the upper point.
  if (h == 0) return y1;
  if (method == kInterpLinear) {
    const double r = t / h;
    return (1.0 - r) * y0 + r * y1;
  }
  // The data points themselves (the cubic's sum would round near them, and
  // is not finite where a secant is not).
  if (t == 0) return y0;
  if (t == h) return y1;
  const double value = CubicValue(c, y, method, j, t, h, 0.0);
  if (std::isfinite(value)) return value;
  // A secant or slope beyond the doubles: the same curve per spacing h.
  const double perSpacing = CubicValue(c, y, method, j, t, h, h);
  return std::isfinite(perSpacing) ? perSpacing : value;
}

}  // namespace

int32_t FindBracket(int32_t n, double value, const double* coords) {
  if (n <= 1) return -1;
  if (coords == nullptr) {
    if (!(value >= 1.0 && value <= n)) return -1;
    int32_t whole = 0;
    DoubleToInt32Exact(std::floor(value), &whole);
    return whole >= n ? n - 2 : whole - 1;
  }
  const bool increasing = coords[n - 1] >= coords[0];
  if (increasing ? !(value >= coords[0] && value <= coords[n - 1])
                 : !(value <= coords[0] && value >= coords[n - 1])) {
    return -1;
  }
  int32_t lo = 0;
  int32_t hi = n - 1;
  while (lo < hi) {
    const int32_t mid = lo + (hi - lo) / 2;
    if (increasing ? value < coords[mid] : value > coords[mid]) {
      hi = mid;
    } else if (lo == mid) {
      return mid;
    } else {
      lo = mid;
    }
  }
  // Only the last coordinate itself ends here.
  return lo > n - 2 ? n - 2 : lo;
}

char InterpMethodFromName(const char16_t* units, int32_t length) {
  struct NamedMethod {
    const char* name;
    char method;
  };
  static constexpr NamedMethod kNames[] = {
      {"", kInterpLinear},        {"linear", kInterpLinear}, {"l", kInterpLinear},
      {"1", kInterpLinear},       {"nearest", kInterpNearest}, {"n", kInterpNearest},
      {"0", kInterpNearest},      {"cubic", kInterpCubic},   {"c", kInterpCubic},
      {"3", kInterpCubic},        {"pchip", kInterpPchip},   {"p", kInterpPchip},
      {"previous", kInterpPrevious}, {"<", kInterpPrevious}, {"next", kInterpNext},
      {">", kInterpNext},
  };
  for (const NamedMethod& entry : kNames) {
    int32_t k = 0;
    while (k < length && entry.name[k] != 0 && units[k] == static_cast<char16_t>(entry.name[k])) ++k;
    if (k == length && entry.name[k] == 0) return entry.method;
  }
  return 0;
}

bool InterpolateCurve(const InterpCurve& curve, char method, double v, double* re, double* im) {
  const int32_t j = FindBracket(curve.n, v, curve.x);
  if (j < 0) return false;
  *re = CurvePart(curve, curve.yRe, method, j, v);
  *im = curve.yIm != nullptr ? CurvePart(curve, curve.yIm, method, j, v) : 0.0;
  return true;
}

bool InterpolateGrid(const InterpGrid& grid, char method, const double* query,
                     int32_t* brackets, double* re, double* im) {
  for (int32_t k = 0; k < grid.dims; ++k) {
    const double* x = grid.coords[k];
    const double q = query[k];
    int32_t j = FindBracket(grid.lengths[k], q, x);
    if (j < 0) return false;
    if (method == kInterpNearest) {
      if (std::fabs(x[j + 1] - q) < std::fabs(q - x[j])) ++j;
    } else if (method == kInterpNext || method == kInterpPrevious) {
      j = StepPoint(method, j, x[j], x[j + 1], q);
    }
    brackets[k] = j;
  }
  if (method != kInterpLinear) {
    int64_t at = 0;
    for (int32_t k = 0; k < grid.dims; ++k) at += brackets[k] * grid.strides[k];
    *re = grid.vRe[at];
    *im = grid.vIm != nullptr ? grid.vIm[at] : 0.0;
    return true;
  }
  // The sum over the 2^n corners of the cell, corner bit k choosing point
  // j_k + 1 with weight (q - x[j]) / (x[j+1] - x[j]).
  double sumRe = 0.0;
  double sumIm = 0.0;
  const int64_t corners = int64_t{1} << grid.dims;
  for (int64_t corner = 0; corner < corners; ++corner) {
    double weight = 1.0;
    int64_t at = 0;
    for (int32_t k = 0; k < grid.dims; ++k) {
      const double* x = grid.coords[k];
      const int32_t j = brackets[k];
      const double width = x[j + 1] - x[j];
      const bool upper = ((corner >> k) & 1) != 0;
      weight *= upper ? (query[k] - x[j]) / width : (x[j + 1] - query[k]) / width;
      at += (j + (upper ? 1 : 0)) * grid.strides[k];
    }
    sumRe += weight * grid.vRe[at];
    if (grid.vIm != nullptr) sumIm += weight * grid.vIm[at];
  }
  *re = sumRe;
  *im = sumIm;
  return true;
}

void UnwrapSequence(double* p, int64_t stride, int32_t len, double tol) {
  for (int32_t k = 1; k < len; ++k) {
    if (KernelShouldStopAt(k)) return;
    const double previous = p[(k - 1) * stride];
    double& current = p[k * stride];
    if (std::fabs(current - previous) > tol) {
      current += kTwoPi * RoundHalfUp((previous - current) / kTwoPi);
    }
  }
}

}  // namespace kx
