// The layout variables _pl, _ssync and _3d: built from the window's layout
// and stored at the current level after every layout change, and read back
// on undo and redo. Values read back are hostile: a variable of another
// shape is skipped, counts come from the value's own size and every double
// becomes an integer through the checked conversion.
#include <cmath>
#include <cstring>

#include "app/framework/event_variables.h"
#include "app/framework/name_table.h"
#include "app/framework/state_store.h"
#include "app/framework/window_records.h"
#include "engine/core/builtin_api.h"
#include "lib/figure_records/camera_transform.h"
#include "lib/figure_records/scales.h"
#include "graphics/figure/subplot_layout.h"
#include "lib/figure_records/subplot_record.h"

namespace kx {

namespace {

// One pair of equivalent bits. The tables serve only the way out, in SubplotLayoutFlags; the way
// back is spelled out in RestoredScaleFlags and RestoredOptions, so a new pair needs a change
// there too.
struct FlagMap {
  int32_t from;  // bit of the source word
  int32_t to;    // bit of the LayoutFlagsWord
};

constexpr FlagMap kScaleToLayout[] = {
    {kScaleLogX, kPlLogX}, {kScaleLogY, kPlLogY}, {kScaleDbY, kPlDbY},
    {kScaleEqual, kPlEqual}, {kScaleUnit, kPlUnit},
};
constexpr FlagMap kOptionsToLayout[] = {
    {kOptGridX, kPlGridX},         {kOptGridY, kPlGridY},
    {kOptGridBasic, kPlBasicGrid}, {kOptGridFull, kPlFullGrid},
    {kOptLegend, kPlLegend},       {kOptLegendCornerA, kPlLegendCornerA},
    {kOptLegendCornerB, kPlLegendCornerB}, {kOptMath, kPlMath},
};


}  // namespace

// Builds the word that PushPl stores for each subplot. Frame, label and margin are stored
// inverted, so a word of 0 stands for a subplot that has all three.
int32_t SubplotLayoutFlags(const uint8_t* sp, bool selected) {
  const int32_t scale = ReadField(sp, kSpScaleFlags);
  const int32_t options = ReadField(sp, kSpOptions);
  int32_t word = 0;
  for (const FlagMap& m : kScaleToLayout) {
    if (scale & m.from) word |= m.to;
  }
  for (const FlagMap& m : kOptionsToLayout) {
    if (options & m.from) word |= m.to;
  }
  if (!(options & kOptFrame) || !ReadField(sp, kSpScaleValid)) word |= kPlNoFrame;
  // A label switched on with an empty title counts as no label, just as a frame without a valid
  // scale counts as no frame above.
  if (!(options & kOptLabel) || BytesAt(sp, kSpTitle)[0] == 0) word |= kPlNoLabel;
  if (selected) word |= kPlSelected;
  if (!(options & kOptMargin)) word |= kPlNoMargin;
  if (ReadField(sp, kSpOverviewShown)) word |= kPlOverview;
  return word;
}

namespace {

// Stores the value on top into the variable and pops it. A value that does
// not fit the store keeps the previous one and the failure is answered.
Status StoreTop(FrameworkHeader* h, int32_t id, int32_t code) {
  const Status status = SetApplicationVariable(h, id, 0, code, 0);
  PopValues(FrameworkContext(h), 1);
  return status;
}

// Pushes one row: the window's rows and columns, then a group per subplot with figure, layout word
// and four limits, followed by four overview values and four viewport values where the layout
// needs them.
Status PushPl(InterpreterContext* ctx, uint8_t* w) {
  const int32_t n = SubplotsInUse(w);
  const bool free = ReadField(w, kWinFreeLayout) != 0;
  bool overviews = false;
  for (int32_t i = 0; i < n; ++i) {
    overviews = overviews || ReadField(SubplotOf(w, i), kSpOverviewShown);
  }
  // All groups have the same length, so one subplot with an overview adds four values to each of
  // them. Two subplots in a plain grid give 2 + 6 * 2 = 14 values; with one overview shown it is 2
  // + 10 * 2 = 22.
  const int32_t group = 6 + (overviews ? 4 : 0) + (free ? 4 : 0);
  double* v = nullptr;
  const Status status = AllocMatrix(ctx, 1, 2 + group * n, &v, nullptr);
  if (status != 0) return status;
  v[0] = ReadField(w, kWinRows);
  v[1] = ReadField(w, kWinColumns);
  const uint32_t selection = static_cast<uint32_t>(ReadField(w, kWinSelection));
  for (int32_t i = 0; i < n; ++i) {
    const uint8_t* sp = SubplotOf(w, i);
    double* g = v + 2 + group * i;
    g[0] = ReadField(sp, kSpFigure);
    g[1] = SubplotLayoutFlags(sp, (selection >> i) & 1u);
    // Limits stay 0, 0 for an axis that is not fixed. The vertical pair follows the alternate axis
    // when that one is selected.
    g[2] = g[3] = g[4] = g[5] = 0;
    if (AxisState(sp, kAxisX) == kLimitsFixed) GetVisibleXRange(sp, &g[2], &g[3]);
    if (AxisState(sp, ReadField(sp, kSpAltSelected) ? kAxisAlt : kAxisY) == kLimitsFixed) {
      GetVisibleYRange(sp, &g[4], &g[5]);
    }
    int k = 6;
    if (overviews) {
      GetScaleOverview(sp, g + k);
      k += 4;
    }
    if (free) GetSubplotViewport(sp, &g[k], &g[k + 1], &g[k + 2], &g[k + 3]);
  }
  return kOk;
}

// Folds the mode bits into 0 for none, 1 for x, 2 for y and 3 for both, whether both come as one
// bit or as two. RestoreSsync holds the reverse mapping.
int32_t SyncCode(int32_t mode) {
  const bool x = (mode & (kSyncX | kSyncXY)) != 0, y = (mode & (kSyncY | kSyncXY)) != 0;
  return x && y ? 3 : x ? 1 : y ? 2 : 0;
}

Status PushSsync(InterpreterContext* ctx, uint8_t* w) {
  const int32_t n = SubplotsInUse(w);
  bool any = false;
  for (int32_t i = 0; i < n; ++i) any = any || ReadField(SubplotOf(w, i), kSpSyncMode) != kSyncNone;
  // Without any synchronised subplot an empty matrix replaces the old value. RestoreSsync then
  // finds no row to apply, and the modes stay as RestoreSubplot reset them.
  if (!any) return PushEmptyMatrix(ctx);
  double* v = nullptr;
  const Status status = AllocMatrix(ctx, n, 2, &v, nullptr);
  if (status != 0) return status;
  for (int32_t i = 0; i < n; ++i) {
    const uint8_t* sp = SubplotOf(w, i);
    v[2 * i] = SyncCode(ReadField(sp, kSpSyncMode));
    v[2 * i + 1] = ReadField(sp, kSpSyncGroup);
  }
  return kOk;
}

// --- reading back ----------------------------------------------------------------------------

// The real double matrix of a variable at the current level, pushed; false
// (nothing left on the stack) for any other value.
bool PushMatrixVariable(FrameworkHeader* h, int32_t id, int32_t code, int32_t* rows,
                        int32_t* columns, const double** values) {
  InterpreterContext* ctx = FrameworkContext(h);
  if (PushApplicationVariable(code, 0, h, id) != 0) return false;
  double* re = nullptr;
  double* im = nullptr;
  if (GetMatrixArg(ctx, 0, rows, columns, &re, &im) != 0 || im != nullptr) {
    PopValues(ctx, 1);
    return false;
  }
  *values = re;
  // On success the value stays on the stack and values points into it, so the caller must finish
  // reading before it pops.
  return true;
}

int32_t ToInt(double v) { return DoubleToInt32Saturate(v); }
bool Bit(double word, int32_t bit) { return (ToInt(word) & bit) != 0; }

int32_t RestoredScaleFlags(int32_t flags, double word) {
  // Only the bits under this mask are replaced by those of the word; the others keep their current
  // state.
  flags &= ~0x253;
  if (Bit(word, kPlLogX)) flags |= kScaleLogX;
  // The two vertical scales exclude each other, and logarithmic wins if a stored word has both
  // bits.
  if (Bit(word, kPlLogY)) {
    flags |= kScaleLogY;
  } else if (Bit(word, kPlDbY)) {
    flags |= kScaleDbY;
  }
  if (Bit(word, kPlEqual)) flags |= kScaleEqual;
  if (Bit(word, kPlUnit)) flags |= kScaleUnit;
  return flags;
}

int32_t RestoredOptions(int32_t options, double word) {
  options &= ~(kOptGridX | kOptGridY | 0x3FF0000);
  if (Bit(word, kPlGridX)) options |= kOptGridX;
  if (Bit(word, kPlGridY)) options |= kOptGridY;
  // Exactly one grid kind is chosen here: full wins over basic, and a word with neither bit gives
  // kOptGridNone.
  options |= Bit(word, kPlFullGrid) ? kOptGridFull : Bit(word, kPlBasicGrid) ? kOptGridBasic : kOptGridNone;
  if (!Bit(word, kPlNoFrame)) options |= kOptFrame;
  if (!Bit(word, kPlNoLabel)) options |= kOptLabel;
  if (Bit(word, kPlLegend)) options |= kOptLegend;
  if (Bit(word, kPlLegendCornerA)) options |= kOptLegendCornerA;
  if (Bit(word, kPlLegendCornerB)) options |= kOptLegendCornerB;
  if (!Bit(word, kPlNoMargin)) options |= kOptMargin;
  if (Bit(word, kPlMath)) options |= kOptMath;
  return options;
}

// Applies one group of values in the order in which PushPl wrote it. The figure is assigned first,
// and the record is looked up again after that call before its fields are written.
void RestoreSubplot(FrameworkHeader* h, int32_t id, int32_t index, const double* g, bool overviews,
                    bool free, uint32_t* selection) {
  uint8_t* w = FindWindowRecord(id, h);
  const int32_t columns = ReadField(w, kWinColumns);
  // Best effort: a figure that cannot be shown leaves the subplot empty.
  (void)AssignFigureToSubplots(h, id, index / columns, index % columns, ToInt(g[0]), false);
  w = FindWindowRecord(id, h);
  uint8_t* sp = SubplotOf(w, index);
  WriteField(sp, kSpScaleFlags, RestoredScaleFlags(ReadField(sp, kSpScaleFlags), g[1]));
  const int32_t options = ReadField(sp, kSpOptions);
  const int32_t restored = RestoredOptions(options, g[1]);
  WriteField(sp, kSpOptions, restored);
  // When frame or margin changed, the viewport is set again to its own values, after the new
  // options are written, so that SetSubplotViewport works from the new bits.
  if ((options ^ restored) & (kOptFrame | kOptMargin)) {
    double x0, x1, y0, y1;
    GetSubplotViewport(sp, &x0, &x1, &y0, &y1);
    SetSubplotViewport(sp, x0, x1, y0, y1);
  }
  WriteField(sp, kSpGridKindChosen, 1);
  WriteField(sp, kSpScaleFlagsReceived, 1);
  // The locks are released before the stored limits are set. A pair of 0, 0 is what PushPl wrote
  // for an axis that was not fixed.
  ReleaseScaleLocks(sp);
  SetScaleLimits(sp, g[2], g[3], g[4], g[5]);
  if (Bit(g[1], kPlSelected)) *selection |= 1u << index;
  int k = 6;
  if (overviews) {
    SetScaleOverview(sp, g[k], g[k + 1], g[k + 2], g[k + 3], true);
    k += 4;
  }
  if (free) SetSubplotViewport(sp, g[k], g[k + 1], g[k + 2], g[k + 3]);
  // Synchronisation starts from none here, so RestoreSsync has to run after this or its settings
  // would be lost.
  WriteField(sp, kSpSyncGroup, 0);
  WriteField(sp, kSpSyncMode, kSyncNone);
}

void RestorePl(FrameworkHeader* h, int32_t id) {
  InterpreterContext* ctx = FrameworkContext(h);
  int32_t r = 0, c = 0;
  const double* v = nullptr;
  if (!PushMatrixVariable(h, id, kVarPl, &r, &c, &v)) return;
  const int64_t n = int64_t{r} * c;
  // At least one row and one column; a value of another shape is skipped.
  const int32_t rows = n >= 1 ? ToInt(v[0]) : 1;
  const int32_t columns = n >= 2 ? ToInt(v[1]) : 1;
  const int64_t cells = int64_t{rows} * columns;
  // Works back from the size to the group length: 14 values for two cells give (14 - 2) / 2 = 6.
  // The division rounds down, so 15 values give 6 as well and are refused by the test n != 2 +
  // group * cells. The first branch avoids dividing by zero.
  const int64_t group = n < 3 || cells <= 0 ? 6 : (n - 2) / cells;
  if (rows < 1 || columns < 1 || cells > kSubplotCapacity || n != 2 + group * cells ||
      (group != 6 && group != 10 && group != 14)) {
    PopValues(ctx, 1);
    return;
  }
  // The values are copied out: restoring pushes and stores values.
  double values[2 + 14 * kSubplotCapacity];
  // The tests above limit a group to 14 values and the cells to kSubplotCapacity, so n doubles fit
  // the array.
  std::memcpy(values, v, static_cast<size_t>(n) * 8);
  PopValues(ctx, 1);
  bool overviews = false;
  for (int64_t i = 0; i < cells; ++i) overviews = overviews || Bit(values[2 + group * i + 1], kPlOverview);
  // A group of 10 can mean overviews or viewports; the overview bits in the words decide. Without
  // such a bit 10 means a free layout, with one it means a plain grid with overviews. A length of
  // 6 with the bit, or 14 without it, contradicts itself and is dropped before the layout is
  // changed.
  const bool free = group == 10 + 4 * (overviews ? 1 : 0);
  if (group != 6 + (overviews ? 4 : 0) + (free ? 4 : 0)) return;
  SetGridLayout(h, id, rows, columns);
  if (free) MakeLayoutFree(h, id);
  uint32_t selection = 0;
  for (int32_t i = 0; i < static_cast<int32_t>(cells); ++i) {
    RestoreSubplot(h, id, i, values + 2 + group * i, overviews, free, &selection);
  }
  // The selection is gathered over all subplots and written once, replacing the old one.
  WriteField(FindWindowRecord(id, h), kWinSelection, static_cast<int32_t>(selection));
}

void Restore3d(FrameworkHeader* h, int32_t id) {
  InterpreterContext* ctx = FrameworkContext(h);
  int32_t rows = 0, columns = 0;
  const double* v = nullptr;
  if (!PushMatrixVariable(h, id, kVar3d, &rows, &columns, &v)) return;
  uint8_t* w = FindWindowRecord(id, h);
  const int32_t n = SubplotsInUse(w);
  for (int32_t row = 0; columns == kCameraRowValues && row < rows; ++row) {
    const double* r = v + kCameraRowValues * row;
    const int32_t index = ToInt(r[0]);
    // Skips a row whose index is not a whole number or not a subplot in use: 1.5 becomes an
    // integer that no longer equals r[0]. The other rows still apply.
    if (index < 0 || index >= n || r[0] != index) continue;
    ApplyCameraRow(SubplotOf(w, index), r);
  }
  PopValues(ctx, 1);
}

void RestorePpl(FrameworkHeader* h, int32_t id) {
  InterpreterContext* ctx = FrameworkContext(h);
  if (PushApplicationVariable(kVarPpl, 0, h, id) != 0) return;
  ContainerLayout layout;
  if (GetContainerInfoArg(ctx, 0, kFamilyListCell, &layout) == 0) {
    // Runs from the last element to the first; the element number is one-based, the subplot index
    // zero-based. The container is read at position 0 each time, so SetSubplotParam has to take
    // the pushed element off the stack.
    for (int32_t i = layout.numel - 1; i >= 0; --i) {
      if (PushContainerElement(ctx, 0, i + 1) != 0 || SetSubplotParam(h, i, id) != 0) break;
    }
  }
  PopValues(ctx, 1);
}

void RestoreSsync(FrameworkHeader* h, int32_t id) {
  InterpreterContext* ctx = FrameworkContext(h);
  int32_t rows = 0, columns = 0;
  const double* v = nullptr;
  if (!PushMatrixVariable(h, id, kVarSsync, &rows, &columns, &v)) return;
  // A matrix without exactly two columns is skipped, and rows beyond kSubplotCapacity are ignored.
  // Codes other than 1, 2 and 3 mean no synchronisation.
  for (int32_t i = 0; columns == 2 && i < rows && i < kSubplotCapacity; ++i) {
    const int32_t code = ToInt(v[2 * i]);
    const int32_t mode = code == 1 ? kSyncX : code == 2 ? kSyncY : code == 3 ? kSyncXY : kSyncNone;
    SetSubplotScaleSync(h, id, i, ToInt(v[2 * i + 1]), mode);
  }
  PopValues(ctx, 1);
}

}  // namespace

Status StoreLayoutVariables(FrameworkHeader* h, int32_t id) {
  using Pusher = Status (*)(InterpreterContext*, uint8_t*);
  struct Variable {
    Pusher push;
    int32_t code;
  };
  static constexpr Variable kVariables[] = {
      {&PushPl, kVarPl}, {&PushSsync, kVarSsync}, {&PushCameraMatrix, kVar3d}};
  // A window without a state table (a console figure) keeps no layout
  // variables.
  int32_t levels = 0, current = 0;
  if (GetStateLevels(RegionStart(h, kStateRegion), id, &levels, &current) != 0) return kOk;
  InterpreterContext* ctx = FrameworkContext(h);
  Status first = kOk;
  for (const Variable& v : kVariables) {
    // The record is found afresh for each variable, since storing the previous one ran other code
    // in between; a window that is gone ends the loop.
    uint8_t* w = FindWindowRecord(id, h);
    if (w == nullptr) return first;
    Status status = v.push(ctx, w);
    if (status == 0) status = StoreTop(h, id, v.code);
    // Only the first failure is kept, and the remaining variables are still stored.
    if (first == 0) first = status;
  }
  return first;
}

void RestoreLayoutFromVariables(FrameworkHeader* h, int32_t id) {
  if (FindWindowRecord(id, h) == nullptr) return;
  // The order matters: RestorePl sets up the grid that the later steps index into and clears the
  // synchronisation, which RestoreSsync then puts back as the last step.
  RestorePl(h, id);
  Restore3d(h, id);
  RestorePpl(h, id);
  RestoreSsync(h, id);
}

Status PushCameraMatrix(InterpreterContext* ctx, uint8_t* w) {
  const int32_t n = SubplotsInUse(w);
  int32_t rows = 0;
  for (int32_t i = 0; i < n; ++i) rows += ReadField(SubplotOf(w, i), kSp3D) ? 1 : 0;
  double* v = nullptr;
  const Status status = AllocMatrix(ctx, rows, kCameraRowValues, &v, nullptr);
  // With no 3D subplot the matrix has no rows, and Restore3d then leaves the cameras alone.
  if (status != 0 || rows == 0) return status;
  for (int32_t i = 0, row = 0; i < n; ++i) {
    const uint8_t* sp = SubplotOf(w, i);
    if (!ReadField(sp, kSp3D)) continue;
    // The row number advances only for 3D subplots, so r[0] has to name the subplot: if only
    // subplot 2 is 3D, row 0 starts with 2.
    double* r = v + kCameraRowValues * row++;
    r[0] = i;
    r[1] = ReadField(sp, kSpCameraAuto);
    r[2] = ReadField(sp, kSpOrthographic);
    r[3] = ReadField(sp, kSpAutoAspect);
    // Columns 4 to 6 hold the position, 7 to 9 the target, 10 to 12 the up vector, 13 the zoom and
    // 14 to 16 the aspect. ApplyCameraRow reads the same places, so both must change together.
    for (int k = 0; k < 3; ++k) {
      r[4 + k] = ReadField(sp, kSpCameraPosition[k]);
      r[7 + k] = ReadField(sp, kSpCameraTarget[k]);
      r[10 + k] = ReadField(sp, kSpCameraUp[k]);
      r[14 + k] = ReadField(sp, kSpDataAspect[k]);
    }
    r[13] = ReadField(sp, kSpCameraZoom);
  }
  return kOk;
}

void ApplyCameraRow(uint8_t* sp, const double* r) {
  // This field keeps its rounded integer value, while the next two are reduced to 0 or 1.
  WriteField(sp, kSpCameraAuto, DoubleToInt32Saturate(std::round(r[1])));
  WriteField(sp, kSpOrthographic, DoubleToInt32Saturate(std::round(r[2])) != 0);
  WriteField(sp, kSpAutoAspect, DoubleToInt32Saturate(std::round(r[3])) != 0);
  for (int k = 0; k < 3; ++k) {
    WriteField(sp, kSpCameraPosition[k], r[4 + k]);
    WriteField(sp, kSpCameraTarget[k], r[7 + k]);
    WriteField(sp, kSpCameraUp[k], r[10 + k]);
    WriteField(sp, kSpDataAspect[k], r[14 + k]);
  }
  WriteField(sp, kSpCameraZoom, r[13]);
  // Comes last because the transform has to be worked out from the fields just written.
  UpdateCameraTransform(sp);
}

}  // namespace kx
