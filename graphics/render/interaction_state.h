// The interaction fields of the framework header and the EventContext
// record: typed fields and accessors. The EventContext of the header
// starts at kHdrParamSubplot; hit tests may fill a local record of the
// same layout (kEventContextBytes bytes), so every field is addressed
// relative to the record's start.
//
// Only fields and loads/stores live here; nothing keeps an address into
// the block across a handler call.
#pragma once

#include <cstdint>

#include "app/framework/framework_header.h"
#include "engine/values/record_field.h"

namespace kx {

constexpr int32_t kEventContextBytes = 208;

// Interaction fields of the header.
inline constexpr RecordField<int32_t> kHdrDragAction = kHdrDragState;   // 852
inline constexpr RecordField<int32_t> kHdrDragSubplot = kHdrHitResult;  // 856
inline constexpr RecordBytes kHdrEventContext{kHdrParamSubplot.offset, kEventContextBytes};
inline constexpr RecordField<uint8_t> kHdrCursorHint = kHdrCursorFlag;              // 1072
inline constexpr RecordField<int32_t> kHdrLastHandlerSubplot = kHdrTakenHitResult;  // 1076
inline constexpr RecordField<int32_t> kHdrResizeCorner = kHdrDragHoverState;        // 1080
inline constexpr RecordArray<double, 4> kHdrDragRectangle{1088};  // x0, y0, x1, y1
inline constexpr RecordField<int32_t> kHdrSelectionMask{1120};
inline constexpr RecordField<uint8_t> kHdrDragRectanglePending = kHdrPaintingHint;  // 1124
inline constexpr RecordField<uint8_t> kHdrHandlerCancelFlag = kHdrCancelledFlag;    // 1125
inline constexpr RecordField<int32_t> kHdrGridDragTarget = kHdrInteractionState;    // 1128
inline constexpr RecordField<uint8_t> kHdrGridDragShown{1132};
// The press opened a level for its mousedown output and another for the
// handlers that follow; the release folds them into one.
inline constexpr RecordField<uint8_t> kHdrPressLevelsToFold{1133};
inline constexpr RecordArray<double, 2> kHdrGridDragOffset{1136};
inline constexpr RecordField<double> kHdrMoveThreshold = kHdrNextDragTime;
inline constexpr RecordField<double> kHdrMoveInterval = kHdrMouseRateInterval;

// The control track slot follows from 1152 (control_track.h).
static_assert(FieldsLaidOut(1152, kHdrDragAction, kHdrDragSubplot, kHdrEventContext, kHdrCursorHint,
                            kHdrLastHandlerSubplot, kHdrResizeCorner, kHdrDragRectangle,
                            kHdrSelectionMask, kHdrDragRectanglePending, kHdrHandlerCancelFlag,
                            kHdrGridDragTarget, kHdrGridDragShown, kHdrPressLevelsToFold,
                            kHdrGridDragOffset));

// EventContext fields, relative to the record's start.
inline constexpr RecordField<int32_t> kEcSubplot{0};
inline constexpr RecordField<int32_t> kEcKind{4};
inline constexpr RecordField<double> kEcPressPixelX{8};
inline constexpr RecordField<double> kEcPressPixelY{16};
inline constexpr RecordField<double> kEcX{24};
inline constexpr RecordField<double> kEcY{32};
inline constexpr RecordField<double> kEcX0{40};
inline constexpr RecordField<double> kEcY0{48};
inline constexpr RecordField<double> kEcZ0{56};
inline constexpr RecordField<double> kEcPixelX{64};
inline constexpr RecordField<double> kEcPixelY{72};
inline constexpr RecordField<double> kEcX1{80};
inline constexpr RecordField<double> kEcY1{88};
inline constexpr RecordField<double> kEcZ1{96};
inline constexpr RecordField<double> kEcDx{104};
inline constexpr RecordField<double> kEcDy{112};
inline constexpr RecordArray<double, 2> kEcQ{120};  // real, imaginary
inline constexpr RecordField<int32_t> kEcId{136};
inline constexpr RecordField<int32_t> kEcNb{140};
inline constexpr RecordField<int32_t> kEcIx{144};
inline constexpr RecordField<uint8_t> kEcAltScale{148};
inline constexpr RecordField<uint16_t> kEcKeyCode{150};  // written by the handler engine
inline constexpr RecordArray<double, 4> kEcControlExtent{168};
inline constexpr RecordField<int32_t> kEcFlags{200};

static_assert(FieldsLaidOut(kEventContextBytes, kEcSubplot, kEcKind, kEcPressPixelX, kEcPressPixelY,
                            kEcX, kEcY, kEcX0, kEcY0, kEcZ0, kEcPixelX, kEcPixelY, kEcX1, kEcY1,
                            kEcZ1, kEcDx, kEcDy, kEcQ, kEcId, kEcNb, kEcIx, kEcAltScale, kEcKeyCode,
                            kEcControlExtent, kEcFlags));

// The header's event record and the header's own names of its fields.
static_assert(SameField(kHdrEventContext, kEcSubplot, kHdrParamSubplot));
static_assert(SameField(kHdrEventContext, kEcKind, kHdrRunningHandlerKind));
static_assert(SameField(kHdrEventContext, kEcX, kHdrEventX));
static_assert(SameField(kHdrEventContext, kEcX1, kHdrEventX1));
static_assert(SameField(kHdrEventContext, kEcQ, kHdrEventQ));
static_assert(SameField(kHdrEventContext, kEcId, kHdrEventId));
static_assert(SameField(kHdrEventContext, kEcAltScale, kHdrEventAltScale));
static_assert(SameField(kHdrEventContext, kEcKeyCode, kHdrKeyCode));
static_assert(SameField(kHdrEventContext, kEcFlags, kHdrEventFlags));

// EventContextFlags.
enum EventContextFlags : int32_t {
  kEcfX = 0x1,
  kEcfX0 = 0x2,
  kEcfX1 = 0x4,
  kEcfY = 0x8,
  kEcfY0 = 0x10,
  kEcfY1 = 0x20,
  kEcfZ0 = 0x40,
  kEcfZ1 = 0x80,
  kEcfQ = 0x100,
  kEcfQImag = 0x200,
  kEcfShift = 0x400,
  kEcfId = 0x800,
  kEcfNb = 0x1000,
  kEcfIx = 0x2000,
  kEcfExplicitD = 0x4000,
  kEcfControlTracked = 0x8000,
  kEcfLegend = 0x10000,
  kEcfOverview = 0x20000,
};

// PointerAction codes.
enum PointerAction : int32_t {
  kActionHandlers = 1,
  kActionZoom = 2,
  kActionZoomX = 3,
  kActionDrag = 4,
  kActionSelect = 5,
  kActionZoomInverted = 6,
  kActionZoomXInverted = 7,
  kActionDragInverted = 8,
  kActionZoomRefused = 9,  // hinted as a zoom, refused at the press
  kActionMoveCloser = 10,  // hinted as a move closer, refused at the press
  kActionOrbit = 11,
  kActionPanTilt = 12,
  kActionRoll = 13,
  kActionDollyLateral = 14,
  kActionDollyForward = 15,
  kActionLegend = 16,
  kActionOverview = 17,
};

// Interaction statuses without a message.

// Handler slots of a subplot record, in the order ResolveFigureHandlers
// fills them.
enum FigureHandlerSlot : int {
  kSlotDraw = 0,
  kSlotMouseDown = 1,
  kSlotMouseDrag = 2,
  kSlotMouseDragCont = 3,
  kSlotMouseUp = 4,
  kSlotDoubleClick = 5,
  kSlotMouseOver = 6,
  kSlotMouseOut = 7,
  kSlotMouseScroll = 8,
  kSlotDragIn = 9,
  kSlotDragOut = 10,
};

// --- event context records ------------------------------------------------------

inline uint8_t* HeaderEventContext(FrameworkHeader* h) {
  return BytesAt(HeaderBytes(h), kHdrEventContext);
}
inline int32_t EcFlags(const uint8_t* ec) { return ReadField(ec, kEcFlags); }
inline void SetEcFlags(uint8_t* ec, int32_t v) { WriteField(ec, kEcFlags, v); }
inline void AddEcFlags(uint8_t* ec, int32_t bits) { SetEcFlags(ec, EcFlags(ec) | bits); }

// --- header fields ------------------------------------------------------------------

inline int32_t DragSubplot(const FrameworkHeader* h) { return ReadHeader(h, kHdrDragSubplot); }
inline void SetDragSubplot(FrameworkHeader* h, int32_t v) { WriteHeader(h, kHdrDragSubplot, v); }
inline int32_t DragAction(const FrameworkHeader* h) { return ReadHeader(h, kHdrDragAction); }
inline void SetDragAction(FrameworkHeader* h, int32_t v) { WriteHeader(h, kHdrDragAction, v); }
inline int32_t ManipulationMode(const FrameworkHeader* h) {
  return ReadHeader(h, kHdrManipulationMode);
}
inline double DragRect(const FrameworkHeader* h, int k) {
  return ReadHeader(h, kHdrDragRectangle[k]);
}
inline void SetDragRect(FrameworkHeader* h, int k, double v) {
  WriteHeader(h, kHdrDragRectangle[k], v);
}
inline uint32_t SelectionMask(const FrameworkHeader* h) {
  return static_cast<uint32_t>(ReadHeader(h, kHdrSelectionMask));
}
inline void SetSelectionMask(FrameworkHeader* h, uint32_t v) {
  WriteHeader(h, kHdrSelectionMask, static_cast<int32_t>(v));
}

}  // namespace kx
