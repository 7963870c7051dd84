// Scales and the data-to-pixel map of a subplot: limit states, automatic
// limits, the map computed from the limits (linear or logarithmic per
// axis, equal and unit scales) and the conversions between data and
// pixels. A datum v lies at offset + factor v, or offset + factor ln v on
// a logarithmic axis.
//
// Works on a SubplotRecord's bytes; reports no errors: reversed or
// not-a-number limits give a placeholder map, zero factors become 1e-30,
// and no conversion divides by a zero factor.
#pragma once

#include <cstdint>

namespace kx {

// The narrowest span of a linear axis, relative to the size of its limits:
// a double still holds four digits of a span that wide, so data spread over
// it fill the axis and get ticks of their own.
constexpr double kSmallestRelativeSpan = 1e-12;

void ResetAutoScale(uint8_t* sp, bool clearAlternative);
// Any of the arrays may be null. Values that are not finite are ignored.
void ExtendAutoScale(uint8_t* sp, const double* x, const double* y, const double* z, int32_t n);
// The axes whose automatic limits IncludeScaleOrigin widens (y: the
// selected y axis, main or alternative).
enum OriginAxes : uint32_t {
  kOriginX = 0x1,
  kOriginY = 0x2,
  kOriginZ = 0x4,
};
// The automatic limits of the given axes widened to take in 0 (1 on a
// logarithmic axis); fixed axes stay.
void IncludeScaleOrigin(uint8_t* sp, uint32_t axes);
void SetScaleLimits(uint8_t* sp, double x0, double x1, double y0, double y1);
void SetScaleLimits3D(uint8_t* sp, double x0, double x1, double y0, double y1, double z0,
                      double z1);
void SetScaleCommandLimits(uint8_t* sp, double x0, double x1, double y0, double y1, double z0,
                           double z1);
void SetScaleFlagsFromCommand(uint8_t* sp, int32_t flags, int32_t mask);

// After the scale flags changed from oldFlags: a fixed axis that changed
// between linear and logarithmic (or decibel) keeps showing the data range
// it showed: that range (in data units) becomes its limits, and its map
// is computed again from them.
void RemapFixedAxes(uint8_t* sp, int32_t oldFlags);
void ReleaseScaleLocks(uint8_t* sp);
bool IsScaleLocked(const uint8_t* sp);
// Each output pair may be null.
void GetScaleLimits(const uint8_t* sp, double x[2], double y[2], double z[2]);

void ComputeScale(uint8_t* sp, double marginFraction, bool fine);
void EqualizeScaleFactors(uint8_t* sp);
void SetUnitScaleFactors(uint8_t* sp);

// Every array may be null (its input is then ignored).
void TransformPointsToPixels(const uint8_t* sp, const double* x, const double* y, const double* z,
                             int32_t n, double* px, double* py, double* depth);
void TransformLengthsToPixels(const uint8_t* sp, const double* dx, const double* dy, int32_t n,
                              double* outX, double* outY);
// The line a x + b y = c in data units as the pixel line q X + p Y = r.
void TransformLineEquation(const uint8_t* sp, double a, double b, double c, double* p, double* q,
                           double* r);
void PixelToData(const uint8_t* sp, double px, double py, double* x, double* y);
void PixelPairToData(const uint8_t* sp, double px, double py, double* x, double* y);
void GetVisibleXRange(const uint8_t* sp, double* lo, double* hi);
void GetVisibleYRange(const uint8_t* sp, double* lo, double* hi);
bool IsSameScaleMapping(const uint8_t* a, const uint8_t* b, bool xOnly);
void AddSubplotOffset(const uint8_t* a, const uint8_t* b, double* x, double* y);

}  // namespace kx
