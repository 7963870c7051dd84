// The SubplotRecord: the 1152-byte stored state of one subplot (limits and
// their states, rectangle and plotting area, margins, data-to-pixel map,
// scale and option flags, 3-D camera, texts, scale overview, scale sync,
// the figure shown and its handler positions). Subplot i of a window
// record starts at offset 784 + 1152 i.
//
// Records are bytes (dumped as they are): every field is a typed field at
// its fixed offset, read with ReadField and written with WriteField.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/core/builtin_api.h"

namespace kx {

constexpr int32_t kSubplotRecordBytes = 1152;
constexpr int32_t kSubplotTextBytes = 128;
constexpr int32_t kFigureHandlerCount = 11;

// Per-axis runs hold x, y, z and the alternative y, in that order.
inline constexpr RecordField<uint8_t> kSpScaleValid{0};
inline constexpr RecordArray<int32_t, 4> kSpLimitState{4};
inline constexpr RecordField<uint8_t> kSpDrawn{20};
inline constexpr RecordArray<double, 4> kSpLower{24};
inline constexpr RecordArray<double, 4> kSpUpper{56};
inline constexpr RecordArray<double, 4> kSpStartLower{112};
inline constexpr RecordArray<double, 4> kSpStartUpper{144};
inline constexpr RecordArray<double, 4> kSpPlotArea{176};  // x0, x1, y0, y1
inline constexpr RecordArray<double, 4> kSpRect{208};      // x0, x1, y0, y1
// left, right, top, bottom, extra left, extra bottom
inline constexpr RecordArray<double, 6> kSpMargins{240};
inline constexpr RecordField<double> kSpMinRangeX{288};
inline constexpr RecordField<double> kSpMinRangeY{296};
inline constexpr RecordField<double> kSpMaxRangeX{304};
inline constexpr RecordField<double> kSpMaxRangeY{312};
inline constexpr RecordField<uint8_t> kSpZoomBoundsX{320};
inline constexpr RecordField<uint8_t> kSpZoomBoundsY{321};
inline constexpr RecordField<uint8_t> kSpMarginsStale{322};
inline constexpr RecordField<double> kSpUnitWidth{328};
inline constexpr RecordField<double> kSpUnitBottom{336};
inline constexpr RecordField<double> kSpUnitExtraWidth{344};
inline constexpr RecordField<double> kSpUnitExtraBottom{352};
inline constexpr RecordField<double> kSpUnitTop{360};
inline constexpr RecordField<double> kSpXOffset{368};
inline constexpr RecordField<double> kSpXFactor{376};
inline constexpr RecordField<double> kSpYOffset{384};
inline constexpr RecordField<double> kSpYFactor{392};
inline constexpr RecordField<double> kSpAltOffset{400};
inline constexpr RecordField<double> kSpAltFactor{408};
inline constexpr RecordField<int32_t> kSpScaleFlags{416};
inline constexpr RecordField<int32_t> kSpViewportStatus{420};
inline constexpr RecordField<uint8_t> kSp3D{424};
inline constexpr RecordField<int32_t> kSpCameraAuto{428};
inline constexpr RecordArray<double, 3> kSpCameraPosition{432};
inline constexpr RecordArray<double, 3> kSpCameraTarget{456};
inline constexpr RecordArray<double, 3> kSpCameraUp{480};
inline constexpr RecordField<uint8_t> kSpOrthographic{504};
inline constexpr RecordField<double> kSpCameraZoom{512};
inline constexpr RecordField<uint8_t> kSpAutoAspect{520};
inline constexpr RecordArray<double, 3> kSpDataAspect{528};
inline constexpr RecordArray<double, 3> kSpAspectReciprocal{552};
inline constexpr RecordArray<double, 16> kSpViewMatrix{576};  // 4 x 4, row by row
inline constexpr RecordField<uint8_t> kSpPolar{704};
inline constexpr RecordField<uint8_t> kSpAltSelected{705};
inline constexpr RecordField<uint8_t> kSpAltInUse{706};
inline constexpr RecordField<uint8_t> kSpAltShown{707};
inline constexpr RecordField<int32_t> kSpScaleFlagsMask{708};
inline constexpr RecordArray<double, 3> kSpScaleFactors{712};
inline constexpr RecordArray<double, 3> kSpTickParams{736};
inline constexpr RecordField<int32_t> kSpAvailableOptions{760};
inline constexpr RecordField<int32_t> kSpOptions{764};
inline constexpr RecordField<uint8_t> kSpGridKindChosen{768};
inline constexpr RecordArray<double, 2> kSpLegendPosition{776};
inline constexpr RecordBytes kSpTitle{792, kSubplotTextBytes};
inline constexpr RecordBytes kSpLabels{920, kSubplotTextBytes};
inline constexpr RecordField<uint8_t> kSpOverviewShown{1048};
inline constexpr RecordField<int32_t> kSpOverviewState{1052};
inline constexpr RecordArray<double, 4> kSpOverviewRect{1056};
inline constexpr RecordField<uint8_t> kSpScaleFlagsReceived{1088};
inline constexpr RecordField<int32_t> kSpSyncGroup{1096};
inline constexpr RecordField<int32_t> kSpSyncMode{1100};
inline constexpr RecordField<int32_t> kSpFigure{1104};
inline constexpr RecordArray<int32_t, kFigureHandlerCount> kSpHandlers{1108};

// The margin units in the order they are set together.
inline constexpr RecordField<double> kSpMarginUnits[5] = {
    kSpUnitWidth, kSpUnitBottom, kSpUnitExtraWidth, kSpUnitExtraBottom, kSpUnitTop};

static_assert(kSpHandlers.End() == kSubplotRecordBytes);
static_assert(kSpLabels.End() == kSpOverviewShown.offset);
static_assert(kSpViewMatrix.End() == kSpPolar.offset);

// Every field lies inside the record, after the one before it.
static_assert(FieldsLaidOut(
    kSubplotRecordBytes, kSpScaleValid, kSpLimitState, kSpDrawn, kSpLower, kSpUpper, kSpStartLower,
    kSpStartUpper, kSpPlotArea, kSpRect, kSpMargins, kSpMinRangeX, kSpMinRangeY, kSpMaxRangeX,
    kSpMaxRangeY, kSpZoomBoundsX, kSpZoomBoundsY, kSpMarginsStale, kSpUnitWidth, kSpUnitBottom,
    kSpUnitExtraWidth, kSpUnitExtraBottom, kSpUnitTop, kSpXOffset, kSpXFactor, kSpYOffset,
    kSpYFactor, kSpAltOffset, kSpAltFactor, kSpScaleFlags, kSpViewportStatus, kSp3D, kSpCameraAuto,
    kSpCameraPosition, kSpCameraTarget, kSpCameraUp, kSpOrthographic, kSpCameraZoom, kSpAutoAspect,
    kSpDataAspect, kSpAspectReciprocal, kSpViewMatrix, kSpPolar, kSpAltSelected, kSpAltInUse,
    kSpAltShown, kSpScaleFlagsMask, kSpScaleFactors, kSpTickParams, kSpAvailableOptions, kSpOptions,
    kSpGridKindChosen, kSpLegendPosition, kSpTitle, kSpLabels, kSpOverviewShown, kSpOverviewState,
    kSpOverviewRect, kSpScaleFlagsReceived, kSpSyncGroup, kSpSyncMode, kSpFigure, kSpHandlers));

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

inline int32_t AxisState(const uint8_t* sp, int axis) { return ReadField(sp, kSpLimitState[axis]); }
inline void SetAxisState(uint8_t* sp, int axis, int32_t s) {
  WriteField(sp, kSpLimitState[axis], s);
}
inline double AxisLower(const uint8_t* sp, int axis) { return ReadField(sp, kSpLower[axis]); }
inline double AxisUpper(const uint8_t* sp, int axis) { return ReadField(sp, kSpUpper[axis]); }
inline void SetAxisLimits(uint8_t* sp, int axis, double lower, double upper) {
  WriteField(sp, kSpLower[axis], lower);
  WriteField(sp, kSpUpper[axis], upper);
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
