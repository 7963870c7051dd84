// Display options of a window and of its selected subplots: scale flags,
// figure options, centred labels, scale and overview locks, 3-D camera
// options and idle processing. Setters open an undo level where the
// options are part of the layout the user can undo.
#include <cstring>

#include "app/framework/app_records.h"
#include "app/framework/event_variables.h"
#include "app/framework/framework_errors.h"
#include "app/framework/record_lookups.h"
#include "app/framework/undo_scope.h"
#include "app/framework/window_records.h"
#include "engine/core/builtin_api.h"
#include "graphics/figure/figure_interaction.h"
#include "lib/figure_records/scales.h"
#include "graphics/figure/subplot_layout.h"
#include "lib/figure_records/subplot_record.h"

namespace kx {

namespace {

// Calls visit(subplot) for each selected subplot of the window; false
// when the window does not exist.
template <typename Visit>
bool ForSelected(FrameworkHeader* h, int32_t id, Visit visit) {
  // The visitor gets a pointer into the window's own record, so what it writes changes the subplot
  // in place. Bit i of the mask stands for subplot i, and bits at or beyond the number in use are
  // ignored.
  uint8_t* w = FindWindowRecord(id, h);
  if (w == nullptr) return false;
  const uint32_t selected = SelectedSubplotMask(w);
  const int32_t n = SubplotsInUse(w);
  for (int32_t i = 0; i < n; ++i) {
    if (selected & (1u << i)) visit(SubplotOf(w, i));
  }
  // True even when nothing was selected, so a setter that tests this result still runs its
  // follow-up step on an existing window with no selected subplot.
  return true;
}

void MarkWindow(FrameworkHeader* h, int32_t id, int32_t bits) {
  if (uint8_t* w = FindWindowRecord(id, h)) AddWindowFlags(w, bits);
}

// The closing step shared by most setters. The window is looked up anew by id for the marking, so
// no record pointer is held across the opening of the undo level.
void AfterSelectedChange(FrameworkHeader* h, int32_t id) {
  OpenFigureCommandLevel(h, id);
  MarkWindow(h, id, kUpdateDraw | kUpdateEvent);
}

// Common value (AND), OR and the bits that differ over the selection.
struct Accumulated {
  // All bits set is the neutral start for AND. Example: adding 0x3 and 0x1 leaves all 0x1 and any
  // 0x3, so Common is 0x1 and Mixed is 0x2.
  int32_t all = ~0;
  int32_t any = 0;
  bool seen = false;
  void Add(int32_t v) {
    all &= v;
    any |= v;
    seen = true;
  }
  // Without the test of seen, an empty selection would report every bit as common, and in Mixed
  // every bit as differing.
  int32_t Common() const { return seen ? all : 0; }
  int32_t Mixed() const { return seen ? (all ^ any) : 0; }
};

// Whether the scale of a subplot can be locked: a valid scale, and a draw
// handler or a window of plot commands (a script's window).
bool CountsForLock(const uint8_t* w, const uint8_t* sp) {
  return ReadField(sp, kSpScaleValid) &&
         (ReadField(sp, kSpHandlers[0]) >= 0 || ReadField(w, kWinFigureOpen) != 0);
}

// The camera transform is recomputed after the flag is stored, subplot by subplot; the undo level
// and redraw follow once for the whole selection.
void SetCameraAutoFlag(FrameworkHeader* h, int32_t id, int32_t flag, bool on) {
  const bool done = ForSelected(h, id, [&](uint8_t* sp) {
    const int32_t f = ReadField(sp, kSpCameraAuto);
    WriteField(sp, kSpCameraAuto, on ? f | flag : f & ~flag);
    UpdateCameraTransform(sp);
  });
  if (done) AfterSelectedChange(h, id);
}

}  // namespace

// The user mask is a union: a bit is set as soon as one selected subplot has it. Each output may
// be null, and a missing window or empty selection yields zeros.
void GetSelectedScaleFlags(FrameworkHeader* h, int32_t id, int32_t* common, int32_t* userMask,
                           int32_t* mixed) {
  Accumulated flags;
  int32_t masks = 0;
  ForSelected(h, id, [&](uint8_t* sp) {
    flags.Add(ReadField(sp, kSpScaleFlags));
    masks |= ReadField(sp, kSpScaleFlagsMask);
  });
  if (common) *common = flags.Common();
  if (userMask) *userMask = masks;
  if (mixed) *mixed = flags.Mixed();
}

void SetSelectedScaleFlags(FrameworkHeader* h, int32_t id, int32_t flags) {
  const bool done = ForSelected(h, id, [&](uint8_t* sp) {
    const int32_t old = ReadField(sp, kSpScaleFlags);
    int32_t f = flags & 0xff;
    // Log and decibel together: the one that is off now wins.
    if ((f & 0x9) == 0x9) f &= (old & kScaleLogX) ? ~0x1 : ~0x8;
    // The same rule for y: with kScaleLogY set in the old flags 0x2 is dropped and 0x10 stays,
    // otherwise 0x10 is dropped.
    if ((f & 0x12) == 0x12) f &= (old & kScaleLogY) ? ~0x2 : ~0x10;
    // Bits outside 0x13, or not in the subplot's own mask, keep their old value. Example: mask
    // 0x12, old 0x1 and f 0x10 store 0x1 | 0x10 = 0x11.
    const int32_t changeable = ReadField(sp, kSpScaleFlagsMask) & 0x13;
    WriteField(sp, kSpScaleFlags, (old & ~changeable) | (f & changeable));
    // The record already holds the new flags here, so the previous ones have to be passed along.
    RemapFixedAxes(sp, old);
  });
  if (done) AfterSelectedChange(h, id);
}

void GetSelectedFigureOptions(FrameworkHeader* h, int32_t id, int32_t* common,
                              int32_t* applicable, int32_t* mixed) {
  Accumulated options;
  int32_t allowed = 0;
  ForSelected(h, id, [&](uint8_t* sp) {
    int32_t v = ReadField(sp, kSpOptions);
    // Only the local copy is changed: an empty title makes the label option read as off, and an
    // invalid scale does the same for the frame option.
    if (BytesAt(sp, kSpTitle)[0] == 0) v &= ~kOptLabel;
    if (!ReadField(sp, kSpScaleValid)) v &= ~kOptFrame;
    options.Add(v);
    allowed |= GetApplicableOptionFlags(sp);
  });
  if (common) *common = options.Common();
  if (applicable) *applicable = allowed;
  if (mixed) *mixed = options.Mixed();
}

Status SetSelectedFigureOptions(FrameworkHeader* h, int32_t id, int32_t value, int32_t mask) {
  if (FindWindowRecord(id, h) == nullptr) return kOk;
  OpenFigureCommandLevel(h, id);
  ForSelected(h, id, [&](uint8_t* sp) { SetSubplotOptions(sp, value, mask); });
  // A failure here does not undo the options already set; the window is still marked for
  // repainting before the status is returned.
  const Status status = StoreLayoutVariables(h, id);
  MarkWindow(h, id, kUpdateRepaint | kUpdateVariables);
  return status;
}

bool GetCenteredLabels(FrameworkHeader* h, int32_t id) {
  const uint8_t* w = FindWindowRecord(id, h);
  return w != nullptr && ReadField(w, kWinCenteredLabels) != 0;
}

// Acts on every subplot in use, not just the selected ones, and opens no undo level.
void SetCenteredLabels(FrameworkHeader* h, int32_t id, bool on) {
  uint8_t* w = FindWindowRecord(id, h);
  if (w == nullptr) return;
  WriteField(w, kWinCenteredLabels, on ? 1 : 0);
  const int32_t n = SubplotsInUse(w);
  for (int32_t i = 0; i < n; ++i) SetCenteredLabelMargins(SubplotOf(w, i), on);
  AddWindowFlags(w, kUpdateRepaint | kUpdateVariables);
}

// A subplot is locked when both its x and y limits are fixed. With three counted and two locked
// the result is false and mixed is true; with none counted both are false.
bool IsSelectedScaleLocked(FrameworkHeader* h, int32_t id, bool* mixed) {
  const uint8_t* w = FindWindowRecord(id, h);
  int32_t counted = 0, locked = 0;
  ForSelected(h, id, [&](uint8_t* sp) {
    if (!CountsForLock(w, sp)) return;
    ++counted;
    if (AxisState(sp, kAxisX) == kLimitsFixed && AxisState(sp, kAxisY) == kLimitsFixed) ++locked;
  });
  if (mixed) *mixed = locked > 0 && locked < counted;
  return counted > 0 && locked == counted;
}

bool CanLockSelectedScale(FrameworkHeader* h, int32_t id) {
  const uint8_t* w = FindWindowRecord(id, h);
  bool any = false;
  ForSelected(h, id, [&](uint8_t* sp) { any = any || CountsForLock(w, sp); });
  return any;
}

void ToggleSelectedScaleLock(FrameworkHeader* h, int32_t id) {
  // Decided once before the loop, so the whole selection moves the same way; a mixed selection
  // becomes locked.
  const bool locked = IsSelectedScaleLocked(h, id, nullptr);
  const bool done = ForSelected(h, id, [&](uint8_t* sp) {
    if (locked) {
      for (int a = 0; a < 4; ++a) {
        // Only fixed axes are released; an axis in another state keeps it.
        if (AxisState(sp, a) == kLimitsFixed) SetAxisState(sp, a, kLimitsGiven);
      }
      WriteField(sp, kSpCameraAuto, ReadField(sp, kSpCameraAuto) | kCameraAutoZoom);
    } else if (ReadField(sp, kSpScaleValid)) {
      for (int a = 0; a < 4; ++a) SetAxisState(sp, a, kLimitsFixed);
    }
  });
  if (done) AfterSelectedChange(h, id);
}

bool IsSelectedOverviewLocked(FrameworkHeader* h, int32_t id, bool* mixed) {
  int32_t shown = 0, locked = 0;
  ForSelected(h, id, [&](uint8_t* sp) {
    if (!ReadField(sp, kSpOverviewShown)) return;
    ++shown;
    if (ReadField(sp, kSpOverviewState) == kLimitsFixed) ++locked;
  });
  if (mixed) *mixed = locked > 0 && locked < shown;
  return shown > 0 && locked == shown;
}

bool CanLockSelectedOverview(FrameworkHeader* h, int32_t id) {
  bool any = false;
  ForSelected(h, id, [&](uint8_t* sp) { any = any || ReadField(sp, kSpOverviewShown) != 0; });
  return any;
}

// Like the scale lock, the direction is settled beforehand, and a partly locked selection gets
// locked.
void ToggleSelectedOverviewLock(FrameworkHeader* h, int32_t id) {
  const bool locked = IsSelectedOverviewLocked(h, id, nullptr);
  const bool done = ForSelected(h, id, [&](uint8_t* sp) {
    if (locked) {
      if (ReadField(sp, kSpOverviewState) == kLimitsFixed) {
        WriteField(sp, kSpOverviewState, kLimitsGiven);
      }
    } else if (ReadField(sp, kSpScaleValid)) {
      WriteField(sp, kSpOverviewState, kLimitsFixed);
    }
  });
  if (done) AfterSelectedChange(h, id);
}

bool GetSelected3dOptions(FrameworkHeader* h, int32_t id, int32_t* options, int32_t* mixed) {
  Accumulated acc;
  ForSelected(h, id, [&](uint8_t* sp) {
    if (!ReadField(sp, kSp3D)) return;
    const int32_t auto_ = ReadField(sp, kSpCameraAuto) & 0x7;
    // Bit 0x8 means perspective. Example: subplots with 0x3 in perspective and 0x3 in orthographic
    // add 0xb and 0x3, giving options 0xb and mixed 0x8.
    acc.Add(auto_ | (ReadField(sp, kSpOrthographic) == 0 ? 0x8 : 0));
  });
  if (options) *options = acc.seen ? acc.any : 0;
  if (mixed) *mixed = acc.Mixed();
  return acc.seen;
}

void SetSelectedAutoTarget(FrameworkHeader* h, int32_t id, bool on) {
  SetCameraAutoFlag(h, id, kCameraAutoTarget, on);
}
void SetSelectedAutoViewPoint(FrameworkHeader* h, int32_t id, bool on) {
  SetCameraAutoFlag(h, id, kCameraAutoPosition, on);
}
void SetSelectedAutoUpVector(FrameworkHeader* h, int32_t id, bool on) {
  SetCameraAutoFlag(h, id, kCameraAutoUp, on);
}

void SetSelectedPerspective(FrameworkHeader* h, int32_t id, bool on) {
  const bool done = ForSelected(h, id, [&](uint8_t* sp) {
    if ((ReadField(sp, kSpOrthographic) == 0) == on) return;
    if (on) {
      WriteField(sp, kSpOrthographic, 0);
      UpdateCameraTransform(sp);
    } else {
      // This update runs while the field still says perspective; the one after the branch then
      // works with the orthographic setting.
      UpdateCameraTransform(sp);
      WriteField(sp, kSpOrthographic, 1);
    }
    UpdateCameraTransform(sp);
  });
  if (done) AfterSelectedChange(h, id);
}

// Looked up as the idle runner finds it: anywhere among the application's
// records (after a figure or a menu entry too), not as a section text.
bool HasIdleHandler(FrameworkHeader* h, int32_t id) {
  int32_t position = -1;
  return FindHandlerRecord(h, id, &position, kRecordIdle) == 0;
}

bool IsIdleProcessingOn(FrameworkHeader* h, int32_t id) {
  const uint8_t* w = FindWindowRecord(id, h);
  return w != nullptr && HasIdleHandler(h, id) && ReadField(w, kWinIdleState) != 0;
}

void SetIdleProcessing(FrameworkHeader* h, int32_t id, bool on) {
  uint8_t* w = FindWindowRecord(id, h);
  if (w == nullptr) return;
  if (!on) {
    WriteField(w, kWinIdleState, 0);
  } else if (ReadField(w, kWinIdleState) == 0) {
    // Written only when the state is 0, so switching on again leaves a nonzero state and its mode
    // untouched.
    WriteField(w, kWinIdleState, 2);
    WriteField(w, kWinIdleMode, 0);
  }
  AddWindowFlags(w, kUpdateVariables);
}

// The text is not copied for the caller, who must use or copy it before anything is pushed on the
// value stack.
Status GetApplicationTextString(FrameworkHeader* h, int32_t id, char letter, const char** text,
                                int32_t* length) {
  *text = nullptr;
  *length = 0;
  InterpreterContext* ctx = FrameworkContext(h);
  Status status = GetApplicationText(letter, h, id);
  if (status != 0) return status;
  uint8_t* bytes = nullptr;
  status = IsCharArg(ctx, 0) ? GetNativeStringArg(ctx, 0, false, &bytes, length)
                             : kKxUndefinedElement;
  // The bytes stay where they are until the next push.
  PopValues(ctx, 1);
  // The length was passed straight to the string lookup, so it is reset on failure; the text is
  // still null.
  if (status != 0) {
    *length = 0;
    return status;
  }
  *text = reinterpret_cast<const char*>(bytes);
  return kOk;
}

}  // namespace kx
