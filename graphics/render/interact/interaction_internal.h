// Helpers shared by the interaction's files: record lookups after a handler
// call, the handler slots of a subplot, the repaint and refresh shorthands,
// and the built-in manipulations' press, drag and release.
#pragma once

#include <cstdint>

#include "app/framework/framework_header.h"
#include "engine/status/status.h"

namespace kx {

// The window and (for subplot >= 0) subplot records, found again; false
// when the window no longer exists.
bool LookUpRecords(FrameworkBlock block, int32_t windowId, int32_t subplot, uint8_t** window,
                   uint8_t** sp);

int32_t HandlerSlot(const uint8_t* sp, int slot);
bool HasHandler(const uint8_t* sp, int slot);
void MarkRepaint(FrameworkBlock block, int32_t windowId, int32_t bits);
// Sets or clears bit 0x40 of the four limit states.
void SetHandlerManipulation(uint8_t* sp, bool on);

// Runs the handler of a slot of the subplot (name and kind from the slot).
Status RunSlotHandler(FrameworkBlock block, int32_t windowId, int32_t subplot, int slot,
                      int32_t makeFlag);

Status ManipulationPress(FrameworkBlock block, int32_t windowId, int32_t subplot, int32_t action,
                         bool shift, double x, double y);
Status ManipulationDrag(FrameworkBlock block, int32_t windowId, int32_t action, bool shift,
                        double x, double y);
Status ManipulationRelease(FrameworkBlock block, int32_t windowId, int32_t subplot, int32_t action,
                           bool shift);
Status LegendDrag(FrameworkBlock block, int32_t windowId, double x, double y);

// The position of the first record of the subplot's section of a list of
// `length` doubles (after its marker); false when the list has no such
// section. A marker whose length runs past the list leaves it empty.
bool FirstRecordOfSection(const double* list, int64_t length, int32_t subplot, int64_t* position);

// The move-rate limit of drags and hovers: true when the move came too soon.
bool MoveTooSoon(FrameworkBlock block);

}  // namespace kx
