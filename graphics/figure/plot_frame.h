// The frame every plot builtin runs in: the window and subplot that plot
// commands address, the creation of a figure window when there is none,
// the open display list handed to the builders, the repaint mark after a
// builder succeeded; the figure-window builtins (figure, currentfigure,
// drawnow, figuretitle) and the list helpers the builders share (the
// section marker of an empty list, room checks in 64 bits, packed texts).
//
// A PlotTarget holds addresses into the framework memory: it is valid only
// within one builtin call, between no growth and no compaction (pushes on
// the value stack never move the plot region). The used length is written
// back to the header by FinishPlotCommand.
#pragma once

#include <cstdint>

#include "app/framework/framework_header.h"
#include "app/framework/window_records.h"
#include "engine/core/builtin_api.h"
#include "lib/figure_records/style_records.h"

namespace kx {

// Plot-handler forms: P (a subplot is needed), Q (a query that also sets:
// repaint only after an input), K (camera: never creates a window).
enum PlotFrameForm : int { kFormP, kFormQ, kFormK };

struct PlotTarget {
  FrameworkHeader* h;
  uint8_t* window;  // the WindowRecord
  uint8_t* sp;      // the current SubplotRecord
  double* data;     // the open display list
  int32_t capacity;
  int32_t used;
};

// Steps 1-3 of the frame: 0 with the target filled in, the creation's
// error, or 400.
Status OpenPlotCommand(InterpreterContext* ctx, void* userData, PlotFrameForm form, PlotTarget* t);
// Step 4: stores the used length and, when status is 0 and repaint is
// set, marks the window for repainting. Returns status.
Status FinishPlotCommand(PlotTarget* t, Status status, bool repaint);

using PlotBuilder = Status (*)(InterpreterContext* ctx, int nargin, PlotTarget* t);
// A builder run in the frame (form P): the window marked for repainting
// when it succeeds.
Status RunPlotBuilder(InterpreterContext* ctx, int nargin, void* userData, PlotBuilder build);

// The common argument steps of the builders: objects refused (47), the
// named id taken (a real scalar), named style arguments gathered into one
// structure (when styles is set), any other named argument 130.
Status TakePlotArguments(InterpreterContext* ctx, int* nargin, double* id, bool styles);

// A plain double matrix argument (its real part), stored row by row.
struct PlotMatrix {
  int32_t rows = 0;
  int32_t cols = 0;
  double* re = nullptr;
  bool given = false;
};
Status ReadPlotMatrix(InterpreterContext* ctx, int position, PlotMatrix* m);
inline double MatrixAt(const PlotMatrix& m, int32_t r, int32_t c) {
  return m.re[int64_t{r} * m.cols + c];
}

// A new figure window that becomes current with its display list open.
Status CreateFigureWindow(FrameworkHeader* h);

// After the block grew: the open block is committed and opened again, so
// that a command run again finds the new room (the current subplot stays).
void ReopenDisplayListAfterGrowth(FrameworkHeader* h);

// Between two commands of a console: the window updates the host ran may
// have committed the current figure window's list. Reopens it, as
// figure(id) would, so that plot commands go on writing into it.
void ReopenCurrentFigureWindow(FrameworkHeader* h);

// The section marker for subplot 0 and the reset automatic scale when the
// list is empty; kKxPlotOverflow when the marker does not fit.
Status BeginSectionIfEmpty(PlotTarget* t);
// True when `more` doubles (a 64-bit count) fit after the used length,
// with the marker an empty list will receive counted in; the room test
// of every builder (the list is never filled to its very end).
bool RecordsFit(const PlotTarget* t, int64_t more);

// Writes the header of a record at the used length; returns its start.
int32_t BeginRecord(PlotTarget* t, int32_t code, double id1, double id2, int32_t payload);

// Packs bytes 8 to a double from byte 0, the tail of the last one zero.
void PackTextBytes(double* out, const uint8_t* bytes, int32_t n);
inline int64_t PackedTextDoubles(int64_t n) { return (n + 7) / 8; }

// The `draw` style of the window's figure style.
StyleRecord WindowDrawStyle(const uint8_t* window);

// The named argument id (a real scalar), taken with its key; *id keeps
// its value when absent.
Status TakeItemIdArg(InterpreterContext* ctx, int* nargin, double* id);

Status figure(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status currentfigure(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status drawnow(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status figuretitle(InterpreterContext* ctx, int nargin, int nargout, void* userData);

}  // namespace kx
