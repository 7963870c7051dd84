// The Nyquist and Nichols samplers: one walk with per-curve rules for the
// point, its region against the view box, the refinement test and the
// first and last points. The bisection stacks hold the raw response (Re,
// Im) of their pending angles, so that a Nichols phase is unwrapped against
// whatever point was stored last when the pending point is tested again.
#include "lib/control/curve_sampling.h"

#include <algorithm>
#include <cmath>

#include "lib/control/model_conversion.h"
#include "lib/control/phase_unwrap.h"
#include "lib/control/transfer_eval.h"

namespace kx {

namespace {

// The walk of the parameter angle θ from thetaMin to thetaMax.
// continuousMap: the model is the mapped one, the stored parameter is
// tan(θ/2) (+∞ at θ = π) and the delay turns the points by e^{−jw·delay}.
struct AngleWalk {
  double thetaMin;
  double thetaMax;
  bool continuousMap = false;
  double delay = 0;
};

constexpr double kBaseStep = 0.05;
constexpr double kSmallestApproachStep = 0.0001953125;  // 0.05/256
constexpr double kIntervalTolerance = 2.220446049250313e-15;
constexpr int32_t kStackLevels = 8;
constexpr int32_t kStackDoubles = 4 * kStackLevels;
constexpr int32_t kRefineHeadroom = 67;
constexpr double kTinyMagnitude = 1e-9;
// Evaluations one curve may spend at most; ends the walk over angle ranges
// far wider than a turn, where runs outside the view store no new points.
constexpr int64_t kEvaluationLimit = 2000000;
constexpr int32_t kPollInterval = 256;

struct Raw {
  double re;
  double im;
};

struct Sampler {
  SampledModel model;
  bool nichols;
  bool logMagnitude;
  bool storeW;
  bool negFreq;
  bool continuousMap;
  double delay;
  SamplingView view;
  double* x;
  double* y;
  double* w;
  int32_t maxN;
  int32_t count;  // K, the points stored
  int32_t regionLast;
  int32_t regionPrev;
  double* stackT;
  double* stackL;
  double* stackRe;
  double* stackIm;
  const BreakPoll* poll;
  int32_t pollCounter;
  int64_t evaluations;
  bool broken;
};

double Frequency(double t) { return std::tan(t / 2); }

// H at angle t (the conjugate point with negFreq); continuous Nyquist
// points turn by the delay.
Raw Evaluate(Sampler* s, double t, bool applyDelay) {
  if (BreakRequestedEvery(s->poll, &s->pollCounter, kPollInterval)) s->broken = true;
  ++s->evaluations;
  Raw v{};
  const double sine = s->negFreq ? -std::sin(t) : std::sin(t);
  EvalTransferFunction(s->model.num, s->model.numDegree, s->model.den, s->model.denDegree,
                       std::cos(t), sine, &v.re, &v.im);
  if (applyDelay && !s->nichols && s->continuousMap && s->delay != 0) {
    const double phi = s->negFreq ? Frequency(t) * s->delay : -Frequency(t) * s->delay;
    const double c = std::cos(phi);
    const double d = std::sin(phi);
    v = {v.re * c - v.im * d, v.re * d + v.im * c};
  }
  return v;
}

double Parameter(const Sampler& s, double t) {
  const double p = s.continuousMap ? Frequency(t) : t;
  return s.negFreq ? -p : p;
}

double Magnitude(Raw v) { return std::sqrt(v.re * v.re + v.im * v.im); }

// atan2 less the delay term of the continuous map.
double DelayedPhase(const Sampler& s, Raw v, double t) {
  double phase = std::atan2(v.im, v.re);
  if (s.continuousMap && s.delay != 0) {
    const double shift = Frequency(t) * s.delay;
    phase = s.negFreq ? phase + shift : phase - shift;
  }
  return phase;
}

// The drawable point of a raw value at angle t, after the stored ones.
void PointOf(const Sampler& s, Raw v, double t, double* px, double* py) {
  if (!s.nichols) {
    *px = v.re;
    *py = v.im;
    return;
  }
  const double m = Magnitude(v);
  const double last = s.x[s.count - 1];
  *py = m;
  *px = m <= kTinyMagnitude ? last : UnwrapPhase(DelayedPhase(s, v, t), last);
}

int32_t Region(const Sampler& s, double px, double py) {
  const SamplingView& v = s.view;
  if (s.nichols) {
    const int32_t phase = px < v.xmin ? 1 : (px > v.xmax ? 2 : 0);
    const int32_t magnitude = py < v.ymin ? 3 : (py > v.ymax ? 6 : 0);
    return phase + magnitude;
  }
  if (px > v.xmax) return py > v.ymax ? 2 : (py < v.ymin ? 8 : 1);
  if (px < v.xmin) return py > v.ymax ? 4 : (py < v.ymin ? 6 : 5);
  if (py > v.ymax) return 3;
  if (py < v.ymin) return 7;
  return 0;
}

double MagnitudeMeasure(const Sampler& s, double m) { return s.logMagnitude ? std::log(m) : m; }

// Whether the point (px, py) of region r at stack level i needs the half
// interval first.
bool NeedsRefinement(const Sampler& s, int32_t level, double px, double py, int32_t r) {
  if (!(level + 1 < kStackLevels && s.count < s.maxN - kRefineHeadroom - level)) return false;
  const int32_t k = s.count;
  const double x1 = s.x[k - 1];
  const double y1 = s.y[k - 1];
  bool test = false;
  if (!s.nichols) {
    double d = std::fabs(x1 - px) + std::fabs(y1 - py);
    if (d > s.view.resX && k >= 2) {
      const double x0 = s.x[k - 2];
      const double y0 = s.y[k - 2];
      d = 3 * std::fabs((y0 - py) * (x1 - px) - (x0 - px) * (y1 - py)) /
          (std::fabs(x1 - x0) + std::fabs(y1 - y0));
    }
    test = d > s.view.resX;
  } else {
    const double resX = s.view.resX;
    const double resY = s.view.resY;
    const double m = MagnitudeMeasure(s, py);
    const double m1 = MagnitudeMeasure(s, y1);
    const double dP = std::fabs(x1 - px);
    const double dM = std::fabs(m1 - m);
    if ((dP > resX || dM > resY) && dP < 10 * resX && dM < 10 * resY && k >= 2) {
      const double p0 = s.x[k - 2];
      const double m0 = MagnitudeMeasure(s, s.y[k - 2]);
      const double bend = 3 * std::fabs((x1 - px) * (m0 - m) - (p0 - px) * (m1 - m)) /
                          (std::fabs(m1 - m0) + std::fabs(x1 - p0) * resY / resX);
      test = bend > resX;
    } else {
      test = dP > resX || dM > resY;
    }
  }
  return test && (r == 0 || r != s.regionLast);
}

void WritePoint(Sampler* s, int32_t at, double px, double py, double parameter) {
  s->x[at] = px;
  s->y[at] = py;
  if (s->storeW) s->w[at] = parameter;
}

// Appends the point, or replaces the last one when it and the last two
// lie in the same outside region.
void StorePoint(Sampler* s, double px, double py, double parameter, int32_t r) {
  if (s->count >= 2 && r != 0 && r == s->regionLast && r == s->regionPrev) {
    WritePoint(s, s->count - 1, px, py, parameter);
    return;
  }
  WritePoint(s, s->count, px, py, parameter);
  ++s->count;
  s->regionPrev = s->regionLast;
  s->regionLast = r;
}

// The first point replaced by the point at t (approach from outside).
void SetFirstPoint(Sampler* s, double t, Raw v) {
  WritePoint(s, 0, v.re, v.im, Parameter(*s, t));
  s->regionLast = Region(*s, v.re, v.im);
}

bool IntervalEmpty(double a, double b) { return !(b * kIntervalTolerance < b - a); }

bool Adjacent(int32_t a, int32_t b) {
  const int32_t d = a > b ? a - b : b - a;
  return d == 1 || d == 7;
}

// Nyquist steps 2 and 3: walks from outside the view towards the curve's
// entry and leaves the first point just outside it. Returns the angle the
// main walk starts from.
double ApproachFromOutside(Sampler* s, double thetaMin, double thetaMax) {
  double last = thetaMin;
  int32_t c = s->regionLast;
  double step = kBaseStep;
  double t = thetaMin + kBaseStep;
  bool entered = false;
  while (t < thetaMax && !s->broken && s->evaluations < kEvaluationLimit) {
    const Raw v = Evaluate(s, t, true);
    const int32_t r = Region(*s, v.re, v.im);
    if (r == 0) {
      entered = true;
      break;
    }
    if (r == c || Adjacent(r, c)) {
      SetFirstPoint(s, t, v);
      last = t;
      c = r;
    } else {
      t -= step;
      step /= 2;
      if (step < kSmallestApproachStep) {  // accept the jump without a point
        t += step;
        step = kBaseStep;
        c = r;
      }
    }
    t += step;
  }
  if (!entered) return last;
  // Close in on the entry between last (outside) and t (inside).
  for (int k = 0; k < 400 && !IntervalEmpty(last, t) && !s->broken; ++k) {
    const double u = 0.3 * t + 0.7 * last;
    const Raw v = Evaluate(s, u, true);
    if (Region(*s, v.re, v.im) == 0) break;
    SetFirstPoint(s, u, v);
    last = u;
  }
  double fraction = 0.5;
  for (int k = 0; k < 400 && t * kIntervalTolerance < (t - last) * fraction && !s->broken; ++k) {
    const double u = last + (t - last) * fraction;
    const Raw v = Evaluate(s, u, true);
    if (Region(*s, v.re, v.im) != 0) {
      SetFirstPoint(s, u, v);
      last = u;
      break;
    }
    fraction /= 2;
  }
  return last;
}

// Step 4: the walk in steps of 0.05 with the bisection stack.
void MainWalk(Sampler* s, double start, double thetaMax) {
  int32_t level = 0;
  s->stackL[0] = start;
  s->stackT[0] = std::min(start + kBaseStep, thetaMax);
  bool evaluated = false;
  while (!s->broken && s->evaluations < kEvaluationLimit) {
    const double t = s->stackT[level];
    if (!evaluated) {
      const Raw v = Evaluate(s, t, true);
      s->stackRe[level] = v.re;
      s->stackIm[level] = v.im;
    }
    double px = 0;
    double py = 0;
    PointOf(*s, {s->stackRe[level], s->stackIm[level]}, t, &px, &py);
    const int32_t r = Region(*s, px, py);
    if (NeedsRefinement(*s, level, px, py, r)) {
      s->stackL[level + 1] = s->stackL[level];
      s->stackT[level + 1] = (s->stackL[level] + t) / 2;
      ++level;
      evaluated = false;
      continue;
    }
    StorePoint(s, px, py, Parameter(*s, t), r);
    if (s->count >= s->maxN - 3) return;
    if (level > 0) {
      s->stackL[level - 1] = t;
      --level;
      evaluated = true;  // the pending point of the parent is tested again
      continue;
    }
    if (t >= thetaMax) return;
    s->stackL[0] = t;
    s->stackT[0] = std::min(t + kBaseStep, thetaMax);
    evaluated = false;
  }
}

// Step 5: the point at θmax, without the delay rotation.
void LastPoint(Sampler* s, double thetaMax) {
  const Raw v = Evaluate(s, thetaMax, false);
  double parameter = thetaMax;
  if (s->continuousMap) parameter = thetaMax == kControlPi ? HUGE_VAL : Frequency(thetaMax);
  if (s->negFreq) parameter = -parameter;
  if (!s->nichols) {
    WritePoint(s, s->count, v.re, v.im, parameter);
  } else {
    const double m = Magnitude(v);
    const double last = s->x[s->count - 1];
    const bool copyPhase = m <= kTinyMagnitude || (s->continuousMap && s->delay != 0);
    const double phase = copyPhase ? last : UnwrapPhase(std::atan2(v.im, v.re), last);
    WritePoint(s, s->count, phase, m, parameter);
  }
  ++s->count;
}

int32_t Sample(const SampledModel& model, CurveKind kind, const CurveStorage& storage,
               const CurveBuffer& buffer, const SamplingView& view, const AngleWalk& walk,
               const BreakPoll* poll) {
  const bool nichols = kind == CurveKind::kNichols;
  const double thetaMin = walk.thetaMin;
  const double thetaMax = walk.thetaMax;
  double* const out = buffer.out;
  const int32_t room = buffer.room;
  const int32_t perPoint = storage.storeW ? 3 : 2;
  const int32_t maxN = std::min(buffer.maxPoints, (room - kStackDoubles) / perPoint);
  const bool usableRange = std::isfinite(thetaMin) && std::isfinite(thetaMax) &&
                           thetaMin <= thetaMax;
  if (maxN < 5 || !usableRange) {
    if (room >= 1) out[0] = 0;
    return room >= 1 ? 1 : 0;
  }
  Sampler s{};
  s.model = model;
  s.nichols = nichols;
  s.logMagnitude = nichols && storage.logMagnitude;
  s.storeW = storage.storeW;
  s.negFreq = storage.negFreq;
  s.continuousMap = walk.continuousMap;
  s.delay = walk.delay;
  s.view = view;
  s.maxN = maxN;
  s.x = out + 1;
  s.y = s.x + maxN;
  s.w = s.y + maxN;
  double* stacks = out + room - kStackDoubles;
  s.stackT = stacks;
  s.stackL = stacks + kStackLevels;
  s.stackRe = stacks + 2 * kStackLevels;
  s.stackIm = stacks + 3 * kStackLevels;
  s.poll = poll;
  s.pollCounter = kPollInterval - 1;  // the first evaluation asks at once

  const Raw first = Evaluate(&s, thetaMin, true);
  double start = thetaMin;
  if (!nichols) {
    WritePoint(&s, 0, first.re, first.im, Parameter(s, thetaMin));
    s.count = 1;
    s.regionLast = Region(s, first.re, first.im);
    if (s.regionLast != 0) start = ApproachFromOutside(&s, thetaMin, thetaMax);
  } else {
    const double phase = thetaMin == 0 ? (first.re < 0 ? kControlPi : 0.0)
                                       : DelayedPhase(s, first, thetaMin);
    WritePoint(&s, 0, phase, Magnitude(first), Parameter(s, thetaMin));
    s.count = 1;
    s.regionLast = 0;
  }
  MainWalk(&s, start, thetaMax);
  if (s.broken) return -1;
  LastPoint(&s, thetaMax);
  const int32_t n = s.count;
  std::copy(s.y, s.y + n, s.x + n);
  if (storage.storeW) std::copy(s.w, s.w + n, s.x + 2 * n);
  out[0] = n;
  return 1 + perPoint * n;
}

// The continuous model mapped by s = (v − 1)/(v + 1) at the end of the room
// (work row, denominator, numerator: 3(n + 1) doubles).
SampledModel MapToUnitCircle(const SampledModel& model, double* out, int32_t* room) {
  const int32_t n = model.denDegree;
  const int32_t size = n + 1;
  *room -= 3 * size;
  double* work = out + *room;
  double* den = work + size;
  double* num = den + size;
  BilinearSubstituteTf(TransferView{model.num, model.numDegree, model.den, n},
                       BilinearMap{1, -1, 1, 1}, num, den, work);
  return {num, n, den, n};
}

double AngleOf(double w) { return 2 * std::atan(w); }

}  // namespace

int32_t SampleDiscreteCurve(CurveKind kind, const SampledModel& model, const CurveStorage& storage,
                            const CurveBuffer& buffer, const SamplingView& view, double thetaMin,
                            double thetaMax, const BreakPoll* poll) {
  return Sample(model, kind, storage, buffer, view,
                AngleWalk{.thetaMin = thetaMin, .thetaMax = thetaMax}, poll);
}

namespace {

// The angle walk of a band of frequencies over the mapped model.
AngleWalk MappedWalk(const FrequencyWalk& band) {
  const double thetaMax = band.wmax == 0 ? kControlPi : AngleOf(band.wmax);
  return AngleWalk{.thetaMin = AngleOf(band.wmin),
                   .thetaMax = thetaMax,
                   .continuousMap = true,
                   .delay = band.delay};
}

}  // namespace

int32_t SampleContinuousCurve(CurveKind kind, const SampledModel& model, const FrequencyWalk& band,
                              const CurveStorage& storage, const CurveBuffer& buffer,
                              const SamplingView& view, const BreakPoll* poll) {
  CurveBuffer rest = buffer;
  const SampledModel mapped = MapToUnitCircle(model, buffer.out, &rest.room);
  return Sample(mapped, kind, storage, rest, view, MappedWalk(band), poll);
}

}  // namespace kx
