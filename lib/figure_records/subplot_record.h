// The SubplotRecord: the 1152-byte stored state of one subplot (limits and
// their states, rectangle and plotting area, margins, data-to-pixel map,
// scale and option flags, 3-D camera, texts, scale overview, scale sync,
// the figure shown and its handler positions). Subplot i of a window
// record starts at offset 784 + 1152 i.
//
// Records are bytes (dumped as they are): every field is read and written
// through the accessors below at its fixed offset, little-endian.
#pragma once

#include <cstdint>

#include "engine/core/value.h"

namespace kx {

constexpr int32_t kSubplotRecordBytes = 1152;

enum SubplotOffset : int {
  kSpScaleValid = 0,     // byte
  kSpLimitState = 4,     // int x4: x, y, z, alternative y
  kSpDrawn = 20,         // byte
  kSpLower = 24,         // double x4
  kSpUpper = 56,         // double x4
  kSpStartLower = 112,   // double x4
  kSpStartUpper = 144,   // double x4
  kSpPlotArea = 176,     // double x4: x0, x1, y0, y1
  kSpRect = 208,         // double x4
  kSpMargins = 240,      // double x6: left, right, top, bottom, extra left, extra bottom
  kSpMinRangeX = 288,
  kSpMinRangeY = 296,
  kSpMaxRangeX = 304,
  kSpMaxRangeY = 312,
  kSpZoomBoundsX = 320,  // byte
  kSpZoomBoundsY = 321,  // byte
  kSpMarginsStale = 322,  // byte
  kSpUnitWidth = 328,
  kSpUnitBottom = 336,
  kSpUnitExtraWidth = 344,
  kSpUnitExtraBottom = 352,
  kSpUnitTop = 360,
  kSpXOffset = 368,
  kSpXFactor = 376,
  kSpYOffset = 384,
  kSpYFactor = 392,
  kSpAltOffset = 400,
  kSpAltFactor = 408,
  kSpScaleFlags = 416,
  kSpViewportStatus = 420,
  kSp3D = 424,           // byte
  kSpCameraAuto = 428,
  kSpCameraPosition = 432,  // double x3
  kSpCameraTarget = 456,    // double x3
  kSpCameraUp = 480,        // double x3
  kSpOrthographic = 504,    // byte
  kSpCameraZoom = 512,
  kSpAutoAspect = 520,      // byte
  kSpDataAspect = 528,      // double x3
  kSpAspectReciprocal = 552,  // double x3
  kSpViewMatrix = 576,        // double x16
  kSpPolar = 704,             // byte
  kSpAltSelected = 705,       // byte
  kSpAltInUse = 706,          // byte
  kSpAltShown = 707,          // byte
  kSpScaleFlagsMask = 708,
  kSpScaleFactors = 712,      // double x3
  kSpTickParams = 736,        // double x3
  kSpAvailableOptions = 760,
  kSpOptions = 764,
  kSpGridKindChosen = 768,    // byte
  kSpLegendPosition = 776,    // double x2
  kSpTitle = 792,             // 128 bytes
  kSpLabels = 920,            // 128 bytes
  kSpOverviewShown = 1048,    // byte
  kSpOverviewState = 1052,
  kSpOverviewRect = 1056,     // double x4
  kSpScaleFlagsReceived = 1088,  // byte
  kSpSyncGroup = 1096,
  kSpSyncMode = 1100,
  kSpFigure = 1104,
  kSpHandlers = 1108,  // int x11
};

constexpr int kSubplotTextBytes = 128;
constexpr int kFigureHandlerCount = 11;
static_assert(kSpHandlers + 4 * kFigureHandlerCount == kSubplotRecordBytes);
static_assert(kSpLabels + kSubplotTextBytes == kSpOverviewShown);
static_assert(kSpViewMatrix + 16 * 8 == kSpPolar);

enum Axis : int { kAxisX = 0, kAxisY = 1, kAxisZ = 2, kAxisAlt = 3 };

enum LimitState : int32_t {
  kLimitsNone = 0,
  kLimitsAuto = 1,
  kLimitsGiven = 2,
  kLimitsFixed = 3,
};

enum ScaleFlags : int32_t {
  kScaleLogX = 0x1,
  kScaleLogY = 0x2,
  kScaleDbX = 0x8,
  kScaleDbY = 0x10,
  kScaleEqual = 0x40,
  kScaleLogAlt = 0x80,
  kScaleDbAlt = 0x100,
  kScaleUnit = 0x200,
};

enum SubplotOptionFlags : int32_t {
  kOptGridX = 0x4,
  kOptGridY = 0x80,
  kOptGridZ = 0x1000,
  kOptGridNone = 0x10000,
  kOptGridBasic = 0x20000,
  kOptGridFull = 0x40000,
  kOptGridKinds = 0x70000,
  kOptFrame = 0x80000,
  kOptLabel = 0x100000,
  kOptLegend = 0x200000,
  kOptLegendCornerA = 0x400000,
  kOptLegendCornerB = 0x800000,
  kOptMargin = 0x1000000,
  kOptMath = 0x2000000,
};
constexpr int32_t kDefaultSubplotOptions = 0x1382d6b;

enum SyncMode : int32_t { kSyncNone = 1, kSyncX = 2, kSyncY = 4, kSyncXY = 8 };
enum FigureIndex : int32_t { kNoFigure = -3, kUnknownFigure = -2 };
constexpr int32_t kNoHandler = -2;

// --- field access -------------------------------------------------------------------

inline double SpDouble(const uint8_t* sp, int offset) { return LoadF64(sp + offset); }
inline void SetSpDouble(uint8_t* sp, int offset, double v) { StoreF64(sp + offset, v); }
inline int32_t SpInt(const uint8_t* sp, int offset) { return LoadI32(sp + offset); }
inline void SetSpInt(uint8_t* sp, int offset, int32_t v) { StoreI32(sp + offset, v); }

inline int32_t AxisState(const uint8_t* sp, int axis) { return SpInt(sp, kSpLimitState + 4 * axis); }
inline void SetAxisState(uint8_t* sp, int axis, int32_t s) {
  SetSpInt(sp, kSpLimitState + 4 * axis, s);
}
inline double AxisLower(const uint8_t* sp, int axis) { return SpDouble(sp, kSpLower + 8 * axis); }
inline double AxisUpper(const uint8_t* sp, int axis) { return SpDouble(sp, kSpUpper + 8 * axis); }
inline void SetAxisLimits(uint8_t* sp, int axis, double lower, double upper) {
  SetSpDouble(sp, kSpLower + 8 * axis, lower);
  SetSpDouble(sp, kSpUpper + 8 * axis, upper);
}

// --- operations ---------------------------------------------------------------------

void InitSubplot(uint8_t* sp);
void ResetSubplot(uint8_t* sp);
void InitCameraDefaults(uint8_t* sp);

void SetSubplotViewport(uint8_t* sp, double x0, double x1, double y0, double y1);
void GetSubplotViewport(const uint8_t* sp, double* x0, double* x1, double* y0, double* y1);
bool IsViewportYAscending(const uint8_t* sp);

void SetSubplotMargins(uint8_t* sp, double left, double right, double top, double bottom,
                       double extraLeft, double extraBottom);
void SetMarginUnits(uint8_t* sp, double width, double height, double extraWidth,
                    double extraHeight, double topHeight);
void SetCenteredLabelMargins(uint8_t* sp, bool on);
void SetSubplotOptions(uint8_t* sp, int32_t value, int32_t mask);
int32_t GetApplicableOptionFlags(const uint8_t* sp);

// Labels and title are bytes in the host encoding (UTF-8); they are cut at
// a character boundary to fit. A negative title length: zero-terminated.
void SetSubplotTexts(uint8_t* sp, const char* x, int32_t xLength, const char* y, int32_t yLength,
                     const char* z, int32_t zLength);
struct SubplotTexts {
  const char* x;
  int32_t xLength;
  const char* y;
  int32_t yLength;
  const char* z;
  int32_t zLength;
  int32_t packedLength;  // the three labels and their three zero bytes
};
void GetSubplotTexts(const uint8_t* sp, SubplotTexts* texts);
void SetSubplotTitle(uint8_t* sp, const char* text, int32_t length);
int32_t SubplotTitleLength(const uint8_t* sp);

void SetScaleOverview(uint8_t* sp, double x0, double x1, double y0, double y1, bool force);
// The rectangle (zeros when hidden); true when shown.
bool GetScaleOverview(const uint8_t* sp, double rect[4]);

// Three values: automatic aspect off and the aspect set; null: automatic.
void SetDataAspect(uint8_t* sp, const double* aspect);

// The longest prefix of at most `limit` bytes that does not cut a UTF-8
// sequence.
int32_t Utf8PrefixLength(const char* text, int32_t length, int32_t limit);

}  // namespace kx
