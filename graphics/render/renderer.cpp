// The display-list renderer, subplot painting and section lookup.
#include "engine/status/status.h"
#include "graphics/render/renderer.h"

#include <cmath>
#include <cstring>

#include "app/framework/framework_errors.h"
#include "app/framework/instance_events.h"
#include "app/framework/window_records.h"
#include "engine/status/kernel_stop.h"
#include "engine/text_kernels/numconv.h"
#include "lib/figure_records/display_list.h"
#include "graphics/figure/figure_style.h"
#include "lib/figure_records/scales.h"
#include "graphics/figure/subplot_layout.h"
#include "lib/figure_records/subplot_record.h"
#include "graphics/render/box3d.h"
#include "graphics/render/control_track.h"
#include "graphics/render/controls.h"
#include "graphics/render/decorations.h"
#include "graphics/render/design_grids.h"
#include "graphics/render/image.h"
#include "graphics/render/interaction_state.h"
#include "graphics/render/legend.h"
#include "graphics/render/painter3d.h"
#include "graphics/render/plot_records.h"
#include "graphics/render/record_reader.h"
#include "graphics/render/records3d.h"
#include "graphics/render/root_locus_painter.h"
#include "graphics/render/rich_text.h"
#include "graphics/render/style_draw.h"
#include "graphics/render/text_panel.h"
#include "graphics/render/ticks.h"

namespace kx {

namespace {

// Paints the subplots of a figure window from a display list of doubles, in which a marker record
// opens each subplot's section. PaintWindowSections calls PaintSubplot with one shared position;
// this finds the list, free scratch and the subplot's record, and RenderDisplayList draws the
// section and moves the position on to the next marker. Rendering first scans the section for what
// must be known early, then draws background, records, ticks and name in that order. The subplot
// record is shared state: painting may change its margins and sets and clears its
// alternative-scale flag. Helpers for selection frames, rubber bands and finding markers complete
// the painting.
double Area(const uint8_t* sp, int i) { return ReadField(sp, kSpPlotArea[i]); }

bool TitleIsEmpty(const uint8_t* sp) { return BytesAt(sp, kSpTitle)[0] == 0; }

// The figure name may show: margin and label bits, room for the top margin
// (the area is not empty for want of it), a name and the draw-string slot.
bool NameShows(const uint8_t* sp, const DrawingFunctionTable* table) {
  const int32_t options = ReadField(sp, kSpOptions);
  return (options & kOptMargin) && (options & kOptLabel) && !TitleIsEmpty(sp) &&
         (ReadField(sp, kSpViewportStatus) & 1) == 0 && table->drawString != nullptr;
}

bool IsMarker(const double* list, int64_t position, int64_t end) {
  // The range is tested before the element is read, so a caller may pass a position that lies
  // outside the list.
  return position >= 0 && position < end && SaturatingCount(list[position]) == kDlSubplotMarker;
}

// Walks the records of the section from `start`: fn(record) for each, until
// a marker after the start or the end.
template <typename Fn>
void WalkSection(double* list, int64_t start, int64_t end, Fn fn) {
  int64_t position = start;
  RecordView record;
  while (ReadRecord(list, position, end, &record)) {
    // The marker at the start belongs to the section and is handed to fn; only a later one ends
    // the walk.
    if (record.code == kDlSubplotMarker && position != start) break;
    fn(record);
    position = NextRecordPosition(record);
  }
}

// What the records of one section leave for later ones. The panel's drawing data points at
// controlFont in this same struct, so the state must stay where it is once SetUpTextPanel has run.
struct SectionState {
  const double* colormap = nullptr;
  int32_t colormapCount = 0;
  TickFormats formats;
  // The panel of texts and controls.
  FontRecord controlFont{};
  ControlPanel panel;
  uint8_t textFlags = 0;
  Rgba textColor = {0, 0, 0, 255};
};

// The drawing unit, divisor and control metrics of the style's control
// font, and the panel's background colour.
void SetUpTextPanel(SectionState* state, const uint8_t* style, const DrawingFunctionTable* table,
                    void* context, bool frame) {
  state->controlFont = LoadFontPart(style, kFsControlFont);
  // The name comes from stored bytes; ending it here keeps a name that fills the field from
  // running on.
  state->controlFont.name[kFontNameBytes - 1] = 0;
  double unit = 1;
  if (table->measureText != nullptr) {
    SelectFontRecord(state->controlFont, false, table, context);
    double h = 0;
    table->measureText("M", 1, nullptr, &h, nullptr, nullptr, context);
    // A tenth of the control font's line spacing. The recording table's spacing of 16 gives a unit
    // of 1.6; without a measuring slot the unit stays 1.
    unit = h / 10;
  }
  ControlDraw& cd = state->panel.draw;
  cd.table = table;
  cd.context = context;
  cd.controlFont = &state->controlFont;
  PrepareControlDraw(&cd, unit);
  // The metrics are taken from the prepared drawing data, so this must follow PrepareControlDraw.
  FillControlMetrics(cd, &state->panel.metrics);
  cd.background = LoadStylePart(style, frame ? kFsPlotbg : kFsControlbg).fillColor;
}

// The panel's area, options, focus and live slider range.
void SetUpControlPanel(ControlPanel* panel, const uint8_t* sp, const uint8_t* style,
                       const RenderFocus& focus, bool nameOnly, double* scratch,
                       int64_t scratchBytes) {
  panel->x0 = Area(sp, 0);
  panel->x1 = Area(sp, 1);
  panel->y0 = Area(sp, 2);
  panel->y1 = Area(sp, 3);
  panel->charWidth = ReadField(sp, kSpUnitWidth);
  panel->pinned = FigureStylePlotMargin(style).fixedControlVPos != 0;
  panel->nameOnly = nameOnly;
  panel->draw.scratch = scratch;
  panel->draw.scratchBytes = scratchBytes;
  panel->draw.math = (ReadField(sp, kSpOptions) & kOptMath) != 0;
  // A negative subplot means that nothing has the focus, and the panel keeps its defaults. The
  // slider drag below is passed on in either case.
  if (focus.subplot >= 0) {
    panel->focusedPosition = focus.position;
    panel->selectionStart = focus.selectionStart;
    panel->selectionEnd = focus.selectionEnd;
  }
  panel->drag = focus.sliderDrag;
}

// A text record's lines and tab columns, counted by the prescan.
void CountTextRecord(const RecordView& r, SectionState* state) {
  const int32_t length = r.CountAt(0);
  const char* text = r.Text(1, length);
  if (text == nullptr) return;
  const double line = state->panel.metrics.TextUp() + state->panel.metrics.TextDown();
  state->panel.panelExtent += line;
  int32_t columns = 1;
  for (int32_t i = 0; i < length; ++i) {
    if (text[i] == '\n') {
      // A line break at the very end opens no further line: "a\nb\n" adds two line heights, not
      // three.
      if (i + 1 < length) state->panel.panelExtent += line;
      columns = 1;
    } else if (text[i] == '\t') {
      ++columns;
      // The widest line of all the texts sets the column count; "a\tb\tc" needs 3 columns.
      if (columns > state->panel.columns) state->panel.columns = columns;
    }
  }
}

// Tab stops computed into the record itself.
void ApplyTabStops(const RecordView& r, SectionState* state, const DrawingFunctionTable* table,
                   void* context) {
  const int32_t k = r.CountAt(kTabStopCount);
  // The extra double is the header's length, which stands right behind the k stops and is read
  // next.
  if (k < 1 || !r.Holds(kTabStops, int64_t{k} + 1)) return;
  const int32_t length = r.CountAt(TabHeaderLengthIndex(k));
  const char* header = r.Text(TabHeaderBytesIndex(k), length);
  if (header == nullptr) return;
  // The stops are written into the list itself, and the panel keeps a pointer to them. They serve
  // the text records that follow and stay valid only as long as the list is not moved.
  double* stops = r.payload() + kTabStops;
  ComputeTabStops(table, context, state->controlFont, state->panel.draw.unit, header, length, k,
                  stops);
  state->panel.stops = stops;
  state->panel.stopCount = k;
}

void DrawTextRecord(const RecordView& r, SectionState* state, uint8_t* sp, const uint8_t* style,
                    double* scratch, int64_t scratchDoubles, const DrawingFunctionTable* table,
                    void* context) {
  const int32_t length = r.CountAt(0);
  const char* text = r.Text(1, length);
  if (text == nullptr) return;
  (void)style;
  ControlPanel& panel = state->panel;
  StartControlPanel(&panel, false, sp);
  const bool math = (ReadField(sp, kSpOptions) & kOptMath) != 0;
  const LabelContext lc{table, context, &state->controlFont, panel.draw.divisor,
                        math,  scratch, scratchDoubles * 8};
  const TabLayout tabs{
      .stops = panel.stops, .stopCount = panel.stopCount, .columns = panel.columns};
  // panel.running is passed by address and carries the place reached from one text record to the
  // next, so the records must be drawn in list order.
  DrawMultilineText(&panel.running, panel.metrics, tabs, text, length,
                    {.flags = state->textFlags, .color = state->textColor, .faded = false}, lc,
                    Area(sp, 0), Area(sp, 1));
}

// The band behind a panel of texts when no plot background is drawn.
void DrawPanelBand(const SectionState& state, const uint8_t* sp, const uint8_t* style,
                   const DrawingFunctionTable* table, void* context) {
  const double extent = state.panel.panelExtent;
  if (table->polygon == nullptr || extent == 0) return;
  const double x0 = Area(sp, 0), x1 = Area(sp, 1), y0 = Area(sp, 2), y1 = Area(sp, 3);
  double a = y0, b = y1;
  // A panel that fills or exceeds the area gets a band over all of it. Otherwise, with y0 = 100,
  // y1 = 0 and an extent of 40, dir is -1 and the band runs from 100 to 60 when pinned and from 70
  // to 30 when centred.
  if (std::fabs(y0 - y1) > extent) {
    const double dir = y1 >= y0 ? 1.0 : -1.0;
    if (FigureStylePlotMargin(style).fixedControlVPos) {
      b = y0 + dir * extent;
    } else {
      a = (y0 + y1) / 2 - dir * extent / 2;
      b = (y0 + y1) / 2 + dir * extent / 2;
    }
  }
  const StyleRecord band = LoadStylePart(style, kFsControlbg);
  const double xs[5] = {x0, x1, x1, x0, x0}, ys[5] = {a, a, b, b, a};
  table->polygon(xs, ys, 5, &band, context);
}

// "..." where a panel taller than its area continues.
void DrawOverflowMarks(const SectionState& state, const uint8_t* sp,
                       const DrawingFunctionTable* table, void* context) {
  // The marks concern panels of texts and controls only; a subplot with a valid scale has data in
  // its area instead.
  if (state.panel.panelExtent == 0 || ReadField(sp, kSpScaleValid) || AxisState(sp, kAxisY) == 0 ||
      table->drawString == nullptr) {
    return;
  }
  const double scroll = ReadField(sp, kSpYOffset);
  // A positive offset means that part of the panel has been scrolled out at the y0 side, so that
  // mark goes midway between the rectangle's edge and the area's.
  if (scroll > 0) {
    table->drawString(Area(sp, 1), (ReadField(sp, kSpRect[2]) + Area(sp, 2)) / 2, "...", 3, 2,
                      nullptr, context);
  }
  if (AxisUpper(sp, kAxisY) > scroll) {
    table->drawString(Area(sp, 1), Area(sp, 3), "...", 3, 6, nullptr, context);
  }
}

// Runs twice per paint with the same records: with background set it draws only the grid lines,
// which belong beneath the data, and without it the ticks and labels, which go on top.
void DrawTicksRecords(double* list, int64_t start, int64_t end, uint8_t* sp, bool background,
                      const uint8_t* style, const StyleRecord& frame, const TickSurface& surface) {
  FontRecord labelFont = LoadFontPart(style, kFsLabelFont);
  const StyleRecord xygrid = LoadStylePart(style, kFsXygrid);
  // The walk replays the alternative-scale records from the section's start, so the flag must
  // begin at 0 here whatever an earlier pass left in it.
  WriteField(sp, kSpAltInUse, 0);
  WalkSection(list, start, end, [&](const RecordView& r) {
    if (r.code == kDlAltScale) {
      WriteField(sp, kSpAltInUse, static_cast<uint8_t>(r.CountAt(kAltScaleOn) & 0xff));
      return;
    }
    if (r.code != kDlTicks) return;
    const int32_t axis = r.CountAt(kTicksAxis);
    const int64_t k = r.CountAt(kTicksMajorCount);
    // The record is a chain of variable parts, each followed by the count of the next. The one
    // double beyond the k values is the minor count, and it must be known to exist before it is
    // read; the minor ticks and the label length follow the same pattern.
    if (k < 0 || !r.Holds(kTicksMajor, k + 1)) return;
    const double* values = r.payload() + kTicksMajor;
    if (background) {
      DrawCustomTickGrid(sp, xygrid, axis, static_cast<int32_t>(k), values,
                         ReadField(sp, kSpAltInUse) != 0, surface.table, surface.context);
      return;
    }
    const int64_t m = r.CountAt(TicksMinorCountIndex(k));
    if (m < 0 || !r.Holds(TicksMinorIndex(k), m + 1)) return;
    const int64_t labelLength = r.CountAt(TicksLabelLengthIndex(k, m));
    const char* labels = r.Text(TicksLabelBytesIndex(k, m), labelLength);
    if (labels == nullptr) return;
    const CustomTicks ticks{.axis = axis,
                            .longCount = static_cast<int32_t>(k),
                            .longAt = values,
                            .shortCount = static_cast<int32_t>(m),
                            .shortAt = r.payload() + TicksMinorIndex(k),
                            .labelLength = static_cast<int32_t>(labelLength),
                            .labels = labels};
    DrawCustomTicks(sp, frame, &labelFont, ticks, surface);
  });
  // Cleared again so that what is drawn next uses the main scale.
  WriteField(sp, kSpAltInUse, 0);
}

void DrawTextAtPoint(const RecordView& r, uint8_t* sp, double* scratch, int64_t scratchDoubles,
                     const DrawingFunctionTable* table, void* context) {
  // In a 3-D subplot the text becomes a point of the primitive buffer, so drawing it here as well
  // would show it twice. The three doubles of scratch are two for the pixel and at least one for
  // the text.
  if (table->drawString == nullptr || scratchDoubles < 3 || ReadField(sp, kSp3D)) return;
  if (!r.Holds(0, kTextLength + 1)) return;
  const double x = r.At(kTextX), y = r.At(kTextY);
  TransformPointsToPixels(sp, &x, &y, nullptr, 1, &scratch[0], &scratch[1], nullptr);
  const double px = scratch[0], py = scratch[1];
  DrawTextRecordAt(r, px, py, scratch + 2, (scratchDoubles - 2) * 8, table, context);
}

// The 3-D axes with the style's tick font.
void DrawStyled3dAxes(const uint8_t* sp, const StyleRecord& frame, const uint8_t* style,
                      const DrawingFunctionTable* table, void* context) {
  FontRecord tickFont = LoadFontPart(style, kFsTickFont);
  Draw3dAxes(sp, frame, &tickFont, table, context);
}

void DrawImageRecord(const RecordView& r, const SectionState& state, uint8_t* sp,
                     double* scratch, int64_t scratchDoubles, const DrawingFunctionTable* table,
                     void* context) {
  if (!r.Holds(0, kImageSamples)) return;
  const int32_t flags = r.CountAt(kImageFlags);
  ImageSamples image;
  image.rows = r.CountAt(kImageRows);
  image.columns = r.CountAt(kImageColumns);
  image.sixteenBit = r.code == kDlRgbImage;
  image.threePlanes = (flags & 1) != 0;
  image.wholeMultiple = (flags & 2) != 0;
  // Flags of 7 mean three planes, whole multiples and interpolation 1; bits 2 and 3 hold the last
  // as a number from 0 to 3.
  image.interpolation = (flags >> 2) & 3;
  // Samples must lie in the payload: bound the grid before multiplying.
  if (image.rows < 1 || image.columns < 1 || int64_t{image.rows} * image.columns > r.length * 8) {
    return;
  }
  // The grid has been bounded by the payload's size in bytes, so these products stay small. A
  // 16-bit image of 10 by 20 with three planes has 400 bytes per plane and 1200 in all, and r.Text
  // then checks the exact size.
  const int64_t planeBytes =
      int64_t{image.rows} * image.columns * (image.sixteenBit ? 2 : 1);
  const int64_t bytes = planeBytes * (image.threePlanes ? 3 : 1);
  const uint8_t* samples = reinterpret_cast<const uint8_t*>(r.Text(kImageSamples, bytes));
  if (samples == nullptr) return;
  for (int p = 0; p < (image.threePlanes ? 3 : 1); ++p) image.planes[p] = samples + p * planeBytes;
  const double rect[4] = {r.At(kImageX), r.At(kImageY), r.At(kImageWidth), r.At(kImageHeight)};
  DrawResampledImage(image, state.colormap, state.colormapCount, scratch, scratchDoubles, sp,
                     table, context, rect);
}

// The FontFlags byte of a font record.
uint8_t FontRecordFlags(const RecordView& r) {
  return static_cast<uint8_t>(r.CountAt(kFontRecordFlags) & 0xff);
}

// A slot number indexes both the texts and the lengths, and ReadTickFormat checks it against
// kTickFormatSlots only.
static_assert(sizeof(TickFormats::length) / sizeof(int32_t) == kTickFormatSlots);

// A tick format record (64) takes its slot's place in the formats.
void ReadTickFormat(const RecordView& r, TickFormats* formats) {
  const int32_t slot = r.CountAt(kTickFormatSlot);
  const int32_t length = r.CountAt(kTickFormatLength);
  const char* text = r.Text(kTickFormatText, length);
  // The text stays in the list and is kept with its length, not copied. A later record for the
  // same slot replaces the earlier one, and a slot out of range is ignored.
  if (slot >= 0 && slot < kTickFormatSlots && text != nullptr) {
    formats->text[slot] = text;
    formats->length[slot] = length;
  }
}

// Font records: code 75 selects a font whose missing parts come from the
// style's figure font; code 76 restores the figure font.
void ApplyFontRecord(const RecordView& r, const uint8_t* style, const DrawingFunctionTable* table,
                     void* context) {
  if (table->selectFont == nullptr) return;
  FontRecord fig = LoadFontPart(style, kFsFigFont);
  fig.name[kFontNameBytes - 1] = 0;
  if (r.code == kDlFontReset) {
    SelectFontRecord(fig, false, table, context);
    return;
  }
  if (!r.Holds(0, kFontRecordName)) return;
  // A size of 0 counts as missing and is taken from the figure font.
  const double size = r.At(kFontRecordSize) != 0 ? r.At(kFontRecordSize) : fig.size;
  const uint8_t flags = FontRecordFlags(r);
  Rgba color = RgbaFromWord(r.At(kFontRecordColor));
  const Rgba* colorArg = &color;
  // Without a colour of its own the record takes the figure font's; when that has none either, the
  // slot receives null instead of a colour.
  if (flags & kFontNoColor) {
    color = fig.color;
    if (fig.flags & kFontNoColor) colorArg = nullptr;
  }
  // The name: zero-terminated inside the payload, at most 255 bytes.
  char name[256];
  int64_t length = 0;
  const char* text = r.Text(kFontRecordName, 0);
  // Bytes from the name to the payload's end. The scan stops at a zero, at this end or at 255
  // bytes, so the closing zero still fits in name.
  const int64_t room = r.length > kFontRecordName ? (r.length - kFontRecordName) * 8 : 0;
  while (text != nullptr && length < room && length < 255 && text[length] != 0) {
    name[length] = text[length];
    ++length;
  }
  name[length] = 0;
  const char* nameArg = name;
  // An empty name falls back to the figure font's, and to null when that is empty too.
  if (length == 0) nameArg = fig.name[0] != 0 ? fig.name : nullptr;
  table->selectFont(nameArg, size, flags, colorArg, context);
}

}  // namespace

void ComputeSubplotMarginsFromFont(void* context, const DrawingFunctionTable* table,
                                   const uint8_t* figureStyle, uint8_t* sp) {
  // In order: tick width and height, label width and height, title height. These values hold when
  // nothing can be measured; the fixed metrics of the recording table turn them into 8, 16, 8, 16
  // and 16.
  double units[5] = {10, 12, 10, 12, 12};
  if (table != nullptr && table->measureText != nullptr) {
    // Measuring works on the font selected last, so each font is selected right before its own
    // measurement. The label font is still selected when this is done.
    if (table->selectFont != nullptr && figureStyle != nullptr) {
      FontRecord font;
      double w = 0, h = 0;
      font = LoadFontPart(figureStyle, kFsTitleFont);
      SelectFontRecord(font, false, table, context);
      table->measureText("0", 1, nullptr, &units[4], nullptr, nullptr, context);
      font = LoadFontPart(figureStyle, kFsTickFont);
      SelectFontRecord(font, false, table, context);
      table->measureText("0", 1, &w, &h, nullptr, nullptr, context);
      units[0] = w;
      units[1] = h;
      font = LoadFontPart(figureStyle, kFsLabelFont);
      SelectFontRecord(font, false, table, context);
      table->measureText("0", 1, &w, &h, nullptr, nullptr, context);
      units[2] = w;
      units[3] = h;
    } else {
      // Without a way to select fonts, one measurement of the current font serves for all five
      // units.
      double w = 0, h = 0;
      table->measureText("0", 1, &w, &h, nullptr, nullptr, context);
      units[0] = units[2] = w;
      units[1] = units[3] = units[4] = h;
    }
  }
  SetMarginUnits(sp, units[0], units[1], units[2], units[3], units[4]);
  if (figureStyle != nullptr) {
    const LayoutRecord m = FigureStylePlotMargin(figureStyle);
    SetSubplotMargins(sp, m.left, m.right, m.top, m.bottom, m.centeredLabelWidth,
                      m.centeredLabelHeight);
  } else {
    SetSubplotMargins(sp, 4, 1, 1.5, 1.5, 0, 0);
  }
}

namespace {

// The left margin (and the mirrored right one of an alternative scale)
// grows, in whole character units, until the y tick labels and the y axis
// label fit beside the plotting area with half a unit to spare; it goes
// back to the style's margin when they need less.
void FitLeftMarginToYLabels(double* list, int64_t start, int64_t end, uint8_t* sp,
                            const uint8_t* style, double* scratch, int64_t scratchBytes,
                            const DrawingFunctionTable* table, void* context) {
  const int32_t options = ReadField(sp, kSpOptions);
  if (!ReadField(sp, kSpScaleValid) || ReadField(sp, kSp3D) || ReadField(sp, kSpPolar) ||
      !(options & kOptFrame) || !(options & kOptMargin) || !(options & 0x100) ||
      table->drawString == nullptr) {
    return;
  }
  // A centred y label has a margin of its own.
  if (ReadField(sp, kSpMargins[4]) > 0) return;
  // The formats are gathered by a walk of their own, because the section's state receives them
  // only while the records are drawn, which is after the margin must be settled.
  TickFormats formats;
  WalkSection(list, start, end, [&](const RecordView& r) {
    if (r.code == kDlTickFormat) ReadTickFormat(r, &formats);
  });
  const FontRecord tickFont = LoadFontPart(style, kFsTickFont);
  const FontRecord labelFont = LoadFontPart(style, kFsLabelFont);
  const double overhang = YLabelsOverhang(
      sp, &tickFont, &labelFont, formats,
      {.table = table, .context = context, .scratch = scratch, .scratchBytes = scratchBytes});
  const double uw = ReadField(sp, kSpUnitWidth), uew = ReadField(sp, kSpUnitExtraWidth);
  const double unit = std::fabs(uw) > std::fabs(uew) ? std::fabs(uw) : std::fabs(uew);
  // Written as a negated comparison so that a NaN unit returns here too, as does a unit of 0, by
  // which the code below divides.
  if (!(unit > 0) || !std::isfinite(overhang)) return;
  const double base = FigureStylePlotMargin(style).left;
  const double need = overhang + 0.5 * unit;
  // With a unit of 8 and an overhang of 30 the need is 34, and 34 / 8 = 4.25 rounds up to 5 units.
  double wanted = std::ceil(need / unit);
  if (!(wanted > base)) wanted = base;
  // Never more than half the rectangle's width, nor more than labels of
  // their longest (128 bytes) could need.
  double room = 0.5 * std::fabs(ReadField(sp, kSpRect[1]) - ReadField(sp, kSpRect[0])) / unit;
  // The negated comparison also replaces a NaN by the limit of 160 units.
  if (!(room < 160)) room = 160;
  // The cap does not push the margin below the style's: with a base of 4, a room of 5.5 allows 5
  // units, while a room of 3 leaves 4.
  if (wanted > room) wanted = room > base ? std::floor(room) : base;
  const double left = ReadField(sp, kSpMargins[0]);
  double inset = std::fabs(Area(sp, 0) - ReadField(sp, kSpRect[0]));
  // With the alternative scale shown, labels stand on both sides, so the narrower of the two
  // insets must hold them.
  if (ReadField(sp, kSpAltShown)) {
    inset = std::min(inset, std::fabs(ReadField(sp, kSpRect[1]) - Area(sp, 1)));
  }
  // Grow when the labels do not fit; shrink back toward the style's margin
  // when a grown margin is wider than they need.
  const bool grow = need > inset && wanted > left;
  // A shrink needs a margin above the style's and a smaller wanted one. When neither case applies
  // the margin stays, so a fitting margin is not set anew at each paint.
  const bool shrink = left > base && wanted < left;
  if (!grow && !shrink) return;
  // The new margin is stored in the subplot record, so the next paint starts from it; the other
  // five margins are passed back unchanged.
  SetSubplotMargins(sp, wanted, ReadField(sp, kSpMargins[1]), ReadField(sp, kSpMargins[2]),
                    ReadField(sp, kSpMargins[3]), ReadField(sp, kSpMargins[4]),
                    ReadField(sp, kSpMargins[5]));
}

// What the records of a section draw with: the subplot, its scratch and
// drawing table (in plot), the section's state and style.
struct SectionDrawing {
  // A reference, so the context must outlive the section drawing built on it.
  const PlotDrawContext& plot;
  SectionState* state;
  const uint8_t* style;
  bool frame;  // the subplot has a frame (a valid scale, the frame option)
  bool twoD;
};

// A plot data record of a 2-D subplot: lines, shapes, bars, root loci,
// images, pseudocolor and design grids (a 3-D subplot draws its data from
// its primitive buffer). False when the record is of another family.
bool DrawPlotDataRecord(const SectionDrawing& section, const RecordView& r) {
  // In a 3-D subplot no record is claimed here, and the caller goes on to the text records and
  // settings.
  if (!section.twoD) return false;
  const PlotDrawContext& pc = section.plot;
  switch (r.code) {
    case kDlLine2D:
    case kDlNyquistCurve:
    case kDlArea:
    case kDlLine3D: DrawPointRuns(pc, r); return true;
    case kDlInfiniteLine: DrawInfiniteLine(pc, r); return true;
    case kDlCircle:
    case kDlEllipse: DrawCirclesOrEllipses(pc, r); return true;
    case kDlBars: DrawBars(pc, r); return true;
    case kDlRootLocusBranch: DrawRootLocusBranches(pc, r); return true;
    case kDlIndexImage:
    case kDlRgbImage:
      DrawImageRecord(r, *section.state, pc.sp, pc.scratch, pc.scratchDoubles, pc.table,
                      pc.context);
      return true;
    case kDlPseudocolor: DrawPcolor(pc, r); return true;
    case kDlRootLocusRegion:
      DrawRootLocusRegionRecord(r, pc.sp, pc.scratch, pc.scratchDoubles, pc.table, pc.context);
      return true;
    case kDlZGrid:
    case kDlSGrid:
    case kDlHGrid:
    case kDlNGrid:
    case kDlZGrid + 4:
    case kDlZGrid + 5:
    case kDlZGrid + 6:
    case kDlZGrid + 7: DrawDesignGridRecord(r, pc.sp, pc.table, pc.context); return true;
    default: return false;
  }
}

// A text record: texts at a point, the legend, the text panel's lines, its
// fonts and tab stops. False when the record is of another family.
bool DrawTextFamilyRecord(const SectionDrawing& section, const RecordView& r) {
  const PlotDrawContext& pc = section.plot;
  SectionState* state = section.state;
  switch (r.code) {
    case kDlText2D:
    case kDlFormula2D:
    case kDlText3D:
    case kDlFormula3D:
      DrawTextAtPoint(r, pc.sp, pc.scratch, pc.scratchDoubles, pc.table, pc.context);
      return true;
    case kDlLegend:
      // The record counts as handled even with the legend switched off, so true is returned in
      // both cases.
      if (ReadField(pc.sp, kSpOptions) & kOptLegend) {
        DrawLegend(pc.sp, r, section.frame, section.style, pc.scratch, pc.scratchDoubles * 8,
                   pc.table, pc.context);
      }
      return true;
    case kDlFont:
    case kDlFontReset:
      ApplyFontRecord(r, section.style, pc.table, pc.context);
      // Selecting the font acts on the drawing table; flags and colour are also kept in the state,
      // because the panel's text lines receive them as arguments. A reset returns these to no
      // flags and opaque black.
      if (r.code == kDlFontReset) {
        state->textFlags = 0;
        state->textColor = {0, 0, 0, 255};
      } else if (r.Holds(0, kFontRecordName)) {
        state->textFlags = FontRecordFlags(r);
        state->textColor = RgbaFromWord(r.At(kFontRecordColor));
      }
      return true;
    case kDlText:
      // The same condition guards the counting in the prescan; the two must agree, or the panel's
      // extent would not match what is drawn.
      if (!state->panel.verticalControls) {
        DrawTextRecord(r, state, pc.sp, section.style, pc.scratch, pc.scratchDoubles, pc.table,
                       pc.context);
      }
      return true;
    case kDlTabs: ApplyTabStops(r, state, pc.table, pc.context); return true;
    default: return false;
  }
}

// A record that sets how later ones draw: tick label formats, the
// alternative scale in use.
void ApplySettingRecord(const SectionDrawing& section, const RecordView& r) {
  switch (r.code) {
    case kDlTickFormat: ReadTickFormat(r, &section.state->formats); break;
    case kDlAltScale:
      // The flag holds for the records that follow in the list, until another such record or the
      // end of the section.
      WriteField(section.plot.sp, kSpAltInUse, static_cast<uint8_t>(r.CountAt(kAltScaleOn) & 0xff));
      break;
    default: break;
  }
}

}  // namespace

// Works in passes over one section: the style, then the margins, then a scan for extents, colours
// and lights, then the drawing. On return the position is where the walk ended, and true means
// that it ended at the next subplot's marker.
bool RenderDisplayList(double* list, int64_t* position, int64_t end, uint8_t* sp,
                       const uint8_t* figureStyle, bool highlight, const RenderFocus& focus,
                       const RenderSurface& surface) {
  const DrawingFunctionTable* table = surface.table;
  void* context = surface.context;
  double* scratch = surface.scratch;
  const int64_t start = *position;
  const int64_t scratchDoubles = surface.scratchDoubles < 0 ? 0 : surface.scratchDoubles;
  const int64_t scratchBytes = scratchDoubles * 8;
  const TickSurface ticksSurface{
      .table = table, .context = context, .scratch = scratch, .scratchBytes = scratchBytes};
  // Name-only mode: the area is empty though the rectangle has room.
  bool nameOnly = false;
  // In this mode the name is drawn under a clip of the whole rectangle, and of the records only
  // the controls are still handled.
  if ((ReadField(sp, kSpViewportStatus) & 3) == 2 && NameShows(sp, table)) {
    if (table->pushClip) {
      table->pushClip(ReadField(sp, kSpRect[0]), ReadField(sp, kSpRect[1]),
                      ReadField(sp, kSpRect[2]), ReadField(sp, kSpRect[3]), context);
    }
    DrawSubplotName(sp, figureStyle, scratch, scratchBytes, table, context);
    if (table->popClip) table->popClip(context);
    nameOnly = true;
  }
  // The figure style in force: the section's last subplot-style record, the
  // window's style, or the built-in template.
  uint8_t templateStyle[kFigureStyleBytes];
  const uint8_t* style = figureStyle;
  WalkSection(list, start, end, [&](const RecordView& r) {
    if (r.code == kDlSubplotStyle && r.Holds(0, kFigureStyleDoubles)) {
      // Points into the list and is overwritten by each later style record, so the last one
      // applies to the whole section, including records that stand before it.
      style = reinterpret_cast<const uint8_t*>(r.payload());
    }
  });
  // The template lives in this function's own array, which is why style may point to it until the
  // function returns.
  if (style == nullptr) {
    StoreFigureStyleTemplate(templateStyle);
    style = templateStyle;
  }
  // This step and the next may move the plotting area, so they come before the first use of the
  // area below.
  if (ReadField(sp, kSpMarginsStale)) ComputeSubplotMarginsFromFont(context, table, style, sp);
  FitLeftMarginToYLabels(list, start, end, sp, style, scratch, scratchBytes, table, context);
  SectionState state;
  const bool frame = ReadField(sp, kSpScaleValid) && (ReadField(sp, kSpOptions) & kOptFrame);
  SetUpTextPanel(&state, style, table, context, frame);
  // A 3-D subplot keeps its primitive buffer in the second half of the
  // scratch: controls drawn there may use the first half only.
  const int64_t controlScratchBytes = ReadField(sp, kSp3D) ? scratchDoubles / 2 * 8 : scratchBytes;
  // The panel takes its area from the subplot here, after the margins are settled.
  SetUpControlPanel(&state.panel, sp, style, focus, nameOnly, scratch, controlScratchBytes);
  const double* lights = nullptr;
  int32_t lightCount = 0;
  // The size of the panel, the colormap and the lights are needed before the first record that
  // uses them, wherever their own records stand. For a colormap or lights that occur more than
  // once, the last usable record wins.
  WalkSection(list, start, end, [&](const RecordView& r) {
    if (r.code == kDlLightAngle) {
      lights = r.payload();
      lightCount = SaturatingCount(static_cast<double>(r.length / kLightDoubles));
    }
    if (r.code == kDlVerticalControls) {
      state.panel.verticalControls = r.At(kVerticalControlsOn) != 0;
    }
    // A vertical-controls record affects only the texts behind it, in this scan as in the drawing
    // pass, since both start from its state at that point in the list.
    if (r.code == kDlText && !state.panel.verticalControls) CountTextRecord(r, &state);
    CountControlRecord(r, &state.panel);
    if (r.code == kDlColormap && !nameOnly) {
      const int32_t k = r.CountAt(kColormapCount);
      // The map is stored as three planes of k values, so 3 k doubles must be there; the product
      // is formed in 64 bits. A bad record leaves the earlier map in force.
      if (k >= 1 && r.Holds(kColormapPlanes, int64_t{3} * k)) {
        state.colormap = r.payload() + kColormapPlanes;
        state.colormapCount = k;
      }
    }
  });
  const double x0 = Area(sp, 0), x1 = Area(sp, 1), y0 = Area(sp, 2), y1 = Area(sp, 3);
  // A distance well beyond the area, handed to the plot records: an area of 300 by 200 pixels
  // gives 50000.
  const double far = 100 * (std::fabs(x1 - x0) + std::fabs(y1 - y0));
  const bool twoD = !ReadField(sp, kSp3D);
  const StyleRecord frameStyle = LoadStylePart(style, highlight ? kFsHilight : kFsFrame);
  if (!nameOnly) {
    // Clips the data to the plotting area until the matching pop after the popup menu. In
    // name-only mode neither the push nor that pop happens.
    if (table->pushClip) table->pushClip(x0, x1, y0, y1, context);
    if (table->polygon != nullptr && frame && twoD) {
      const StyleRecord bg = LoadStylePart(style, kFsPlotbg);
      const double xs[5] = {x0, x1, x1, x0, x0}, ys[5] = {y0, y0, y1, y1, y0};
      table->polygon(xs, ys, 5, &bg, context);
    } else {
      // A 3-D subplot and one without a frame come here too; without any text or control the
      // panel's extent is 0 and nothing is drawn.
      DrawPanelBand(state, sp, style, table, context);
    }
    if (frame && twoD) {
      const StyleRecord xygrid = LoadStylePart(style, kFsXygrid);
      // Background, grid and the grid lines of custom ticks are painted before the records, so the
      // data covers them.
      DrawGrid(sp, xygrid, table, context);
      DrawFrame(sp, xygrid, table, context);
      if (ReadField(sp, kSpOptions) & (0x10 | 0x200 | 0x4000)) {
        DrawTicksRecords(list, start, end, sp, true, style, frameStyle, ticksSurface);
      }
      DrawScaleOverview(sp, LoadStylePart(style, kFsScaleOverview), table, context);
    }
    if (frame && !twoD) {
      Draw3dBox(sp, frameStyle, LoadStylePart(style, kFsPlotbg), LoadStylePart(style, kFsXygrid),
                table, context);
      // The axes go beneath the data here; an orthographic subplot gets them after its primitives
      // instead.
      if (!ReadField(sp, kSpOrthographic)) DrawStyled3dAxes(sp, frameStyle, style, table, context);
    }
  }
  // A 3-D subplot lends the first half of the scratch to pixel coordinates
  // and the second half to its primitive buffer.
  Scene3D scene3d;
  if (!twoD && !nameOnly) {
    const int64_t half = scratchDoubles / 2;
    // The two halves must not overlap, as pixels are written to one while the buffer fills the
    // other. With 1001 doubles half is 500: the pixels use 0 to 499 and the buffer gets 4000 bytes
    // from 500 on.
    scene3d.buffer = MakePrimitive3DBuffer(scratch + half, half * 8, y0 < y1);
    scene3d.sp = sp;
    scene3d.scratch = scratch;
    scene3d.scratchDoubles = half;
    scene3d.table = table;
  }
  // Takes the colormap from the state, so it must be built after the prescan has found it.
  const PlotDrawContext pc{sp,    scratch, scratchDoubles, far, state.colormap, state.colormapCount,
                           table, context};
  const SectionDrawing section{pc, &state, style, frame, twoD};
  int64_t stop = end;
  bool atMarker = false;
  {
    int64_t at = start;
    RecordView r;
    // A writer of the figure (an export) may be asked to stop between records.
    while (!KernelShouldStop() && ReadRecord(list, at, end, &r)) {
      if (r.code == kDlSubplotMarker && at != start) {
        atMarker = true;
        break;
      }
      // A 3-D subplot offers each record to the primitive buffer and then lets it go on below,
      // where legends, fonts and panel texts are still drawn directly.
      if (!nameOnly && !twoD) AddRecordPrimitives3D(&scene3d, r);
      // Controls are tested first and apart from the rest, so they are handled in name-only mode
      // as well.
      if (r.code >= kDlSlider && r.code <= kDlTextField) {
        DrawControlRecord(r, &state.panel, sp);
      } else if (!nameOnly && !DrawPlotDataRecord(section, r) &&
                 !DrawTextFamilyRecord(section, r)) {
        // Reached only when neither the plot data nor the text family claimed the record.
        ApplySettingRecord(section, r);
      }
      at = NextRecordPosition(r);
    }
    // Either the next marker or the end of the list; after a stop, the first record that was not
    // drawn.
    stop = at < end ? at : end;
  }
  WriteField(sp, kSpAltInUse, 0);
  if (!nameOnly && !twoD) {
    // The first half of the scratch is lent again, now to the painter. It also gets the list,
    // because the primitives refer to their records by list position.
    const DrawContext3D dc{table, context, state.colormap, state.colormapCount,
                           lights, lightCount, scratch, scratchDoubles / 2 * 8,
                           list, end};
    // Nothing of the 3-D data is on the surface before this call: the whole section must be in the
    // buffer to be sorted.
    SortAndDrawPrimitives3D(scene3d.buffer, dc);
    if (frame && ReadField(sp, kSpOrthographic)) {
      DrawStyled3dAxes(sp, frameStyle, style, table, context);
    }
  }
  // An open menu comes after all the data so that it lies on top, still inside the plotting area's
  // clip.
  if (!nameOnly) DrawOpenPopupMenu(list, end, &state.panel);
  if (!nameOnly && table->popClip) table->popClip(context);
  *position = stop;
  if (nameOnly) return atMarker;
  const double rx0 = ReadField(sp, kSpRect[0]), rx1 = ReadField(sp, kSpRect[1]);
  const double ry0 = ReadField(sp, kSpRect[2]), ry1 = ReadField(sp, kSpRect[3]);
  // Ticks, labels and the name stand outside the plotting area, so the clip is widened to the
  // subplot's whole rectangle.
  if (table->pushClip) table->pushClip(rx0, rx1, ry0, ry1, context);
  if (frame && twoD) {
    const FontRecord tickFont = LoadFontPart(style, kFsTickFont);
    const FontRecord labelFont = LoadFontPart(style, kFsLabelFont);
    DrawTicks(sp, frameStyle, &tickFont, &labelFont, state.formats, ticksSurface);
    // Second pass over the custom ticks, now for the marks and labels on top of the data.
    DrawTicksRecords(list, start, end, sp, false, style, frameStyle, ticksSurface);
  }
  if (NameShows(sp, table)) DrawSubplotName(sp, style, scratch, scratchBytes, table, context);
  DrawOverflowMarks(state, sp, table, context);
  if (table->popClip) table->popClip(context);
  WriteField(sp, kSpAltInUse, 0);
  return atMarker;
}

void DrawRubberBands(uint8_t* window, const RubberBand& band, const DrawingFunctionTable* table,
                     void* context) {
  if (!band.pending || table == nullptr) return;
  const int32_t rows = ReadField(window, kWinRows), columns = ReadField(window, kWinColumns);
  const int64_t count = int64_t{rows} * columns;
  // The source subplot is looked up by this number, so it is checked against the capacity first.
  if (band.dragSubplot < 0 || band.dragSubplot >= kSubplotCapacity) return;
  const uint8_t* source = SubplotOf(window, band.dragSubplot);
  for (int32_t i = 0; i < count && i < kSubplotCapacity; ++i) {
    // The mask has 32 bits, and a shift by 32 or more would be undefined; later subplots show a
    // band only when the drag is theirs.
    const bool selected = i < 32 && ((band.selectionMask >> i) & 1u);
    if (i != band.dragSubplot && !selected) continue;
    const uint8_t* target = SubplotOf(window, i);
    double ax = band.rect[0], ay = band.rect[1], bx = band.rect[2], by = band.rect[3];
    // The rectangle is given in the dragged subplot's place; both corners are moved by the offset
    // between the two subplots, so the band appears at the same relative place in each.
    AddSubplotOffset(target, source, &ax, &ay);
    AddSubplotOffset(target, source, &bx, &by);
    // Both y values at 0 mark a band without a height of its own, and it then spans the full
    // height of each target's area.
    if (band.rect[1] == 0 && band.rect[3] == 0) {
      ay = Area(target, 2);
      by = Area(target, 3);
    }
    if (table->frameRect != nullptr) {
      // The slot takes the two corners, x0 y0 x1 y1, while DrawRectOutline takes both x values
      // before the y values.
      table->frameRect(ax, ay, bx, by, context);
    } else {
      DrawRectOutline(context, table, ax, bx, ay, by);
    }
  }
}

RubberBand RubberBandOfHeader(const FrameworkHeader* memory) {
  RubberBand band;
  band.dragSubplot = ReadHeader(memory, kHdrDragSubplot);
  // The byte stays set after the drag's last move; the band belongs to a
  // drag under way only.
  band.pending = ReadHeader(memory, kHdrDragRectanglePending) != 0 && band.dragSubplot >= 0;
  band.selectionMask = SelectionMask(memory);
  for (int k = 0; k < 4; ++k) band.rect[k] = DragRect(memory, k);
  return band;
}

namespace {

// The fixed outline: width 0, line style '-', no marker, opaque black, no fill.
StyleRecord OutlineStyle() {
  StyleRecord s = DefaultRenderStyle();
  s.lineStyle = '-';
  return s;
}

}  // namespace

void DrawFrameRect(const DrawingFunctionTable* table, void* context, const StyleRecord* style,
                   double x0, double x1, double y0, double y1) {
  if (table == nullptr || table->polygon == nullptr || style == nullptr) return;
  // The outline is clipped to its own rectangle, so no part of a wide line falls outside it.
  if (table->pushClip) table->pushClip(x0, x1, y0, y1, context);
  const double xs[5] = {x0, x1, x1, x0, x0}, ys[5] = {y0, y0, y1, y1, y0};
  table->polygon(xs, ys, 5, style, context);
  // Pops only when a clip was pushed, which keeps the two calls balanced for a table that has just
  // one of the slots.
  if (table->pushClip && table->popClip) table->popClip(context);
}

void DrawRectOutline(void* context, const DrawingFunctionTable* table, double x0, double x1,
                     double y0, double y1) {
  // Unlike DrawFrameRect this sets no clip, so the line is drawn at full width on both sides of
  // the edge.
  if (table == nullptr || table->polygon == nullptr) return;
  const StyleRecord s = OutlineStyle();
  const double xs[5] = {x0, x1, x1, x0, x0}, ys[5] = {y0, y0, y1, y1, y0};
  table->polygon(xs, ys, 5, &s, context);
}

namespace {

void FrameOneRect(const DrawingFunctionTable* table, void* context, double x0, double x1,
                  double y0, double y1) {
  if (table->frameRect != nullptr) {
    table->frameRect(x0, y0, x1, y1, context);
  } else {
    // Fallback for a table without the frame slot: a clipped polygon in the fixed outline style.
    const StyleRecord s = OutlineStyle();
    DrawFrameRect(table, context, &s, x0, x1, y0, y1);
  }
}

}  // namespace

bool OpenWindowPaint(FrameworkHeader* memory, int32_t windowId, WindowPaint* paint) {
  *paint = WindowPaint{};
  if (memory == nullptr) return false;
  uint8_t* window = FindWindowRecord(windowId, memory);
  // On failure the paint stays empty with a null window, which the painting functions test for and
  // then draw nothing.
  if (window == nullptr) return false;
  paint->memory = memory;
  paint->windowId = windowId;
  paint->window = window;
  return true;
}

void DrawSelectedSubplotFrames(const WindowPaint& paint, const DrawingFunctionTable* table,
                               void* context) {
  FrameworkHeader* memory = paint.memory;
  uint8_t* window = paint.window;
  if (window == nullptr || table == nullptr) return;
  const uint32_t mask = static_cast<uint32_t>(ReadField(window, kWinSelection));
  if (mask == 0) return;
  const int64_t count = int64_t{ReadField(window, kWinRows)} * ReadField(window, kWinColumns);
  const bool freeLayout = ReadField(window, kWinFreeLayout) != 0;
  double dx = 0, dy = 0;
  // While a drag of the grid is shown, the frames move by its offset and the subplots themselves
  // stay in place. An offset that is not finite counts as none.
  if (ReadHeader(memory, kHdrGridDragShown) != 0) {
    dx = ReadHeader(memory, kHdrGridDragOffset[0]);
    dy = ReadHeader(memory, kHdrGridDragOffset[1]);
    if (!std::isfinite(dx) || !std::isfinite(dy)) dx = dy = 0;
  }
  for (int32_t i = 0; i < count && i < kSubplotCapacity && i < 32; ++i) {
    if (((mask >> i) & 1u) == 0) continue;
    double x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    GetSubplotViewport(SubplotOf(window, i), &x0, &x1, &y0, &y1);
    x0 += dx;
    x1 += dx;
    y0 += dy;
    y1 += dy;
    FrameOneRect(table, context, x0, x1, y0, y1);
    if (!freeLayout) continue;
    const double cx[2] = {x0, x1}, cy[2] = {y0, y1};
    // In a free layout each corner gets a handle 6 pixels wide: a corner at 100, 50 is framed from
    // 97 to 103 and from 47 to 53.
    for (double x : cx) {
      for (double y : cy) FrameOneRect(table, context, x - 3, x + 3, y - 3, y + 3);
    }
  }
}

// Paints the section at the position and moves it on. True means that list remains behind it, so a
// caller can go on with the next section; false also stands for a window, list or marker that was
// not found.
bool PaintSubplot(const WindowPaint& paint, int64_t* position, const DrawingFunctionTable* table,
                  void* context, const RubberBand* band, PaintView view) {
  FrameworkHeader* memory = paint.memory;
  const int32_t windowId = paint.windowId;
  uint8_t* window = paint.window;
  if (table == nullptr || memory == nullptr || window == nullptr) return false;
  double* heap = DisplayListHeapOf(memory);
  double* list = nullptr;
  double* scratch = nullptr;
  int64_t used = 0, scratchDoubles = 0;
  int32_t dataPosition = 0, dataLength = 0;
  if (FindDisplayListBlock(heap, windowId, &dataPosition, &dataLength)) {
    int32_t freePosition = 0, freeCapacity = 0, totalFree = 0;
    // The largest free block serves as scratch. Asking for it can move the lists, so no pointer
    // into the heap may be kept across this call.
    FindLargestFreeBlock(heap, true, &freePosition, &freeCapacity, &totalFree);
    // Compaction moves blocks: find the list again after it.
    if (!FindDisplayListBlock(heap, windowId, &dataPosition, &dataLength)) return false;
    list = heap + dataPosition;
    used = dataLength;
    // With no free space the scratch stays null with a size of 0, and the drawing code must cope
    // with that.
    if (freeCapacity > 0) {
      scratch = heap + freePosition;
      scratchDoubles = freeCapacity;
    }
  } else {
    OpenDisplayList open{};
    // A window without a stored block can still be painted while its list is being built, but only
    // when it is the current window, a subplot is running and the open list is its own.
    if (ReadHeader(memory, kHdrCurrentWindow) != windowId ||
        ReadHeader(memory, kHdrRunningSubplot) < 0 || !GetOpenDisplayList(memory, &open) ||
        open.windowId != windowId) {
      return false;
    }
    list = open.data;
    used = open.used;
    // The unused end of the open list is the scratch, so painting does not touch the records
    // already written.
    scratch = open.data + open.used;
    scratchDoubles = open.capacity - open.used;
  }
  // The subplot's number is the fifth double of the marker, so position + 4 must lie inside the
  // list as well: a marker at 0 needs a list of at least 5 doubles.
  if (!IsMarker(list, *position, used) || *position + 4 >= used) return false;
  const int32_t index = SaturatingCount(list[*position + 4]);
  if (index < 0 || index >= kSubplotCapacity) return false;
  uint8_t* sp = SubplotOf(window, index);
  // The highlight belongs to the interactive screen view; a figure-only paint shows the ordinary
  // frame.
  const bool highlight = view == PaintView::kScreen &&
                         ReadHeader(memory, kHdrInteractiveHilight) != 0 &&
                         FigureHasMouseHandlers(memory, windowId, ReadField(sp, kSpFigure));
  RenderFocus focus;
  focus.subplot = ReadField(window, kWinFocusedControl);
  focus.position = ReadField(window, kWinListPosition);
  focus.selectionStart = ReadField(window, kWinTextSelection[0]);
  focus.selectionEnd = ReadField(window, kWinTextSelection[1]);
  // The live slider range goes only to the subplot that was hit; for the others the drag stays
  // inactive.
  if (ReadHeader(memory, kHdrHitResult) == index) {
    focus.sliderDrag.active = true;
    focus.sliderDrag.id1 = ReadHeader(memory, kHdrControlTrackId1);
    focus.sliderDrag.id2 = ReadHeader(memory, kHdrControlTrackId2);
    focus.sliderDrag.low = ReadHeader(memory, kHdrControlTrackLow);
    focus.sliderDrag.high = ReadHeader(memory, kHdrControlTrackHigh);
  }
  RenderDisplayList(list, position, used, sp, BytesAt(window, kWinFigureStyle), highlight, focus,
                    {table, context, scratch, scratchDoubles});
  if (band != nullptr && view == PaintView::kScreen) DrawRubberBands(window, *band, table, context);
  // RenderDisplayList has moved the position, so this tells whether another section follows.
  return *position < used;
}

bool PaintSubplot(FrameworkHeader* memory, int32_t windowId, int64_t* position,
                  const DrawingFunctionTable* table, void* context, const RubberBand* band,
                  PaintView view) {
  WindowPaint paint;
  if (!OpenWindowPaint(memory, windowId, &paint)) return false;
  return PaintSubplot(paint, position, table, context, band, view);
}

void PaintWindowSections(const WindowPaint& paint, const DrawingFunctionTable* table, void* context,
                         const RubberBand* band, PaintView view) {
  uint8_t* window = paint.window;
  if (window == nullptr) return;
  const int64_t limit = int64_t{ReadField(window, kWinRows)} * ReadField(window, kWinColumns);
  int64_t position = 0;
  for (int64_t k = 0; k < limit && k < kSubplotCapacity; ++k) {
    // Each call leaves the position at the next marker. The band is withheld here, since passing
    // it on would draw it once per section over all the subplots.
    if (!PaintSubplot(paint, &position, table, context, nullptr, view)) break;
  }
  // Once, over every section, however many the list holds.
  if (band == nullptr || table == nullptr || view != PaintView::kScreen) return;
  DrawRubberBands(window, *band, table, context);
}

void PaintWindowWithFrames(const WindowPaint& paint, const DrawingFunctionTable* table,
                           void* context) {
  if (paint.window == nullptr) return;
  const RubberBand band = RubberBandOfHeader(paint.memory);
  PaintWindowSections(paint, table, context, &band);
  // The frames come after all sections and the bands, so no subplot paints over them.
  DrawSelectedSubplotFrames(paint, table, context);
  // The window shows what it holds now: it asks for no other paint until
  // something changes it. A paint that a stop cut short has not.
  if (KernelStopSeen() == 0) ClearWindowFlags(paint.window, kUpdateRepaint);
}

void PaintWindowWithFrames(FrameworkHeader* memory, int32_t windowId,
                           const DrawingFunctionTable* table, void* context) {
  WindowPaint paint;
  if (OpenWindowPaint(memory, windowId, &paint)) PaintWindowWithFrames(paint, table, context);
}

void PaintWindowFigureOnly(const WindowPaint& paint, const DrawingFunctionTable* table,
                           void* context) {
  // Leaves out the band, and unlike PaintWindowWithFrames draws no selection frames and does not
  // clear the repaint flag.
  PaintWindowSections(paint, table, context, nullptr, PaintView::kFigureOnly);
}

void PaintWindowFigureOnly(FrameworkHeader* memory, int32_t windowId,
                           const DrawingFunctionTable* table, void* context) {
  WindowPaint paint;
  if (OpenWindowPaint(memory, windowId, &paint)) PaintWindowFigureOnly(paint, table, context);
}

// A marker at the list's start opens section 0. With markers at 0, 40 and 90, n = 1 gives 40 and a
// negative n gives the position just behind the marker at 90.
bool FindSubplotMarkerInList(const double* list, int64_t length, int64_t* position, int32_t n) {
  int64_t at = 0, section = 0, afterLast = 0;
  RecordView r;
  double* mutableList = const_cast<double*>(list);
  while (ReadRecord(mutableList, at, length, &r)) {
    if (r.code == kDlSubplotMarker) {
      // When other records come first they form section 0, so a first marker at 30 already opens
      // section 1.
      if (at != 0) ++section;
      if (n >= 0 && section == n) {
        *position = at;
        return true;
      }
      afterLast = NextRecordPosition(r);
    }
    at = NextRecordPosition(r);
  }
  // Without any marker afterLast is still 0, so the whole list counts as lying behind the last
  // marker.
  if (n < 0) {
    *position = afterLast;
    return true;
  }
  // Reached when the list does not begin with a marker: section 0 is then the records at its
  // start. Any other section that was not found returns false and leaves the position as it was.
  if (n == 0 && length > 0) {
    *position = 0;
    return true;
  }
  return false;
}

bool FindSubplotMarker(FrameworkHeader* memory, int64_t* position, int32_t windowId, int32_t n) {
  int32_t dataPosition = 0, dataLength = 0;
  double* heap = DisplayListHeapOf(memory);
  if (!FindDisplayListBlock(heap, windowId, &dataPosition, &dataLength)) return false;
  // The position found counts from the start of the window's block, not of the heap, as
  // PaintSubplot expects it.
  return FindSubplotMarkerInList(heap + dataPosition, dataLength, position, n);
}

void ScaleByPlotAreaHalfExtent(const uint8_t* sp, double* dx, double* dy) {
  const double w = std::fabs(Area(sp, 1) - Area(sp, 0));
  const double h = std::fabs(Area(sp, 2) - Area(sp, 3));
  // Half the longer side serves for both directions, which keeps the proportion of dx to dy. In an
  // area of 400 by 200 a displacement of 50 becomes 0.25.
  const double s = 0.5 * (w > h ? w : h);
  // An empty area leaves the displacements as they are.
  if (!(s > 0)) return;
  *dx /= s;
  *dy /= s;
}

}  // namespace kx
