// The plot-handler frame and the figure-window builtins.
#include "graphics/figure/plot_frame.h"

#include <cstring>

#include "app/framework/framework_errors.h"
#include "app/framework/region_split.h"
#include "engine/core/builtin_api.h"
#include "lib/figure_records/display_list.h"
#include "graphics/figure/figure_style.h"
#include "graphics/figure/plot_style.h"
#include "lib/figure_records/scales.h"
#include "lib/figure_records/subplot_record.h"

namespace kx {

namespace {

// Connects plot builtins to the open display list of a figure window, and creates, selects, titles
// and refreshes those windows. RunPlotBuilder opens the command, which fills a PlotTarget with the
// window, subplot and list, lets the builder append records, then stores the new used count in the
// header. Builders check RecordsFit and call BeginSectionIfEmpty before BeginRecord, which does no
// bounds check itself. SelectFigureWindow keeps the current window, plot context, open list and
// running subplot in step.
void SetPlotContext(FrameworkHeader* h, int32_t id, uint8_t freePlotting) {
  FrameworkHostRecord* host = HeaderHost(h);
  host->plotContext = PlotBuiltinContext{h, id, freePlotting, 0};
}

// Returns false when the host has no command callback. A window without a record is still passed
// on, with handle 0.
bool SendWindowCommand(FrameworkHeader* h, int32_t id, char command, void* argument) {
  FrameworkHostRecord* host = HeaderHost(h);
  if (host == nullptr || host->windowCommand == nullptr) return false;
  uint32_t handle = 0;
  if (const uint8_t* r = FindWindowRecord(id, h)) {
    handle = static_cast<uint32_t>(ReadField(r, kWinHostHandle));
  }
  return host->windowCommand(h, id, command, argument, handle, host->windowData);
}

// The window must exist and have been made by plot commands.
bool IsFigureWindow(FrameworkHeader* h, int32_t id) {
  const uint8_t* r = FindWindowRecord(id, h);
  return r != nullptr && ReadField(r, kWinFigureOpen) != 0;
}

// The subplot of the last section of an open list (0 when the list has
// no marker). The walk stops at the first record that does not fit.
int32_t LastMarkedSubplot(const OpenDisplayList& list) {
  int32_t subplot = 0;
  for (int32_t pos = 0; pos + kRecordHeaderDoubles <= list.used;) {
    int32_t code = 0, n = 0;
    // The payload length is compared with the room left after the header, by subtraction, so a
    // huge length cannot overflow the sum and carry the walk past the used part.
    if (!DoubleToInt32Exact(list.data[pos], &code) || !DoubleToInt32Exact(list.data[pos + 3], &n) ||
        n < 0 || n > list.used - pos - kRecordHeaderDoubles) {
      break;
    }
    int32_t index = 0;
    // A marker with an index outside the subplot range is passed over and the earlier subplot
    // stands; otherwise the last marker wins.
    if (code == kDlSubplotMarker && n == 1 &&
        DoubleToInt32Exact(list.data[pos + kRecordHeaderDoubles], &index) && index >= 0 &&
        index < kSubplotCapacity) {
      subplot = index;
    }
    pos += kRecordHeaderDoubles + n;
  }
  return subplot;
}

// Makes a figure window the one plot commands address, its list reopened
// after its earlier records. The subplot of the list's last section stays
// current (0 for a new list): records appended to that section belong to
// it, so another subplot cannot be made current without a marker.
Status SelectFigureWindow(FrameworkHeader* h, int32_t id) {
  // The old block is ended before the context moves to the new window and a block is begun there.
  // The subplot can be read only after that, since it comes from the reopened list; if the list
  // cannot be opened, both subplot fields become 0.
  WriteHeader(h, kHdrCurrentWindow, id);
  EndDisplayListBlock(h);
  SetPlotContext(h, id, 1);
  const Status status = BeginDisplayListBlock(false, id, h);
  OpenDisplayList list;
  const int32_t subplot =
      status == 0 && GetOpenDisplayList(h, &list) && list.windowId == id ? LastMarkedSubplot(list) : 0;
  WriteHeader(h, kHdrLastChosenSubplot, subplot);
  WriteHeader(h, kHdrRunningSubplot, subplot);
  return status;
}

// The figure id input of figure and currentfigure, checked and removed.
Status PopFigureId(InterpreterContext* ctx, FrameworkHeader* h, int32_t* id) {
  // The access check comes before the figure test, so its error takes precedence. The input is
  // popped only when the checks have passed.
  Status status = GetIntegerArg(ctx, 0, false, id);
  if (status != 0) return status;
  if ((status = CheckWindowAccess(ctx, *id)) != 0) return status;
  if (!IsFigureWindow(h, *id)) return kKxInvalidFigureId;
  PopValues(ctx, 1);
  return kOk;
}

// A negative nargout pushes a void value, while zero pushes nothing.
Status PushIdResult(InterpreterContext* ctx, int nargout, int32_t id) {
  if (nargout > 0) return PushRealScalar(ctx, id);
  if (nargout < 0) return PushVoid(ctx);
  return kOk;
}

}  // namespace

Status CreateFigureWindow(FrameworkHeader* h) {
  FrameworkHostRecord* host = HeaderHost(h);
  // Without a host callback a figure can be made only in single-window mode, where the window
  // record alone is enough.
  if (host->createWindow == nullptr && ReadHeader(h, kHdrSingleWindow) == 0) {
    return kKxCreateFigureUnsupported;
  }
  int32_t id = -1;
  Status status = CreateWindowRecord(h, &id);
  if (status != 0) return status;
  if (host->createWindow != nullptr) {
    uint8_t* r = FindWindowRecord(id, h);
    uint32_t handle = static_cast<uint32_t>(ReadField(r, kWinHostHandle));
    const bool made = host->createWindow(h, id, &handle, host->windowData);
    // The callback may have laid the window out: find the record again.
    r = FindWindowRecord(id, h);
    // A refused or vanished window has its record deleted, so no half-made window stays behind.
    if (!made || r == nullptr) {
      DeleteWindowRecord(h, id);
      return kKxCannotCreateFigure;
    }
    WriteField(r, kWinHostHandle, static_cast<int32_t>(handle));
  }
  // IsFigureWindow tests this flag, so without it figure, currentfigure and drawnow would reject
  // the new id.
  WriteField(FindWindowRecord(id, h), kWinFigureOpen, 1);
  return SelectFigureWindow(h, id);
}

void ReopenDisplayListAfterGrowth(FrameworkHeader* h) {
  const int32_t id = ReadHeader(h, kHdrOpenBlockWindow);
  if (id < 0) return;
  // The running subplot is saved before the block is begun again and put back afterwards, so later
  // records stay with the same subplot. A negative window id means no block was open and there is
  // nothing to restore.
  const int32_t subplot = ReadHeader(h, kHdrRunningSubplot);
  if (BeginDisplayListBlock(false, id, h) == 0) WriteHeader(h, kHdrRunningSubplot, subplot);
}

void ReopenCurrentFigureWindow(FrameworkHeader* h) {
  const int32_t id = ReadHeader(h, kHdrCurrentWindow);
  if (!IsFigureWindow(h, id)) return;
  OpenDisplayList list;
  // A list already open for this window is left as it is, which also keeps its running subplot.
  if (GetOpenDisplayList(h, &list) && list.windowId == id) return;
  (void)SelectFigureWindow(h, id);  // best effort: without a list the next command opens one
}

Status OpenPlotCommand(InterpreterContext* ctx, void* userData, PlotFrameForm form, PlotTarget* t) {
  (void)userData;
  FrameworkHeader* h = FrameworkHeaderOf(ctx);
  PlotBuiltinContext* pc = PlotContextOf(ctx);
  if (h == nullptr || pc == nullptr) return kErrBadContext;
  // A window is made on demand only when neither the plot context nor the header names one, and
  // never for kFormK.
  if (form != kFormK && pc->windowId == -1 && ReadHeader(h, kHdrCurrentWindow) == -1) {
    const Status status = CreateFigureWindow(h);
    if (status != 0) return status;
  }
  // Restricted code draws only into its own windows (a figure it made).
  if (Status status = CheckRunningWindowAccess(ctx)) return status;
  // Read after the possible window creation, because selecting the new window sets this field.
  const int32_t subplot = ReadHeader(h, kHdrRunningSubplot);
  uint8_t* window = FindWindowRecord(pc->windowId, h);
  OpenDisplayList list;
  // The subplot index is checked before SubplotOf uses it, and the open list must belong to the
  // context's window, or records would land in another figure.
  if (subplot < 0 || subplot >= kSubplotCapacity || window == nullptr ||
      !GetOpenDisplayList(h, &list) || list.windowId != pc->windowId) {
    return kErrBadContext;
  }
  *t = PlotTarget{h, window, SubplotOf(window, subplot), list.data, list.capacity, list.used};
  return kOk;
}

Status FinishPlotCommand(PlotTarget* t, Status status, bool repaint) {
  // The count is stored on failure too, so records a builder wrote before its error stay in the
  // list; only the repaint depends on success.
  SetOpenDisplayListUsed(t->h, t->used);
  if (status == 0 && repaint) AddWindowFlags(t->window, kUpdateRepaint);
  return status;
}

bool RecordsFit(const PlotTarget* t, int64_t more) {
  // An empty list will first receive a subplot marker from BeginSectionIfEmpty, so its size is
  // counted here as well.
  const int64_t marker = t->used == 0 ? kSubplotMarkerDoubles : 0;
  const int64_t needed = int64_t{t->used} + marker + more;
  // The comparison is strict and keeps one double spare. With capacity 100 and 90 used, 9 more fit
  // (99 < 100), but 10 more do not, and the shortage noted is 101. A negative size is refused
  // without noting a shortage.
  if (more >= 0 && needed < int64_t{t->capacity}) return true;
  // The room a larger plot region must give the list.
  if (more >= 0) NoteListShortage(t->h, needed + 1);
  return false;
}

// Only an empty list gets a marker, for subplot 0, and a fresh automatic scale. In a list with
// records the call changes nothing, so builders can call it unconditionally.
Status BeginSectionIfEmpty(PlotTarget* t) {
  if (t->used != 0) return kOk;
  if (t->capacity < kSubplotMarkerDoubles) return kKxPlotOverflow;
  AppendSubplotMarker(&t->used, t->data, 0);
  ResetAutoScale(t->sp, false);
  return kOk;
}

// Returns the index of the header, from which callers find the payload. The payload is already
// counted as used but not filled, so the caller must write it in full after making sure that it
// fits.
int32_t BeginRecord(PlotTarget* t, int32_t code, double id1, double id2, int32_t payload) {
  const int32_t at = t->used;
  double* r = t->data + at;
  r[0] = code;
  r[1] = id1;
  r[2] = id2;
  r[3] = payload;
  t->used = at + kRecordHeaderDoubles + payload;
  return at;
}

// Packs eight bytes into each double and pads the last with zeros. For n = 10 it writes two
// doubles, the second holding 2 bytes and 6 zeros, so out needs n / 8 doubles, rounded up.
void PackTextBytes(double* out, const uint8_t* bytes, int32_t n) {
  for (int32_t i = 0; i < n; i += 8) {
    uint8_t chunk[8] = {};
    const int32_t k = n - i < 8 ? n - i : 8;
    std::memcpy(chunk, bytes + i, static_cast<size_t>(k));
    std::memcpy(out + i / 8, chunk, 8);
  }
}

StyleRecord WindowDrawStyle(const uint8_t* window) {
  return LoadStylePart(BytesAt(window, kWinFigureStyle), kFsDraw);
}

Status RunPlotBuilder(InterpreterContext* ctx, int nargin, void* userData, PlotBuilder build) {
  PlotTarget t{};
  const Status status = OpenPlotCommand(ctx, userData, kFormP, &t);
  if (status != 0) return status;
  const int32_t before = t.used;
  const Status built = build(ctx, nargin, &t);
  // A builder that the call's stop test ended leaves its records
  // incomplete: none of them stays.
  if (KernelStopSeen() != 0) t.used = before;
  return FinishPlotCommand(&t, built, true);
}

Status TakePlotArguments(InterpreterContext* ctx, int* nargin, double* id, bool styles) {
  Status status = CheckArgTypes(ctx, *nargin, nullptr);
  // The id is taken out before the named arguments are counted, so it is not reported as unknown.
  // When styles is false, named style options are not gathered and fail that count. Both steps may
  // lower nargin, so callers must use the updated value.
  if (status == 0) status = TakeItemIdArg(ctx, nargin, id);
  if (status == 0 && styles) status = CollectStyleArguments(ctx, nargin);
  if (status == 0 && CountNamedArgs(ctx, *nargin) > 0) status = kErrUnknownNamedArg;
  return status;
}

Status ReadPlotMatrix(InterpreterContext* ctx, int position, PlotMatrix* m) {
  // Marks the input as present even when it is empty, which is how the builders tell an empty x
  // from one that was left out.
  m->given = true;
  return GetMatrixArg(ctx, position, &m->rows, &m->cols, &m->re, nullptr);
}

Status TakeItemIdArg(InterpreterContext* ctx, int* nargin, double* id) {
  const KeyId key = FixedNameKey(ctx, kFixedNameId);
  // When no id is named, the caller's default stays in place; the builders start with -1.
  if (key == 0 || FindNamedArg(ctx, *nargin, key) < 0) return kOk;
  return TakeNamedRealArg(ctx, nargin, key, id);
}

// --- the figure-window builtins ------------------------------------------------------

Status figure(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)userData;
  FrameworkHeader* h = FrameworkHeaderOf(ctx);
  if (h == nullptr) return kErrBadContext;
  if (nargin == 0) {
    const Status status = CreateFigureWindow(h);
    // With nargout 0 nothing is pushed; otherwise the new window's id is read from the header,
    // where SelectFigureWindow has put it.
    if (status != 0 || nargout == 0) return status;
    return PushRealScalar(ctx, ReadHeader(h, kHdrCurrentWindow));
  }
  int32_t id = -1;
  Status status = PopFigureId(ctx, h, &id);
  if (status != 0) return status;
  status = SelectFigureWindow(h, id);
  if (status != 0) return status;
  // The command's result is ignored, so selecting a figure also works with a host that has no
  // command callback.
  SendWindowCommand(h, id, 'f', nullptr);
  return PushIdResult(ctx, nargout, id);
}

Status currentfigure(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)userData;
  FrameworkHeader* h = FrameworkHeaderOf(ctx);
  if (h == nullptr) return kErrBadContext;
  if (nargin == 0) return PushRealScalar(ctx, ReadHeader(h, kHdrCurrentWindow));
  int32_t id = -1;
  const Status status = PopFigureId(ctx, h, &id);
  if (status != 0) return status;
  // Only the header field changes here; unlike figure, this neither reopens the list nor moves the
  // plot context.
  WriteHeader(h, kHdrCurrentWindow, id);
  return PushIdResult(ctx, nargout, id);
}

Status drawnow(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)nargout;
  (void)userData;
  FrameworkHeader* h = FrameworkHeaderOf(ctx);
  if (h == nullptr) return kErrBadContext;
  int32_t id = ReadHeader(h, kHdrCurrentWindow);
  if (nargin == 1) {
    if (IsCharArg(ctx, 0)) return kErrWrongArgType;
    double x = 0;
    if (GetRealScalarArg(ctx, 0, &x) != 0) return kErrWrongArgType;
    id = DoubleToInt32Saturate(x);
    // An id that is not a whole number in int32 range does not survive the round trip: 2.5 can
    // equal no integer, so id becomes -1 and goes on to the figure test instead of naming a nearby
    // window.
    if (static_cast<double>(id) != x) {
      id = -1;
    } else if (Status status = CheckWindowAccess(ctx, id)) {
      return status;
    }
  }
  // This covers both the id given and the current window, which may not have been opened as a
  // figure.
  if (!IsFigureWindow(h, id)) return kKxInvalidFigureId;
  // The current figure may be a window of other code's.
  if (Status status = CheckWindowAccess(ctx, id)) return status;
  PopValues(ctx, nargin);
  SendWindowCommand(h, id, 'u', nullptr);
  return kOk;
}

Status figuretitle(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)nargin;
  (void)nargout;
  (void)userData;
  FrameworkHeader* h = FrameworkHeaderOf(ctx);
  if (h == nullptr) return kErrBadContext;
  if (!IsCharArg(ctx, 0)) return kErrWrongArgType;
  const int32_t id = ReadHeader(h, kHdrCurrentWindow);
  // No window to title: as for the other figure builtins without one.
  if (FindWindowRecord(id, h) == nullptr) return kErrBadContext;
  // The current figure may be a window of other code's.
  if (Status status = CheckWindowAccess(ctx, id)) return status;
  uint8_t* text = nullptr;
  int32_t length = 0;
  const Status status = GetNativeStringArg(ctx, 0, true, &text, &length);
  if (status != 0) return status;
  // The text is sent before the pop, so its input is still on the stack while the host handles the
  // command.
  SendWindowCommand(h, id, 't', text);
  PopValues(ctx, 1);
  return kOk;
}

}  // namespace kx
