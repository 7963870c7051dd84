// GUI commands: the figure window's menu actions by name and code, their
// enabled and checked states, and their execution on a window.
#include <cstring>

#include "app/framework/record_lookups.h"
#include "app/framework/window_records.h"
#include "engine/core/builtin_api.h"
#include "graphics/figure/figure_interaction.h"
#include "graphics/figure/subplot_layout.h"
#include "lib/figure_records/subplot_record.h"

namespace kx {

namespace {

// Turns the names of figure menu actions into codes, and answers for a code whether the action is
// enabled, whether it shows a check mark, and what running it does. LookupGuiCommand supplies the
// code, and ExecuteGuiCommand asks IsGuiCommandEnabled before it acts. The functions branch on
// ranges of codes and index small tables by the distance from the first code of a range, so these
// numbers must stay contiguous and in step with the tables. No state is kept here: it is read from
// and written to the framework header, the window and its selected subplots.
enum GuiCommand : int32_t {
  kGuiFileReset = 1,
  kGuiFirstMode = 2,
  kGuiLastMode = 9,
  kGuiSelectAll = 10,
  kGuiUnselectAll = 11,
  kGuiScaleLocked = 12,
  kGuiOverviewLocked = 13,
  kGuiZoomIn = 14,
  kGuiZoomOut = 15,
  kGuiZoomXIn = 16,
  kGuiZoomXOut = 17,
  kGuiLogX = 18,
  kGuiLogY = 19,
  kGuiDbY = 20,
  kGuiSyncNo = 21,
  kGuiSyncXY = 24,
  kGuiSyncSelect = 25,
  kGuiPerspective = 26,
  kGuiAutoTarget = 27,
  kGuiAutoViewPoint = 28,
  kGuiAutoUpVector = 29,
  kGuiFrame = 30,
  kGuiLegend = 33,
  kGuiGridNo = 34,
  kGuiGridBasic = 35,
  kGuiGridFull = 36,
  kGuiGridX = 37,
  kGuiGridZ = 39,
  kGuiCenteredLabels = 40,
  kGuiIdleProcessing = 41,
  kGuiSandbox = kGuiCommandSandbox,
  kGuiFirstLayoutCode = 43,
  kGuiLastLayoutCode = 68,
  kGuiLayoutFree = 69,
  kGuiLayoutFixed = 70,
};


// The name must be in lower case, because SameFolded folds only the caller's text and compares it
// with this one as it stands.
struct GuiCommandName {
  const char* name;
  int32_t code;
};

// Modes 4, 6 and 8 can be run by code but have no name here. The grid layouts are missing because
// LookupGuiCommand computes their codes from the digits in the name.
constexpr GuiCommandName kGuiCommandNames[] = {
    {"file/reset", 1},
    {"action/manipulate", 2},
    {"action/zoom", 3},
    {"action/zoom-x", 5},
    {"action/drag", 7},
    {"action/select", 9},
    {"edit/select-all", 10},
    {"edit/unselect-all", 11},
    {"scale/locked", 12},
    {"scale/overview-locked", 13},
    {"scale/zoom-in", 14},
    {"scale/zoom-out", 15},
    {"scale/zoom-x-in", 16},
    {"scale/zoom-x-out", 17},
    {"scale/log-x", 18},
    {"scale/log-y", 19},
    {"scale/db-y", 20},
    {"scale-sync/no", 21},
    {"scale-sync/x", 22},
    {"scale-sync/y", 23},
    {"scale-sync/xy", 24},
    {"scale-sync/select", 25},
    {"3d/perspective", 26},
    {"3d/auto-target", 27},
    {"3d/auto-view-point", 28},
    {"3d/auto-up-vector", 29},
    {"figure/frame", 30},
    {"figure/margin", 31},
    {"figure/label", 32},
    {"figure/legend", 33},
    {"grid/no", 34},
    {"grid/basic", 35},
    {"grid/full", 36},
    {"grid/x", 37},
    {"grid/y", 38},
    {"grid/z", 39},
    {"figure-style/centered-labels", 40},
    {"kx/idle-processing", 41},
    {"kx/sandbox", 42},
    {"layout/free", 69},
    {"layout/fixed", 70},
};

// ManipulationMode of codes 2 to 9.
constexpr int32_t kModeOfCode[8] = {1, 2, 6, 3, 7, 4, 8, 5};
// Scale flag of codes 18 to 20; sync mode of codes 21 to 24.
constexpr int32_t kScaleBitOfCode[3] = {kScaleLogX, kScaleLogY, kScaleDbY};
// These values serve in two ways: compared as a whole with the current mode, and tested as bits in
// the applicable and mixed masks.
constexpr int32_t kSyncModeOfCode[4] = {kSyncNone, kSyncX, kSyncY, kSyncXY};
// Option bit of codes 30 to 33 and 37 to 39.
constexpr int32_t kOptionBitOfCode[10] = {kOptFrame, kOptMargin, kOptLabel, kOptLegend, 0, 0, 0,
                                          kOptGridX, kOptGridY, kOptGridZ};
// Grid kind of codes 34 to 36.
constexpr int32_t kGridKindOfCode[3] = {kOptGridNone, kOptGridBasic, kOptGridFull};

// Folds ASCII letters only, independent of the locale.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// The name need not end in a null, since only length characters are read. The caller must pass a
// length that is not negative.
bool SameFolded(const char* name, int32_t length, const char* table) {
  if (static_cast<size_t>(length) != std::strlen(table)) return false;
  for (int32_t i = 0; i < length; ++i) {
    if (Lower(name[i]) != table[i]) return false;
  }
  return true;
}

// Rows and columns of a grid-layout code; false for codes that name no
// grid (53, 58, 63 and those outside 49-67).
bool LayoutOfCode(int32_t code, int32_t* rows, int32_t* columns) {
  // Code 56 gives v = 13, so rows = 12 / 5 = 2 and columns = 13 - 10 = 3. Subtracting 1 before the
  // division keeps a multiple of 5 in the row before it: code 58 gives v = 15, row 2, column 5,
  // which the range test refuses.
  const int32_t v = code - 43;  // 5 N + M
  *rows = (v - 1) / 5;
  *columns = v - 5 * *rows;
  return *rows >= 1 && *rows <= 4 && *columns >= 1 && *columns <= 4;
}

// Leaves out 34 to 36, whose entries in kOptionBitOfCode are 0. Those codes choose one grid kind
// out of three and do not toggle a bit of their own.
bool IsOptionCode(int32_t code) {
  return (code >= kGuiFrame && code <= kGuiLegend) || (code >= kGuiGridX && code <= kGuiGridZ);
}

int32_t ManipulationMode(FrameworkHeader* h) { return ReadHeader(h, kHdrManipulationMode); }

// The common camera options of codes 26 to 29 as bits of
// GetSelected3dOptions.
int32_t CameraBitOfCode(int32_t code) {
  // Any code other than the first three yields 0x4, so callers must have limited the code to 26 to
  // 29.
  return code == kGuiPerspective ? 0x8 : code == kGuiAutoTarget ? 0x1
                                       : code == kGuiAutoViewPoint ? 0x2
                                                                   : 0x4;
}

void ToggleCameraOption(FrameworkHeader* h, int32_t id, int32_t code) {
  int32_t options = 0, mixed = 0;
  GetSelected3dOptions(h, id, &options, &mixed);
  // The options are an OR over the selection, so a mixed selection counts as on. If one of two
  // subplots has perspective, the first toggle switches it off for both and the next switches it
  // on for both.
  const bool on = (options & CameraBitOfCode(code)) == 0;
  switch (code) {
    case kGuiPerspective: SetSelectedPerspective(h, id, on); break;
    case kGuiAutoTarget: SetSelectedAutoTarget(h, id, on); break;
    case kGuiAutoViewPoint: SetSelectedAutoViewPoint(h, id, on); break;
    default: SetSelectedAutoUpVector(h, id, on); break;
  }
}

}  // namespace

int32_t LookupGuiCommand(const char* name, int32_t length) {
  if (name == nullptr || length <= 0) return 0;
  for (const GuiCommandName& row : kGuiCommandNames) {
    // Returns the first row that matches; matching ignores the case of the caller's letters.
    if (SameFolded(name, length, row.name)) return row.code;
  }
  // "layout/NxM": the prefix in any case, digits 1 to 4, a lower-case x.
  if (length == 10 && SameFolded(name, 7, "layout/") && name[7] >= '1' && name[7] <= '4' &&
      name[8] == 'x' && name[9] >= '1' && name[9] <= '4') {
    // "layout/2x3" gives 10 + 3 + 43 = 56, which LayoutOfCode turns back into 2 and 3. The results
    // run from 49 for 1x1 to 67 for 4x4.
    return 5 * (name[7] - '0') + (name[9] - '0') + 43;
  }
  return 0;
}

bool InstanceHasApplication(FrameworkHeader* h, int32_t id) {
  int32_t index = 0;
  // Only the success of the lookup matters; the index is discarded.
  return FindApplicationHeader(h, id, &index) == 0;
}

// The code and the id are both int32_t and their order differs between these functions, so a
// swapped pair compiles without complaint.
bool IsGuiCommandEnabled(int32_t code, int32_t id, FrameworkHeader* h) {
  if (code == kGuiFileReset || code == kGuiSandbox) return InstanceHasApplication(h, id);
  // The modes, select-all and unselect-all are offered whatever the window holds, even for an
  // unknown id.
  if (code >= kGuiFirstMode && code <= kGuiUnselectAll) return true;
  // Zooming is offered under the same condition as locking the scale.
  if (code == kGuiScaleLocked || (code >= kGuiZoomIn && code <= kGuiZoomXOut)) {
    return CanLockSelectedScale(h, id);
  }
  if (code == kGuiOverviewLocked) return CanLockSelectedOverview(h, id);
  if (code >= kGuiLogX && code <= kGuiDbY) {
    int32_t userMask = 0;
    GetSelectedScaleFlags(h, id, nullptr, &userMask, nullptr);
    return (userMask & kScaleBitOfCode[code - kGuiLogX]) != 0;
  }
  if (code >= kGuiSyncNo && code <= kGuiSyncXY) {
    int32_t applicable = 0, mixed = 0;
    GetSelectedScaleSync(h, id, &applicable, &mixed);
    return (applicable & kSyncModeOfCode[code - kGuiSyncNo]) != 0;
  }
  if (code == kGuiSyncSelect) return AnySelectedScaleSynced(h, id);
  if (code >= kGuiPerspective && code <= kGuiAutoUpVector) {
    return GetSelected3dOptions(h, id, nullptr, nullptr);
  }
  if (IsOptionCode(code) || (code >= kGuiGridNo && code <= kGuiGridFull)) {
    int32_t applicable = 0;
    GetSelectedFigureOptions(h, id, nullptr, &applicable, nullptr);
    // Code 37 gives index 7, which is kOptGridX; the three zeros in the table keep the offsets
    // right across the grid kinds.
    const int32_t bit = IsOptionCode(code) ? kOptionBitOfCode[code - kGuiFrame]
                                           : kGridKindOfCode[code - kGuiGridNo];
    return (applicable & bit) != 0;
  }
  if (code == kGuiCenteredLabels) return true;
  if (code == kGuiIdleProcessing) return HasIdleHandler(h, id);
  // The range also holds codes that name no grid, such as 53. They pass here and are refused when
  // executed.
  if ((code >= kGuiFirstLayoutCode && code <= kGuiLastLayoutCode) || code == kGuiLayoutFree ||
      code == kGuiLayoutFixed) {
    return HasFigureChoices(h, id);
  }
  // Unknown codes count as enabled so that ExecuteGuiCommand goes on to its last branch and
  // returns kErrNotSupported. With false it would return kOk for them.
  return true;
}

bool IsGuiCommandChecked(bool* mixed, FrameworkHeader* h, int32_t code, int32_t id) {
  if (mixed) *mixed = false;
  // The branches write to a local, so the caller may pass a null mixed. Codes without a branch,
  // such as the zooms, report neither checked nor mixed.
  bool mix = false;
  bool checked = false;
  if (code >= kGuiFirstMode && code <= kGuiLastMode) {
    // The mode is held in the framework header, so the answer is the same for each window and the
    // id plays no part.
    checked = ManipulationMode(h) == kModeOfCode[code - kGuiFirstMode];
  } else if (code == kGuiScaleLocked) {
    checked = IsSelectedScaleLocked(h, id, &mix);
  } else if (code == kGuiOverviewLocked) {
    checked = IsSelectedOverviewLocked(h, id, &mix);
  } else if (code >= kGuiLogX && code <= kGuiDbY) {
    int32_t common = 0, differ = 0;
    GetSelectedScaleFlags(h, id, &common, nullptr, &differ);
    const int32_t bit = kScaleBitOfCode[code - kGuiLogX];
    checked = (common & bit) != 0;
    mix = (differ & bit) != 0;
  } else if (code >= kGuiSyncNo && code <= kGuiSyncXY) {
    int32_t applicable = 0, differ = 0;
    const int32_t mode = GetSelectedScaleSync(h, id, &applicable, &differ);
    const int32_t want = kSyncModeOfCode[code - kGuiSyncNo];
    checked = mode == want;
    // Mixed is reported for the asked mode alone; a difference in other modes does not show on
    // this item.
    mix = (differ & want) != 0;
  } else if (code >= kGuiPerspective && code <= kGuiAutoUpVector) {
    int32_t options = 0, differ = 0;
    GetSelected3dOptions(h, id, &options, &differ);
    const int32_t bit = CameraBitOfCode(code);
    checked = (options & bit) != 0;
    mix = (differ & bit) != 0;
  } else if (IsOptionCode(code) || (code >= kGuiGridNo && code <= kGuiGridFull)) {
    int32_t common = 0, differ = 0;
    GetSelectedFigureOptions(h, id, &common, nullptr, &differ);
    const int32_t bit = IsOptionCode(code) ? kOptionBitOfCode[code - kGuiFrame]
                                           : kGridKindOfCode[code - kGuiGridNo];
    checked = (common & bit) != 0;
    mix = (differ & bit) != 0;
  } else if (code == kGuiIdleProcessing) {
    checked = IsIdleProcessingOn(h, id);
  } else if (code == kGuiSandbox) {
    checked = IsWindowSandboxed(id, h);
  } else if (code >= kGuiFirstLayoutCode && code <= kGuiLastLayoutCode) {
    int32_t rows = 0, columns = 0, nowRows = 0, nowColumns = 0;
    const uint8_t* w = FindWindowRecord(id, h);
    if (w != nullptr && LayoutOfCode(code, &rows, &columns)) {
      GetGridLayout(h, id, &nowRows, &nowColumns);
      // A grid item is checked only while the window is not in free layout, even if the row and
      // column numbers agree.
      checked = ReadField(w, kWinFreeLayout) == 0 && rows == nowRows && columns == nowColumns;
    }
  } else if (code == kGuiLayoutFree || code == kGuiLayoutFixed) {
    bool absolute = false, relative = false;
    GetFreeLayoutMode(h, id, &absolute, &relative);
    // Free stands for relative placement and fixed for absolute, matching the flag that
    // ExecuteGuiCommand passes to SetFreeLayout.
    checked = code == kGuiLayoutFree ? relative : absolute;
  }
  if (mixed) *mixed = mix;
  return checked;
}

Status ExecuteGuiCommand(int32_t code, FrameworkHeader* h, int32_t id) {
  // A disabled command is not an error: nothing changes and the caller gets kOk.
  if (!IsGuiCommandEnabled(code, id, h)) return kOk;
  uint8_t* w = FindWindowRecord(id, h);
  // The flag is set before the command is chosen, so it is also set when the command then fails.
  // The window can be null here, since the modes are enabled for any id.
  if (w != nullptr) AddWindowFlags(w, kUpdateVariables);
  if (code == kGuiFileReset) {
    // Only raises a flag; the reset itself does not happen in this call.
    if (w != nullptr) AddWindowFlags(w, kUpdateInit);
  } else if (code >= kGuiFirstMode && code <= kGuiLastMode) {
    WriteHeader(h, kHdrManipulationMode, kModeOfCode[code - kGuiFirstMode]);
    // The mode is shared through the header, so windows other than the one that gave the command
    // must update too.
    MarkAllWindowsUpdated(h);
  } else if (code == kGuiSelectAll || code == kGuiUnselectAll) {
    if (Status status = SelectAllSubplots(h, id, code == kGuiSelectAll)) return status;
  } else if (code == kGuiScaleLocked) {
    ToggleSelectedScaleLock(h, id);
  } else if (code == kGuiOverviewLocked) {
    ToggleSelectedOverviewLock(h, id);
  } else if (code >= kGuiZoomIn && code <= kGuiZoomXOut) {
    const bool in = code == kGuiZoomIn || code == kGuiZoomXIn;
    // Code 16 passes factor 2 with axes 1, so x alone is zoomed in. Code 15 passes 0.5 with axes
    // 3, which zooms out in both directions.
    ZoomSelectedSubplots(h, id, in ? 2 : 0.5, code >= kGuiZoomXIn ? 1 : 3);
  } else if (code >= kGuiLogX && code <= kGuiDbY) {
    int32_t common = 0;
    GetSelectedScaleFlags(h, id, &common, nullptr, nullptr);
    // The XOR flips the one flag and passes the other common flags on as they are.
    SetSelectedScaleFlags(h, id, common ^ kScaleBitOfCode[code - kGuiLogX]);
  } else if (code >= kGuiSyncNo && code <= kGuiSyncXY) {
    SetSelectedScaleSync(h, id, kSyncModeOfCode[code - kGuiSyncNo]);
  } else if (code == kGuiSyncSelect) {
    SelectScaleSyncGroup(h, id);
  } else if (code >= kGuiPerspective && code <= kGuiAutoUpVector) {
    ToggleCameraOption(h, id, code);
  } else if (IsOptionCode(code)) {
    int32_t common = 0;
    GetSelectedFigureOptions(h, id, &common, nullptr, nullptr);
    const int32_t bit = kOptionBitOfCode[code - kGuiFrame];
    // The mask limits the change to one bit, so the other inverted bits of ~common have no effect.
    // The bit is cleared if it is in common and set if not.
    return SetSelectedFigureOptions(h, id, ~common, bit);
  } else if (code >= kGuiGridNo && code <= kGuiGridFull) {
    // Choosing the kind in force falls back: no grid and full grid to
    // basic, basic to no grid.
    int32_t common = 0;
    GetSelectedFigureOptions(h, id, &common, nullptr, nullptr);
    const int32_t kind = kGridKindOfCode[code - kGuiGridNo];
    const int32_t fallback = code == kGuiGridBasic ? kOptGridNone : kOptGridBasic;
    // The mask spans the grid kinds, so the kind chosen replaces the one in force. With full grid
    // on, choosing it again gives basic; choosing basic then gives no grid.
    return SetSelectedFigureOptions(h, id, (common & kind) ? fallback : kind, kOptGridKinds);
  } else if (code == kGuiCenteredLabels) {
    SetCenteredLabels(h, id, !GetCenteredLabels(h, id));
  } else if (code == kGuiIdleProcessing) {
    SetIdleProcessing(h, id, !IsIdleProcessingOn(h, id));
  } else if (code == kGuiSandbox) {
    SetWindowSandbox(id, h, !IsWindowSandboxed(id, h));
  } else if (code >= kGuiFirstLayoutCode && code <= kGuiLastLayoutCode) {
    int32_t rows = 0, columns = 0;
    // Codes inside the range that name no grid, such as 53, end here with an error and the layout
    // stays as it is.
    if (!LayoutOfCode(code, &rows, &columns)) return kErrNotSupported;
    return SetGridLayoutWithUndo(h, id, rows, columns);
  } else if (code == kGuiLayoutFree || code == kGuiLayoutFixed) {
    return SetFreeLayout(h, id, code == kGuiLayoutFixed);
  } else {
    // Code 0, which LookupGuiCommand returns for an unknown name, also ends here.
    return kErrNotSupported;
  }
  return kOk;
}

}  // namespace kx
