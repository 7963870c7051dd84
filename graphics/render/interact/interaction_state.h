// The interaction fields of the framework header and the EventContext
// record: byte offsets and accessors. The EventContext of the header
// starts at kHdrParamSubplot; hit tests may fill a local record of the
// same layout (kEventContextBytes bytes), so every field is addressed
// relative to the record's start.
//
// Only offsets and loads/stores live here; nothing keeps an address into
// the block across a handler call.
#pragma once

#include <cstdint>

#include "app/framework/framework_header.h"
#include "engine/core/value.h"

namespace kx {

// Interaction fields of the header.
enum InteractionOffset : int {
  kHdrDragAction = kHdrDragState,           // 852
  kHdrDragSubplot = kHdrHitResult,          // 856
  kHdrEventContext = kHdrParamSubplot,      // 864
  kHdrCursorHint = kHdrCursorFlag,          // 1072, byte
  kHdrLastHandlerSubplot = kHdrTakenHitResult,  // 1076
  kHdrResizeCorner = kHdrDragHoverState,    // 1080
  kHdrDragRectangle = 1088,                 // 4 doubles x0, y0, x1, y1
  kHdrSelectionMask = 1120,
  kHdrDragRectanglePending = kHdrPaintingHint,  // 1124, byte
  kHdrHandlerCancelFlag = kHdrCancelledFlag,    // 1125, byte
  kHdrGridDragTarget = kHdrInteractionState,    // 1128
  kHdrGridDragShown = 1132,                     // byte
  // Byte: the press opened a level for its mousedown output and another
  // for the handlers that follow; the release folds them into one.
  kHdrPressLevelsToFold = 1133,
  kHdrGridDragOffset = 1136,                    // 2 doubles
  kHdrMoveThreshold = kHdrNextDragTime,         // double
  kHdrMoveInterval = kHdrMouseRateInterval,     // double
};

// EventContext fields, relative to the record's start.
enum EventContextOffset : int {
  kEcSubplot = 0,
  kEcKind = 4,
  kEcPressPixelX = 8,
  kEcPressPixelY = 16,
  kEcX = 24,
  kEcY = 32,
  kEcX0 = 40,
  kEcY0 = 48,
  kEcZ0 = 56,
  kEcPixelX = 64,
  kEcPixelY = 72,
  kEcX1 = 80,
  kEcY1 = 88,
  kEcZ1 = 96,
  kEcDx = 104,
  kEcDy = 112,
  kEcQ = 120,  // real, imaginary
  kEcId = 136,
  kEcNb = 140,
  kEcIx = 144,
  kEcAltScale = 148,     // byte
  kEcKeyCode = 150,      // 16-bit, written by the handler engine
  kEcControlExtent = 168,  // 4 doubles
  kEcFlags = 200,
  kEventContextBytes = 208,
};

static_assert(int{kHdrEventContext} + int{kEcX} == int{kHdrEventX});
static_assert(int{kHdrEventContext} + int{kEcX1} == int{kHdrEventX1});
static_assert(int{kHdrEventContext} + int{kEcQ} == int{kHdrEventQ});
static_assert(int{kHdrEventContext} + int{kEcId} == int{kHdrEventId});
static_assert(int{kHdrEventContext} + int{kEcKeyCode} == int{kHdrKeyCode});
static_assert(int{kHdrEventContext} + int{kEcFlags} == int{kHdrEventFlags});
static_assert(kHdrGridDragOffset + 16 <= 1184);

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

inline uint8_t* HeaderEventContext(FrameworkHeader* h) { return HeaderBytes(h) + kHdrEventContext; }
inline double EcDouble(const uint8_t* ec, int offset) { return LoadF64(ec + offset); }
inline void SetEcDouble(uint8_t* ec, int offset, double v) { StoreF64(ec + offset, v); }
inline int32_t EcInt(const uint8_t* ec, int offset) { return LoadI32(ec + offset); }
inline void SetEcInt(uint8_t* ec, int offset, int32_t v) { StoreI32(ec + offset, v); }
inline int32_t EcFlags(const uint8_t* ec) { return LoadI32(ec + kEcFlags); }
inline void SetEcFlags(uint8_t* ec, int32_t v) { StoreI32(ec + kEcFlags, v); }
inline void AddEcFlags(uint8_t* ec, int32_t bits) { SetEcFlags(ec, EcFlags(ec) | bits); }

// --- header fields ------------------------------------------------------------------

inline int32_t DragSubplot(const FrameworkHeader* h) { return HeaderInt(h, kHdrDragSubplot); }
inline void SetDragSubplot(FrameworkHeader* h, int32_t v) { SetHeaderInt(h, kHdrDragSubplot, v); }
inline int32_t DragAction(const FrameworkHeader* h) { return HeaderInt(h, kHdrDragAction); }
inline void SetDragAction(FrameworkHeader* h, int32_t v) { SetHeaderInt(h, kHdrDragAction, v); }
inline int32_t ManipulationMode(const FrameworkHeader* h) {
  return HeaderInt(h, kHdrManipulationMode);
}
inline double DragRect(const FrameworkHeader* h, int k) {
  return HeaderDouble(h, kHdrDragRectangle + 8 * k);
}
inline void SetDragRect(FrameworkHeader* h, int k, double v) {
  SetHeaderDouble(h, kHdrDragRectangle + 8 * k, v);
}
inline uint32_t SelectionMask(const FrameworkHeader* h) {
  return static_cast<uint32_t>(HeaderInt(h, kHdrSelectionMask));
}
inline void SetSelectionMask(FrameworkHeader* h, uint32_t v) {
  SetHeaderInt(h, kHdrSelectionMask, static_cast<int32_t>(v));
}

}  // namespace kx
