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

// Maintains one subplot's state directly in its stored bytes; the functions keep nothing of their
// own. InitSubplot turns raw bytes into a usable record. Changes to the margins, or to the frame
// and margin options, run SetSubplotViewport again on the stored rectangle; it derives the
// plotting area, carries the axis maps over to it and calls ComputeScale. Texts and the scale
// overview are plain stores outside that path, while camera and aspect changes need
// UpdateCameraTransform afterwards.
constexpr double kNoLower = 1e30;
constexpr double kNoUpper = -1e30;
// Sync, figure and handlers survive InitSubplot.
constexpr int32_t kFirstKeptByte = kSpSyncGroup.offset;

// N is deduced from both the field run and the list, so a list of the wrong length does not
// compile.
template <int32_t N>
void SetDoubles(uint8_t* sp, RecordArray<double, N> run, const double (&values)[N]) {
  for (int32_t i = 0; i < N; ++i) WriteField(sp, run[i], values[i]);
}

void SetMarginUnitFields(uint8_t* sp, const double (&units)[5]) {
  for (int i = 0; i < 5; ++i) WriteField(sp, kSpMarginUnits[i], units[i]);
}

// The x and y maps (the alternative y keeps its own).
void SetXYMaps(uint8_t* sp, double xOffset, double xFactor, double yOffset, double yFactor) {
  WriteField(sp, kSpXOffset, xOffset);
  WriteField(sp, kSpXFactor, xFactor);
  WriteField(sp, kSpYOffset, yOffset);
  WriteField(sp, kSpYFactor, yFactor);
}

// The fields that InitSubplot and ResetSubplot both set.
void ResetScaleAndContent(uint8_t* sp) {
  WriteField(sp, kSpScaleValid, 0);
  for (int a = 0; a < 4; ++a) {
    SetAxisState(sp, a, kLimitsNone);
    // Lower above upper marks an empty range: a minimum and maximum taken with a first value of 5
    // would give 5 and 5.
    SetAxisLimits(sp, a, kNoLower, kNoUpper);
    WriteField(sp, kSpStartLower[a], kNoLower);
    WriteField(sp, kSpStartUpper[a], kNoUpper);
  }
  WriteField(sp, kSpDrawn, 0);
  WriteField(sp, kSpZoomBoundsX, 0);
  WriteField(sp, kSpZoomBoundsY, 0);
  // Identity maps for x and y. The alternative y map is not written, so ResetSubplot leaves it as
  // it was.
  SetXYMaps(sp, 0, 1, 0, 1);
  WriteField(sp, kSpScaleFlags, 0);
  WriteField(sp, kSpViewportStatus, 0);
  WriteField(sp, kSp3D, 0);
  InitCameraDefaults(sp);
  WriteField(sp, kSpPolar, 0);
  WriteField(sp, kSpAltSelected, 0);
  WriteField(sp, kSpAltInUse, 0);
  WriteField(sp, kSpAltShown, 0);
  WriteField(sp, kSpScaleFlagsMask, 0);
  SetDoubles(sp, kSpScaleFactors, {1, 1, 1});
  SetDoubles(sp, kSpTickParams, {10, 4, 2});
  WriteField(sp, kSpAvailableOptions, 0);
  // The default word has the frame, label, legend and margin bits on and no grid bits, so margins
  // count from the first viewport call.
  WriteField(sp, kSpOptions, kDefaultSubplotOptions);
  WriteField(sp, kSpGridKindChosen, 0);
  SetDoubles(sp, kSpLegendPosition, {-1e9, -1e9});
  std::memset(BytesAt(sp, kSpTitle), 0, kSubplotTextBytes);
  std::memset(BytesAt(sp, kSpLabels), 0, kSubplotTextBytes);
  WriteField(sp, kSpOverviewShown, 0);
  WriteField(sp, kSpOverviewState, 0);
  SetDoubles(sp, kSpOverviewRect, {0, 0, 0, 0});
  WriteField(sp, kSpScaleFlagsReceived, 0);
  // Comes last so that it works from the camera defaults and scale factors just written.
  UpdateCameraTransform(sp);
}

// The y test follows the direction of the outer rectangle, so margins that cross over count as
// empty. The negated comparisons also make NaN edges empty.
bool IsEmptyArea(double x0, double x1, double y0, double y1, bool ascending) {
  return !(x1 > x0) || !(ascending ? y1 > y0 : y1 < y0);
}

// Carries a fixed axis's map over to a new plotting area of scale k.
void CarryMap(uint8_t* sp, int axis, RecordField<double> offsetField,
              RecordField<double> factorField, double oldCentre, double newCentre, double k) {
  // A fixed axis keeps the same data value at the centre. With old centre 500, offset 100, new
  // centre 250 and k = 0.5, the offset becomes 250 - 400 * 0.5 = 50. Other axes only have their
  // factor scaled here.
  if (AxisState(sp, axis) == kLimitsFixed) {
    WriteField(sp, offsetField, newCentre - (oldCentre - ReadField(sp, offsetField)) * k);
  }
  WriteField(sp, factorField, ReadField(sp, factorField) * k);
}

// Ratio of two extents; 1 when the old extent is empty (no map to carry).
double ExtentRatio(double now, double before) { return before != 0 ? now / before : 1.0; }

void CarryMapping(uint8_t* sp, const double oldArea[4], const double area[4]) {
  const double oldWidth = oldArea[1] - oldArea[0];
  const double oldHeight = oldArea[3] - oldArea[2];
  const double width = area[1] - area[0];
  const double height = area[3] - area[2];
  // Extents are signed, so a y direction that turns round gives a negative ratio and mirrors the
  // map.
  double kx = ExtentRatio(width, oldWidth);
  double ky = ExtentRatio(height, oldHeight);
  // Equal scaling needs one magnitude for both axes, or their proportion would change. Going from
  // 400 x 200 to 400 x 500 gives k = 900 / 600 = 1.5 for x and y.
  if (ReadField(sp, kSpScaleFlags) & kScaleEqual) {
    const double before = std::fabs(oldWidth) + std::fabs(oldHeight);
    const double k = ExtentRatio(std::fabs(width) + std::fabs(height), before);
    // k comes from absolute extents, so a change of direction has to be put back as a sign.
    kx = (width < 0) != (oldWidth < 0) ? -k : k;
    ky = (height < 0) != (oldHeight < 0) ? -k : k;
  }
  const double oldCx = (oldArea[0] + oldArea[1]) / 2, cx = (area[0] + area[1]) / 2;
  const double oldCy = (oldArea[2] + oldArea[3]) / 2, cy = (area[2] + area[3]) / 2;
  CarryMap(sp, kAxisX, kSpXOffset, kSpXFactor, oldCx, cx, kx);
  CarryMap(sp, kAxisY, kSpYOffset, kSpYFactor, oldCy, cy, ky);
  // The alternative y axis spans the same height as y, hence the same centres and ratio.
  CarryMap(sp, kAxisAlt, kSpAltOffset, kSpAltFactor, oldCy, cy, ky);
}

// The larger-magnitude unit of two, the second on a tie.
double LargerUnit(double first, double second) {
  return std::fabs(first) > std::fabs(second) ? first : second;
}

}  // namespace

// Sets only the inputs; a caller must run UpdateCameraTransform afterwards, as
// ResetScaleAndContent does.
void InitCameraDefaults(uint8_t* sp) {
  SetDoubles(sp, kSpCameraPosition, {-3, -2, 1});
  SetDoubles(sp, kSpCameraTarget, {0, 0, 0});
  SetDoubles(sp, kSpCameraUp, {0, 0, 1});
  WriteField(sp, kSpCameraAuto, 15);
  WriteField(sp, kSpOrthographic, 1);
  WriteField(sp, kSpCameraZoom, 1);
  WriteField(sp, kSpAutoAspect, 1);
  SetDoubles(sp, kSpDataAspect, {1, 1, 1});
}

void InitSubplot(uint8_t* sp) {
  // Must precede the defaults, which it would otherwise wipe. Fields without a default below, such
  // as the zoom range limits and the alternative y map, get their zeros here.
  std::memset(sp, 0, kFirstKeptByte);
  ResetScaleAndContent(sp);
  SetDoubles(sp, kSpPlotArea, {0, 1000, 0, 1000});
  SetDoubles(sp, kSpRect, {0, 1000, 0, 1000});
  SetDoubles(sp, kSpMargins, {0, 0, 0, 0, 0, 0});
  // Stays set until SetSubplotMargins or SetCenteredLabelMargins has applied margins.
  WriteField(sp, kSpMarginsStale, 1);
  SetMarginUnitFields(sp, {12, 20, 12, 20, 20});
}

// Leaves the rectangle, plotting area, margins and margin units alone, so the subplot keeps its
// place.
void ResetSubplot(uint8_t* sp) { ResetScaleAndContent(sp); }

void SetSubplotViewport(uint8_t* sp, double x0, double x1, double y0, double y1) {
  const bool descending = y1 < y0;
  // The vertical units carry the sign of the y direction, which lets the inset formulas below
  // serve both directions. The bottom unit's sign stands for all three, so they must be flipped
  // together.
  if (descending != (ReadField(sp, kSpUnitBottom) < 0)) {
    for (RecordField<double> f : {kSpUnitBottom, kSpUnitExtraBottom, kSpUnitTop}) {
      WriteField(sp, f, -ReadField(sp, f));
    }
  }
  // Rebuilt on each call: bit 0 says the top margin did not fit, bit 1 that the plotting area is
  // empty.
  WriteField(sp, kSpViewportStatus, 0);
  double area[4] = {x0, x1, y0, y1};
  if (ReadField(sp, kSpOptions) & kOptMargin) {
    const double left = ReadField(sp, kSpMargins[0]), right = ReadField(sp, kSpMargins[1]);
    const double top = ReadField(sp, kSpMargins[2]), bottom = ReadField(sp, kSpMargins[3]);
    const double extraLeft = ReadField(sp, kSpMargins[4]);
    const double extraBottom = ReadField(sp, kSpMargins[5]);
    const double uw = ReadField(sp, kSpUnitWidth), ub = ReadField(sp, kSpUnitBottom);
    const double uew = ReadField(sp, kSpUnitExtraWidth), ueb = ReadField(sp, kSpUnitExtraBottom);
    const double topInset = top * ReadField(sp, kSpUnitTop);
    // Only the top inset is tested here. If it exceeds the height, all margins are dropped and the
    // area stays the full rectangle; other oversized margins show up in the IsEmptyArea test.
    if (std::fabs(topInset) <= std::fabs(y0 - y1)) {
      area[2] = y0 + topInset;
      // Without an extra margin the bottom is counted in the larger unit. For y from 0 to 1000,
      // units of 20, top 2 and bottom 3, the area runs from 40 to 940; for 1000 to 0, with units
      // of -20, from 960 to 60.
      area[3] = extraBottom != 0 ? y1 - bottom * ub - extraBottom * ueb : y1 - bottom * LargerUnit(ub, ueb);
      const double leftInset =
          extraLeft != 0 ? left * uw + extraLeft * uew : left * LargerUnit(uw, uew);
      area[0] = x0 + leftInset;
      // With the alternative y axis shown, the right side takes the left inset and the right
      // margin is ignored.
      area[1] = ReadField(sp, kSpAltShown) ? x1 - leftInset : x1 - right * uw;
    } else {
      WriteField(sp, kSpViewportStatus, 1);
    }
  }
  if (!IsEmptyArea(area[0], area[1], area[2], area[3], !descending)) {
    double oldArea[4];
    for (int i = 0; i < 4; ++i) oldArea[i] = ReadField(sp, kSpPlotArea[i]);
    CarryMapping(sp, oldArea, area);
    // Stored after CarryMapping has used the old area and before ComputeScale, which receives only
    // the record.
    for (int i = 0; i < 4; ++i) WriteField(sp, kSpPlotArea[i], area[i]);
    ComputeScale(sp, 0.04, true);
  } else {
    // An empty plotting area: one point, and factors that are tiny but
    // never zero, so that no conversion divides by zero.
    WriteField(sp, kSpViewportStatus, ReadField(sp, kSpViewportStatus) | 2);
    // Collapses to the first corner. The next call then finds zero extents, for which ExtentRatio
    // gives 1.
    SetDoubles(sp, kSpPlotArea, {area[0], area[0], area[2], area[2]});
    SetXYMaps(sp, 0, 1e-30, 0, 1e-30);
  }
  // The outer rectangle is kept even when the area is empty, so later margin changes can start
  // from it again.
  SetDoubles(sp, kSpRect, {x0, x1, y0, y1});
}

void GetSubplotViewport(const uint8_t* sp, double* x0, double* x1, double* y0, double* y1) {
  if (x0) *x0 = ReadField(sp, kSpRect[0]);
  if (x1) *x1 = ReadField(sp, kSpRect[1]);
  if (y0) *y0 = ReadField(sp, kSpRect[2]);
  if (y1) *y1 = ReadField(sp, kSpRect[3]);
}

// Equal edges count as ascending, matching the test in SetSubplotViewport.
bool IsViewportYAscending(const uint8_t* sp) {
  return !(ReadField(sp, kSpRect[3]) < ReadField(sp, kSpRect[2]));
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
  WriteField(sp, kSpMarginsStale, 0);
}

// Heights may come with either sign; they are given the direction of the current plotting area.
// Nothing is laid out again here, so new units take effect at the next viewport computation.
void SetMarginUnits(uint8_t* sp, double width, double height, double extraWidth,
                    double extraHeight, double topHeight) {
  const bool descending = ReadField(sp, kSpPlotArea[3]) < ReadField(sp, kSpPlotArea[2]);
  const double sign = descending ? -1.0 : 1.0;
  SetMarginUnitFields(sp, {width, sign * std::fabs(height), extraWidth,
                           sign * std::fabs(extraHeight), sign * std::fabs(topHeight)});
}

void SetCenteredLabelMargins(uint8_t* sp, bool on) {
  const double extraLeft = ReadField(sp, kSpMargins[4]);
  const double extraBottom = ReadField(sp, kSpMargins[5]);
  bool changed = false;
  // Extras already set are kept, so switching on twice does not overwrite them. Left 10 and bottom
  // 3 give extras 10 and 3.
  if (on && extraLeft == 0 && extraBottom == 0) {
    WriteField(sp, kSpMargins[4], ReadField(sp, kSpMargins[0]));
    WriteField(sp, kSpMargins[5], ReadField(sp, kSpMargins[3]));
    changed = true;
  } else if (!on && (extraLeft != 0 || extraBottom != 0)) {
    WriteField(sp, kSpMargins[4], 0);
    WriteField(sp, kSpMargins[5], 0);
    changed = true;
  }
  if (changed) {
    ApplyCurrentRectangle(sp);
    WriteField(sp, kSpMarginsStale, 0);
  }
}

void SetSubplotOptions(uint8_t* sp, int32_t value, int32_t mask) {
  const int32_t old = ReadField(sp, kSpOptions);
  // Only bits in the mask change: old 0x84 with value 0 and mask 0x80 leaves 0x4.
  const int32_t options = (old & ~mask) | (value & mask);
  WriteField(sp, kSpOptions, options);
  // Other options do not affect the layout, so they cost no new scale computation.
  if ((old ^ options) & (kOptFrame | kOptMargin)) ApplyCurrentRectangle(sp);
}

int32_t GetApplicableOptionFlags(const uint8_t* sp) {
  const int32_t options = ReadField(sp, kSpOptions);
  int32_t flags = kOptMargin;
  // The label option applies only when there is a title and margins to hold it.
  if (BytesAt(sp, kSpTitle)[0] != 0 && (options & kOptMargin)) flags |= kOptLabel;
  // The mask lets through the grid kinds, the legend and its two corner bits.
  flags |= ReadField(sp, kSpAvailableOptions) & 0xe70000;
  // Adds the frame with the x and y grids, and the z grid as well in 3-D.
  if (ReadField(sp, kSpScaleValid)) flags |= ReadField(sp, kSp3D) ? 0x81084 : 0x80084;
  return flags;
}

int32_t Utf8PrefixLength(const char* text, int32_t length, int32_t limit) {
  if (length <= limit) return length < 0 ? 0 : length;
  // text[n] is the first byte left out. If a two-byte character starts at 124 and the limit is
  // 125, text[125] is a continuation byte, so n drops to 124.
  int32_t n = limit;
  // Step back over continuation bytes to the start of a sequence.
  while (n > 0 && (static_cast<uint8_t>(text[n]) & 0xC0) == 0x80) --n;
  return n;
}

void SetSubplotTexts(uint8_t* sp, const char* x, int32_t xLength, const char* y, int32_t yLength,
                     const char* z, int32_t zLength) {
  uint8_t* area = BytesAt(sp, kSpLabels);
  std::memset(area, 0, kSubplotTextBytes);
  int32_t p = 0;
  const struct {
    const char* text;
    int32_t length;
    int32_t stop;  // the label's bytes end before this position
  } labels[3] = {{x, xLength, 125}, {y, yLength, 125}, {z, zLength, 126}};
  for (const auto& label : labels) {
    // The stops leave space for all three zero bytes. An x label of 125 bytes moves p to 126,
    // leaving y and z no room; their zeros take bytes 126 and 127.
    const int32_t room = label.stop > p ? label.stop - p : 0;
    // A null text or a negative length gives an empty label, which still takes its zero byte.
    const int32_t n = label.text ? Utf8PrefixLength(label.text, label.length, room) : 0;
    if (n > 0) std::memcpy(area + p, label.text, static_cast<size_t>(n));
    p += n + 1;  // and its zero byte
  }
}

// The returned pointers point into the record itself, so they last only as long as it does and see
// later label changes.
void GetSubplotTexts(const uint8_t* sp, SubplotTexts* texts) {
  const char* area = reinterpret_cast<const char*>(BytesAt(sp, kSpLabels));
  int32_t p = 0;
  const char** starts[3] = {&texts->x, &texts->y, &texts->z};
  int32_t* lengths[3] = {&texts->xLength, &texts->yLength, &texts->zLength};
  for (int i = 0; i < 3; ++i) {
    // Clamping keeps the scan inside the area when a zero byte is absent. For "a", "bc" and "" p
    // goes 2, 5, 6, and the packed length is 6.
    const int32_t from = p < kSubplotTextBytes ? p : kSubplotTextBytes;
    const int32_t n = static_cast<int32_t>(strnlen(area + from, kSubplotTextBytes - from));
    *starts[i] = area + from;
    *lengths[i] = n;
    p = from + n + 1;
  }
  texts->packedLength = p < kSubplotTextBytes ? p : kSubplotTextBytes;
}

void SetSubplotTitle(uint8_t* sp, const char* text, int32_t length) {
  uint8_t* title = BytesAt(sp, kSpTitle);
  std::memset(title, 0, kSubplotTextBytes);
  if (text == nullptr) return;
  const int32_t n = length < 0 ? static_cast<int32_t>(std::strlen(text)) : length;
  // A title may fill all 128 bytes and then has no zero byte, so readers must bound their scan as
  // SubplotTitleLength does.
  std::memcpy(title, text, static_cast<size_t>(Utf8PrefixLength(text, n, kSubplotTextBytes)));
}

int32_t SubplotTitleLength(const uint8_t* sp) {
  return static_cast<int32_t>(
      strnlen(reinterpret_cast<const char*>(BytesAt(sp, kSpTitle)), kSubplotTextBytes));
}

void SetScaleOverview(uint8_t* sp, double x0, double x1, double y0, double y1, bool force) {
  if (x0 != x1 || y0 != y1) {
    WriteField(sp, kSpOverviewShown, 1);
    // A fixed overview keeps its rectangle unless forced, though it is still marked as shown.
    if (ReadField(sp, kSpOverviewState) < kLimitsFixed || force) {
      SetDoubles(sp, kSpOverviewRect, {x0, x1, y0, y1});
    }
  } else {
    // Two empty extents hide the overview and clear its rectangle, whatever its state.
    WriteField(sp, kSpOverviewShown, 0);
    SetDoubles(sp, kSpOverviewRect, {0, 0, 0, 0});
  }
}

bool GetScaleOverview(const uint8_t* sp, double rect[4]) {
  const bool shown = ReadField(sp, kSpOverviewShown) != 0;
  for (int i = 0; i < 4; ++i) rect[i] = shown ? ReadField(sp, kSpOverviewRect[i]) : 0;
  return shown;
}

void SetDataAspect(uint8_t* sp, const double* aspect) {
  if (aspect != nullptr) {
    WriteField(sp, kSpAutoAspect, 0);
    SetDoubles(sp, kSpDataAspect, {aspect[0], aspect[1], aspect[2]});
  } else {
    // The earlier aspect values stay in the record; only the flag changes.
    WriteField(sp, kSpAutoAspect, 1);
  }
  UpdateCameraTransform(sp);
}

}  // namespace kx
