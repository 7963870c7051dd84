// Scale synchronisation between the subplots of a window: groups and
// modes, copying one subplot's visible range (or overview rectangle) to
// another, and the selection commands over groups.
#include "app/framework/window_records.h"
#include "lib/figure_records/scales.h"
#include "graphics/figure/subplot_layout.h"
#include "lib/figure_records/subplot_record.h"

namespace kx {

namespace {

// Keeps subplots of a window on a common scale through a mode and a group number stored in each
// subplot record, with the window's selection read as a bit mask. Setting a mode on the selection
// clears the old membership, takes a fresh group number and copies the first subplot's range to
// the others. The functions that take a window id look the record up themselves and do nothing, or
// return a default, when there is none.
bool HasX(int32_t mode) { return (mode & (kSyncX | kSyncXY)) != 0; }
bool HasY(int32_t mode) { return (mode & (kSyncY | kSyncXY)) != 0; }

// One axis's range to copy and its state; false when the axis is dropped.
bool RangeToCopy(const uint8_t* source, int axis, double* lo, double* hi, int32_t* state) {
  // The rectangle holds the x pair and then the y pair, so axis 1 uses elements 2 and 3. A pair
  // with equal ends counts as not set, and the visible range is used for that axis instead.
  double rect[4];
  const bool overview = GetScaleOverview(source, rect);
  if (overview && rect[2 * axis] != rect[2 * axis + 1]) {
    *lo = rect[2 * axis];
    *hi = rect[2 * axis + 1];
    *state = ReadField(source, kSpOverviewState);
  } else if (axis == 0) {
    GetVisibleXRange(source, lo, hi);
    *state = AxisState(source, kAxisX);
  } else {
    GetVisibleYRange(source, lo, hi);
    *state = AxisState(source, ReadField(source, kSpAltSelected) ? kAxisAlt : kAxisY);
  }
  // A range the scale does not yet vouch for, with a state below kLimitsGiven, is not passed on.
  return *state >= kLimitsGiven;
}

}  // namespace

// With a single subplot the stored selection is ignored and bit 0 is returned.
uint32_t SelectedSubplotMask(const uint8_t* w) {
  if (ReadField(w, kWinRows) == 1 && ReadField(w, kWinColumns) == 1) return 1u;
  return static_cast<uint32_t>(ReadField(w, kWinSelection));
}

void SetSubplotScaleSync(FrameworkHeader* h, int32_t id, int32_t index, int32_t group,
                         int32_t mode) {
  uint8_t* w = FindWindowRecord(id, h);
  if (w == nullptr || index < 0 || index >= kSubplotCapacity) return;
  uint8_t* sp = SubplotOf(w, index);
  WriteField(sp, kSpSyncMode, mode);
  // Mode 0 also resets the group, so an unsynchronised subplot carries no old number.
  WriteField(sp, kSpSyncGroup, mode != 0 ? group : 0);
}

void CopySubplotScale(const uint8_t* source, uint8_t* target, bool x, bool y) {
  if (ReadField(source, kSp3D)) return;
  const bool overview = ReadField(target, kSpOverviewShown) != 0;
  // Source and target each follow their own choice of y axis, so a main axis can be copied to an
  // alternate one.
  const int yAxis = ReadField(target, kSpAltSelected) ? kAxisAlt : kAxisY;
  const int axes[2] = {kAxisX, yAxis};
  const bool wanted[2] = {x, y};
  bool copied[2] = {};
  for (int i = 0; i < 2; ++i) {
    double lo = 0, hi = 0;
    int32_t state = 0;
    if (!wanted[i] || !RangeToCopy(source, i, &lo, &hi, &state)) continue;
    copied[i] = true;
    // While the target shows its overview, the range goes to that rectangle and the axis limits
    // stay untouched.
    if (overview) {
      WriteField(target, kSpOverviewRect[2 * i], lo);
      WriteField(target, kSpOverviewRect[2 * i + 1], hi);
      WriteField(target, kSpOverviewState, state);
    } else {
      SetAxisLimits(target, axes[i], lo, hi);
      SetAxisState(target, axes[i], state);
    }
  }
  if (!copied[0] && !copied[1]) return;
  if (overview) {
    WriteField(target, kSpOverviewState, kLimitsFixed);
    return;
  }
  for (int i = 0; i < 2; ++i) {
    // The copied axes are in the given state while the scale is computed and become fixed only
    // afterwards, so the two loops must stay on either side of ComputeScale. An axis that was not
    // copied keeps its state.
    if (copied[i]) SetAxisState(target, axes[i], kLimitsGiven);
  }
  ComputeScale(target, 0, false);
  for (int i = 0; i < 2; ++i) {
    if (copied[i]) SetAxisState(target, axes[i], kLimitsFixed);
  }
}

void SyncSubplotScale(FrameworkHeader* h, int32_t id, int32_t from, int32_t to, int32_t mode) {
  uint8_t* w = FindWindowRecord(id, h);
  // A missing window counts as zero subplots, so the range test below also keeps a null record
  // from being used.
  const int32_t n = w != nullptr ? SubplotsInUse(w) : 0;
  if (mode == kSyncNone || from < 0 || from >= n || to < 0 || to >= n) return;
  CopySubplotScale(SubplotOf(w, from), SubplotOf(w, to), HasX(mode), HasY(mode));
  AddWindowFlags(w, kUpdateDraw | kUpdateEvent);
}

// Returns one more than the largest group in use, so groups 1 and 3 give 4. With no synchronised
// subplot the answer is 1, which keeps 0 free for "no group".
int32_t NextScaleSyncGroup(FrameworkHeader* h, int32_t id) {
  uint8_t* w = FindWindowRecord(id, h);
  int32_t largest = 0;
  const int32_t n = w != nullptr ? SubplotsInUse(w) : 0;
  for (int32_t i = 0; i < n; ++i) {
    const uint8_t* sp = SubplotOf(w, i);
    if (ReadField(sp, kSpSyncMode) != 0 && ReadField(sp, kSpSyncGroup) > largest) {
      largest = ReadField(sp, kSpSyncGroup);
    }
  }
  return largest + 1;
}

void SetSelectedScaleSync(FrameworkHeader* h, int32_t id, int32_t mode) {
  uint8_t* w = FindWindowRecord(id, h);
  if (w == nullptr) return;
  const uint32_t targets = SelectedSubplotMask(w);
  const int32_t n = SubplotsInUse(w);
  // Clearing comes before the new number is taken, so the old groups of the selected subplots do
  // not count towards it.
  for (int32_t i = 0; i < n; ++i) {
    if (targets & (1u << i)) SetSubplotScaleSync(h, id, i, 0, kSyncNone);
  }
  if (mode == kSyncNone) return;
  const int32_t group = NextScaleSyncGroup(h, id);
  int32_t first = -1;
  for (int32_t i = 0; i < n; ++i) {
    if (!(targets & (1u << i))) continue;
    SetSubplotScaleSync(h, id, i, group, mode);
    // The lowest selected subplot is the source. With bits 1, 2 and 4 selected, subplot 1 hands
    // its range to 2 and then to 4.
    if (first < 0) {
      first = i;
    } else {
      SyncSubplotScale(h, id, first, i, mode);
    }
  }
}

void SelectScaleSyncGroup(FrameworkHeader* h, int32_t id) {
  uint8_t* w = FindWindowRecord(id, h);
  if (w == nullptr) return;
  const uint32_t selection = SelectedSubplotMask(w);
  const int32_t n = SubplotsInUse(w);
  int32_t first = -1;
  for (int32_t i = 0; i < n && first < 0; ++i) {
    if ((selection & (1u << i)) && ReadField(SubplotOf(w, i), kSpSyncMode) != kSyncNone) first = i;
  }
  // Without a synchronised subplot in the selection, the selection stays as it is.
  if (first < 0) return;
  const int32_t group = ReadField(SubplotOf(w, first), kSpSyncGroup);
  uint32_t mask = 1u << first;
  for (int32_t i = first + 1; i < n; ++i) {
    const uint8_t* sp = SubplotOf(w, i);
    if (ReadField(sp, kSpSyncMode) != kSyncNone && ReadField(sp, kSpSyncGroup) == group) {
      mask |= 1u << i;
    }
  }
  WriteField(w, kWinSelection, static_cast<int32_t>(mask));
  AddWindowFlags(w, kUpdateRepaint | kUpdateEvent);
}

int32_t GetSelectedScaleSync(FrameworkHeader* h, int32_t id, int32_t* applicable, int32_t* mixed) {
  *applicable = 0;
  *mixed = 0;
  uint8_t* w = FindWindowRecord(id, h);
  if (w == nullptr) return kSyncNone;
  const uint32_t targets = SelectedSubplotMask(w);
  const int32_t n = SubplotsInUse(w);
  int32_t modes = 0;
  int32_t seen = 0;
  for (int32_t i = 0; i < n; ++i) {
    if (!(targets & (1u << i))) continue;
    const int32_t mode = ReadField(SubplotOf(w, i), kSpSyncMode);
    // The first subplot only says whether it has a mode; from the second on, applicable is 0xf.
    // Mixed collects the bits in which a mode differs from the union so far: modes 0x1 and 0x2
    // give mixed 0x3 and a result of 0x3.
    if (seen == 0) {
      *applicable = mode != kSyncNone ? 1 : 0;
    } else {
      *applicable = 0xf;
      *mixed |= mode ^ modes;
    }
    modes |= mode;
    ++seen;
  }
  return seen == 0 ? kSyncNone : modes;
}

bool AnySelectedScaleSynced(FrameworkHeader* h, int32_t id) {
  uint8_t* w = FindWindowRecord(id, h);
  if (w == nullptr) return false;
  const uint32_t targets = SelectedSubplotMask(w);
  const int32_t n = SubplotsInUse(w);
  for (int32_t i = 0; i < n; ++i) {
    if ((targets & (1u << i)) && ReadField(SubplotOf(w, i), kSpSyncMode) != kSyncNone) return true;
  }
  return false;
}

}  // namespace kx
