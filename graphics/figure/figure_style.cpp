// Figure styles: the template, the keys, ApplyFigureStyle and the style
// builtins over the default style, a window's style and subplot-style
// records.
#include "graphics/figure/figure_style.h"

#include <cstring>

#include "app/framework/framework_header.h"
#include "app/framework/window_records.h"
#include "engine/core/builtin_api.h"
#include "lib/figure_records/display_list.h"
#include "graphics/figure/plot_frame.h"
#include "graphics/figure/plot_style.h"
#include "lib/figure_records/scales.h"
#include "lib/figure_records/subplot_record.h"

namespace kx {

// Reads and changes single parts of a figure style on behalf of script builtins. This key table
// drives the work: a name gives the byte offset of a part and its kind, and the kind selects how
// the value is gathered, parsed, stored and pushed back. ApplyFigureStyle is the shared body;
// defaultstyle, figurestyle and subplotstyle differ in which style bytes they hand it: the
// header's, the window's or those of a record in the open display list. The last two also mark the
// window for repainting after a successful change.
const FigureStyleKey kFigureStyleKeys[17] = {
    {"draw", kFsDraw.offset, kKeyStyle},
    {"winbg", kFsWinbg.offset, kKeyStyle},
    {"plotbg", kFsPlotbg.offset, kKeyStyle},
    {"controlbg", kFsControlbg.offset, kKeyStyle},
    {"grid", kFsGrid.offset, kKeyStyle},
    {"xygrid", kFsXygrid.offset, kKeyStyle},
    {"frame", kFsFrame.offset, kKeyStyle},
    {"hilight", kFsHilight.offset, kKeyStyle},
    {"legend", kFsLegend.offset, kKeyStyle},
    {"scaleoverview", kFsScaleOverview.offset, kKeyStyle},
    {"titlefont", kFsTitleFont.offset, kKeyFont},
    {"tickfont", kFsTickFont.offset, kKeyFont},
    {"labelfont", kFsLabelFont.offset, kKeyFont},
    {"legendfont", kFsLegendFont.offset, kKeyFont},
    {"figfont", kFsFigFont.offset, kKeyFont},
    {"controlfont", kFsControlFont.offset, kKeyFont},
    {"plotmargin", kFsPlotMargin.offset, kKeyLayout},
};

namespace {

constexpr Rgba kBlack = {0, 0, 0, 255};
constexpr Rgba kWhite = {255, 255, 255, 255};
constexpr Rgba kLightGrey = {238, 238, 238, 255};
constexpr Rgba kSilver = {192, 192, 192, 255};
constexpr Rgba kRed = {255, 0, 0, 255};

// The ten style records of the template, in key order.
const StyleRecord kTemplateStyles[kStyleKeyCount] = {
    {0, 0, '_', 0, 0x01, 0, kBlack, kBlack, kWhite, kWhite},              // draw
    {0, 0, 0, 0, 0x04, 1, kLightGrey, kLightGrey, kBlack, kLightGrey},     // winbg
    {0, 0, 0, 0, 0x04, 1, kWhite, kWhite, kBlack, kWhite},                 // plotbg
    {0, 0, 0, 0, 0x04, 1, kLightGrey, kLightGrey, kBlack, kLightGrey},     // controlbg
    {0, 0, 'n', 0, 0x00, 0, kSilver, kWhite, kWhite, kWhite},              // grid
    {0, 0, 'n', 0, 0x00, 0, kSilver, kWhite, kWhite, kWhite},              // xygrid
    {0, 0, '_', 0, 0x01, 0, kBlack, kBlack, kWhite, kWhite},               // frame
    {0, 0, '_', 0, 0x01, 0, kRed, kBlack, kWhite, kWhite},                 // hilight
    {0, 0, '_', 0, 0x05, 3, kBlack, kWhite, kWhite, kWhite},               // legend
    {0, 0, 0, 0, 0x04, 1, kSilver, kSilver, kBlack, kSilver},              // scaleoverview
};

// The name comes with a length, so the lengths are compared before the bytes: "plot" (4) does not
// match "plotbg" (6). The match is case-sensitive. The result points into the constant table and
// stays valid.
const FigureStyleKey* FindKey(const char* name, int32_t length) {
  for (const FigureStyleKey& k : kFigureStyleKeys) {
    if (static_cast<int32_t>(std::strlen(k.name)) == length &&
        std::memcmp(k.name, name, static_cast<size_t>(length)) == 0) {
      return &k;
    }
  }
  return nullptr;
}

// Takes nargin by address because gathering may change the number of inputs. ApplyFigureStyle goes
// on with the updated count, both to see whether a value is present and to pop the inputs.
Status GatherValueArguments(InterpreterContext* ctx, int* nargin, FigureStyleKeyKind kind) {
  switch (kind) {
    case kKeyStyle:
      return CollectStyleArguments(ctx, nargin);
    case kKeyFont:
      return GetOptionSetArg(ctx, nargin, -2, true, kFontsetOptionTable);
    default:
      return GetOptionSetArg(ctx, nargin, -2, true, kLayoutOptionTable);
  }
}

// Parses the value on top into the field; the field changes only on success.
Status ParseValueInto(InterpreterContext* ctx, const FigureStyleKey& key, uint8_t* field) {
  switch (key.kind) {
    case kKeyStyle: {
      StyleRecord current;
      // The stored style is loaded first and handed to the parser as its base. The font and layout
      // branches pass no old value, so there the parsed record replaces the stored one whole.
      LoadStyleRecord(field, &current);
      StyleRecord* styles = nullptr;
      int32_t count = 0;
      const Status status = ParseStyleArgument(ctx, 0, &current, &styles, &count);
      // An argument can yield several styles, but a field holds one, so the first is taken. A
      // count of 0 leaves the field as it was and still reports success.
      if (status == 0 && count >= 1) StoreStyleRecord(field, styles[0]);
      return status;
    }
    case kKeyFont: {
      FontRecord font;
      const Status status = ParseFontArgument(ctx, &font);
      if (status == 0) StoreFontRecord(field, font);
      return status;
    }
    default: {
      LayoutRecord layout;
      const Status status = ParseLayoutArgument(&layout, ctx);
      if (status == 0) StoreLayoutRecord(field, layout);
      return status;
    }
  }
}

// Each branch copies the part into a local record before it pushes anything, so the field's
// address is not needed once the stack starts to change.
Status PushFieldValue(InterpreterContext* ctx, const FigureStyleKey& key, const uint8_t* field) {
  switch (key.kind) {
    case kKeyStyle: {
      StyleRecord style;
      LoadStyleRecord(field, &style);
      return StyleRecordToStructure(ctx, style);
    }
    case kKeyFont: {
      FontRecord font;
      LoadFontRecord(field, &font);
      return FontRecordToStructure(ctx, font);
    }
    default: {
      LayoutRecord layout;
      LoadLayoutRecord(field, &layout);
      return LayoutRecordToStructure(ctx, layout);
    }
  }
}

}  // namespace

void StoreFigureStyleTemplate(uint8_t* style) {
  // Clearing first gives a fixed value to whatever bytes the part-by-part stores below do not
  // write.
  std::memset(style, 0, kFigureStyleBytes);
  for (int i = 0; i < kStyleKeyCount; ++i) StoreStylePart(style, kFsStyles[i], kTemplateStyles[i]);
  for (int i = 0; i < kFontKeyCount; ++i) {
    FontRecord font{};
    font.color = kBlack;
    // Only the first font is bold. Black is stored in each font although kFontNoColor is set as
    // well.
    font.flags = i == 0 ? kFontNoColor | kFontBold : kFontNoColor;
    StoreFontPart(style, kFsFonts[i], font);
  }
  StoreFigureStylePlotMargin(style, LayoutRecord{5, 3, 1.5, 1.5, 0, 0, 0});
}

Status ApplyFigureStyle(InterpreterContext* ctx, int nargin, int nargout, uint8_t* style) {
  // Gathering can change nargin, so the original count is kept for the choice of result at the
  // end.
  const int given = nargin;
  const Args args = ArgsOf(ctx, nargin);
  if (nargin < 1 || !args.IsChar(0)) return kErrWrongArgType;
  char name[32];
  int32_t length = 0;
  const Status read = GetStringArgToBuffer(ctx, args.At(0), name, sizeof name, &length);
  // A name that does not fit the 32-byte buffer cannot be a key, the longest being "scaleoverview"
  // with 13 characters, so it is reported as an unknown option and not as a size error.
  if (read == kErrObjTooLarge) return kErrUnknownOpt;
  if (read != 0) return read;
  const FigureStyleKey* key = FindKey(name, length);
  if (key == nullptr) return kErrUnknownOpt;
  Status status = GatherValueArguments(ctx, &nargin, key->kind);
  if (status != 0) return status;
  // Named arguments still present after gathering do not belong to this key's kind.
  if (CountNamedArgs(ctx, nargin) > 0) return kErrUnknownNamedArg;
  uint8_t* field = style + key->offset;
  if (nargin >= 2) {
    status = ParseValueInto(ctx, *key, field);
    if (status != 0) return status;
  }
  // The inputs go before the result is pushed. The error returns above leave them on the stack.
  PopValues(ctx, nargin);
  // With nargout -1, a key alone pushes its value, while a key with a value pushes void. With
  // nargout 1 the value is pushed in both cases, after the change if there was one. With nargout 0
  // nothing is pushed.
  if (nargout > 0 || (nargout < 0 && given == 1)) return PushFieldValue(ctx, *key, field);
  if (nargout < 0) return PushVoid(ctx);
  return kOk;
}

namespace {

// The window that plot commands address: 0, kErrBadContext when there is
// none, or the security violation for restricted code whose window it is
// not. Like the plot commands, the style builtins first make a figure
// window when there is none.
Status AddressedWindow(InterpreterContext* ctx, FrameworkHeader** header, uint8_t** window) {
  *window = nullptr;
  *header = FrameworkHeaderOf(ctx);
  PlotBuiltinContext* plot = PlotContextOf(ctx);
  if (*header == nullptr || plot == nullptr) return kErrBadContext;
  // A window is created only if neither the plot context nor the header names one, so an existing
  // current window is not replaced.
  if (plot->windowId == -1 && ReadHeader(*header, kHdrCurrentWindow) == -1) {
    if (CreateFigureWindow(*header) != 0) return kErrBadContext;
    // The context is fetched again because the window id read below must be the one in force after
    // the creation.
    plot = PlotContextOf(ctx);
    if (plot == nullptr) return kErrBadContext;
  }
  *window = FindWindowRecord(plot->windowId, *header);
  if (*window == nullptr) return kErrBadContext;
  return CheckWindowAccess(ctx, plot->windowId);
}

// The current subplot of the plot builtins, or null.
uint8_t* CurrentSubplot(FrameworkHeader* h, uint8_t* window) {
  const int32_t k = ReadHeader(h, kHdrRunningSubplot);
  if (k < 0 || k >= kSubplotCapacity) return nullptr;
  return SubplotOf(window, k);
}

void MarkStyleChanged(FrameworkHeader* h, uint8_t* window) {
  uint8_t* sp = CurrentSubplot(h, window);
  // The margins are computed from the style, so a change makes those of the current subplot stale.
  // Without a current subplot the window is still repainted.
  if (sp != nullptr) WriteField(sp, kSpMarginsStale, 1);
  AddWindowFlags(window, kUpdateRepaint);
}

// Position of the subplot-style record of the last section, -1 when none.
int32_t LastSubplotStyleRecord(const OpenDisplayList& list) {
  int32_t found = -1;
  for (int32_t pos = 0; pos + kRecordHeaderDoubles <= list.used;) {
    int32_t code = 0, n = 0;
    // Element 0 of a record is its code and element 3 its payload length. A value that is not an
    // exact integer, or a length beyond the used part, ends the walk, so pos cannot run past the
    // list; what was found so far still counts.
    if (!DoubleToInt32Exact(list.data[pos], &code) || !DoubleToInt32Exact(list.data[pos + 3], &n) ||
        n < 0 || n > list.used - pos - kRecordHeaderDoubles) {
      break;
    }
    if (code == kDlSubplotStyle && n == kFigureStyleDoubles) found = pos;
    // A marker opens the next subplot's section, so a style record found before it belongs to
    // another subplot and is dropped.
    if (code == kDlSubplotMarker) found = -1;
    pos += kRecordHeaderDoubles + n;
  }
  return found;
}

constexpr int32_t kStyleRecordDoubles = kRecordHeaderDoubles + kFigureStyleDoubles;

}  // namespace

Status ApplySubplotStyle(InterpreterContext* ctx, int nargin, int nargout) {
  FrameworkHeader* h = nullptr;
  uint8_t* window = nullptr;
  if (Status status = AddressedWindow(ctx, &h, &window)) return status;
  uint8_t* sp = CurrentSubplot(h, window);
  OpenDisplayList list;
  // The open list must belong to the addressed window; otherwise the edit would land in another
  // window's figure.
  if (sp == nullptr || !GetOpenDisplayList(h, &list) || list.windowId != WindowIdOf(window)) {
    return kErrBadContext;
  }
  int32_t record = LastSubplotStyleRecord(list);
  if (record < 0) {
    // An empty list has no section yet, so a marker comes first and the subplot's automatic scale
    // starts afresh. The new length goes to the header at once, before the style record is tried.
    if (list.used == 0) {
      if (list.capacity - list.used < kSubplotMarkerDoubles) return kKxPlotOverflow;
      AppendSubplotMarker(&list.used, list.data, 0);
      SetOpenDisplayListUsed(h, list.used);
      ResetAutoScale(sp, false);
    }
    // A record that would fill the list exactly is refused.
    if (list.used + kStyleRecordDoubles >= list.capacity) return kKxPlotOverflow;
    record = list.used;
    double* r = list.data + record;
    r[0] = kDlSubplotStyle;
    r[1] = -1;
    r[2] = -1;
    r[3] = kFigureStyleDoubles;
    // The new record starts as a copy of the window's style, so keys that this call does not set
    // keep the window's present values. A call that only reads a key also appends the record.
    std::memcpy(r + kRecordHeaderDoubles, BytesAt(window, kWinFigureStyle), kFigureStyleBytes);
    SetOpenDisplayListUsed(h, list.used + kStyleRecordDoubles);
  }
  auto* style = reinterpret_cast<uint8_t*>(list.data + record + kRecordHeaderDoubles);
  return ApplyFigureStyle(ctx, nargin, nargout, style);
}

Status defaultstyle(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)userData;
  FrameworkHeader* h = FrameworkHeaderOf(ctx);
  if (h == nullptr) return kErrBadContext;
  // The default style is every window's: restricted code may read it but
  // not set it.
  if (nargin >= 2 && IsRunningRestricted(ctx)) return kErrSecViolation;
  // The default lives in the header, so no window is looked up or created, and no window is marked
  // for repainting.
  return ApplyFigureStyle(ctx, nargin, nargout, BytesAt(HeaderBytes(h), kHdrDefaultFigureStyle));
}

Status figurestyle(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)userData;
  FrameworkHeader* h = nullptr;
  uint8_t* window = nullptr;
  if (Status status = AddressedWindow(ctx, &h, &window)) return status;
  const Status status = ApplyFigureStyle(ctx, nargin, nargout, BytesAt(window, kWinFigureStyle));
  // A call with the key alone only reads, so it causes no repaint.
  if (status == 0 && nargin >= 2) MarkStyleChanged(h, window);
  return status;
}

Status subplotstyle(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)userData;
  const Status status = ApplySubplotStyle(ctx, nargin, nargout);
  if (status == 0 && nargin >= 2) {
    FrameworkHeader* h = nullptr;
    uint8_t* window = nullptr;
    // ApplySubplotStyle keeps its window to itself, so it is looked up again here. The status
    // returned remains that of the edit, whatever this lookup gives.
    if (AddressedWindow(ctx, &h, &window) == 0) MarkStyleChanged(h, window);
  }
  return status;
}

Status fontset(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)nargout;
  (void)userData;
  // Uses the same option table as the font keys do for their named arguments, and changes no style
  // itself.
  return BuildOptionSet(ctx, nargin, kFontsetOptionTable);
}

}  // namespace kx
