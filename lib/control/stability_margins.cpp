// Jury's reduction, and the scan of the loop along the unit circle in
// steps of π/200 with bisections to full precision at the real-axis
// crossings and at the unit-magnitude crossings.
//
// The gain margins are the stability interval of the gain factor: the
// closed loop with the loop multiplied by g changes stability only where
// 1 + g·K = 0 for a real value K the loop takes on the circle (including
// the ends θ = 0 and θ = π), so each nonzero finite K is a candidate −1/K,
// and the interval around 1 runs from the largest candidate below 1 to the
// smallest above it (±Inf when there is none). A loop with a pole at z = 1
// has no stable negative gain: its interval starts at 0.
#include "lib/control/stability_margins.h"

#include <cmath>

#include "lib/control/model_conversion.h"
#include "lib/control/phase_unwrap.h"
#include "lib/control/transfer_eval.h"

namespace kx {

namespace {

constexpr double kPi = kControlPi;
constexpr double kScanStep = kPi / 200;           // 0.015707963267948967
constexpr double kScanLimit = 3.173008580125691;  // 1.01·π
constexpr double kMachineEpsilon = 2.220446049250313e-16;
constexpr int kMaxBisections = 80;
constexpr double kNoCrossover = 10;

using Loop = TransferView;

struct LoopValue {
  double re;
  double im;
};

LoopValue EvalOnCircle(const Loop& loop, double theta) {
  LoopValue v{};
  EvalTransferFunction(loop.num, loop.numDegree, loop.den, loop.denDegree, std::cos(theta),
                       std::sin(theta), &v.re, &v.im);
  return v;
}

LoopValue EvalAtMinusOne(const Loop& loop) {
  LoopValue v{};
  EvalTransferFunction(loop.num, loop.numDegree, loop.den, loop.denDegree, -1.0, 0.0, &v.re,
                       &v.im);
  return v;
}

// The gain-margin pair as the scan narrows it.
struct GainBounds {
  double lower = -HUGE_VAL;
  double upper = HUGE_VAL;
  double lowerAngle = 0;
  double upperAngle = kPi;
};

// A real value K of the loop at angle theta: the candidate −1/K narrows
// the interval around 1. K = 0 (and a pole, K infinite) give none.
void RecordCrossing(GainBounds* b, double K, double theta) {
  if (K == 0 || !std::isfinite(K)) return;
  const double g = -1 / K;
  if (g > 1 && g < b->upper) {
    b->upper = g;
    b->upperAngle = theta;
  } else if (g < 1 && g > b->lower) {
    b->lower = g;
    b->lowerAngle = theta;
  }
}

// Bisects [lo, hi] on a predicate whose value at hi is `atHi`, keeping the
// half whose end has that value, until the midpoint no longer differs from
// the ends; that midpoint.
template <typename Predicate>
double Bisect(double lo, double hi, bool atHi, Predicate holds) {
  for (int k = 0; k < kMaxBisections; ++k) {
    const double mid = (lo + hi) / 2;
    if (!(mid > lo && mid < hi)) break;
    if (holds(mid) == atHi) {
      hi = mid;
    } else {
      lo = mid;
    }
  }
  return (lo + hi) / 2;
}

bool IsInside(LoopValue v) { return v.re * v.re + v.im * v.im < 1; }

// Where the loop's squared magnitude lies against 1, with a band of a few
// roundings around it: a loop that only tends to magnitude 1 (a biproper
// loop at s = ∞) must not seem to cross it by rounding.
enum class Side { kInside, kOn, kOutside };
constexpr double kUnitBand = 16 * kMachineEpsilon;

Side SideOfUnitCircle(LoopValue v) {
  const double m = v.re * v.re + v.im * v.im;
  if (m < 1 - kUnitBand) return Side::kInside;
  if (m > 1 + kUnitBand) return Side::kOutside;
  return Side::kOn;
}

}  // namespace

bool SchurCohnStable(int32_t degree, double* p) {
  int32_t n = degree;
  while (n > 0 && p[0] == 0) {
    ++p;
    --n;
  }
  if (n <= 0) return true;
  if (p[0] < 0) {
    for (int32_t i = 0; i <= n; ++i) p[i] = -p[i];
  }
  while (n > 0) {
    const double k = p[n] / p[0];
    for (int32_t i = 0; i <= n - i; ++i) {
      if (i == n - i) {
        p[i] *= 1 - k;
      } else {
        const double a = p[i];
        const double b = p[n - i];
        p[i] = a - k * b;
        p[n - i] = b - k * a;
      }
    }
    --n;
    if (!(p[0] > 0)) return false;  // NaN coefficients count as unstable
  }
  return true;
}

namespace {

// The margins of the loop along the unit circle, the places as angles;
// valueAtPi is the loop's value at θ = π. False, margins untouched, when
// the closed loop is unstable.
bool ScanMargins(const Loop& loop, double valueAtPi, LoopMargins* margins, double* scratch) {
  const double* den = loop.den;
  const double* num = loop.num;
  const int32_t denDegree = loop.denDegree;
  const int32_t numDegree = loop.numDegree;
  // Closed loop den + num, the numerator aligned at the constant term.
  for (int32_t i = 0; i <= denDegree; ++i) scratch[i] = den[i];
  for (int32_t i = 0; i <= numDegree; ++i) scratch[denDegree - numDegree + i] += num[i];
  if (!SchurCohnStable(denDegree, scratch)) return false;

  GainBounds bounds;
  double sum = 0;
  double magnitudes = 0;
  for (int32_t i = 0; i <= denDegree; ++i) {
    sum += den[i];
    magnitudes += std::fabs(den[i]);
  }
  double theta = -kScanStep;  // the first step lands on θ = 0 exactly
  if (std::fabs(sum / magnitudes) < 1e-6) {
    // A pole at z = 1 (an integrator): a negative gain, however small,
    // moves that pole out of the circle, so the interval starts at 0.
    theta = kScanStep;
    bounds.lower = 0;
  }
  LoopValue v = EvalOnCircle(loop, theta);
  bool below = v.im < 0;
  Side side = SideOfUnitCircle(v);
  if (side == Side::kOn) side = IsInside(v) ? Side::kInside : Side::kOutside;
  double phaseMargin = kNoCrossover;
  double phaseAngle = 0;
  auto recordPhaseCrossing = [&](double angle) {
    const LoopValue c = EvalOnCircle(loop, angle);
    const double margin = std::fabs(std::atan2(-c.im, -c.re));
    if (margin < phaseMargin) {
      phaseMargin = margin;
      phaseAngle = angle;
    }
  };
  for (theta += kScanStep; theta <= kScanLimit; theta += kScanStep) {
    v = EvalOnCircle(loop, theta);
    const bool nowBelow = below ? v.im < kMachineEpsilon : v.im < -kMachineEpsilon;
    // The sum of the steps lands on π only up to rounding.
    const bool atOrBeyondPi = theta > kPi - kScanStep / 2;
    if (atOrBeyondPi) {
      // θ = π is taken once, below, with its exact value.
    } else if (v.im == 0) {
      RecordCrossing(&bounds, v.re, theta);
    } else if (nowBelow != below) {
      const double at = Bisect(theta - kScanStep, theta, nowBelow,
                               [&](double t) { return EvalOnCircle(loop, t).im < 0; });
      RecordCrossing(&bounds, EvalOnCircle(loop, at).re, at);
    }
    const Side nowSide = SideOfUnitCircle(v);
    if (nowSide == Side::kOn) {
      // Magnitude 1 at a sample (at θ = 0 when |L(0)| = 1).
      if (!atOrBeyondPi) recordPhaseCrossing(theta);
    } else if (nowSide != side) {
      const bool nowInside = nowSide == Side::kInside;
      const double at = Bisect(theta - kScanStep, theta, nowInside,
                               [&](double t) { return IsInside(EvalOnCircle(loop, t)); });
      // A crossing at θ = 0 may bisect to a hair below it.
      recordPhaseCrossing(at < 0 ? 0.0 : at);
      side = nowSide;
    }
    below = nowBelow;
  }
  RecordCrossing(&bounds, valueAtPi, kPi);

  margins->pm = phaseMargin;
  margins->pmAt = phaseAngle;
  margins->gm[0] = bounds.lower;
  margins->gm[1] = bounds.upper;
  margins->gmAt[0] = bounds.lowerAngle;
  margins->gmAt[1] = bounds.upperAngle;
  return true;
}

}  // namespace

bool DiscreteGainPhaseMargins(const TransferView& loop, LoopMargins* margins, double* scratch) {
  return ScanMargins(loop, EvalAtMinusOne(loop).re, margins, scratch);
}

bool GainPhaseMargins(const TransferView& loop, LoopMargins* margins, double* scratch) {
  const double* num = loop.num;
  const double* den = loop.den;
  const int32_t numDegree = loop.numDegree;
  const int32_t denDegree = loop.denDegree;
  const int32_t size = denDegree + 1;
  double* work = scratch;
  double* vDen = work + size;
  double* vNum = vDen + size;
  // θ = π is s = ∞: the loop's value there, taken from the leading
  // coefficients (0 for a strictly proper loop), not from the mapped
  // polynomials, where it is a difference of rounded terms.
  int32_t numLead = 0;
  while (numLead < numDegree && num[numLead] == 0) ++numLead;
  int32_t denLead = 0;
  while (denLead < denDegree && den[denLead] == 0) ++denLead;
  const bool biproper = numDegree - numLead == denDegree - denLead;
  const double atInfinity = biproper ? num[numLead] / den[denLead] : 0.0;
  BilinearSubstituteTf(loop, BilinearMap{1, -1, 1, 1}, vNum, vDen, work);
  if (!ScanMargins(Loop{vNum, denDegree, vDen, denDegree}, atInfinity, margins, work)) {
    return false;
  }
  // The angles become frequencies.
  margins->pmAt = std::tan(margins->pmAt / 2);
  for (int i = 0; i < 2; ++i) {
    const double angle = margins->gmAt[i];
    margins->gmAt[i] = angle == kPi ? HUGE_VAL : std::tan(angle / 2);
  }
  return true;
}

}  // namespace kx
