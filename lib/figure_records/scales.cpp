// Scales: limit states and automatic limits, the map from the limits, the
// special scales and the conversions between data and pixels.
#include "lib/figure_records/scales.h"

#include <cfloat>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "engine/core/builtin_api.h"
#include "lib/figure_records/camera_transform.h"
#include "lib/figure_records/subplot_record.h"

namespace kx {

namespace {

// Points transformed between two stop tests (a power of two).
constexpr int32_t kStopTestPoints = int32_t{1} << 16;

constexpr double kZeroFactor = 1e-30;
// Limits this many representable steps apart count as one value.
constexpr double kNoExtentSteps = 4;

// The map of one axis: where its offset and factor live and whether it is
// logarithmic.
struct AxisMap {
  RecordField<double> offsetField;
  RecordField<double> factorField;
  bool log;
};

// The map of an axis under the given scale flags.
AxisMap MapUnder(int32_t flags, int axis) {
  switch (axis) {
    case kAxisX:
      return {kSpXOffset, kSpXFactor, (flags & (kScaleLogX | kScaleDbX)) != 0};
    case kAxisY:
      return {kSpYOffset, kSpYFactor, (flags & (kScaleLogY | kScaleDbY)) != 0};
    default:
      return {kSpAltOffset, kSpAltFactor, (flags & (kScaleLogAlt | kScaleDbAlt)) != 0};
  }
}

AxisMap MapOf(const uint8_t* sp, int axis) { return MapUnder(ReadField(sp, kSpScaleFlags), axis); }

// The y axis that limits work on: the alternative one when selected.
int SelectedYAxis(const uint8_t* sp) { return ReadField(sp, kSpAltSelected) ? kAxisAlt : kAxisY; }
// The y axis that conversions use: the alternative one while in use.
int InUseYAxis(const uint8_t* sp) { return ReadField(sp, kSpAltInUse) ? kAxisAlt : kAxisY; }

double Area(const uint8_t* sp, int i) { return ReadField(sp, kSpPlotArea[i]); }

double ToPixel(const uint8_t* sp, const AxisMap& m, double v) {
  return ReadField(sp, m.offsetField) + ReadField(sp, m.factorField) * (m.log ? std::log(v) : v);
}

double FromPixel(const uint8_t* sp, const AxisMap& m, double p) {
  const double factor = ReadField(sp, m.factorField);
  if (factor == 0) return NAN;  // an empty plotting area maps no data
  const double v = (p - ReadField(sp, m.offsetField)) / factor;
  return m.log ? std::exp(v) : v;
}

// The map of one axis over the pixels p0 (lower limit side) to p1.
void ComputeAxis(uint8_t* sp, int axis, double p0, double p1, double m, bool fine) {
  const AxisMap map = MapOf(sp, axis);
  const double L = AxisLower(sp, axis), U = AxisUpper(sp, axis);
  const double w = p1 - p0;
  const double start = (1 - m / 2) * p0 + (m / 2) * p1;
  double factor, offset;
  if (map.log) {
    if (!(L <= U)) return;
    // Positive limits are shown whole, however many decades apart; a lower
    // limit a logarithm cannot take gives way to a floor under the upper.
    const double lo = L > 0 ? L : U * (fine ? 1e-6 : 1e-24);
    const double hi = lo * 1.000001 < U ? U : lo * 1.000001;
    // The difference of the logarithms: the ratio of limits hundreds of
    // decades apart is beyond a double.
    factor = (1 - m) * w / (std::log(hi) - std::log(lo));
    offset = start - factor * std::log(lo);
  } else if (L <= U) {
    // The smallest span is relative to the size of the limits, so that
    // tiny data or data close together far from 0 still fill the axis:
    // only a span below kSmallestRelativeSpan of that size is widened.
    const double size = std::max(std::fabs(L), std::fabs(U));
    const double e = (fine ? kSmallestRelativeSpan : 1e-24) * (size > 0 ? size : 1);
    const double hi = U > L + e ? U : L + e;
    factor = (1 - m) * w / (hi - L);
    offset = start - factor * L;
    // Limits a few representable steps apart (or a span whose factor
    // overflows) have no extent a pixel map can resolve: like equal
    // limits, they show the range L - 1 to L + 1. However large the
    // factor, a wider span is kept.
    if (L == U || hi - L <= kNoExtentSteps * (std::nextafter(size, HUGE_VAL) - size) ||
        !std::isfinite(factor) || !std::isfinite(offset)) {
      factor = (1 - m) * w / 2;
      offset = start - factor * (L - 1);
    }
  } else {
    return;  // reversed or not-a-number limits keep the map
  }
  WriteField(sp, map.offsetField, offset);
  WriteField(sp, map.factorField, factor);
}

// Gives a factor a new value, keeping the datum at the centre c in place.
void RescaleAround(uint8_t* sp, RecordField<double> offsetField, RecordField<double> factorField,
                   double c, double factor) {
  const double old = ReadField(sp, factorField);
  if (old == 0) return;
  WriteField(sp, offsetField, c - (c - ReadField(sp, offsetField)) * (factor / old));
  WriteField(sp, factorField, factor);
}

bool EitherFixed(const uint8_t* sp) {
  return AxisState(sp, kAxisX) > kLimitsGiven || AxisState(sp, kAxisY) > kLimitsGiven;
}

void Widen(uint8_t* sp, int axis, double v) {
  if (!std::isfinite(v)) return;
  if (v < AxisLower(sp, axis)) WriteField(sp, kSpLower[axis], v);
  if (v > AxisUpper(sp, axis)) WriteField(sp, kSpUpper[axis], v);
}

// The smallest and largest finite values among v[0..n) folded into *lo
// and *hi, in one exact scalar pass: NaN and infinities fail the
// magnitude test.
void ExtremesOfFiniteScalar(const double* v, int32_t n, double* lo, double* hi) {
  double l = *lo, h = *hi;
  for (int32_t i = 0; i < n; ++i) {
    const double x = v[i];
    if (!(std::fabs(x) <= DBL_MAX)) continue;
    l = x < l ? x : l;
    h = x > h ? x : h;
  }
  *lo = l;
  *hi = h;
}

// The same, eight values at a time with SSE2: minpd and maxpd give their
// second operand (the running extreme) when the value is NaN, so NaN
// needs no test; an infinity among the values shows in the result, and
// then the exact scalar pass decides. Four chains keep the loop from
// waiting on the latency of one.
void ExtremesOfFinite(const double* v, int32_t n, double* lo, double* hi) {
#if defined(__SSE2__)
  __m128d l2[4], h2[4];
  for (int k = 0; k < 4; ++k) {
    l2[k] = _mm_set1_pd(HUGE_VAL);
    h2[k] = _mm_set1_pd(-HUGE_VAL);
  }
  int32_t i = 0;
  for (; i + 8 <= n; i += 8) {
    for (int k = 0; k < 4; ++k) {
      const __m128d x = _mm_loadu_pd(v + i + 2 * k);
      l2[k] = _mm_min_pd(x, l2[k]);
      h2[k] = _mm_max_pd(x, h2[k]);
    }
  }
  double l = HUGE_VAL, h = -HUGE_VAL;
  for (int k = 0; k < 4; ++k) {
    double lows[2], highs[2];
    _mm_storeu_pd(lows, l2[k]);
    _mm_storeu_pd(highs, h2[k]);
    for (int j = 0; j < 2; ++j) {
      l = lows[j] < l ? lows[j] : l;
      h = highs[j] > h ? highs[j] : h;
    }
  }
  if (std::isinf(l) || std::isinf(h)) {
    l = HUGE_VAL;
    h = -HUGE_VAL;
    i = 0;  // an infinity, or nothing but NaN: the exact pass over all
  }
  ExtremesOfFiniteScalar(v + i, n - i, &l, &h);
  *lo = l < *lo ? l : *lo;
  *hi = h > *hi ? h : *hi;
#else
  ExtremesOfFiniteScalar(v, n, lo, hi);
#endif
}

// Widens the axis with the finite values among v[0..n); with a partner
// array, only with those whose partner lies within the partner axis's
// limits. One pass over the data, the limits written once.
void WidenWith(uint8_t* sp, int axis, const double* v, int32_t n, const double* partner,
               int partnerAxis) {
  double lo = HUGE_VAL, hi = -HUGE_VAL;
  if (partner == nullptr) {
    ExtremesOfFinite(v, n, &lo, &hi);
  } else {
    const double plo = AxisLower(sp, partnerAxis), phi = AxisUpper(sp, partnerAxis);
    for (int32_t i = 0; i < n; ++i) {
      const double x = v[i];
      if (!(partner[i] >= plo && partner[i] <= phi) || !std::isfinite(x)) continue;
      lo = x < lo ? x : lo;
      hi = x > hi ? x : hi;
    }
  }
  if (lo <= hi) {
    Widen(sp, axis, lo);
    Widen(sp, axis, hi);
  }
}

}  // namespace

void ResetAutoScale(uint8_t* sp, bool clearAlternative) {
  for (int a = 0; a < 4; ++a) {
    if (AxisState(sp, a) >= kLimitsFixed) continue;
    SetAxisLimits(sp, a, ReadField(sp, kSpStartLower[a]), ReadField(sp, kSpStartUpper[a]));
    SetAxisState(sp, a, kLimitsAuto);
  }
  if (clearAlternative) {
    WriteField(sp, kSpAltSelected, 0);
    WriteField(sp, kSpAltInUse, 0);
    WriteField(sp, kSpAltShown, 0);
  }
}

void ComputeScale(uint8_t* sp, double m, bool fine) {
  if (!(AxisLower(sp, kAxisX) <= AxisUpper(sp, kAxisX))) {
    WriteField(sp, kSpXOffset, 0);
    WriteField(sp, kSpXFactor, 1e-9);
    WriteField(sp, kSpYOffset, 0);
    WriteField(sp, kSpYFactor, 1e-9);
    WriteField(sp, kSpAltOffset, 0);
    WriteField(sp, kSpAltFactor, 0);
    return;
  }
  if (ReadField(sp, kSp3D) && AxisState(sp, kAxisZ) < kLimitsFixed) {
    UpdateCameraTransform(sp);
    WriteField(sp, kSpScaleValid, 1);
    return;
  }
  if (AxisState(sp, kAxisX) < kLimitsFixed) ComputeAxis(sp, kAxisX, Area(sp, 0), Area(sp, 1), m, fine);
  if (AxisState(sp, kAxisY) < kLimitsFixed) ComputeAxis(sp, kAxisY, Area(sp, 3), Area(sp, 2), m, fine);
  if (AxisState(sp, kAxisAlt) < kLimitsFixed) {
    ComputeAxis(sp, kAxisAlt, Area(sp, 3), Area(sp, 2), m, fine);
  }
  for (RecordField<double> f : {kSpXFactor, kSpYFactor, kSpAltFactor}) {
    if (ReadField(sp, f) == 0) WriteField(sp, f, kZeroFactor);
  }
  WriteField(sp, kSpScaleValid, 1);
  const int32_t flags = ReadField(sp, kSpScaleFlags);
  if (flags & kScaleEqual) EqualizeScaleFactors(sp);
  if (flags & kScaleUnit) SetUnitScaleFactors(sp);
}

void EqualizeScaleFactors(uint8_t* sp) {
  if (EitherFixed(sp)) return;
  const double fx = ReadField(sp, kSpXFactor), fy = ReadField(sp, kSpYFactor);
  if (std::fabs(fy) < std::fabs(fx)) {
    RescaleAround(sp, kSpXOffset, kSpXFactor, (Area(sp, 0) + Area(sp, 1)) / 2,
                  std::copysign(std::fabs(fy), fx));
  } else {
    RescaleAround(sp, kSpYOffset, kSpYFactor, (Area(sp, 2) + Area(sp, 3)) / 2,
                  std::copysign(std::fabs(fx), fy));
  }
}

void SetUnitScaleFactors(uint8_t* sp) {
  if (EitherFixed(sp)) return;
  const double fx = ReadField(sp, kSpXFactor), fy = ReadField(sp, kSpYFactor);
  RescaleAround(sp, kSpXOffset, kSpXFactor, (Area(sp, 0) + Area(sp, 1)) / 2, fx > 0 ? 1.0 : -1.0);
  RescaleAround(sp, kSpYOffset, kSpYFactor, (Area(sp, 2) + Area(sp, 3)) / 2, fy > 0 ? 1.0 : -1.0);
}

void ExtendAutoScale(uint8_t* sp, const double* x, const double* y, const double* z, int32_t n) {
  const int yAxis = SelectedYAxis(sp);
  if (x != nullptr && AxisState(sp, kAxisX) <= kLimitsAuto) {
    const bool filter = y != nullptr && AxisState(sp, yAxis) >= kLimitsGiven;
    WidenWith(sp, kAxisX, x, n, filter ? y : nullptr, yAxis);
    SetAxisState(sp, kAxisX, kLimitsAuto);
  }
  if (y != nullptr && AxisState(sp, yAxis) <= kLimitsAuto) {
    const bool filter = x != nullptr && AxisState(sp, kAxisX) >= kLimitsGiven;
    WidenWith(sp, yAxis, y, n, filter ? x : nullptr, kAxisX);
    SetAxisState(sp, yAxis, kLimitsAuto);
  }
  if (AxisState(sp, kAxisZ) <= kLimitsAuto) {
    if (z != nullptr) {
      WidenWith(sp, kAxisZ, z, n, nullptr, kAxisZ);
    } else {
      Widen(sp, kAxisZ, 0);
    }
    SetAxisState(sp, kAxisZ, kLimitsAuto);
  }
  ComputeScale(sp, 0.04, true);
}

void IncludeScaleOrigin(uint8_t* sp, uint32_t axes) {
  const int scaleAxes[3] = {kAxisX, SelectedYAxis(sp), kAxisZ};
  const uint32_t wantedBits[3] = {kOriginX, kOriginY, kOriginZ};
  for (int i = 0; i < 3; ++i) {
    const int a = scaleAxes[i];
    if ((axes & wantedBits[i]) == 0 || AxisState(sp, a) > kLimitsAuto) continue;
    Widen(sp, a, a != kAxisZ && MapOf(sp, a).log ? 1.0 : 0.0);
    SetAxisState(sp, a, kLimitsAuto);
  }
  ComputeScale(sp, 0.04, true);
}

namespace {

void SetLimits(uint8_t* sp, const int* axes, const double* pairs, int count) {
  bool stored[3] = {};
  for (int i = 0; i < count; ++i) {
    if (pairs[2 * i] < pairs[2 * i + 1]) {
      SetAxisLimits(sp, axes[i], pairs[2 * i], pairs[2 * i + 1]);
      SetAxisState(sp, axes[i], kLimitsGiven);
      stored[i] = true;
    }
  }
  ComputeScale(sp, 0, false);
  for (int i = 0; i < count; ++i) {
    if (stored[i]) SetAxisState(sp, axes[i], kLimitsFixed);
  }
}

}  // namespace

void SetScaleLimits(uint8_t* sp, double x0, double x1, double y0, double y1) {
  const int axes[2] = {kAxisX, SelectedYAxis(sp)};
  const double pairs[4] = {x0, x1, y0, y1};
  SetLimits(sp, axes, pairs, 2);
}

void SetScaleLimits3D(uint8_t* sp, double x0, double x1, double y0, double y1, double z0,
                      double z1) {
  const int axes[3] = {kAxisX, kAxisY, kAxisZ};
  const double pairs[6] = {x0, x1, y0, y1, z0, z1};
  SetLimits(sp, axes, pairs, 3);
}

void SetScaleCommandLimits(uint8_t* sp, double x0, double x1, double y0, double y1, double z0,
                           double z1) {
  const int axes[3] = {kAxisX, SelectedYAxis(sp), kAxisZ};
  const double pairs[6] = {x0, x1, y0, y1, z0, z1};
  int32_t saved[3] = {-1, -1, -1};
  for (int i = 0; i < 3; ++i) {
    const int a = axes[i];
    if (pairs[2 * i] < pairs[2 * i + 1]) {
      if (AxisState(sp, a) >= kLimitsFixed) continue;
      SetAxisLimits(sp, a, pairs[2 * i], pairs[2 * i + 1]);
      SetAxisState(sp, a, kLimitsGiven);
      if (a != kAxisZ) WriteField(sp, a == kAxisX ? kSpZoomBoundsX : kSpZoomBoundsY, 0);
    } else {
      saved[i] = AxisState(sp, a);
      SetAxisState(sp, a, kLimitsFixed);
    }
  }
  ComputeScale(sp, 0.04, true);
  for (int i = 0; i < 3; ++i) {
    if (saved[i] >= 0) SetAxisState(sp, axes[i], saved[i]);
  }
}

// A fixed axis shows the same data when it changes between linear and
// logarithmic: its limits become the data range it showed (a range that
// reaches 0 or below keeps its lower limit on a logarithmic axis) and its
// map is computed again from them.
void RemapFixedAxes(uint8_t* sp, int32_t oldFlags) {
  const int32_t flags = ReadField(sp, kSpScaleFlags);
  const struct {
    int axis;
    int32_t bits;
  } axes[3] = {{kAxisX, kScaleLogX | kScaleDbX},
               {kAxisY, kScaleLogY | kScaleDbY},
               {kAxisAlt, kScaleLogAlt | kScaleDbAlt}};
  for (const auto& a : axes) {
    const bool wasLog = (oldFlags & a.bits) != 0, isLog = (flags & a.bits) != 0;
    if (AxisState(sp, a.axis) != kLimitsFixed || wasLog == isLog) continue;
    // The pixels of the lower and the upper limit's side.
    const double p0 = a.axis == kAxisX ? Area(sp, 0) : Area(sp, 3);
    const double p1 = a.axis == kAxisX ? Area(sp, 1) : Area(sp, 2);
    const AxisMap before = MapUnder(oldFlags, a.axis);
    double lo = FromPixel(sp, before, p0), hi = FromPixel(sp, before, p1);
    if (isLog && !(lo > 0)) lo = AxisLower(sp, a.axis);
    if (lo < hi && std::isfinite(lo) && std::isfinite(hi)) SetAxisLimits(sp, a.axis, lo, hi);
    ComputeAxis(sp, a.axis, p0, p1, 0, true);
  }
}

void SetScaleFlagsFromCommand(uint8_t* sp, int32_t flags, int32_t mask) {
  WriteField(sp, kSpScaleFlagsMask, mask);
  if (ReadField(sp, kSpScaleFlagsReceived) == 0) {
    const int32_t old = ReadField(sp, kSpScaleFlags);
    WriteField(sp, kSpScaleFlags, flags);
    RemapFixedAxes(sp, old);
    ComputeScale(sp, 0.04, true);
    WriteField(sp, kSpScaleFlagsReceived, 1);
    return;
  }
  const int32_t old = ReadField(sp, kSpScaleFlags);
  const int32_t kept = mask & (kScaleLogX | kScaleLogY | kScaleDbY);
  const int32_t now = (old & kept) | (flags & ~kept);
  WriteField(sp, kSpScaleFlags, now);
  RemapFixedAxes(sp, old);
  if (!(old & kScaleEqual) && (now & kScaleEqual) && EitherFixed(sp)) {
    const int32_t sx = AxisState(sp, kAxisX), sy = AxisState(sp, kAxisY);
    SetAxisState(sp, kAxisX, kLimitsGiven);
    SetAxisState(sp, kAxisY, kLimitsGiven);
    EqualizeScaleFactors(sp);
    SetAxisState(sp, kAxisX, sx);
    SetAxisState(sp, kAxisY, sy);
  }
}

void ReleaseScaleLocks(uint8_t* sp) {
  for (int a = 0; a < 4; ++a) {
    if (AxisState(sp, a) == kLimitsFixed) SetAxisState(sp, a, kLimitsGiven);
  }
  WriteField(sp, kSpCameraAuto, ReadField(sp, kSpCameraAuto) | 8);
}

bool IsScaleLocked(const uint8_t* sp) {
  return AxisState(sp, kAxisX) == kLimitsFixed && AxisState(sp, kAxisY) == kLimitsFixed;
}

void GetScaleLimits(const uint8_t* sp, double x[2], double y[2], double z[2]) {
  double* out[3] = {x, y, z};
  for (int a = 0; a < 3; ++a) {
    if (out[a] == nullptr) continue;
    out[a][0] = AxisLower(sp, a);
    out[a][1] = AxisUpper(sp, a);
  }
}

void TransformPointsToPixels(const uint8_t* sp, const double* x, const double* y, const double* z,
                             int32_t n, double* px, double* py, double* depth) {
  if (ReadField(sp, kSp3D)) {
    if (x == nullptr || y == nullptr) return;
    for (int32_t i = 0; i < n; ++i) {
      double u = 0, v = 0, d = 0;
      ProjectPoint3D(sp, x[i], y[i], z != nullptr ? z[i] : 0.0, &u, &v, &d);
      if (px) px[i] = u;
      if (py) py[i] = v;
      if (depth) depth[i] = d;
    }
    return;
  }
  const struct {
    const double* in;
    double* out;
    AxisMap map;
  } axes[2] = {{x, px, MapOf(sp, kAxisX)}, {y, py, MapOf(sp, InUseYAxis(sp))}};
  for (const auto& a : axes) {
    if (a.in == nullptr || a.out == nullptr) continue;
    for (int32_t i = 0; i < n; ++i) {
      // A writer of the figure may be asked to stop in a long run of
      // points; the pixels are then incomplete, which it asks about too.
      if ((i & (kStopTestPoints - 1)) == 0 && i > 0 && KernelShouldStop()) return;
      // A value a logarithm cannot take repeats the previous pixel.
      a.out[i] = (a.map.log && i > 0 && !(a.in[i] > 0)) ? a.out[i - 1] : ToPixel(sp, a.map, a.in[i]);
    }
  }
  if (depth != nullptr) {
    for (int32_t i = 0; i < n; ++i) depth[i] = 0;
  }
}

void TransformLengthsToPixels(const uint8_t* sp, const double* dx, const double* dy, int32_t n,
                              double* outX, double* outY) {
  if (ReadField(sp, kSp3D)) return;
  const struct {
    const double* in;
    double* out;
    AxisMap map;
  } axes[2] = {{dx, outX, MapOf(sp, kAxisX)}, {dy, outY, MapOf(sp, InUseYAxis(sp))}};
  for (const auto& a : axes) {
    if (a.in == nullptr || a.out == nullptr) continue;
    const double factor = ReadField(sp, a.map.factorField);
    for (int32_t i = 0; i < n; ++i) a.out[i] = factor * (a.map.log ? std::log(a.in[i]) : a.in[i]);
  }
}

void TransformLineEquation(const uint8_t* sp, double a, double b, double c, double* p, double* q,
                           double* r) {
  const AxisMap mx = MapOf(sp, kAxisX), my = MapOf(sp, InUseYAxis(sp));
  if (a == 0 && b == 0) {  // no line
    *p = *q = *r = 0;
  } else if (a == 0) {
    *q = 0;
    *p = 1;
    *r = ToPixel(sp, my, c / b);
  } else if (b == 0) {
    *q = 1;
    *p = 0;
    *r = ToPixel(sp, mx, c / a);
  } else {
    const double fx = ReadField(sp, mx.factorField), fy = ReadField(sp, my.factorField);
    *q = fx != 0 ? a / fx : 0;
    *p = fy != 0 ? b / fy : 0;
    *r = c + *q * ReadField(sp, mx.offsetField) + *p * ReadField(sp, my.offsetField);
  }
}

void PixelToData(const uint8_t* sp, double px, double py, double* x, double* y) {
  if (x) *x = FromPixel(sp, MapOf(sp, kAxisX), px);
  if (y) *y = FromPixel(sp, MapOf(sp, InUseYAxis(sp)), py);
}

void PixelPairToData(const uint8_t* sp, double px, double py, double* x, double* y) {
  const AxisMap maps[2] = {MapOf(sp, kAxisX), MapOf(sp, InUseYAxis(sp))};
  const double in[2] = {px, py};
  double* out[2] = {x, y};
  for (int i = 0; i < 2; ++i) {
    if (out[i] == nullptr) continue;
    const double factor = ReadField(sp, maps[i].factorField);
    const double v = factor != 0 ? in[i] / factor : NAN;
    *out[i] = maps[i].log ? std::exp(v) : v;
  }
}

namespace {

void VisibleRange(const uint8_t* sp, int axis, double p0, double p1, double* lo, double* hi) {
  const AxisMap m = MapOf(sp, axis);
  const double lower = AxisLower(sp, axis), upper = AxisUpper(sp, axis);
  if (std::fabs(ReadField(sp, m.factorField)) > 1e9) {
    *lo = lower;
    *hi = upper;
    return;
  }
  *lo = FromPixel(sp, m, p0);
  *hi = FromPixel(sp, m, p1);
  if (std::isnan(*lo)) *lo = lower;
  if (std::isnan(*hi)) *hi = upper;
}

}  // namespace

void GetVisibleXRange(const uint8_t* sp, double* lo, double* hi) {
  VisibleRange(sp, kAxisX, Area(sp, 0), Area(sp, 1), lo, hi);
}

void GetVisibleYRange(const uint8_t* sp, double* lo, double* hi) {
  VisibleRange(sp, SelectedYAxis(sp), Area(sp, 3), Area(sp, 2), lo, hi);
}

bool IsSameScaleMapping(const uint8_t* a, const uint8_t* b, bool xOnly) {
  const int32_t fa = ReadField(a, kSpScaleFlags), fb = ReadField(b, kSpScaleFlags);
  const struct {
    int32_t bits;
    RecordField<double> offsetField, factorField;
    int edge;
  } axes[2] = {{kScaleLogX | kScaleDbX | kScaleEqual | kScaleUnit, kSpXOffset, kSpXFactor, 0},
               {kScaleLogY | kScaleDbY, kSpYOffset, kSpYFactor, 2}};
  for (int i = 0; i < (xOnly ? 1 : 2); ++i) {
    if ((fa & axes[i].bits) != (fb & axes[i].bits)) return false;
    const double ka = ReadField(a, axes[i].factorField), kb = ReadField(b, axes[i].factorField);
    if (ka == 0 ? kb != 0 : !(std::fabs(kb / ka - 1) <= 0.001)) return false;
    const double oa = ReadField(a, axes[i].offsetField) - Area(a, axes[i].edge);
    const double ob = ReadField(b, axes[i].offsetField) - Area(b, axes[i].edge);
    if (!(std::fabs(oa - ob) <= 0.1)) return false;
  }
  return true;
}

void AddSubplotOffset(const uint8_t* a, const uint8_t* b, double* x, double* y) {
  if (x) *x += Area(a, 0) - Area(b, 0);
  if (y) *y += Area(a, 2) - Area(b, 2);
}

}  // namespace kx
