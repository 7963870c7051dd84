// Legend measuring and drawing.
#include "graphics/render/legend.h"

#include <cmath>

#include "lib/figure_records/display_list.h"
#include "lib/figure_records/subplot_record.h"
#include "graphics/render/rich_text.h"
#include "graphics/render/style_draw.h"

namespace kx {

namespace {

// Held in the x part of the subplot's legend position when the legend sits in its corner. The test
// is exact equality on x alone, so y carries no meaning then.
constexpr double kNoDrag = -1e9;

// The line of entry i: [*start, *start + *length); empty past the text.
void EntryLine(const char* text, int32_t textLength, int32_t* cursor, const char** line,
               int32_t* length) {
  // With the text "a\nbc" (4 bytes) and the cursor at 0, successive calls give "a" and cursor 2,
  // "bc" and cursor 5, then an empty line at the end of the text. Calls past the end still advance
  // the cursor, but the returned pointer is clamped to the text.
  const int32_t start = *cursor;
  int32_t end = start;
  while (end < textLength && text[end] != '\n') ++end;
  *line = text + (start < textLength ? start : textLength);
  *length = start < textLength ? end - start : 0;
  *cursor = end + 1;
}

}  // namespace

// Works out the docked box and the position of its rows without drawing anything. Returns false,
// with the box untouched, when the legend does not fit the plotting area. The legend font must
// already be selected, since the width of "M" is measured with the current font. The table must
// not be null.
bool MeasureLegend(const uint8_t* sp, const LegendTexts& texts, bool frame,
                   const FontRecord* legendFont, const TextSurface& surface, LegendBox* box) {
  const char* text = texts.text;
  const int32_t textLength = texts.length, n = texts.entries;
  const DrawingFunctionTable* table = surface.table;
  void* context = surface.context;
  void* scratch = surface.scratch;
  const int64_t scratchBytes = surface.scratchBytes;
  double m = 0;
  if (table->measureText != nullptr) table->measureText("M", 1, nullptr, &m, nullptr, nullptr, context);
  // The sample spans about three em: two periods of the longest dash
  // pattern, so that dashed and dash-dot lines look as they do in the plot.
  const double S = 2.5 * m;
  double W = 0, H = m;
  int32_t cursor = 0;
  for (int32_t i = 0; i < n; ++i) {
    const char* line = nullptr;
    int32_t length = 0;
    EntryLine(text, textLength, &cursor, &line, &length);
    // An empty line adds nothing to the widest or tallest entry, yet it still takes a row, because
    // the height below is computed from n.
    if (length <= 0) continue;
    const double w = MeasureRichText(sp, legendFont, true, line, length, scratch, scratchBytes,
                                     table, context);
    const double h = MeasureRichText(sp, legendFont, false, line, length, scratch, scratchBytes,
                                     table, context);
    if (w > W) W = w;
    if (h > H) H = h;
  }
  const double padX = table->spacingX, padY = table->spacingY;
  // Half a padX goes before the sample, half between sample and text, and half after the text. The
  // sampleX and textX offsets below rely on this split.
  const double B = 1.5 * padX + S + W;
  // Each row has the height of the tallest entry, so the rows are evenly spaced.
  const double R = H + 0.5 * padY;
  const double marginX = frame ? padX : 1, marginY = frame ? padY : 1;
  const double x0 = ReadField(sp, kSpPlotArea[0]), x1 = ReadField(sp, kSpPlotArea[1]);
  const double y0 = ReadField(sp, kSpPlotArea[2]), y1 = ReadField(sp, kSpPlotArea[3]);
  // The y extent is taken as an absolute value because y0 may lie above or below y1 numerically.
  // The extra padY covers the gap that a bottom legend leaves below itself.
  if ((x1 - x0) - 2 * marginX < B || std::fabs(y0 - y1) - 2 * marginY < n * R + padY) return false;
  const int32_t options = ReadField(sp, kSpOptions);
  const bool left = (options & kOptLegendCornerA) != 0;
  const bool bottom = (options & kOptLegendCornerB) != 0;
  box->centreX = left ? x0 + marginX + B / 2 : x1 - marginX - B / 2;
  box->halfWidth = B / 2;
  box->halfHeight = n * R / 2;
  // Points from the top edge y0 towards y1, so the same formulas serve both y directions. With y0
  // = 500, y1 = 100, marginY = 10, n = 2 and R = 20, a top legend gets topEdge 490, centreY 470,
  // firstRowY 480 and rowStep -20.
  const double dir = y1 >= y0 ? 1.0 : -1.0;
  // The edge nearer the top of the plotting area.
  const double topEdge = bottom ? y1 - dir * (padY + marginY + n * R) : y0 + dir * marginY;
  box->centreY = topEdge + dir * n * R / 2;
  box->firstRowY = topEdge + dir * R / 2;
  box->rowStep = dir * R;
  const double leftEdge = box->centreX - B / 2;
  box->sampleX = leftEdge + padX / 2 + S / 2;
  box->textX = leftEdge + padX + S;
  box->sampleLength = S;
  return true;
}

// Measures the legend, stores its docked place in the record, then draws the frame and the rows,
// moved to the dragged position if there is one. The early returns come before any font is
// selected, so they have no font to put back.
void DrawLegend(const uint8_t* sp, const RecordView& record, bool frame,
                const uint8_t* figureStyle, void* scratch, int64_t scratchBytes,
                const DrawingFunctionTable* table, void* context) {
  if (table == nullptr) return;
  const int32_t n = record.CountAt(kLegendEntryCount);
  const int32_t textLength = record.CountAt(kLegendTextBytes);
  // The product is formed in 64 bits so that a large count cannot wrap around and pass the bounds
  // check.
  if (n < 0 || textLength < 0 || !record.Holds(kLegendStyles, int64_t{kStyleLongDoubles} * n)) {
    return;
  }
  const char* text = record.Text(kLegendStyles + int64_t{kStyleLongDoubles} * n, textLength);
  if (text == nullptr) return;
  FontRecord legendFont{}, figFont{};
  StyleRecord legendStyle{};
  if (figureStyle != nullptr) {
    legendFont = LoadFontPart(figureStyle, kFsLegendFont);
    figFont = LoadFontPart(figureStyle, kFsFigFont);
    legendStyle = LoadStylePart(figureStyle, kFsLegend);
    SelectFontRecord(legendFont, false, table, context);
  } else {
    if (table->selectFont != nullptr) table->selectFont(nullptr, 0, 0, nullptr, context);
  }
  LegendBox box;
  const LegendTexts texts{.text = text, .length = textLength, .entries = n};
  if (MeasureLegend(sp, texts, frame, figureStyle != nullptr ? &legendFont : nullptr,
                    {table, context, scratch, scratchBytes}, &box)) {
    // These are the docked values, written before any drag offset is applied. If the legend does
    // not fit, the record keeps what it held.
    record.Set(kLegendCentreX, box.centreX);
    record.Set(kLegendCentreY, box.centreY);
    record.Set(kLegendHalfWidth, box.halfWidth);
    record.Set(kLegendHalfHeight, box.halfHeight);
    double left = box.centreX - box.halfWidth, right = box.centreX + box.halfWidth;
    const double dir = box.rowStep >= 0 ? 1.0 : -1.0;
    double top = box.centreY - dir * box.halfHeight, bottom = box.centreY + dir * box.halfHeight;
    const double dragX = ReadField(sp, kSpLegendPosition[0]),
                 dragY = ReadField(sp, kSpLegendPosition[1]);
    if (dragX != kNoDrag && table->polygon != nullptr) {
      // While the legend is dragged, a filled box without an outline marks the corner it came
      // from. It is drawn first, so the moved legend covers it where they overlap.
      StyleRecord shadow = DefaultRenderStyle();
      shadow.lineStyle = 0;
      shadow.flags = kStyleFill;
      shadow.fillColor = {99, 99, 99, 255};
      if (figureStyle != nullptr) {
        const Rgba f = legendStyle.fillColor, c = legendStyle.color;
        // Three parts fill to one part line colour. The sum is computed as int, so it does not
        // overflow a byte: 255 and 0 give 765 / 4 = 191.
        shadow.fillColor = {static_cast<uint8_t>((3 * f.r + c.r) / 4),
                            static_cast<uint8_t>((3 * f.g + c.g) / 4),
                            static_cast<uint8_t>((3 * f.b + c.b) / 4), 255};
      }
      const double xs[5] = {left, right, right, left, left};
      const double ys[5] = {top, top, bottom, bottom, top};
      table->polygon(xs, ys, 5, &shadow, context);
      // The stored position is where the top left corner goes. The edges and the three row anchors
      // must shift together; the centre stays behind because the rows do not use it.
      const double dx = dragX - left, dy = dragY - top;
      left += dx;
      right += dx;
      top += dy;
      bottom += dy;
      box.sampleX += dx;
      box.textX += dx;
      box.firstRowY += dy;
    }
    if (table->polygon != nullptr) {
      StyleRecord frameStyle = DefaultRenderStyle();
      if (figureStyle != nullptr) frameStyle = legendStyle;
      const double xs[5] = {left, right, right, left, left};
      const double ys[5] = {top, top, bottom, bottom, top};
      table->polygon(xs, ys, 5, &frameStyle, context);
    }
    const bool math = (ReadField(sp, kSpOptions) & kOptMath) != 0;
    const double S = box.sampleLength;
    int32_t cursor = 0;
    for (int32_t i = 0; i < n; ++i) {
      const double rowY = box.firstRowY + i * box.rowStep;
      RecordView entry = record;
      // Narrows the view to the eight values of entry i, so entry 2 starts 22 past the record's
      // position. The 6 and 8 must agree with kLegendStyles and kStyleLongDoubles, which the
      // bounds check above uses.
      entry.position = record.position + 6 + int64_t{8} * i;
      entry.length = 8;
      StyleRecord style;
      UnpackStyleFromRecord(nullptr, &style, entry, false);
      const char lineStyle = style.lineStyle, marker = style.marker;
      // Line and marker are taken out of the style so that fill, line and marker can be drawn as
      // separate layers, in that order, each copy getting back just its own part.
      style.lineStyle = 0;
      style.marker = 0;
      if (table->polygon != nullptr && (style.flags & kStyleFill)) {
        const double h = S / 2;
        const double xs[4] = {box.sampleX - h, box.sampleX + h, box.sampleX + h, box.sampleX - h};
        const double ys[4] = {rowY - h, rowY - h, rowY + h, rowY + h};
        table->polygon(xs, ys, 4, &style, context);
      }
      // A zero or a space means no line. The cast keeps codes above 127 from turning negative
      // where char is signed.
      if (table->polygon != nullptr && static_cast<unsigned char>(lineStyle) > ' ') {
        StyleRecord lined = style;
        lined.lineStyle = lineStyle;
        const double xs[2] = {box.sampleX - S / 2, box.sampleX + S / 2};
        const double ys[2] = {rowY, rowY};
        table->polygon(xs, ys, 2, &lined, context);
      }
      if (marker != 0) {
        StyleRecord marked = style;
        marked.marker = marker;
        // A single point puts one marker in the middle of the sample.
        const double xs[1] = {box.sampleX}, ys[1] = {rowY};
        DrawPolylineWithMarkers(xs, ys, 1, marked, table, context);
      }
      const char* line = nullptr;
      int32_t length = 0;
      // Must run once for every entry, even one with an empty line, because the shared cursor is
      // what keeps text i paired with style i.
      EntryLine(text, textLength, &cursor, &line, &length);
      DrawRichText({.text = line, .length = length, .x = box.textX, .y = rowY, .alignment = 1},
                   {.font = figureStyle != nullptr ? &legendFont : nullptr, .formula = math},
                   {table, context, scratch, scratchBytes});
    }
  }
  // Stands outside the fit test because the legend font was selected before measuring; a legend
  // that did not fit must also leave the figure font selected.
  if (figureStyle != nullptr) SelectFontRecord(figFont, false, table, context);
}

}  // namespace kx
