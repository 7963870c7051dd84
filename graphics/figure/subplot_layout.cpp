// Subplot layout: grid and free layouts, springs, selection and the
// figures shown in the subplots.
#include "graphics/figure/subplot_layout.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "app/framework/event_variables.h"
#include "app/framework/record_lookups.h"
#include "app/framework/undo_scope.h"
#include "app/framework/window_drawing.h"
#include "app/framework/window_records.h"
#include "engine/core/builtin_api.h"
#include "lib/figure_records/display_list.h"
#include "graphics/figure/drawing_table.h"
#include "lib/figure_records/subplot_record.h"

namespace kx {

namespace {

int32_t Rows(const uint8_t* w) { return ReadField(w, kWinRows); }
int32_t Columns(const uint8_t* w) { return ReadField(w, kWinColumns); }
uint32_t Selection(const uint8_t* w) { return static_cast<uint32_t>(ReadField(w, kWinSelection)); }
void SetSelection(uint8_t* w, uint32_t mask) {
  WriteField(w, kWinSelection, static_cast<int32_t>(mask));
}
bool IsFree(const uint8_t* w) { return ReadField(w, kWinFreeLayout) != 0; }

// Index i runs x0, x1, y0, y1, the same order SetPlotRect writes. y1 may be smaller than y0, so
// code that needs a height takes the absolute difference.
double PlotRect(const uint8_t* w, int i) { return ReadField(w, kWinPlotRect[i]); }
void SetPlotRect(uint8_t* w, double x0, double x1, double y0, double y1) {
  const double r[4] = {x0, x1, y0, y1};
  for (int i = 0; i < 4; ++i) WriteField(w, kWinPlotRect[i], r[i]);
}

// Each subplot has six stiffnesses: k = 0..2 along x and 3..5 along y, in the order gap before the
// subplot, the subplot itself, gap after it.
double Spring(uint8_t* w, int32_t index, int k) { return LoadF64(SpringOf(w, index) + 8 * k); }
void SetSpring(uint8_t* w, int32_t index, const double values[6]) {
  for (int k = 0; k < 6; ++k) StoreF64(SpringOf(w, index) + 8 * k, values[k]);
}

// A subplot that comes into use: no figure, no handlers, fresh record.
void MakeNewSubplot(uint8_t* w, int32_t index) {
  uint8_t* sp = SubplotOf(w, index);
  InitSubplot(sp);
  WriteField(sp, kSpFigure, kNoFigure);
  for (int k = 0; k < kFigureHandlerCount; ++k) WriteField(sp, kSpHandlers[k], kNoHandler);
  WriteField(sp, kSpSyncGroup, 0);
  WriteField(sp, kSpSyncMode, kSyncNone);
}

// Copies both the subplot record and its springs, because they live in separate arrays and must
// stay paired. The source slot keeps its old contents, so callers overwrite it or make it new
// afterwards.
void MoveSubplot(uint8_t* w, int32_t from, int32_t to) {
  if (from == to) return;
  std::memmove(SubplotOf(w, to), SubplotOf(w, from), kSubplotRecordBytes);
  std::memmove(SpringOf(w, to), SpringOf(w, from), kSpringBytes);
}

void SwapSubplots(uint8_t* w, int32_t a, int32_t b) {
  uint8_t record[kSubplotRecordBytes];
  uint8_t spring[kSpringBytes];
  std::memcpy(record, SubplotOf(w, a), kSubplotRecordBytes);
  std::memcpy(spring, SpringOf(w, a), kSpringBytes);
  MoveSubplot(w, b, a);
  std::memcpy(SubplotOf(w, b), record, kSubplotRecordBytes);
  std::memcpy(SpringOf(w, b), spring, kSpringBytes);
}

// The subplots a command for the selection acts on: the selected ones, or
// subplot 0 of a 1 x 1 layout.
uint32_t TargetMask(const uint8_t* w) {
  if (Rows(w) == 1 && Columns(w) == 1) return 1u;
  return Selection(w);
}

// Row-major index, or -1 outside the layout. The column test is needed as well as the range test:
// in a 2 x 3 layout row 0, column 3 gives index 3, which is in use but belongs to row 1. Callers
// deal with a negative row or column before coming here.
int32_t SubplotIndex(const uint8_t* w, int32_t row, int32_t column) {
  const int32_t columns = Columns(w) > 0 ? Columns(w) : 1;
  const int64_t index = int64_t{row} * columns + column;
  return index >= 0 && index < SubplotsInUse(w) && column < columns ? static_cast<int32_t>(index) : -1;
}

// Moves one edge pair of a subplot rectangle for a window resize along one
// axis.
void MoveAlongAxis(uint8_t* w, int32_t index, int axis, double oldStart, double oldEnd,
                   double newStart, double delta, bool reversed) {
  uint8_t* sp = SubplotOf(w, index);
  const RecordField<double> lo = kSpRect[2 * axis], hi = kSpRect[2 * axis + 1];
  double k[3] = {Spring(w, index, 3 * axis), Spring(w, index, 3 * axis + 1),
                 Spring(w, index, 3 * axis + 2)};
  double a0 = ReadField(sp, lo), a1 = ReadField(sp, hi);
  double n0 = a0, n1 = a1;
  if (!reversed) {
    // SpringEdges works from the old start edge, so a window that also moved needs the shift added
    // afterwards. Window 0..100 to 10..130, subplot 20..60, all stiffnesses 0.5: delta 20 gives
    // 24..72, and the shift of 10 gives 34..82.
    SpringEdges(oldStart, oldEnd, a0, a1, k, delta, &n0, &n1);
    n0 += newStart - oldStart;
    n1 += newStart - oldStart;
  } else {
    // The chain starts at the far edge and uses the stiffnesses backwards.
    const double r[3] = {k[2], k[1], k[0]};
    // Negating the coordinates turns the far edge into the start of an ascending chain, so the two
    // results come back swapped and negated. Window 0..100, subplot 20..60, stiffnesses 1, 1, 0
    // and delta 10 give -50 and -10, hence 10..50. newStart plays no part in this branch.
    SpringEdges(-oldEnd, -oldStart, -a1, -a0, r, delta, &n1, &n0);
    n0 = -n0;
    n1 = -n1;
  }
  WriteField(sp, lo, n0);
  WriteField(sp, hi, n1);
}

// Every subplot of a free layout follows its springs from the window
// rectangle `from` to the rectangle `to`.
void ApplySprings(FrameworkHeader* h, uint8_t* w, const double from[4], const double to[4]) {
  const DrawingFunctionTable* table = HeaderHost(h)->drawingTable;
  const bool yUp = table != nullptr && table->yUp != 0;
  const int32_t n = SubplotsInUse(w);
  for (int32_t i = 0; i < n; ++i) {
    const double dx = (to[1] - to[0]) - (from[1] - from[0]);
    const double dy = (to[3] - to[2]) - (from[3] - from[2]);
    MoveAlongAxis(w, i, 0, from[0], from[1], to[0], dx, false);
    // y: the chain starts at the window's y0 edge as it was before.
    MoveAlongAxis(w, i, 1, from[2], from[3], from[2], dy, yUp);
  }
}

// Tests the three stiffnesses of one axis in the subplots in use, leaving out `except`. The
// comparison is exact, and with no other subplot the answer is true.
bool AllSpringsEqual(uint8_t* w, int32_t except, int axis, double value) {
  const int32_t n = SubplotsInUse(w);
  for (int32_t i = 0; i < n; ++i) {
    if (i == except) continue;
    for (int k = 0; k < 3; ++k) {
      if (Spring(w, i, 3 * axis + k) != value) return false;
    }
  }
  return true;
}

}  // namespace

// The product is formed in 64 bits and limited to 0..kSubplotCapacity, so loops up to this count
// stay inside the record arrays whatever row and column counts are stored.
int32_t SubplotsInUse(const uint8_t* window) {
  const int64_t n = int64_t{ReadField(window, kWinRows)} * ReadField(window, kWinColumns);
  return n < 0 ? 0 : n > kSubplotCapacity ? kSubplotCapacity : static_cast<int32_t>(n);
}

// Treats the window as a chain of three lengths (gap, subplot, gap) and divides delta among them
// in proportion to length * (1 - k) / k. s1 and s2 are the fractions of delta that fall before the
// subplot's first and second edge. Window 0..100, subplot 20..60, all k 0.5, delta 50: the shares
// are 20, 40, 40, so s1 = 0.2, s2 = 0.6 and the new edges are 30 and 90.
void SpringEdges(double w0, double w1, double a0, double a1, const double k[3], double delta,
                 double* new0, double* new1) {
  const double g[3] = {a0 - w0, a1 - a0, w1 - a1};
  double s1 = 0, s2 = 0;
  // A subplot of stiffness 0 takes the whole change itself: its first edge stays and its second
  // moves by delta, whatever the gaps' stiffnesses are.
  if (k[1] == 0) {
    s1 = 0;
    s2 = 1;
  } else {
    // The limit cases first: a stiffness of 0 takes the whole change, a
    // stiffness of 1 none of it.
    double c[3];
    // A stiffness of 0 would divide by zero here. Its share is entered as 0 and the cases for s1
    // and s2 below handle it instead.
    for (int i = 0; i < 3; ++i) c[i] = k[i] != 0 ? g[i] * (1 - k[i]) / k[i] : 0;
    const double total = c[0] + c[1] + c[2];
    // The total is 0 when, for example, all three stiffnesses are 1. Then nothing can be divided
    // in proportion, and the fallbacks s1 = 0 and s2 = 1 let the subplot absorb the change.
    const bool spread = total != 0 && std::isfinite(total);
    s1 = k[0] == 0 ? 1 : k[0] == 1 ? 0 : spread ? c[0] / total : 0;
    s2 = k[2] == 0 ? 0 : k[2] == 1 ? 1 : spread ? (c[0] + c[1]) / total : 1;
  }
  *new0 = w0 + g[0] + s1 * delta;
  *new1 = w0 + g[0] + g[1] + s2 * delta;
}

void LayoutSubplots(FrameworkHeader* h, int32_t id) {
  uint8_t* w = FindWindowRecord(id, h);
  if (w == nullptr) return;
  const int32_t n = SubplotsInUse(w);
  // Free subplots have no cells to be computed from: each rectangle is read and set again with the
  // same values, and the plot rectangle is not consulted.
  if (IsFree(w)) {
    for (int32_t i = 0; i < n; ++i) {
      uint8_t* sp = SubplotOf(w, i);
      double x0, x1, y0, y1;
      GetSubplotViewport(sp, &x0, &x1, &y0, &y1);
      SetSubplotViewport(sp, x0, x1, y0, y1);
    }
    return;
  }
  const int32_t rows = Rows(w) > 0 ? Rows(w) : 1;
  const int32_t columns = Columns(w) > 0 ? Columns(w) : 1;
  const double x0 = PlotRect(w, 0), x1 = PlotRect(w, 1), y0 = PlotRect(w, 2), y1 = PlotRect(w, 3);
  // The cell height is a magnitude and `dir` carries the direction, so row 0 starts at y0
  // whichever way y runs. With x 0..600, y 400..0 and 2 x 3 cells, both cell sizes are 200, and
  // subplot 4 (row 1, column 1) gets x 200..400, y 200..0.
  const double cellH = std::fabs(y1 - y0) / rows, cellW = (x1 - x0) / columns;
  const double dir = y1 < y0 ? -1.0 : 1.0;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t r = i / columns, c = i % columns;
    SetSubplotViewport(SubplotOf(w, i), x0 + c * cellW, x0 + (c + 1) * cellW, y0 + dir * r * cellH,
                       y0 + dir * (r + 1) * cellH);
  }
}

void SetGridLayout(FrameworkHeader* h, int32_t id, int32_t rows, int32_t columns) {
  uint8_t* w = FindWindowRecord(id, h);
  if (w == nullptr) return;
  // Each count is limited by itself first, which keeps the product in the loop small. The loop
  // then takes one from the larger count, or from the rows on a tie; with a capacity of 32, for
  // instance, 6 x 6 would become 5 x 6. Neither count can fall below 1, since a single row or
  // column already fits.
  rows = rows < 1 ? 1 : rows > kSubplotCapacity ? kSubplotCapacity : rows;
  columns = columns < 1 ? 1 : columns > kSubplotCapacity ? kSubplotCapacity : columns;
  while (rows * columns > kSubplotCapacity) {
    if (columns > rows) {
      --columns;
    } else {
      --rows;
    }
  }
  const int32_t oldRows = Rows(w), oldColumns = Columns(w);
  // A free layout goes on even when the counts match, because its subplots must be put into cells
  // and its free flag cleared.
  if (!IsFree(w) && rows == oldRows && columns == oldColumns) return;
  const int32_t cells = rows * columns;
  const uint32_t selection = Selection(w);
  const int32_t inUse = SubplotsInUse(w);
  const bool shrinks = rows < oldRows || columns < oldColumns;
  // Two ways to carry subplots over. A free layout, or a shrinking grid with a selection, packs
  // the selected subplots (all of them if none is selected) into the first cells in order;
  // otherwise each subplot keeps its row and column.
  if (IsFree(w) || (selection != 0 && shrinks)) {
    int32_t kept = 0;
    for (int32_t i = 0; i < inUse; ++i) {
      if (selection != 0 && !(selection & (1u << i))) continue;
      // `kept` never exceeds i, so a forward copy cannot overwrite a subplot still waiting to be
      // moved. With subplots 1 and 3 selected, 1 goes to slot 0 and 3 to slot 1.
      if (kept < cells) MoveSubplot(w, i, kept);
      ++kept;
    }
    for (int32_t i = kept; i < kSubplotCapacity; ++i) MakeNewSubplot(w, i);
  } else {
    // Subplot (r, c) keeps its row and column; when the rows lengthen the
    // subplots move up, so the copy runs from the last one.
    const int32_t keepRows = rows < oldRows ? rows : oldRows;
    const int32_t keepColumns = columns < oldColumns ? columns : oldColumns;
    const bool backwards = columns > oldColumns;
    for (int32_t step = 0; step < keepRows * keepColumns; ++step) {
      const int32_t s = backwards ? keepRows * keepColumns - 1 - step : step;
      const int32_t r = s / keepColumns, c = s % keepColumns;
      // Going from 2 x 2 to 2 x 3 moves 2 to 3 and 3 to 4; run forwards, the first copy would
      // destroy subplot 3 before it was moved. With fewer columns the targets lie at or below the
      // sources, so forwards is right.
      MoveSubplot(w, r * oldColumns + c, r * columns + c);
    }
    // Every slot without a kept counterpart starts afresh, including those that still hold a copy
    // of a moved subplot. After 2 x 2 to 2 x 3, slot 2 (row 0, column 2) is such a leftover.
    for (int32_t i = 0; i < kSubplotCapacity; ++i) {
      const int32_t r = i / columns, c = i % columns;
      if (i >= cells || r >= keepRows || c >= keepColumns) MakeNewSubplot(w, i);
    }
  }
  // LayoutSubplots reads the counts and the free flag, so they are stored before it runs. The
  // selection is cleared because its bits refer to the old indices.
  WriteField(w, kWinRows, rows);
  WriteField(w, kWinColumns, columns);
  WriteField(w, kWinFreeLayout, 0);
  WriteHeader(h, kHdrLastChosenSubplot, 0);
  SetSelection(w, 0);
  LayoutSubplots(h, id);
  AddWindowFlags(w, kUpdateDraw | kUpdateEvent);
}

Status SetGridLayoutWithUndo(FrameworkHeader* h, int32_t id, int32_t rows, int32_t columns) {
  if (FindWindowRecord(id, h) == nullptr) return kKxNonexistentInstance;
  // The refresh below would initialise a loaded instance, and its init lays
  // the window out afresh: it comes first.
  FrameworkHostRecord* host = HeaderHost(h);
  if (Status status = InitialiseIfDue(HostBlock(host), id)) return status;
  // Initialisation can run handlers that move the block, so the header is fetched again through
  // the host record before it is used.
  h = HeaderOf(HostBlock(host));
  OpenFigureCommandLevel(h, id);
  SetGridLayout(h, id, rows, columns);
  return RefreshWindowDrawing(HostBlock(HeaderHost(h)), id);
}

void MakeLayoutFree(FrameworkHeader* h, int32_t id) {
  uint8_t* w = FindWindowRecord(id, h);
  if (w == nullptr) return;
  // The rows must be written first: SubplotsInUse multiplies both stored counts. A 2 x 3 grid
  // becomes 6 x 1; with the columns set to 1 beforehand only 2 subplots would be counted. The
  // rectangles and springs are left as they are.
  WriteField(w, kWinRows, SubplotsInUse(w));
  WriteField(w, kWinColumns, 1);
  WriteField(w, kWinFreeLayout, 1);
}

Status SetFreeLayout(FrameworkHeader* h, int32_t id, bool absolute) {
  uint8_t* w = FindWindowRecord(id, h);
  if (w == nullptr) return kKxNonexistentInstance;
  OpenFigureCommandLevel(h, id);
  MakeLayoutFree(h, id);
  // The springs are set for the full capacity, not just for the subplots in use.
  for (int32_t i = 0; i < kSubplotCapacity; ++i) {
    SetSpring(w, i, absolute ? kAbsoluteSpring : kRelativeSpring);
  }
  const Status status = StoreLayoutVariables(h, id);
  // The window is looked up again after the variables are stored instead of relying on the earlier
  // pointer, and the update flags are set even if storing failed.
  w = FindWindowRecord(id, h);
  if (w != nullptr) AddWindowFlags(w, kUpdateDraw | kUpdateEvent);
  return status;
}

// Both flags are false for a missing window, a grid, or springs of mixed kinds. They start out
// true and each subplot can only clear them, so a free layout without subplots reports both.
void GetFreeLayoutMode(FrameworkHeader* h, int32_t id, bool* absolute, bool* relative) {
  *absolute = *relative = false;
  uint8_t* w = FindWindowRecord(id, h);
  if (w == nullptr || !IsFree(w)) return;
  *absolute = *relative = true;
  const int32_t n = SubplotsInUse(w);
  for (int32_t i = 0; i < n; ++i) {
    for (int k = 0; k < 6; ++k) {
      if (Spring(w, i, k) != 0.5) *relative = false;
    }
    // Only the leading gap and the subplot itself count for the absolute mode; the stiffness of
    // the trailing gap (k = 2 and 5) is not looked at.
    for (int k : {0, 1, 3, 4}) {
      if (Spring(w, i, k) != 1) *absolute = false;
    }
  }
}

void GetGridLayout(FrameworkHeader* h, int32_t id, int32_t* rows, int32_t* columns) {
  uint8_t* w = FindWindowRecord(id, h);
  *rows = w != nullptr ? Rows(w) : 0;
  *columns = w != nullptr ? Columns(w) : 0;
}

void ResizeWindowLayout(FrameworkHeader* h, int32_t id, double x0, double x1, double y0, double y1) {
  uint8_t* w = FindWindowRecord(id, h);
  if (w == nullptr) return;
  // The old rectangle is saved before SetPlotRect replaces it, since the springs need both. The
  // new one must be in place before LayoutSubplots, which derives grid cells from it.
  const double from[4] = {PlotRect(w, 0), PlotRect(w, 1), PlotRect(w, 2), PlotRect(w, 3)};
  const double to[4] = {x0, x1, y0, y1};
  if (IsFree(w)) ApplySprings(h, w, from, to);
  SetPlotRect(w, x0, x1, y0, y1);
  LayoutSubplots(h, id);
  AddWindowFlags(w, kUpdateResize);
}

// In a free layout the subplot rectangles are taken as laid out for the requested size, and the
// springs carry them to the actual plot rectangle, which itself does not change. If 400 is
// requested and the width is 800, a subplot at x 0..200 with all stiffnesses 0.5 becomes 0..400. A
// grid only has the request stored.
void SetWindowPlotSize(FrameworkHeader* h, int32_t id, double width, double height) {
  uint8_t* w = FindWindowRecord(id, h);
  if (w == nullptr) return;
  const double actual[4] = {PlotRect(w, 0), PlotRect(w, 1), PlotRect(w, 2), PlotRect(w, 3)};
  const double actualWidth = actual[1] - actual[0], actualHeight = std::fabs(actual[3] - actual[2]);
  if (IsFree(w) && (width != actualWidth || height != actualHeight)) {
    const double dir = actual[3] < actual[2] ? -1.0 : 1.0;
    // The requested rectangle shares its origin and y direction with the actual one, so only the
    // difference in size acts on the springs.
    const double requested[4] = {actual[0], actual[0] + width, actual[2], actual[2] + dir * height};
    ApplySprings(h, w, requested, actual);
    LayoutSubplots(h, id);
  }
  WriteField(w, kWinRequestedSize[0], width);
  WriteField(w, kWinRequestedSize[1], height);
}

// A request counts only if both dimensions are positive; otherwise the result is false and the
// size 1 x 1, which callers can still divide by.
bool GetRequestedWindowSize(FrameworkHeader* h, int32_t id, double* width, double* height) {
  uint8_t* w = FindWindowRecord(id, h);
  const double rw = w != nullptr ? ReadField(w, kWinRequestedSize[0]) : 0;
  const double rh = w != nullptr ? ReadField(w, kWinRequestedSize[1]) : 0;
  if (rw > 0 && rh > 0) {
    *width = rw;
    *height = rh;
    return true;
  }
  *width = *height = 1;
  return false;
}

void GetFigureExtent(int32_t id, FrameworkHeader* h, double* x0, double* x1, double* y0,
                     double* y1) {
  uint8_t* w = FindWindowRecord(id, h);
  *x0 = *x1 = *y0 = *y1 = 0;
  if (w == nullptr) return;
  const int32_t single = GetSelectedSubplot(h, id);
  // The single selected subplot, or the only one, gives the extent. Without one, a free layout
  // gives the bounds of its subplots and a grid its plot rectangle.
  if (single >= 0) {
    GetSubplotViewport(SubplotOf(w, single), x0, x1, y0, y1);
  } else if (IsFree(w)) {
    GetSubplotsExtent(h, id, x0, x1, y0, y1);
  } else {
    *x0 = ReadField(w, kWinPlotRect[0]);
    *x1 = ReadField(w, kWinPlotRect[1]);
    *y0 = ReadField(w, kWinPlotRect[2]);
    *y1 = ReadField(w, kWinPlotRect[3]);
  }
}

void GetSubplotsExtent(FrameworkHeader* h, int32_t id, double* x0, double* x1, double* y0,
                       double* y1) {
  uint8_t* w = FindWindowRecord(id, h);
  *x0 = *x1 = *y0 = *y1 = 0;
  if (w == nullptr || SubplotsInUse(w) == 0) return;
  GetSubplotViewport(SubplotOf(w, 0), x0, x1, y0, y1);
  // Subplot 0 decides which way the result runs on each axis; the others are sorted into low and
  // high first. For y 400..200 and 200..0 the result is 400..0, not 0..400.
  const bool xUp = *x1 >= *x0, yUp = *y1 >= *y0;
  for (int32_t i = 1; i < SubplotsInUse(w); ++i) {
    double a0, a1, b0, b1;
    GetSubplotViewport(SubplotOf(w, i), &a0, &a1, &b0, &b1);
    const double xl = std::fmin(a0, a1), xh = std::fmax(a0, a1);
    const double yl = std::fmin(b0, b1), yh = std::fmax(b0, b1);
    if (xUp) {
      *x0 = std::fmin(*x0, xl);
      *x1 = std::fmax(*x1, xh);
    } else {
      *x0 = std::fmax(*x0, xh);
      *x1 = std::fmin(*x1, xl);
    }
    if (yUp) {
      *y0 = std::fmin(*y0, yl);
      *y1 = std::fmax(*y1, yh);
    } else {
      *y0 = std::fmax(*y0, yh);
      *y1 = std::fmin(*y1, yl);
    }
  }
}

// --- selection -----------------------------------------------------------------------------

int32_t GetSelectedSubplot(FrameworkHeader* h, int32_t id) {
  uint8_t* w = FindWindowRecord(id, h);
  if (w == nullptr) return -1;
  if (Rows(w) == 1 && Columns(w) == 1) return 0;
  const uint32_t mask = Selection(w);
  // mask & (mask - 1) drops the lowest set bit, so anything left means several are selected. 0100
  // leaves 0 and gives index 2; 0110 leaves 0100 and gives -1. Excluding an empty mask also
  // guarantees that the search below ends.
  if (mask == 0 || (mask & (mask - 1)) != 0) return -1;
  int32_t index = 0;
  while (!(mask & (1u << index))) ++index;
  return index;
}

Status SelectAllSubplots(FrameworkHeader* h, int32_t id, bool select) {
  uint8_t* w = FindWindowRecord(id, h);
  if (w == nullptr) return kKxNonexistentInstance;
  // A window that forbids selecting all keeps its selection and still reports success.
  if (ReadField(w, kWinUiOptions) & kUiNoSelectAll) return kOk;
  const int32_t n = SubplotsInUse(w);
  // Four subplots give the mask 15. Shifting a 32-bit value by 32 is undefined in C++, so a full
  // set of 32 is written out separately.
  SetSelection(w, select ? (n >= 32 ? ~0u : (1u << n) - 1) : 0);
  AddWindowFlags(w, kUpdateRepaint | kUpdateEvent);
  return kOk;
}

// Closes the gaps left by the selected subplots and makes the layout free. Of four subplots with 0
// and 2 selected, 1 and 3 move to slots 0 and 1 and the rows become 2.
void RemoveSelectedSubplots(FrameworkHeader* h, int32_t id) {
  uint8_t* w = FindWindowRecord(id, h);
  if (w == nullptr) return;
  const int32_t n = SubplotsInUse(w);
  const uint32_t selection = Selection(w);
  int32_t kept = 0;
  for (int32_t i = 0; i < n; ++i) {
    if (selection & (1u << i)) continue;
    MoveSubplot(w, i, kept++);
  }
  bool allRemoved = false;
  // Removing everything still leaves one subplot: the last one moves to slot 0 with its rectangle
  // and springs, and its figure is taken away below. That must wait until the counts are 1 x 1,
  // because the assignment looks up row 0, column 0 through them.
  if (kept == 0 && n > 0) {
    MoveSubplot(w, n - 1, 0);
    kept = 1;
    allRemoved = true;
  }
  for (int32_t i = kept; i < n; ++i) MakeNewSubplot(w, i);
  WriteField(w, kWinRows, kept);
  WriteField(w, kWinColumns, 1);
  WriteField(w, kWinFreeLayout, 1);
  SetSelection(w, 0);
  // The window was just found; the subplot stays empty otherwise.
  if (allRemoved) (void)AssignFigureToSubplots(h, id, 0, 0, kNoFigure, true);
  AddWindowFlags(w, kUpdateEvent);
}

void RaiseSelectedSubplots(FrameworkHeader* h, int32_t id, int32_t* tracked) {
  uint8_t* w = FindWindowRecord(id, h);
  if (w == nullptr || !IsFree(w)) return;
  const int32_t n = SubplotsInUse(w);
  // Works like a bubble sort: a selected subplot swaps only with an unselected successor, so
  // selected ones keep their order and the loop ends once they are all last. Of four subplots,
  // selection {0, 1} passes through {0, 2}, {0, 3} and {1, 3} to {2, 3}. `tracked`, if given,
  // follows its subplot through the swaps.
  for (bool moved = true; moved;) {
    moved = false;
    for (int32_t i = 0; i + 1 < n; ++i) {
      uint32_t mask = Selection(w);
      if (!(mask & (1u << i)) || (mask & (1u << (i + 1)))) continue;
      SwapSubplots(w, i, i + 1);
      mask = (mask & ~(1u << i)) | (1u << (i + 1));
      SetSelection(w, mask);
      if (tracked != nullptr) {
        if (*tracked == i) {
          *tracked = i + 1;
        } else if (*tracked == i + 1) {
          *tracked = i;
        }
      }
      moved = true;
    }
  }
}

// --- figures ----------------------------------------------------------------------------------

Status ResolveFigureHandlers(FrameworkHeader* h, uint8_t* sp, int32_t figure, int32_t id,
                             int32_t itemId) {
  int32_t positions[kFigureHandlerCount];
  // Starting from kNoHandler means that a negative figure, for which no lookup is made, clears all
  // handler positions of the subplot.
  for (int k = 0; k < kFigureHandlerCount; ++k) positions[k] = kNoHandler;
  Status status = kOk;
  if (figure >= 0) status = FigureHandlerPositions(h, id, figure, itemId, positions);
  for (int k = 0; k < kFigureHandlerCount; ++k) WriteField(sp, kSpHandlers[k], positions[k]);
  return status;
}

Status AssignFigureToSubplots(FrameworkHeader* h, int32_t id, int32_t row, int32_t column,
                              int32_t figure, bool force) {
  uint8_t* w = FindWindowRecord(id, h);
  if (w == nullptr) return kKxNonexistentInstance;
  uint32_t targets = 0;
  // A negative row or column means the selection. A position outside the layout leaves the mask
  // empty, so the call changes nothing and returns kOk.
  if (row < 0 || column < 0) {
    targets = TargetMask(w);
  } else {
    const int32_t index = SubplotIndex(w, row, column);
    if (index >= 0) targets = 1u << index;
  }
  const int32_t n = SubplotsInUse(w);
  for (int32_t i = 0; i < n; ++i) {
    if (!(targets & (1u << i))) continue;
    uint8_t* sp = SubplotOf(w, i);
    // Without `force` a subplot that already shows the figure keeps its state; with it, the
    // subplot is reset even for the same figure.
    if (ReadField(sp, kSpFigure) == figure && !force) continue;
    ResetSubplot(sp);
    WriteField(sp, kSpFigure, figure);
    (void)ResolveFigureHandlers(h, sp, figure, id, -1);  // none when the figure has no records
    const char* name = nullptr;
    int32_t length = 0;
    if (figure == kUnknownFigure) {
      name = "???";
      length = 3;
    } else if (figure >= 0 && FigureRecordName(h, id, figure, &name, &length) != 0) {
      length = 0;
    }
    SetSubplotTitle(sp, name, length > 0 ? length : 0);
    LayoutSubplots(h, id);
    // Only an initialised window of kind 1 gets an empty parameter for the subplot. A failure here
    // ends the call with the earlier targets already changed.
    if (ReadField(w, kWinInitialised) && ReadField(w, kWinKind) == 1) {
      InterpreterContext* ctx = FrameworkContext(h);
      Status status = PushEmptyMatrix(ctx);
      if (status == 0) status = SetSubplotParam(h, i, id);
      if (status != 0) return status;
    }
    WriteField(sp, kSpSyncGroup, 0);
    WriteField(sp, kSpSyncMode, kSyncNone);
  }
  return kOk;
}

bool FigureHasMouseHandlers(FrameworkHeader* h, int32_t id, int32_t figure) {
  return FigureHasMouseHandlerRecords(h, id, figure);
}

bool HasFigureChoices(FrameworkHeader* h, int32_t id) {
  uint8_t* w = FindWindowRecord(id, h);
  if (w == nullptr || (ReadField(w, kWinUiOptions) & kUiNoPlotChoice)) return false;
  return HasFigureRecords(h, id);
}

void ClearSubplotFigures(FrameworkHeader* h, int32_t id) {
  uint8_t* w = FindWindowRecord(id, h);
  if (w == nullptr) return;
  for (int32_t i = 0; i < kSubplotCapacity; ++i) {
    uint8_t* sp = SubplotOf(w, i);
    WriteField(sp, kSpFigure, kNoFigure);
    // Handler 0 is the draw handler, the one GetSubplotFigureName checks before it reports a name.
    WriteField(sp, kSpHandlers[0], kNoHandler);
    ResetSubplot(sp);
  }
}

namespace {

// Adds a subplot at the end of a free layout, offset from subplot 0, and
// selects it.
void AddFreeSubplot(FrameworkHeader* h, uint8_t* w) {
  // The new slot is the current count, so the caller must have made sure it is below
  // kSubplotCapacity.
  const int32_t index = SubplotsInUse(w);
  MakeNewSubplot(w, index);
  const DrawingFunctionTable* table = HeaderHost(h)->drawingTable;
  const double dx = table != nullptr ? table->spacingX : kScreenDrawingTable.spacingX;
  const double dy = table != nullptr ? table->spacingY : kScreenDrawingTable.spacingY;
  double x0, x1, y0, y1;
  GetSubplotViewport(SubplotOf(w, 0), &x0, &x1, &y0, &y1);
  SetSubplotViewport(SubplotOf(w, index), x0 + dx, x1 + dx, y0 + dy, y1 + dy);
  double spring[6];
  for (int axis = 0; axis < 2; ++axis) {
    // Decided per axis: the new subplot is relative only if all existing ones are, and otherwise
    // takes the absolute stiffnesses.
    const bool relative = AllSpringsEqual(w, index, axis, 0.5);
    for (int k = 0; k < 3; ++k) spring[3 * axis + k] = relative ? 0.5 : kAbsoluteSpring[k];
  }
  SetSpring(w, index, spring);
  // A free layout has one column, so one more row is one more subplot.
  WriteField(w, kWinRows, index + 1);
  SetSelection(w, 1u << index);
}

}  // namespace

Status ChoosePlot(FrameworkHeader* h, int32_t id, int32_t figure) {
  ClearErrorLocation(FrameworkContext(h));
  uint8_t* w = FindWindowRecord(id, h);
  if (w == nullptr) return kKxNonexistentInstance;
  Status status = kOk;
  // A draw handler may grow the block: the header is read again after it.
  FrameworkHostRecord* host = HeaderHost(h);
  // A negative figure in a free layout removes the selected subplots; in a grid it falls through
  // and is assigned to them like any other figure.
  if (figure < 0 && IsFree(w)) {
    OpenFigureCommandLevel(h, id);
    RemoveSelectedSubplots(h, id);
    (void)RefreshWindowDrawing(HostBlock(host), id);  // its handlers report their own errors
    h = HeaderOf(HostBlock(host));
    if (uint8_t* moved = FindWindowRecord(id, h)) AddWindowFlags(moved, kUpdateVariables | kUpdateEvent);
    return kOk;
  }
  // The added subplot becomes the selection, which is how the assignment below, called with row
  // and column -1, finds it.
  if (figure >= 0 && IsFree(w) && Selection(w) == 0 && SubplotsInUse(w) < kSubplotCapacity) {
    AddFreeSubplot(h, w);
  }
  status = AssignFigureToSubplots(h, id, -1, -1, figure, true);
  if (status != 0) return status;
  OpenFigureCommandLevel(h, id);
  const char* name = nullptr;
  int32_t length = 0;
  // If the only subplot has no named figure with a draw handler, there is nothing to redraw, and
  // its display list is released instead.
  if (SubplotsInUse(w) == 1 && !GetSubplotFigureName(h, id, 0, 0, &name, &length)) {
    FreeDisplayListBlock(DisplayListHeapOf(h), id);
  } else {
    status = RefreshWindowDrawing(HostBlock(host), id);
    h = HeaderOf(HostBlock(host));
  }
  w = FindWindowRecord(id, h);
  if (w != nullptr) AddWindowFlags(w, kUpdateVariables | kUpdateEvent);
  return status;
}

// Returns -2 for a missing window and -1 when the position is outside the layout or, for a
// negative row or column, no single subplot is selected.
int32_t GetSubplotFigure(FrameworkHeader* h, int32_t id, int32_t row, int32_t column) {
  uint8_t* w = FindWindowRecord(id, h);
  if (w == nullptr) return -2;
  const int32_t index =
      row >= 0 && column >= 0 ? SubplotIndex(w, row, column) : GetSelectedSubplot(h, id);
  return index >= 0 ? ReadField(SubplotOf(w, index), kSpFigure) : -1;
}

// On the early false returns `name` and `length` are not written, so callers set them beforehand,
// as ChoosePlot does.
bool GetSubplotFigureName(FrameworkHeader* h, int32_t id, int32_t row, int32_t column,
                          const char** name, int32_t* length) {
  uint8_t* w = FindWindowRecord(id, h);
  if (w == nullptr) return false;
  const int32_t index =
      row >= 0 && column >= 0 ? SubplotIndex(w, row, column) : GetSelectedSubplot(h, id);
  if (index < 0) return false;
  const uint8_t* sp = SubplotOf(w, index);
  if (ReadField(sp, kSpHandlers[0]) < 0) return false;  // no draw handler
  return FigureRecordName(h, id, ReadField(sp, kSpFigure), name, length) == 0;
}

}  // namespace kx
