// Jury's reduction, and the scan of the loop along the unit circle in
// steps of π/200 with 20-halving bisections at the real-axis crossings and
// at the unit-magnitude crossings.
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
constexpr int kBisections = 20;
constexpr double kNoCrossover = 10;

struct Loop {
  const double* num;
  int32_t numDegree;
  const double* den;
  int32_t denDegree;
};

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

// The gain-margin pair as the scan updates it.
struct GainBounds {
  double lower = -HUGE_VAL;
  double upper = HUGE_VAL;
  double lowerAngle = 0;
  double upperAngle = kPi;
  bool found = false;
};

// A real-axis crossing with value K at angle theta.
void RecordCrossing(GainBounds* b, double K, double theta, bool mayBeFirst) {
  const double g = -1 / K;
  if (!b->found && mayBeFirst) {
    b->lower = b->upper = g;
    b->lowerAngle = b->upperAngle = theta;
    b->found = true;
  } else if (K < -1 / b->upper && (K > -1 || b->upper < 1)) {
    b->upper = g;
    b->upperAngle = theta;
  } else if (K > -1 / b->lower && (b->lower > 1 || K < 1)) {
    b->lower = g;
    b->lowerAngle = theta;
  }
}

// Bisects [lo, hi] 20 times on a predicate whose value at hi is `atHi`,
// keeping the half whose end has that value; the midpoint of the last
// interval.
template <typename Predicate>
double Bisect(double lo, double hi, bool atHi, Predicate holds) {
  for (int k = 0; k < kBisections; ++k) {
    const double mid = (lo + hi) / 2;
    if (holds(mid) == atHi) {
      hi = mid;
    } else {
      lo = mid;
    }
  }
  return (lo + hi) / 2;
}

bool IsInside(LoopValue v) { return v.re * v.re + v.im * v.im < 1; }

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

bool DiscreteGainPhaseMargins(const double* den, int32_t denDegree, const double* num,
                              int32_t numDegree, double* pm, double* pmAngle, double* gm,
                              double* gmAngles, double* scratch) {
  // Closed loop den + num, the numerator aligned at the constant term.
  for (int32_t i = 0; i <= denDegree; ++i) scratch[i] = den[i];
  for (int32_t i = 0; i <= numDegree; ++i) scratch[denDegree - numDegree + i] += num[i];
  if (!SchurCohnStable(denDegree, scratch)) return false;

  const Loop loop{num, numDegree, den, denDegree};
  GainBounds bounds;
  double sum = 0;
  double magnitudes = 0;
  for (int32_t i = 0; i <= denDegree; ++i) {
    sum += den[i];
    magnitudes += std::fabs(den[i]);
  }
  double theta = -kScanStep;  // the first step lands on θ = 0 exactly
  if (std::fabs(sum / magnitudes) < 1e-6) {  // a pole at z = 1
    bounds.found = true;
    theta = kScanStep;
  }
  LoopValue v = EvalOnCircle(loop, theta);
  bool below = v.im < 0;
  bool inside = IsInside(v);
  double phaseMargin = kNoCrossover;
  double phaseAngle = 0;
  for (theta += kScanStep; theta <= kScanLimit; theta += kScanStep) {
    v = EvalOnCircle(loop, theta);
    const bool nowBelow = below ? v.im < kMachineEpsilon : v.im < -kMachineEpsilon;
    if (v.im == 0) {
      RecordCrossing(&bounds, v.re, theta, true);
    } else if (nowBelow != below) {
      if (theta >= kPi) {
        RecordCrossing(&bounds, EvalAtMinusOne(loop).re, kPi, true);
      } else {
        const double at = Bisect(theta - kScanStep, theta, nowBelow,
                                 [&](double t) { return EvalOnCircle(loop, t).im < 0; });
        RecordCrossing(&bounds, EvalOnCircle(loop, at).re, at, true);
      }
    }
    const bool nowInside = IsInside(v);
    if (nowInside != inside) {
      const double at = Bisect(theta - kScanStep, theta, nowInside,
                               [&](double t) { return IsInside(EvalOnCircle(loop, t)); });
      const LoopValue c = EvalOnCircle(loop, at);
      const double margin = std::fabs(std::atan2(-c.im, -c.re));
      if (margin < phaseMargin) {
        phaseMargin = margin;
        phaseAngle = at;
      }
    }
    below = nowBelow;
    inside = nowInside;
  }
  RecordCrossing(&bounds, EvalAtMinusOne(loop).re, kPi, false);

  if (std::isinf(bounds.lower)) {
    bounds.lower = -HUGE_VAL;
  } else if (std::fabs(bounds.lower) < kMachineEpsilon &&
             std::fabs(bounds.lower) < kMachineEpsilon * den[0]) {
    bounds.lower = 0;
  }
  if (std::isinf(bounds.upper)) bounds.upper = HUGE_VAL;
  *pm = phaseMargin;
  *pmAngle = phaseAngle;
  gm[0] = bounds.lower;
  gm[1] = bounds.upper;
  gmAngles[0] = bounds.lowerAngle;
  gmAngles[1] = bounds.upperAngle;
  return true;
}

bool GainPhaseMargins(const double* num, int32_t numDegree, const double* den, int32_t denDegree,
                      double* pm, double* pmFrequency, double* gm, double* gmFrequencies,
                      double* scratch) {
  const int32_t size = denDegree + 1;
  double* work = scratch;
  double* vDen = work + size;
  double* vNum = vDen + size;
  BilinearSubstituteTf(num, numDegree, den, denDegree, 1, -1, 1, 1, vNum, vDen, work);
  double pmAngle = 0;
  double angles[2] = {0, 0};
  if (!DiscreteGainPhaseMargins(vDen, denDegree, vNum, denDegree, pm, &pmAngle, gm, angles,
                                work)) {
    return false;
  }
  *pmFrequency = std::tan(pmAngle / 2);
  for (int i = 0; i < 2; ++i) {
    gmFrequencies[i] = angles[i] == kPi ? HUGE_VAL : std::tan(angles[i] / 2);
  }
  return true;
}

}  // namespace kx
