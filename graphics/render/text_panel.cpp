// Text panels: unit and divisor, text rows, control-font selection, plain
// labels, tab stops, text records and the panel start.
#include "graphics/render/text_panel.h"

#include <cmath>
#include <cstring>

#include "lib/figure_records/subplot_record.h"
#include "graphics/render/rich_text.h"

namespace kx {

namespace {

// Lays out and draws the text of a panel through a drawing table whose slots may be missing, in
// which case fixed sizes stand in for measurements. Row metrics and tab stops are computed first;
// the multi-line drawing then places each field at a tab position and passes it to the label
// functions, which choose rich or plain text. Control fonts are selected just before measuring or
// drawing, because the table keeps the selection. The panel start is separate: it reads and
// updates the scroll fields in the subplot's bytes.
constexpr Rgba kOpaqueBlack = {0, 0, 0, 255};

// A font record's name as the select-font slot takes it (null when empty).
const char* NameOf(const FontRecord& font, char buffer[kFontNameBytes]) {
  // The result points into the caller's buffer, so that buffer must outlive its use. Forcing the
  // last byte to 0 ends a name that fills the whole field.
  std::memcpy(buffer, font.name, kFontNameBytes);
  buffer[kFontNameBytes - 1] = 0;
  return buffer[0] != 0 ? buffer : nullptr;
}

// The plain label's default font: no name, no size, opaque black.
FontRecord LabelDefaultFont() {
  FontRecord f{};
  f.color = kOpaqueBlack;
  return f;
}

}  // namespace

int32_t ChooseBitmapDivisor(const DrawingFunctionTable* table, void* context, double unit,
                            double* sx, double* sy) {
  *sx = *sy = 1.0;
  double v = unit;
  if (table != nullptr && table->pixelScale != nullptr) {
    table->pixelScale(sx, sy, context);
    // The smaller scale decides: unit 1 at scales 2 and 3 gives 0.5 and so divisor 4. A scale that
    // is not positive leaves the unit undivided.
    const double scale = std::fmin(*sx, *sy);
    v = scale > 0 ? unit / scale : unit;
  }
  if (v <= 0.5) return 4;
  if (v < 2) return 2;
  return 1;
}

void SelectControlFont(const DrawingFunctionTable* table, const FontRecord* requested,
                       const FontRecord& fallback, void* context) {
  if (table == nullptr || table->selectFont == nullptr) return;
  // Name, size, flags and colour are resolved independently, so one call can mix both records.
  // Each name gets its own buffer.
  char a[kFontNameBytes], b[kFontNameBytes];
  const char* name = requested != nullptr ? NameOf(*requested, a) : nullptr;
  if (name == nullptr) name = NameOf(fallback, b);
  double size = 0;
  if (requested != nullptr && requested->size > 0) {
    size = requested->size;
  } else if (fallback.size > 0) {
    size = fallback.size;
  }
  // Bit 0x20 in a record means that its flags do not count. If neither record supplies flags, 0 is
  // passed.
  uint8_t flags = 0;
  if (requested != nullptr && !(requested->flags & 0x20)) {
    flags = requested->flags;
  } else if (!(fallback.flags & 0x20)) {
    flags = fallback.flags;
  }
  const Rgba* color = nullptr;
  if (requested != nullptr && !(requested->flags & kFontNoColor)) {
    color = &requested->color;
  } else if (!(fallback.flags & kFontNoColor)) {
    color = &fallback.color;
  }
  table->selectFont(name, size, flags, color, context);
}

void MergeFont(const DrawingFunctionTable* table, const FontRecord& requested,
               const FontRecord& fallback, void* context) {
  if (table == nullptr || table->selectFont == nullptr) return;
  char a[kFontNameBytes], b[kFontNameBytes];
  const char* name = NameOf(requested, a);
  if (name == nullptr) name = NameOf(fallback, b);
  // Unlike SelectControlFont, any nonzero size in the request wins here, even a negative one, and
  // the request's flags are passed on without consulting the fallback.
  const double size = requested.size != 0 ? requested.size : fallback.size;
  const Rgba* color = nullptr;
  if (!(requested.flags & kFontNoColor)) {
    color = &requested.color;
  } else if (!(fallback.flags & kFontNoColor)) {
    color = &fallback.color;
  }
  table->selectFont(name, size, requested.flags, color, context);
}

void TextRowMetrics(const DrawingFunctionTable* table, void* context, const FontRecord& controlFont,
                    int32_t divisor, double out[3]) {
  // The font must be selected before "M" is measured, or the height would belong to the previous
  // font.
  SelectControlFont(table, &controlFont, LabelDefaultFont(), context);
  double h = 10.0;
  if (table != nullptr && table->measureText != nullptr) {
    table->measureText("M", 1, nullptr, &h, nullptr, nullptr, context);
  }
  // Whole-number arithmetic keeps rows on whole pixels: height 13.7 with divisor 2 gives 6 + 2 = 8
  // both up and down.
  const int64_t half = static_cast<int64_t>(std::trunc(h)) / 2;
  out[0] = 4 / divisor;
  out[1] = out[2] = static_cast<double>(4 / divisor + half);
}

void DrawPlainLabel(const LabelContext& lc, const char* text, int32_t length, const LabelInk& ink,
                    double x, double y) {
  const DrawingFunctionTable* table = lc.table;
  void* context = lc.context;
  if (table == nullptr || length <= 0 || text == nullptr) return;
  SelectControlFont(table, lc.controlFont, LabelDefaultFont(), context);
  if (table->measureText != nullptr) {
    table->measureText(text, length, nullptr, nullptr, nullptr, nullptr, context);
  }
  if (table->drawString == nullptr) return;
  Rgba colour = (ink.flags & 0x60) ? kOpaqueBlack : ink.color;
  if (ink.faded) colour.a = static_cast<uint8_t>(colour.a / 2);
  // The inset is an integer division: 2, 1 or 0 pixels for divisors 1, 2 and 4. ControlLabelWidth
  // adds the same amount.
  table->drawString(x + 2 / lc.divisor, y, text, length, 1, &colour, context);
}

void DrawControlLabel(const LabelContext& lc, const char* text, int32_t length, const LabelInk& ink,
                      double x, double y) {
  if (lc.math) {
    DrawRichText({.text = text, .length = length, .x = x, .y = y, .alignment = 1},
                 {.font = lc.controlFont, .formula = true, .dim = ink.faded},
                 {lc.table, lc.context, lc.scratch, lc.scratchBytes});
    return;
  }
  DrawPlainLabel(lc, text, length, ink, x, y);
}

double ControlLabelWidth(const LabelContext& lc, const char* text, int32_t length) {
  const DrawingFunctionTable* table = lc.table;
  if (table == nullptr || length <= 0 || text == nullptr) return 0;
  if (lc.math) {
    return RichTextWidth(text, length, {.font = lc.controlFont, .formula = true},
                         {table, lc.context, lc.scratch, lc.scratchBytes});
  }
  // Without this slot DrawPlainLabel draws nothing, so the label occupies no width.
  if (table->drawString == nullptr) return 0;
  SelectControlFont(table, lc.controlFont, LabelDefaultFont(), lc.context);
  double width = 8.0 * length;  // unmeasured: 8 per byte
  if (table->measureText != nullptr) {
    table->measureText(text, length, &width, nullptr, nullptr, nullptr, lc.context);
  }
  return 2 / lc.divisor + width;
}

double TabStopPosition(int32_t columns, int64_t k, double x0, double x1, int32_t stopCount,
                       const double* stops) {
  // Stops are distances from x0, and f turns them towards x1, so areas running right to left work
  // too.
  const double f = x1 > x0 ? 1.0 : -1.0;
  if (columns < 1) columns = 1;
  const double column = static_cast<double>(k);
  if (stops == nullptr || stopCount < 1) {
    // Columns share the area only when that gives each more than 80 pixels. Four columns over 400
    // pixels are 100 apart; over 200 pixels they stay 80 apart and run past the edge.
    if (std::fabs(x1 - x0) > 80.0 * columns) return x0 + column * (x1 - x0) / columns;
    return x0 + f * 80 * column;
  }
  // Column numbers come from the record: one before the first stop is the
  // area's edge.
  if (k <= 0) return x0;
  // A single stop acts as the column width: 50 puts columns at 50, 100 and so on.
  if (stopCount == 1) return x0 + f * stops[0] * column;
  if (k <= stopCount) return x0 + f * stops[k - 1];
  // Columns past the last stop repeat the final gap: stops 40 and 100 put column 3 at 160.
  const double last = stops[stopCount - 1], step = last - stops[stopCount - 2];
  return x0 + f * (last + step * (column - stopCount));
}

void DrawMultilineText(double* running, const ControlMetrics& metrics, const TabLayout& tabs,
                       const char* text, int32_t length, const LabelInk& ink,
                       const LabelContext& lc, double x0, double x1) {
  double offset = metrics.TextUp();
  double step = metrics.TextUp() + metrics.TextDown();
  if (lc.table->yUp) {
    offset = -offset;
    step = -step;
  }
  // One final newline ends the last row instead of opening another: "a\n" takes one row, "a\n\n"
  // two. An empty text still advances by one row.
  if (length > 0 && text[length - 1] == '\n') --length;
  int32_t fieldStart = 0, column = 0;
  // Reads fieldStart and column as they stand, so it must run before either is moved to the next
  // field.
  auto field = [&](int32_t end) {
    const double x = TabStopPosition(tabs.columns, column, x0, x1, tabs.stopCount, tabs.stops);
    DrawControlLabel(lc, text + fieldStart, end - fieldStart, ink, x, *running + offset);
  };
  for (int32_t i = 0; i < length; ++i) {
    if (text[i] == '\t') {
      field(i);
      ++column;
      fieldStart = i + 1;
    } else if (text[i] == '\n') {
      field(i);
      *running += step;
      column = 0;
      fieldStart = i + 1;
    }
  }
  field(length);
  *running += step;
}

void ComputePanelStart(bool alongX, bool pinned, double extent, uint8_t* sp, double* position) {
  const double x0 = ReadField(sp, kSpPlotArea[0]), x1 = ReadField(sp, kSpPlotArea[1]);
  const double y0 = ReadField(sp, kSpPlotArea[2]), y1 = ReadField(sp, kSpPlotArea[3]);
  // b is the direction of flow along y: -1 when the area's first edge has the larger coordinate.
  const double b = (!alongX && y1 < y0) ? -1.0 : 1.0;
  if (pinned) {
    *position = alongX ? x0 : y0;
    return;
  }
  const int axis = alongX ? kAxisX : kAxisY;
  const RecordField<double> offsetField = alongX ? kSpXOffset : kSpYOffset;
  double start;
  bool overflows;
  double overflow;
  if (alongX) {
    // A centred panel sticks out equally at both ends, so the overflow is twice the excess at the
    // start: extent 140 in 0 to 100 starts at -20 and overflows by 40.
    start = x0 + ((x1 - x0) - extent) / 2;
    overflows = start < x0;
    overflow = 2 * std::fabs(x0 - start);
  } else {
    start = (y0 + y1) / 2 - b * extent / 2;
    overflows = b > 0 ? start < y0 : start > y0;
    overflow = extent - std::fabs(y0 - y1);
  }
  if (!overflows) {
    SetAxisState(sp, axis, kLimitsNone);
    *position = start;
    return;
  }
  // A panel that starts to overflow scrolls from its top. A rebuilt panel
  // comes back with its limits reset to state 1: it goes on scrolling
  // where it was, or the wheel and drags could never reach it.
  if (AxisState(sp, axis) < kLimitsGiven) {
    // Only a panel without limits starts at offset 0; in the state between, the stored offset is
    // kept.
    if (AxisState(sp, axis) == kLimitsNone) WriteField(sp, offsetField, 0);
    SetAxisState(sp, axis, kLimitsGiven);
  }
  WriteField(sp, kSpUpper[axis], overflow);
  const double offset = ReadField(sp, offsetField);
  // Written as a negation so that NaN is reset to 0 as well.
  if (!(offset >= 0)) WriteField(sp, offsetField, 0);
  if (offset > overflow) WriteField(sp, offsetField, overflow);
  // Read again because the clamping above may have changed the field. At the greatest offset the
  // panel's end meets the area's end: with extent 140 and overflow 40 it runs from -40 to 100.
  const double scroll = ReadField(sp, offsetField);
  *position = alongX ? x0 - scroll : y0 - b * scroll;
}

void ComputeTabStops(const DrawingFunctionTable* table, void* context,
                     const FontRecord& controlFont, double unit, const char* header,
                     int32_t length, int32_t count, double* stops) {
  const bool measures = table != nullptr && table->measureText != nullptr;
  if (measures) SelectControlFont(table, &controlFont, LabelDefaultFont(), context);
  double sum = 0;
  int32_t start = 0, k = 0;
  // i runs up to length itself, so the last field is closed without a tab; the test below avoids
  // reading header[length].
  for (int32_t i = 0; i <= length && k < count; ++i) {
    if (i < length && header[i] != '\t') continue;
    const char* field = header + start;
    int32_t n = i - start;
    double width = 0;
    if (measures) {
      // The leading backspace is a mark, not text: it adds its 30 units and is left out of the
      // measured string.
      if (n > 0 && field[0] == 8) {
        width = 30 * unit;
        ++field;
        --n;
      }
      double w = 0;
      table->measureText(field, n, &w, nullptr, nullptr, nullptr, context);
      width += w;
    } else {
      width = 10.0 * n;
    }
    // Stops are running sums, each at the right end of its field: widths 30 and 50 give stops 30
    // and 80.
    sum += width;
    stops[k++] = sum;
    start = i + 1;
  }
  // Stops without a field of their own repeat the last sum.
  for (; k < count; ++k) stops[k] = sum;
}

}  // namespace kx
