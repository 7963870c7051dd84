// Subplot records: initialisation and reset, the rectangle and its
// plotting area inside the margins, options, texts, the scale overview and
// the data aspect.
#include "lib/figure_records/subplot_record.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "lib/figure_records/camera_transform.h"
#include "lib/figure_records/scales.h"

namespace kx {

namespace {

constexpr double kNoLower = 1e30;
constexpr double kNoUpper = -1e30;
constexpr int kFirstKeptByte = kSpSyncGroup;  // sync, figure and handlers survive InitSubplot

void SetDoubles(uint8_t* sp, int offset, std::initializer_list<double> values) {
  int i = 0;
  for (double v : values) SetSpDouble(sp, offset + 8 * i++, v);
}

// The fields that InitSubplot and ResetSubplot both set.
void ResetScaleAndContent(uint8_t* sp) {
  sp[kSpScaleValid] = 0;
  for (int a = 0; a < 4; ++a) {
    SetAxisState(sp, a, kLimitsNone);
    SetAxisLimits(sp, a, kNoLower, kNoUpper);
    SetSpDouble(sp, kSpStartLower + 8 * a, kNoLower);
    SetSpDouble(sp, kSpStartUpper + 8 * a, kNoUpper);
  }
  sp[kSpDrawn] = 0;
  sp[kSpZoomBoundsX] = 0;
  sp[kSpZoomBoundsY] = 0;
  SetDoubles(sp, kSpXOffset, {0, 1, 0, 1});
  SetSpInt(sp, kSpScaleFlags, 0);
  SetSpInt(sp, kSpViewportStatus, 0);
  sp[kSp3D] = 0;
  InitCameraDefaults(sp);
  sp[kSpPolar] = 0;
  sp[kSpAltSelected] = 0;
  sp[kSpAltInUse] = 0;
  sp[kSpAltShown] = 0;
  SetSpInt(sp, kSpScaleFlagsMask, 0);
  SetDoubles(sp, kSpScaleFactors, {1, 1, 1});
  SetDoubles(sp, kSpTickParams, {10, 4, 2});
  SetSpInt(sp, kSpAvailableOptions, 0);
  SetSpInt(sp, kSpOptions, kDefaultSubplotOptions);
  sp[kSpGridKindChosen] = 0;
  SetDoubles(sp, kSpLegendPosition, {-1e9, -1e9});
  std::memset(sp + kSpTitle, 0, kSubplotTextBytes);
  std::memset(sp + kSpLabels, 0, kSubplotTextBytes);
  sp[kSpOverviewShown] = 0;
  SetSpInt(sp, kSpOverviewState, 0);
  SetDoubles(sp, kSpOverviewRect, {0, 0, 0, 0});
  sp[kSpScaleFlagsReceived] = 0;
  UpdateCameraTransform(sp);
}

bool IsEmptyArea(double x0, double x1, double y0, double y1, bool ascending) {
  return !(x1 > x0) || !(ascending ? y1 > y0 : y1 < y0);
}

// Carries a fixed axis's map over to a new plotting area of scale k.
void CarryMap(uint8_t* sp, int axis, int offsetField, int factorField, double oldCentre,
              double newCentre, double k) {
  if (AxisState(sp, axis) == kLimitsFixed) {
    SetSpDouble(sp, offsetField, newCentre - (oldCentre - SpDouble(sp, offsetField)) * k);
  }
  SetSpDouble(sp, factorField, SpDouble(sp, factorField) * k);
}

// Ratio of two extents; 1 when the old extent is empty (no map to carry).
double ExtentRatio(double now, double before) { return before != 0 ? now / before : 1.0; }

void CarryMapping(uint8_t* sp, const double oldArea[4], const double area[4]) {
  const double oldWidth = oldArea[1] - oldArea[0];
  const double oldHeight = oldArea[3] - oldArea[2];
  const double width = area[1] - area[0];
  const double height = area[3] - area[2];
  double kx = ExtentRatio(width, oldWidth);
  double ky = ExtentRatio(height, oldHeight);
  if (SpInt(sp, kSpScaleFlags) & kScaleEqual) {
    const double before = std::fabs(oldWidth) + std::fabs(oldHeight);
    const double k = ExtentRatio(std::fabs(width) + std::fabs(height), before);
    kx = (width < 0) != (oldWidth < 0) ? -k : k;
    ky = (height < 0) != (oldHeight < 0) ? -k : k;
  }
  const double oldCx = (oldArea[0] + oldArea[1]) / 2, cx = (area[0] + area[1]) / 2;
  const double oldCy = (oldArea[2] + oldArea[3]) / 2, cy = (area[2] + area[3]) / 2;
  CarryMap(sp, kAxisX, kSpXOffset, kSpXFactor, oldCx, cx, kx);
  CarryMap(sp, kAxisY, kSpYOffset, kSpYFactor, oldCy, cy, ky);
  CarryMap(sp, kAxisAlt, kSpAltOffset, kSpAltFactor, oldCy, cy, ky);
}

// The larger-magnitude unit of two, the second on a tie.
double LargerUnit(double first, double second) {
  return std::fabs(first) > std::fabs(second) ? first : second;
}

}  // namespace

void InitCameraDefaults(uint8_t* sp) {
  SetDoubles(sp, kSpCameraPosition, {-3, -2, 1});
  SetDoubles(sp, kSpCameraTarget, {0, 0, 0});
  SetDoubles(sp, kSpCameraUp, {0, 0, 1});
  SetSpInt(sp, kSpCameraAuto, 15);
  sp[kSpOrthographic] = 1;
  SetSpDouble(sp, kSpCameraZoom, 1);
  sp[kSpAutoAspect] = 1;
  SetDoubles(sp, kSpDataAspect, {1, 1, 1});
}

void InitSubplot(uint8_t* sp) {
  std::memset(sp, 0, kFirstKeptByte);
  ResetScaleAndContent(sp);
  SetDoubles(sp, kSpPlotArea, {0, 1000, 0, 1000});
  SetDoubles(sp, kSpRect, {0, 1000, 0, 1000});
  SetDoubles(sp, kSpMargins, {0, 0, 0, 0, 0, 0});
  sp[kSpMarginsStale] = 1;
  SetDoubles(sp, kSpUnitWidth, {12, 20, 12, 20, 20});
}

void ResetSubplot(uint8_t* sp) { ResetScaleAndContent(sp); }

void SetSubplotViewport(uint8_t* sp, double x0, double x1, double y0, double y1) {
  const bool descending = y1 < y0;
  if (descending != (SpDouble(sp, kSpUnitBottom) < 0)) {
    for (int f : {kSpUnitBottom, kSpUnitExtraBottom, kSpUnitTop}) SetSpDouble(sp, f, -SpDouble(sp, f));
  }
  SetSpInt(sp, kSpViewportStatus, 0);
  double area[4] = {x0, x1, y0, y1};
  if (SpInt(sp, kSpOptions) & kOptMargin) {
    const double left = SpDouble(sp, kSpMargins), right = SpDouble(sp, kSpMargins + 8);
    const double top = SpDouble(sp, kSpMargins + 16), bottom = SpDouble(sp, kSpMargins + 24);
    const double extraLeft = SpDouble(sp, kSpMargins + 32);
    const double extraBottom = SpDouble(sp, kSpMargins + 40);
    const double uw = SpDouble(sp, kSpUnitWidth), ub = SpDouble(sp, kSpUnitBottom);
    const double uew = SpDouble(sp, kSpUnitExtraWidth), ueb = SpDouble(sp, kSpUnitExtraBottom);
    const double topInset = top * SpDouble(sp, kSpUnitTop);
    if (std::fabs(topInset) <= std::fabs(y0 - y1)) {
      area[2] = y0 + topInset;
      area[3] = extraBottom != 0 ? y1 - bottom * ub - extraBottom * ueb : y1 - bottom * LargerUnit(ub, ueb);
      const double leftInset =
          extraLeft != 0 ? left * uw + extraLeft * uew : left * LargerUnit(uw, uew);
      area[0] = x0 + leftInset;
      area[1] = sp[kSpAltShown] ? x1 - leftInset : x1 - right * uw;
    } else {
      SetSpInt(sp, kSpViewportStatus, 1);
    }
  }
  if (!IsEmptyArea(area[0], area[1], area[2], area[3], !descending)) {
    double oldArea[4];
    for (int i = 0; i < 4; ++i) oldArea[i] = SpDouble(sp, kSpPlotArea + 8 * i);
    CarryMapping(sp, oldArea, area);
    for (int i = 0; i < 4; ++i) SetSpDouble(sp, kSpPlotArea + 8 * i, area[i]);
    ComputeScale(sp, 0.04, true);
  } else {
    // An empty plotting area: one point, and factors that are tiny but
    // never zero, so that no conversion divides by zero.
    SetSpInt(sp, kSpViewportStatus, SpInt(sp, kSpViewportStatus) | 2);
    SetDoubles(sp, kSpPlotArea, {area[0], area[0], area[2], area[2]});
    SetDoubles(sp, kSpXOffset, {0, 1e-30, 0, 1e-30});
  }
  SetDoubles(sp, kSpRect, {x0, x1, y0, y1});
}

void GetSubplotViewport(const uint8_t* sp, double* x0, double* x1, double* y0, double* y1) {
  if (x0) *x0 = SpDouble(sp, kSpRect);
  if (x1) *x1 = SpDouble(sp, kSpRect + 8);
  if (y0) *y0 = SpDouble(sp, kSpRect + 16);
  if (y1) *y1 = SpDouble(sp, kSpRect + 24);
}

bool IsViewportYAscending(const uint8_t* sp) {
  return !(SpDouble(sp, kSpRect + 24) < SpDouble(sp, kSpRect + 16));
}

namespace {

void ApplyCurrentRectangle(uint8_t* sp) {
  double x0, x1, y0, y1;
  GetSubplotViewport(sp, &x0, &x1, &y0, &y1);
  SetSubplotViewport(sp, x0, x1, y0, y1);
}

}  // namespace

void SetSubplotMargins(uint8_t* sp, double left, double right, double top, double bottom,
                       double extraLeft, double extraBottom) {
  SetDoubles(sp, kSpMargins, {left, right, top, bottom, extraLeft, extraBottom});
  ApplyCurrentRectangle(sp);
  sp[kSpMarginsStale] = 0;
}

void SetMarginUnits(uint8_t* sp, double width, double height, double extraWidth,
                    double extraHeight, double topHeight) {
  const bool descending = SpDouble(sp, kSpPlotArea + 24) < SpDouble(sp, kSpPlotArea + 16);
  const double sign = descending ? -1.0 : 1.0;
  SetDoubles(sp, kSpUnitWidth, {width, sign * std::fabs(height), extraWidth,
                                sign * std::fabs(extraHeight), sign * std::fabs(topHeight)});
}

void SetCenteredLabelMargins(uint8_t* sp, bool on) {
  const double extraLeft = SpDouble(sp, kSpMargins + 32);
  const double extraBottom = SpDouble(sp, kSpMargins + 40);
  bool changed = false;
  if (on && extraLeft == 0 && extraBottom == 0) {
    SetSpDouble(sp, kSpMargins + 32, SpDouble(sp, kSpMargins));
    SetSpDouble(sp, kSpMargins + 40, SpDouble(sp, kSpMargins + 24));
    changed = true;
  } else if (!on && (extraLeft != 0 || extraBottom != 0)) {
    SetSpDouble(sp, kSpMargins + 32, 0);
    SetSpDouble(sp, kSpMargins + 40, 0);
    changed = true;
  }
  if (changed) {
    ApplyCurrentRectangle(sp);
    sp[kSpMarginsStale] = 0;
  }
}

void SetSubplotOptions(uint8_t* sp, int32_t value, int32_t mask) {
  const int32_t old = SpInt(sp, kSpOptions);
  const int32_t options = (old & ~mask) | (value & mask);
  SetSpInt(sp, kSpOptions, options);
  if ((old ^ options) & (kOptFrame | kOptMargin)) ApplyCurrentRectangle(sp);
}

int32_t GetApplicableOptionFlags(const uint8_t* sp) {
  const int32_t options = SpInt(sp, kSpOptions);
  int32_t flags = kOptMargin;
  if (sp[kSpTitle] != 0 && (options & kOptMargin)) flags |= kOptLabel;
  flags |= SpInt(sp, kSpAvailableOptions) & 0xe70000;
  if (sp[kSpScaleValid]) flags |= sp[kSp3D] ? 0x81084 : 0x80084;
  return flags;
}

int32_t Utf8PrefixLength(const char* text, int32_t length, int32_t limit) {
  if (length <= limit) return length < 0 ? 0 : length;
  int32_t n = limit;
  // Step back over continuation bytes to the start of a sequence.
  while (n > 0 && (static_cast<uint8_t>(text[n]) & 0xC0) == 0x80) --n;
  return n;
}

void SetSubplotTexts(uint8_t* sp, const char* x, int32_t xLength, const char* y, int32_t yLength,
                     const char* z, int32_t zLength) {
  uint8_t* area = sp + kSpLabels;
  std::memset(area, 0, kSubplotTextBytes);
  int32_t p = 0;
  const struct {
    const char* text;
    int32_t length;
    int32_t stop;  // the label's bytes end before this position
  } labels[3] = {{x, xLength, 125}, {y, yLength, 125}, {z, zLength, 126}};
  for (const auto& label : labels) {
    const int32_t room = label.stop > p ? label.stop - p : 0;
    const int32_t n = label.text ? Utf8PrefixLength(label.text, label.length, room) : 0;
    if (n > 0) std::memcpy(area + p, label.text, static_cast<size_t>(n));
    p += n + 1;  // and its zero byte
  }
}

void GetSubplotTexts(const uint8_t* sp, SubplotTexts* texts) {
  const char* area = reinterpret_cast<const char*>(sp + kSpLabels);
  int32_t p = 0;
  const char** starts[3] = {&texts->x, &texts->y, &texts->z};
  int32_t* lengths[3] = {&texts->xLength, &texts->yLength, &texts->zLength};
  for (int i = 0; i < 3; ++i) {
    const int32_t from = p < kSubplotTextBytes ? p : kSubplotTextBytes;
    const int32_t n = static_cast<int32_t>(strnlen(area + from, kSubplotTextBytes - from));
    *starts[i] = area + from;
    *lengths[i] = n;
    p = from + n + 1;
  }
  texts->packedLength = p < kSubplotTextBytes ? p : kSubplotTextBytes;
}

void SetSubplotTitle(uint8_t* sp, const char* text, int32_t length) {
  uint8_t* title = sp + kSpTitle;
  std::memset(title, 0, kSubplotTextBytes);
  if (text == nullptr) return;
  const int32_t n = length < 0 ? static_cast<int32_t>(std::strlen(text)) : length;
  std::memcpy(title, text, static_cast<size_t>(Utf8PrefixLength(text, n, kSubplotTextBytes)));
}

int32_t SubplotTitleLength(const uint8_t* sp) {
  return static_cast<int32_t>(strnlen(reinterpret_cast<const char*>(sp + kSpTitle), kSubplotTextBytes));
}

void SetScaleOverview(uint8_t* sp, double x0, double x1, double y0, double y1, bool force) {
  if (x0 != x1 || y0 != y1) {
    sp[kSpOverviewShown] = 1;
    if (SpInt(sp, kSpOverviewState) < kLimitsFixed || force) {
      SetDoubles(sp, kSpOverviewRect, {x0, x1, y0, y1});
    }
  } else {
    sp[kSpOverviewShown] = 0;
    SetDoubles(sp, kSpOverviewRect, {0, 0, 0, 0});
  }
}

bool GetScaleOverview(const uint8_t* sp, double rect[4]) {
  const bool shown = sp[kSpOverviewShown] != 0;
  for (int i = 0; i < 4; ++i) rect[i] = shown ? SpDouble(sp, kSpOverviewRect + 8 * i) : 0;
  return shown;
}

void SetDataAspect(uint8_t* sp, const double* aspect) {
  if (aspect != nullptr) {
    sp[kSpAutoAspect] = 0;
    SetDoubles(sp, kSpDataAspect, {aspect[0], aspect[1], aspect[2]});
  } else {
    sp[kSpAutoAspect] = 1;
  }
  UpdateCameraTransform(sp);
}

}  // namespace kx
