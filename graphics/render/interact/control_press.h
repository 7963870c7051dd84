// Control presses, tracking and text-field keys: how the hit test finds
// a control under the pointer and what it tells the handlers, how a
// pressed control follows the pointer during a drag, and how a focused
// text field is edited key by key and hands its number to the
// application.
//
// Control records are read and written only inside their payloads; the
// block may move in every handler call, so records are found again by
// position afterwards.
#pragma once

#include <cstdint>

#include "app/framework/framework_header.h"
#include "engine/status/status.h"
#include "graphics/render/interact/interaction.h"

namespace kx {

// The tab column of x (0 the label column), -1 outside.
int32_t FindTabColumn(int32_t n, double x0, double x1, double x, const double* stops,
                      int32_t stopCount);

// The walk state the control tests share with the hit test and the drag
// tracking: the tab stops and vertical-controls flag met so far.
struct ControlWalkState {
  const double* stops = nullptr;
  int32_t stopCount = 0;
  bool vertical = false;
};

// Records 73 and 74 update the walk state.
void NoteControlLayoutRecord(int32_t code, const double* payload, int64_t length,
                             ControlWalkState* walk);

enum ControlHitResult : int {
  kControlMissed = 0,
  kControlHit = 1,
  kControlNotDrawn = 2,  // the whole hit test is false
};

// The control test of the hit test for the record at `position` of the
// list (header and payload). Press effects when the probe is a press.
KX_MUST_USE
int HitControlRecord(FrameworkHeader* h, const HitProbe& probe, const ControlWalkState& walk,
                     double* record, int64_t position, int64_t length, bool* handled, uint8_t* ec);

// Tracking of the pressed control during a drag; true when the walk
// stops (the control is marked as tracked).
bool TrackControlRecord(FrameworkHeader* h, int32_t windowId, const uint8_t* sp,
                        const ControlWalkState& walk, double* record, int64_t length, uint8_t* ec,
                        double x, double y);

// Commits the focused text field's number through the mousedrag handler.
Status CommitTextField(FrameworkBlock block, int32_t windowId, bool refresh);
// One key for the focused text field.
Status FigureTextFieldKey(FrameworkBlock block, int32_t windowId, uint16_t key);

}  // namespace kx
