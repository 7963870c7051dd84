// subplot, clf, redraw and the layout builtins. Lengths in figure units
// are window pixels here: the drawing tables scale lines and markers, not
// the layout.
#include "graphics/figure/subplot_builtins.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "app/framework/event_variables.h"
#include "app/framework/framework_errors.h"
#include "app/framework/record_lookups.h"
#include "app/framework/window_records.h"
#include "engine/core/builtin_api.h"
#include "lib/figure_records/camera_transform.h"
#include "lib/figure_records/display_list.h"
#include "graphics/figure/plot_frame.h"
#include "lib/figure_records/scales.h"
#include "graphics/figure/subplot_layout.h"
#include "lib/figure_records/subplot_record.h"

namespace kx {

namespace {

// What a layout builtin needs from its context, filled by OpenLayoutCall. w is the record's
// address at that moment; after calls that can move records, the code looks the window up again by
// id instead of using w.
struct LayoutCall {
  FrameworkHeader* h;
  PlotBuiltinContext* pc;
  uint8_t* w;
  int32_t id;
  int32_t count;  // subplots of the layout
};

// Frame step 1 (unless told not to create), then the context's window.
Status OpenLayoutCall(InterpreterContext* ctx, bool create, LayoutCall* c) {
  c->h = FrameworkHeaderOf(ctx);
  c->pc = PlotContextOf(ctx);
  if (c->h == nullptr || c->pc == nullptr) return kErrBadContext;
  // A window is created only if the context is bound to none and there is no current one either.
  // The id is read after this, so that a window just created is the one found.
  if (create && c->pc->windowId == -1 && ReadHeader(c->h, kHdrCurrentWindow) == -1) {
    const Status status = CreateFigureWindow(c->h);
    if (status != 0) return status;
  }
  c->id = c->pc->windowId;
  c->w = FindWindowRecord(c->id, c->h);
  if (c->w == nullptr) return kErrBadContext;
  if (Status status = CheckWindowAccess(ctx, c->id)) return status;
  // The count is taken once here. Matrix inputs are checked against it, and the loops over
  // subplots use it as their bound.
  c->count = SubplotsInUse(c->w);
  return kOk;
}

// The layout changed: the window redraws, and its layout variables are
// stored (a failure to store them is answered).
Status AfterLayoutSet(const LayoutCall& c) {
  // Storing the variables comes first and may move the window record, so the record is looked up
  // again before it is flagged. The redraw is requested even if storing failed, since the layout
  // itself has changed already.
  const Status status = StoreLayoutVariables(c.h, c.id);
  if (uint8_t* w = FindWindowRecord(c.id, c.h)) AddWindowFlags(w, kUpdateDraw);
  return status;
}

// A matrix input of `columns` columns and one row per subplot (or empty).
Status ReadLayoutMatrix(InterpreterContext* ctx, int position, int32_t columns, int32_t count,
                        int32_t* rows, double** re) {
  int32_t cols = 0;
  const Status status = GetMatrixArg(ctx, position, rows, &cols, re, nullptr);
  if (status != 0) return status;
  // An empty matrix is accepted whatever its column count. Callers must test *rows before reading
  // *re.
  if (*rows == 0) return kOk;
  return cols == columns && *rows == count ? kOk : kErrBadSize;
}

// Matrices are stored row by row: row r of a matrix of n columns starts
// at r x n.
inline const double* RowOf(const double* m, int32_t columns, int32_t r) {
  return m + int64_t{r} * columns;
}

// For zero rows [] is pushed and *re is left as it was, so callers return before writing any
// values.
Status PushLayoutMatrix(InterpreterContext* ctx, int32_t rows, int32_t cols, double** re) {
  if (rows == 0) return PushEmptyMatrix(ctx);
  return AllocMatrix(ctx, rows, cols, re, nullptr);
}

// The empty list's reset after a grid change: the list being built and
// the committed one go.
void EmptyWindowList(FrameworkHeader* h, int32_t id) {
  // The open list is reset as well as the block stored for the window; otherwise records meant for
  // the old grid would stay in the list being built.
  SetOpenDisplayListUsed(h, 0);
  FreeDisplayListBlock(DisplayListHeapOf(h), id);
}

// The query of a free-layout matrix: a row of `columns` values per
// subplot (fill(window, i, row)), or [] when the layout is not free.
template <typename Fill>
Status PushFreeLayoutRows(InterpreterContext* ctx, const LayoutCall& c, int32_t columns,
                          Fill fill) {
  uint8_t* w = FindWindowRecord(c.id, c.h);
  // When the layout is not free, zero rows are asked for, which pushes [] and leaves m null. The
  // return below keeps the fill loop from running in that case.
  const bool free = ReadField(w, kWinFreeLayout) != 0;
  double* m = nullptr;
  const Status status = PushLayoutMatrix(ctx, free ? c.count : 0, columns, &m);
  if (status != 0 || !free) return status;
  for (int32_t i = 0; i < c.count; ++i) fill(w, i, m + int64_t{i} * columns);
  return kOk;
}

// --- subplot ------------------------------------------------------------------------------

Status ReadSubplotGrid(InterpreterContext* ctx, int nargin, int32_t g[3]) {
  if (nargin == 2) return kErrTooManyArgin;
  if (nargin == 3) {
    // Position 0 is the last input, so 2 - j reads rows, columns and index in the order they were
    // written.
    for (int j = 0; j < 3; ++j) {
      double v = 0;
      const Status status = GetRealScalarArg(ctx, 2 - j, &v);
      if (status != 0) return status;
      g[j] = DoubleToInt32Saturate(v);
    }
    return kOk;
  }
  if (IsCharArg(ctx, 0)) {
    char text[4] = {};
    int32_t length = 0;
    if (GetStringArgToBuffer(ctx, 0, text, 3, &length) != 0 || length != 3) return kErrBadArg;
    for (int j = 0; j < 3; ++j) {
      if (text[j] < '1' || text[j] > '9') return kErrBadArg;
      g[j] = text[j] - '0';
    }
    return kOk;
  }
  double v = 0;
  // Written as a negated range so that NaN is refused too. The digits are then split off: 231
  // gives 2 rows, 3 columns and index 1. A zero digit, as in 201, passes here and is refused by
  // the range check in subplot.
  if (GetRealScalarArg(ctx, 0, &v) != 0 || !(v >= 111 && v <= 999)) return kErrBadArg;
  const int32_t x = DoubleToInt32Saturate(v);
  g[0] = x / 100;
  g[1] = (x / 10) % 10;
  g[2] = x % 10;
  return kOk;
}

}  // namespace

Status subplot(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)nargout;
  (void)userData;
  LayoutCall c{};
  Status status = OpenLayoutCall(ctx, true, &c);
  if (status != 0) return status;
  const int32_t current = ReadHeader(c.h, kHdrRunningSubplot);
  OpenDisplayList list;
  // subplot works only while free plotting is on and a list is open for this very window, because
  // it has to append a marker to that list.
  if (c.pc->freePlotting == 0 || current < 0 || !GetOpenDisplayList(c.h, &list) ||
      list.windowId != c.id) {
    return kErrBadContext;
  }
  int32_t g[3] = {};
  status = ReadSubplotGrid(ctx, nargin, g);
  if (status != 0) return status;
  const int32_t rows = g[0], columns = g[1], index = g[2];
  // At most 4 by 4 subplots. The index counts from 1 and is turned into a zero-based one for every
  // use below.
  if (rows < 1 || rows > 4 || columns < 1 || columns > 4 || index < 1 || index > rows * columns) {
    return kErrBadArg;
  }
  PopValues(ctx, nargin);
  int32_t oldRows = 0, oldColumns = 0;
  GetGridLayout(c.h, c.id, &oldRows, &oldColumns);
  // Contents are cleared only when the grid really changes or a free layout is left. A
  // subplot(2,2,1) followed by subplot(2,2,2) therefore keeps what was drawn in the first.
  if (oldRows != rows || oldColumns != columns || ReadField(c.w, kWinFreeLayout) != 0) {
    SetGridLayout(c.h, c.id, rows, columns);
    EmptyWindowList(c.h, c.id);
    // Looked up again, because changing the grid and freeing the list block may have moved the
    // record. Each subplot of the new grid starts from a reset state.
    uint8_t* w = FindWindowRecord(c.id, c.h);
    for (int32_t i = 0; i < rows * columns; ++i) ResetSubplot(SubplotOf(w, i));
    AddWindowFlags(w, kUpdateRepaint);
  }
  // Here the subplot is given as a single index, with row 0 and true as the last argument.
  // AssignFigureNames passes a row and a column, with false.
  status = AssignFigureToSubplots(c.h, c.id, 0, index - 1, kNoFigure, true);
  if (status != 0) return status;
  WriteHeader(c.h, kHdrRunningSubplot, index - 1);
  WriteHeader(c.h, kHdrLastChosenSubplot, index - 1);
  // The list is read again, because EmptyWindowList may have set its used length to 0 since the
  // first read. Appending at the old length would leave stale records in front of the marker.
  if (!GetOpenDisplayList(c.h, &list) || list.used + kSubplotMarkerDoubles > list.capacity) {
    return kKxPlotOverflow;
  }
  // The marker tells which subplot the records after it belong to. The new length has to be
  // written back, since `list` is a local copy.
  AppendSubplotMarker(&list.used, list.data, index - 1);
  SetOpenDisplayListUsed(c.h, list.used);
  return kOk;
}

// Returns the window to one empty subplot. It does not use OpenLayoutCall, because a missing
// window is no error here: there is nothing to clear, and none is created.
Status clf(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)nargin;
  (void)nargout;
  (void)userData;
  FrameworkHeader* h = FrameworkHeaderOf(ctx);
  PlotBuiltinContext* pc = PlotContextOf(ctx);
  if (h == nullptr || pc == nullptr || pc->freePlotting == 0) return kErrBadContext;
  const int32_t id = pc->windowId;
  if (FindWindowRecord(id, h) == nullptr) return kOk;
  if (Status status = CheckWindowAccess(ctx, id)) return status;
  // The grid is set to 1 by 1 before subplot 0 is given no figure and reset. Both header indexes
  // then go to 0, since any other index may no longer exist.
  SetGridLayout(h, id, 1, 1);
  const Status status = AssignFigureToSubplots(h, id, 0, 0, kNoFigure, true);
  if (status != 0) return status;
  EmptyWindowList(h, id);
  WriteHeader(h, kHdrRunningSubplot, 0);
  WriteHeader(h, kHdrLastChosenSubplot, 0);
  uint8_t* w = FindWindowRecord(id, h);
  ResetSubplot(SubplotOf(w, 0));
  AddWindowFlags(w, kUpdateRepaint);
  return kOk;
}

// Asks only for a new drawing of what is there; the list, the layout and the header stay as they
// are. A missing window counts as success, as in clf.
Status redraw(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)nargin;
  (void)nargout;
  (void)userData;
  FrameworkHeader* h = FrameworkHeaderOf(ctx);
  PlotBuiltinContext* pc = PlotContextOf(ctx);
  if (h == nullptr || pc == nullptr || pc->freePlotting == 0) return kErrBadContext;
  uint8_t* w = FindWindowRecord(pc->windowId, h);
  if (w == nullptr) return kOk;
  if (Status status = CheckWindowAccess(ctx, pc->windowId)) return status;
  AddWindowFlags(w, kUpdateDraw);
  return kOk;
}

// --- subplotprops -------------------------------------------------------------------------

namespace {

// p[0] is a word of property bits, p[1] to p[4] are the x and y limits, and p[5] to p[8], read
// only if `overview` is set, are the limits of the overview.
void ApplyPropertyRow(uint8_t* sp, const double* p, bool overview) {
  const int32_t t = DoubleToInt32Saturate(p[0]);
  // The old flags are kept because RemapFixedAxes needs both states: the new ones, already stored
  // in the record, and the ones the fixed limits were made under. The store must therefore come
  // before that call.
  const int32_t oldFlags = ReadField(sp, kSpScaleFlags);
  int32_t scale = oldFlags & ~(kScaleLogX | kScaleLogY | kScaleDbY);
  if (t & kPlLogX) scale |= kScaleLogX;
  if (t & kPlLogY) scale |= kScaleLogY;
  // Logarithmic y takes precedence: with both bits set, the decibel scale is left off.
  if ((t & kPlDbY) && !(t & kPlLogY)) scale |= kScaleDbY;
  WriteField(sp, kSpScaleFlags, scale);
  WriteField(sp, kSpScaleFlagsReceived, 1);
  RemapFixedAxes(sp, oldFlags);
  int32_t options = 0;
  if (t & kPlGridX) options |= kOptGridX;
  if (t & kPlGridY) options |= kOptGridY;
  // One grid kind results, and the full grid wins over the basic one. The frame, label and margin
  // bits are negative in the word, so a word of 0 switches all three on.
  options |= (t & kPlFullGrid) ? kOptGridFull : (t & kPlBasicGrid) ? kOptGridBasic : kOptGridNone;
  if (!(t & kPlNoFrame)) options |= kOptFrame;
  if (!(t & kPlNoLabel)) options |= kOptLabel;
  if (t & kPlLegend) options |= kOptLegend;
  if (!(t & kPlNoMargin)) options |= kOptMargin;
  if (t & kPlLegendCornerA) options |= kOptLegendCornerA;
  if (t & kPlLegendCornerB) options |= kOptLegendCornerB;
  if (t & kPlMath) options |= kOptMath;
  // The mask names each option this word decides. Options outside it keep their present value, and
  // a new option has to be added here as well as above.
  const int32_t mask = kOptGridX | kOptGridY | kOptGridKinds | kOptFrame | kOptLabel | kOptLegend |
                       kOptMargin | kOptLegendCornerA | kOptLegendCornerB | kOptMath;
  SetSubplotOptions(sp, options, mask);
  WriteField(sp, kSpGridKindChosen, 1);
  SetScaleLimits(sp, p[1], p[2], p[3],
                 p[4]);
  if (overview) {
    SetScaleOverview(sp, p[5], p[6], p[7],
                     p[8], true);
  }
}

// The first value of a row is the zero-based subplot it applies to, so rows may come in any order
// and subplots may be left out. NaN becomes -1 and is refused like any index out of range. Rows
// take effect one by one, so those before a bad index are applied already.
Status ApplyCameraRows(uint8_t* w, int32_t count, const double* matrix, int32_t rows) {
  for (int32_t r = 0; r < rows; ++r) {
    const double* p = RowOf(matrix, kCameraRowValues, r);
    const int32_t i = std::isnan(p[0]) ? -1 : DoubleToInt32Saturate(p[0]);
    if (i < 0 || i >= count) return kErrIndexOutOfRange;
    ApplyCameraRow(SubplotOf(w, i), p);
  }
  return kOk;
}

Status PushPropertyMatrix(InterpreterContext* ctx, uint8_t* w, int32_t count) {
  // One subplot with an overview makes the whole matrix 9 columns wide, because all rows must have
  // the same length.
  bool overviews = false;
  for (int32_t i = 0; i < count; ++i) {
    overviews = overviews || ReadField(SubplotOf(w, i), kSpOverviewShown);
  }
  const int32_t cols = overviews ? 9 : 5;
  double* p = nullptr;
  const Status status = PushLayoutMatrix(ctx, count, cols, &p);
  if (status != 0 || count == 0) return status;
  // ApplyPropertyRow does not handle these bits, so they are taken out and the matrix can be
  // passed back to subplotprops.
  constexpr int32_t kNotInWord = kPlEqual | kPlUnit | kPlSelected | kPlOverview;
  for (int32_t i = 0; i < count; ++i) {
    const uint8_t* sp = SubplotOf(w, i);
    double v[9] = {};
    v[0] = SubplotLayoutFlags(sp, false) & ~kNotInWord;
    // Limits are reported only for fixed axes; an automatic axis gives 0 and 0. The y pair is that
    // of the alternate axis if it is the selected one.
    if (AxisState(sp, kAxisX) == kLimitsFixed) GetVisibleXRange(sp, &v[1], &v[2]);
    if (AxisState(sp, ReadField(sp, kSpAltSelected) ? kAxisAlt : kAxisY) == kLimitsFixed) {
      GetVisibleYRange(sp, &v[3], &v[4]);
    }
    if (overviews) GetScaleOverview(sp, v + 5);
    for (int32_t c = 0; c < cols; ++c) p[int64_t{i} * cols + c] = v[c];
  }
  return kOk;
}

}  // namespace

Status subplotprops(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)userData;
  LayoutCall c{};
  Status status = OpenLayoutCall(ctx, true, &c);
  if (status != 0) return status;
  if (nargin > 0) {
    int32_t rows = 0, cols = 0;
    double* p = nullptr;
    // The property matrix is the first input. With two inputs, the camera matrix is the last one,
    // at position 0.
    status = ArgsOf(ctx, nargin).Matrix(0, &rows, &cols, &p, nullptr);
    if (status != 0) return status;
    if (rows > 0) {
      // Both matrices have their sizes checked before the first row is applied, so a wrong size
      // changes nothing.
      if ((cols != 5 && cols != 9) || rows != c.count) return kErrBadSize;
      double* p3 = nullptr;
      int32_t rows3 = 0, cols3 = 0;
      if (nargin == 2) {
        status = GetMatrixArg(ctx, 0, &rows3, &cols3, &p3, nullptr);
        if (status != 0) return status;
        if (rows3 > 0 && cols3 != kCameraRowValues) return kErrBadSize;
      }
      for (int32_t i = 0; i < c.count; ++i) ApplyPropertyRow(SubplotOf(c.w, i), RowOf(p, cols, i), cols == 9);
      if (rows3 > 0) {
        status = ApplyCameraRows(c.w, c.count, p3, rows3);
        if (status != 0) return status;
      }
      if (Status stored = AfterLayoutSet(c)) return stored;
    }
    PopValues(ctx, nargin);
    // A negative nargout gets a void value and 0 gets nothing. A positive one falls through to the
    // query, which returns the properties as they are after the change.
    if (nargout < 0) return PushVoid(ctx);
    if (nargout == 0) return kOk;
  }
  if (nargout == 0) return kOk;
  uint8_t* w = FindWindowRecord(c.id, c.h);
  if (nargout >= 2) {
    status = PushPropertyMatrix(ctx, w, c.count);
    if (status == 0) status = PushCameraMatrix(ctx, w);
    return status;
  }
  return PushPropertyMatrix(ctx, w, c.count);
}

// --- subplotsync --------------------------------------------------------------------------

Status subplotsync(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)userData;
  LayoutCall c{};
  Status status = OpenLayoutCall(ctx, true, &c);
  if (status != 0) return status;
  if (nargin > 0) {
    int32_t rows = 0;
    double* s = nullptr;
    status = ReadLayoutMatrix(ctx, 0, 2, c.count, &rows, &s);
    if (status != 0) return status;
    for (int32_t i = 0; i < c.count; ++i) {
      // An empty matrix removes the synchronisation of every subplot.
      if (rows == 0) {
        SetSubplotScaleSync(c.h, c.id, i, 0, kSyncNone);
        continue;
      }
      const double* row = RowOf(s, 2, i);
      const double code = row[0];
      // Codes 1, 2 and 3 mean x, y and both; any other number, NaN included, means none.
      const int32_t mode = code == 1 ? kSyncX : code == 2 ? kSyncY : code == 3 ? kSyncXY : kSyncNone;
      const int32_t group = DoubleToInt32Saturate(row[1]);
      SetSubplotScaleSync(c.h, c.id, i, group, mode);
      if (mode == kSyncNone) continue;
      // The subplot takes over the scale of the first earlier one with the same mode and group,
      // and one source is enough. With rows (1, 5), (2, 5), (1, 5) the third follows the first;
      // the second has the same group but another mode. Later subplots need no look here, as they
      // find this one in their own turn.
      for (int32_t j = 0; j < i; ++j) {
        const uint8_t* other = SubplotOf(FindWindowRecord(c.id, c.h), j);
        if (ReadField(other, kSpSyncMode) == mode && ReadField(other, kSpSyncGroup) == group) {
          SyncSubplotScale(c.h, c.id, j, i, mode);
          break;
        }
      }
    }
    if (Status stored = AfterLayoutSet(c)) return stored;
    PopValues(ctx, 1);
    return nargout < 0 ? PushVoid(ctx) : kOk;
  }
  if (nargout == 0) return kOk;
  uint8_t* w = FindWindowRecord(c.id, c.h);
  // When no subplot is synchronised the answer is [], which sets the same state when passed back.
  bool any = false;
  for (int32_t i = 0; i < c.count; ++i) {
    any = any || ReadField(SubplotOf(w, i), kSpSyncMode) != kSyncNone;
  }
  double* s = nullptr;
  status = PushLayoutMatrix(ctx, any ? c.count : 0, 2, &s);
  if (status != 0 || !any) return status;
  for (int32_t i = 0; i < c.count; ++i) {
    const uint8_t* sp = SubplotOf(w, i);
    const int32_t mode = ReadField(sp, kSpSyncMode);
    const bool x = (mode & (kSyncX | kSyncXY)) != 0, y = (mode & (kSyncY | kSyncXY)) != 0;
    // Gives back the codes that the input uses: 3 for both axes, 1 for x and 2 for y.
    s[2 * i] = x && y ? 3 : x ? 1 : y ? 2 : 0;
    s[2 * i + 1] = ReadField(sp, kSpSyncGroup);
  }
  return kOk;
}

// --- subplots --------------------------------------------------------------------------

namespace {

// The figure record named exactly so (offset from the header record), or
// the unknown figure.
int32_t FigureNamed(FrameworkHeader* h, int32_t id, const std::string& name) {
  int32_t header = 0;
  if (FindApplicationHeader(h, id, &header) != 0) return kUnknownFigure;
  // The search starts at -1 and moves `position` on with each call, until no figure record is
  // left. Offsets are taken from the header record because that is the form FigureRecordName and
  // the assignment expect.
  for (int32_t position = -1; FindHandlerRecord(h, id, &position, kRecordFigure) == 0;) {
    const char* stored = nullptr;
    int32_t length = 0;
    if (FigureRecordName(h, id, position - header, &stored, &length) == 0 &&
        name.compare(0, std::string::npos, stored, static_cast<size_t>(length)) == 0) {
      return position - header;
    }
  }
  return kUnknownFigure;
}

// Rows (one more than the line breaks, CR and LF each counting) and the
// largest number of tab-separated cells in a row.
void MeasureFigureGrid(const std::string& text, int32_t* rows, int32_t* columns) {
  // The text "a", tab, "b", LF, "c" gives 2 rows and 2 columns, and empty text gives 1 by 1. CR
  // followed by LF is two breaks with an empty row between them. AssignFigureNames steps in the
  // same way; if one changes, the other must too, or names fall outside the grid.
  int32_t cells = 1;
  *rows = 1;
  *columns = 1;
  for (char ch : text) {
    if (ch == '\t') {
      ++cells;
    } else if (ch == '\r' || ch == '\n') {
      ++*rows;
      cells = 1;
    }
    if (cells > *columns) *columns = cells;
  }
}

// Walks the text: tabs and line breaks move to the next cell (which then
// shows no figure), names are assigned to the current cell.
Status AssignFigureNames(FrameworkHeader* h, int32_t id, const std::string& text) {
  int32_t row = 0, column = 0;
  for (size_t p = 0; p < text.size();) {
    // Read as unsigned, so that bytes above 127 of the host encoding count as part of a name and
    // not as control characters.
    const auto ch = static_cast<unsigned char>(text[p]);
    if (ch == '\t' || ch == '\r' || ch == '\n') {
      if (ch == '\t') {
        ++column;
      } else {
        ++row;
        column = 0;
      }
      const Status status = AssignFigureToSubplots(h, id, row, column, kNoFigure, false);
      if (status != 0) return status;
      ++p;
      continue;
    }
    // Other control characters are skipped without moving to another cell. They do end a name,
    // since the scan below stops at anything up to 31.
    if (ch <= 31) {
      ++p;
      continue;
    }
    size_t end = p;
    while (end < text.size() && static_cast<unsigned char>(text[end]) > 31) ++end;
    // A name that no figure has gives kUnknownFigure, which is assigned like a real one and is not
    // an error.
    const int32_t figure = FigureNamed(h, id, text.substr(p, end - p));
    const Status status = AssignFigureToSubplots(h, id, row, column, figure, false);
    if (status != 0) return status;
    p = end;
  }
  return kOk;
}

Status SetFigureGrid(InterpreterContext* ctx, const LayoutCall& c) {
  if (ReadField(c.w, kWinInteractive) != 0) return kErrBadContext;
  // The text in the host encoding, copied out of the block: assignments
  // may push values and move it.
  char16_t* units = nullptr;
  int32_t count = 0;
  Status status = GetWideStringArg(ctx, 0, &units, &count);
  if (status != 0) return status;
  // Four bytes for each UTF-16 unit leave room for long encodings. The extra four keep the buffer
  // from being empty when the text is.
  std::vector<uint8_t> bytes(static_cast<size_t>(count) * 4 + 4);
  int32_t length = 0;
  if (!EncodeWideToNative(ctx, count, units, false, bytes.data(),
                          static_cast<int32_t>(bytes.size()), &length)) {
    return kErrDataOverflow;
  }
  const std::string text(reinterpret_cast<const char*>(bytes.data()), static_cast<size_t>(length));
  // The old figures go before the grid changes. The first cell also depends on this:
  // AssignFigureNames empties only the cells it moves to, and it starts in the first.
  ClearSubplotFigures(c.h, c.id);
  int32_t header = 0;
  if (FindApplicationHeader(c.h, c.id, &header) != 0) return kErrBadContext;
  int32_t rows = 0, columns = 0;
  MeasureFigureGrid(text, &rows, &columns);
  // The grid must have its new size before names are assigned to its cells.
  SetGridLayout(c.h, c.id, rows, columns);
  status = AssignFigureNames(c.h, c.id, text);
  // The layout is stored and redrawn even if a name failed, because the grid has changed by then.
  // The first failure is the one returned.
  const Status stored = AfterLayoutSet(c);
  return status != 0 ? status : stored;
}

// Rows of tab-separated figure names, rows ended by LF.
Status PushFigureGrid(InterpreterContext* ctx, const LayoutCall& c) {
  const int32_t rows = ReadField(c.w, kWinRows), columns = ReadField(c.w, kWinColumns);
  std::string text;
  for (int32_t r = 0; r < rows; ++r) {
    if (r > 0) text += '\n';
    for (int32_t k = 0; k < columns; ++k) {
      if (k > 0) text += '\t';
      const char* name = nullptr;
      int32_t length = 0;
      // A cell without a figure name adds no text but keeps its tab, so the columns stay in place
      // when the text is read back.
      if (GetSubplotFigureName(c.h, c.id, r, k, &name, &length) && length > 0) {
        text.append(name, static_cast<size_t>(length));
      }
    }
  }
  int64_t freeBytes = 0;
  GetFreeDataSpace(ctx, &freeBytes, nullptr);
  // Space is checked with a margin of 10 bytes before the push, so a grid too large for the block
  // is answered with an overflow status.
  if (static_cast<int64_t>(text.size()) + 10 >= freeBytes) return kErrDataOverflow;
  return PushStringFromNative(ctx, static_cast<int32_t>(text.size()), text.data());
}

}  // namespace

// Sets the figures from a text or returns them as one. The window must have its layout stored
// before the result is settled, so SetFigureGrid runs first and leaves the input in place for the
// code below to keep or pop.
Status subplots(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)userData;
  LayoutCall c{};
  Status status = OpenLayoutCall(ctx, true, &c);
  if (status != 0) return status;
  if (nargin > 0) {
    status = SetFigureGrid(ctx, c);
    if (status != 0) return status;
    if (nargout > 0) return kOk;  // the text stays as the result
    PopValues(ctx, 1);
    return nargout < 0 ? PushVoid(ctx) : kOk;
  }
  if (nargout == 0) return kOk;
  return PushFigureGrid(ctx, c);
}

// --- subplotpos and subplotspring ---------------------------------------------------------

Status subplotpos(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)userData;
  LayoutCall c{};
  Status status = OpenLayoutCall(ctx, true, &c);
  if (status != 0) return status;
  // Positions are measured from the starting corner of the plot rectangle, and ydir makes them
  // grow into it. If y runs from 400 to 20, ydir is -1: an input of 100 becomes 400 - 100 = 300,
  // and the query turns 300 back into (300 - 400) * -1 = 100.
  const double x0 = ReadField(c.w, kWinPlotRect[0]), y0 = ReadField(c.w, kWinPlotRect[2]);
  const double ydir = ReadField(c.w, kWinPlotRect[3]) < y0 ? -1 : 1;
  if (nargin > 0) {
    int32_t rows = 0;
    double* q = nullptr;
    status = ReadLayoutMatrix(ctx, 0, 4, c.count, &rows, &q);
    if (status != 0) return status;
    if (rows > 0) {
      for (int32_t i = 0; i < c.count; ++i) {
        const double* row = RowOf(q, 4, i);
        SetSubplotViewport(SubplotOf(c.w, i), x0 + row[0], x0 + row[1], y0 + ydir * row[2],
                           y0 + ydir * row[3]);
      }
      // Leaving a grid gives all spring slots the absolute setting, including those beyond the
      // present count. A layout that is already free keeps its springs. The test must come before
      // MakeLayoutFree, which changes the field it reads.
      if (ReadField(c.w, kWinFreeLayout) == 0) {
        for (int32_t i = 0; i < kSubplotCapacity; ++i) {
          std::memcpy(SpringOf(c.w, i), kAbsoluteSpring, kSpringBytes);
        }
      }
      MakeLayoutFree(c.h, c.id);
      if (Status stored = AfterLayoutSet(c)) return stored;
    }
    PopValues(ctx, 1);
    return nargout < 0 ? PushVoid(ctx) : kOk;
  }
  if (nargout == 0) return kOk;
  // The lambda uses x0, y0 and ydir by reference. That holds because PushFreeLayoutRows calls it
  // before this function returns.
  return PushFreeLayoutRows(ctx, c, 4, [&](uint8_t* w, int32_t i, double* row) {
    double r[4];
    GetSubplotViewport(SubplotOf(w, i), &r[0], &r[1], &r[2], &r[3]);
    row[0] = r[0] - x0;
    row[1] = r[1] - x0;
    row[2] = (r[2] - y0) * ydir;
    row[3] = (r[3] - y0) * ydir;
  });
}

namespace {

// One triple of stiffnesses normalised: two zeros give the third 1 and
// the others 0.5; three ones make the last 0.
void NormaliseSpringTriple(double* s) {
  // NaN and negative values become 0 and values above 1 become 1, so the exact comparisons with 0
  // and 1 below are enough.
  for (int k = 0; k < 3; ++k) s[k] = std::isnan(s[k]) ? 0 : s[k] < 0 ? 0 : s[k] > 1 ? 1 : s[k];
  // The value that is not among the two zeros is raised to 1 whatever it was: (0, 0, 0.3) becomes
  // (0.5, 0.5, 1). Three zeros take this first branch and end the same way.
  if (s[0] == 0 && s[1] == 0) {
    s[0] = s[1] = 0.5;
    s[2] = 1;
  } else if (s[0] == 0 && s[2] == 0) {
    s[0] = s[2] = 0.5;
    s[1] = 1;
  } else if (s[1] == 0 && s[2] == 0) {
    s[1] = s[2] = 0.5;
    s[0] = 1;
  } else if (s[0] == 1 && s[1] == 1 && s[2] == 1) {
    s[2] = 0;
  }
}

}  // namespace

Status subplotspring(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)userData;
  LayoutCall c{};
  Status status = OpenLayoutCall(ctx, true, &c);
  if (status != 0) return status;
  if (nargin > 0) {
    int32_t rows = 0;
    double* k = nullptr;
    status = ReadLayoutMatrix(ctx, 0, 6, c.count, &rows, &k);
    if (status != 0) return status;
    if (rows > 0) {
      // The values are normalised in a local copy, in two separate triples for each subplot. The
      // copy also keeps them valid if switching the layout moves the input matrix.
      double springs[kSubplotCapacity][6];
      for (int32_t i = 0; i < c.count; ++i) {
        for (int j = 0; j < 6; ++j) springs[i][j] = RowOf(k, 6, i)[j];
        NormaliseSpringTriple(springs[i]);
        NormaliseSpringTriple(springs[i] + 3);
      }
      // The layout becomes free before the springs are written, and the record is looked up again
      // afterwards, so the new springs go into the record as it then stands.
      status = SetFreeLayout(c.h, c.id, false);
      if (status != 0) return status;
      uint8_t* w = FindWindowRecord(c.id, c.h);
      for (int32_t i = 0; i < c.count; ++i) {
        for (int j = 0; j < 6; ++j) StoreF64(SpringOf(w, i) + 8 * j, springs[i][j]);
      }
      if (Status stored = AfterLayoutSet(c)) return stored;
    }
    PopValues(ctx, 1);
    return nargout < 0 ? PushVoid(ctx) : kOk;
  }
  if (nargout == 0) return kOk;
  return PushFreeLayoutRows(ctx, c, 6, [](uint8_t* w, int32_t i, double* row) {
    for (int j = 0; j < 6; ++j) row[j] = LoadF64(SpringOf(w, i) + 8 * j);
  });
}

// --- subplotsize --------------------------------------------------------------------------

Status subplotsize(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)userData;
  LayoutCall c{};
  Status status = OpenLayoutCall(ctx, true, &c);
  if (status != 0) return status;
  status = CheckArgTypes(ctx, nargin, nullptr);
  if (status != 0) return status;
  bool set = false;
  double width = 0, height = 0;
  // One input must hold exactly two values, width and height. An empty one changes nothing and
  // leaves the call a query.
  if (nargin == 1) {
    int32_t ndims = 0, numel = 0;
    int32_t dims[kMaxDims];
    double* re = nullptr;
    status = GetDoubleArrayArg(ctx, 0, &ndims, dims, &numel, &re, nullptr);
    if (status != 0) return status;
    if (numel != 0) {
      if (numel != 2) return kErrBadSize;
      width = re[0];
      height = re[1];
      set = true;
    }
  } else if (nargin == 2) {
    // The width is the first of the two inputs and therefore sits at position 1.
    status = GetRealScalarArg(ctx, 1, &width);
    if (status == 0) status = GetRealScalarArg(ctx, 0, &height);
    if (status != 0) return status;
    set = true;
  }
  if (set) {
    // Negated comparisons, so that NaN is refused along with zero and negative sizes.
    if (!(width > 0) || !(height > 0)) return kErrBadArg;
    SetWindowPlotSize(c.h, c.id, width, height);
    if (Status stored = AfterLayoutSet(c)) return stored;
  }
  PopValues(ctx, nargin);
  if (nargout == 0) return kOk;
  // A call that set the size answers void for a negative nargout. A query in the same situation
  // goes on and pushes the size as a 1 by 2 matrix.
  if (nargout < 0 && set) return PushVoid(ctx);
  // The size is read back from the window instead of echoing the input. The height needs fabs
  // because the y edges of the rectangle can run in either direction.
  uint8_t* w = FindWindowRecord(c.id, c.h);
  const double pw = ReadField(w, kWinPlotRect[1]) - ReadField(w, kWinPlotRect[0]);
  const double ph = std::fabs(ReadField(w, kWinPlotRect[3]) - ReadField(w, kWinPlotRect[2]));
  if (nargout >= 2) {
    status = PushRealScalar(ctx, pw);
    return status == 0 ? PushRealScalar(ctx, ph) : status;
  }
  double* re = nullptr;
  status = AllocMatrix(ctx, 1, 2, &re, nullptr);
  if (status == 0) {
    re[0] = pw;
    re[1] = ph;
  }
  return status;
}

// --- scalesync and scaleoverview ----------------------------------------------------------

namespace {

// The mode text "x", "y" or "xy" (default x and y). kErrUnknownOpt for others.
Status ReadSyncMode(InterpreterContext* ctx, int position, int32_t* mode) {
  char text[4] = {};
  // The spelling must be exact: "yx", capitals and longer texts all end in kErrUnknownOpt, as does
  // an input that is not text.
  int32_t length = 0;
  if (!IsCharArg(ctx, position) || GetStringArgToBuffer(ctx, position, text, 3, &length) != 0) {
    return kErrUnknownOpt;
  }
  if (length == 1 && text[0] == 'x') *mode = kSyncX;
  else if (length == 1 && text[0] == 'y') *mode = kSyncY;
  else if (length == 2 && text[0] == 'x' && text[1] == 'y') *mode = kSyncXY;
  else return kErrUnknownOpt;
  return kOk;
}

}  // namespace

// Puts the chosen subplots into a new synchronisation group of their own. It does not create a
// window, so without one the call fails.
Status scalesync(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)nargout;
  (void)userData;
  LayoutCall c{};
  Status status = OpenLayoutCall(ctx, false, &c);
  if (status != 0) return status;
  status = CheckArgTypes(ctx, nargin, nullptr);
  if (status != 0) return status;
  int32_t mode = kSyncXY;
  if (nargin == 2) {
    status = ReadSyncMode(ctx, 0, &mode);
    if (status != 0) return status;
  }
  int32_t ndims = 0, numel = 0;
  int32_t dims[kMaxDims];
  double* re = nullptr;
  status = GetDoubleArrayArg(ctx, ArgsOf(ctx, nargin).At(0), &ndims, dims, &numel, &re, nullptr);
  if (status != 0) return status;
  uint32_t chosen = 0;
  for (int32_t k = 0; k < numel; ++k) {
    int32_t index = 0;
    // The two failures are told apart: 2.5 is not an integer, while NaN, infinity and 3e9 are out
    // of range.
    if (!DoubleToInt32Exact(re[k], &index)) {
      return std::isfinite(re[k]) && std::fabs(re[k]) < 2147483648.0 ? kErrNonIntArg
                                                                     : kErrOutOfRangeArg;
    }
    // Indexes count from 1, and bit index - 1 marks the subplot, so duplicates have no effect.
    // Integers beyond the present subplots are ignored.
    if (index >= 1 && index <= c.count) chosen |= 1u << (index - 1);
  }
  // The chosen subplots leave their old groups before the new number is asked for, so their former
  // membership does not count when it is picked. All of them then get the same number.
  for (int32_t i = 0; i < c.count; ++i) {
    if (chosen & (1u << i)) SetSubplotScaleSync(c.h, c.id, i, 0, kSyncNone);
  }
  const int32_t group = NextScaleSyncGroup(c.h, c.id);
  for (int32_t i = 0; i < c.count; ++i) {
    if (chosen & (1u << i)) SetSubplotScaleSync(c.h, c.id, i, group, mode);
  }
  PopValues(ctx, nargin);
  return kOk;
}

// Sets the overview limits of the current 2-D subplot. Unlike the layout builtins it opens as a
// plot command, and so it must end with FinishPlotCommand.
Status scaleoverview(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)nargout;
  PlotTarget t{};
  Status status = OpenPlotCommand(ctx, userData, kFormP, &t);
  if (status != 0) return status;
  if (ReadField(t.sp, kSp3D)) return kErrBadContext;
  int32_t mode = kSyncXY;
  if (nargin == 2) {
    status = ReadSyncMode(ctx, 0, &mode);
    if (status != 0) return status;
  }
  int32_t ndims = 0, numel = 0;
  int32_t dims[kMaxDims];
  double* re = nullptr;
  status = GetDoubleArrayArg(ctx, ArgsOf(ctx, nargin).At(0), &ndims, dims, &numel, &re, nullptr);
  if (status != 0) return status;
  // Both axes need four values, x limits then y limits; one axis needs two.
  if (numel != (mode == kSyncXY ? 4 : 2)) return kErrBadSize;
  double r[4] = {};
  if (mode == kSyncXY) {
    std::memcpy(r, re, sizeof r);
  } else {
    // A single axis fills its own pair and leaves the other at 0: mode "y" with 1 and 5 gives 0,
    // 0, 1, 5.
    r[mode == kSyncX ? 0 : 2] = re[0];
    r[mode == kSyncX ? 1 : 3] = re[1];
  }
  SetScaleOverview(t.sp, r[0], r[1], r[2], r[3], false);
  PopValues(ctx, nargin);
  return FinishPlotCommand(&t, kOk, true);
}

// --- subplotparam ------------------------------------------------------------------------

Status subplotparam(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)userData;
  LayoutCall c{};
  Status status = OpenLayoutCall(ctx, false, &c);
  if (status != 0) return status;
  if (nargin == 0) {
    if (nargout == 0) return kOk;
    // Each parameter is pushed in subplot order, and MakeList then gathers them into one list. If
    // subplot i fails, exactly i values are on the stack and are popped.
    for (int32_t i = 0; i < c.count; ++i) {
      status = GetSubplotParam(c.h, i, c.id, 0);
      if (status != 0) {
        PopValues(ctx, i);
        return status;
      }
    }
    return MakeList(ctx, c.count, false, nullptr, 0);
  }
  // With one output the list is also the result.
  if (nargout > 0) {
    // The list is copied and the copy moved below the original. The loop then still finds the list
    // at position 0, and the final pop removes the original and leaves the copy as the result.
    status = PickValues(ctx, 0, 1);
    if (status != 0) return status;
    BuryTopValue(ctx, 2);
  }
  ContainerLayout layout;
  // An input that is not a list or a cell stores nothing and raises no error. Elements beyond the
  // subplot capacity are ignored.
  if (IsListOrCellArg(ctx, 0) && GetContainerInfoArg(ctx, 0, kFamilyListCell, &layout) == 0) {
    const int32_t n = layout.numel < kSubplotCapacity ? layout.numel : kSubplotCapacity;
    // From the last to the first; the first failure stops the stores.
    for (int32_t i = n - 1; i >= 0; --i) {
      // Elements count from 1, subplots from 0. The loop relies on SetSubplotParam taking the
      // pushed element off the stack, because the next round expects the list at position 0 again.
      if (PushContainerElement(ctx, 0, i + 1) != 0) break;
      if (SetSubplotParam(c.h, i, c.id) != 0) break;
    }
  }
  PopValues(ctx, 1);
  // The redraw is requested even when a store stopped the loop, since later subplots may have
  // received their values by then. The record is looked up again because the stores may have moved
  // it.
  if (uint8_t* w = FindWindowRecord(c.id, c.h)) AddWindowFlags(w, kUpdateDraw);
  return nargout < 0 ? PushVoid(ctx) : kOk;
}

}  // namespace kx
