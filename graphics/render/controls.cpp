// The panel layout of control records and the drawing of each kind.
#include "graphics/render/controls.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/text_kernels/numconv.h"
#include "lib/figure_records/display_list.h"
#include "lib/figure_records/subplot_record.h"
#include "graphics/render/rich_text.h"

namespace kx {

namespace {

constexpr Rgba kOpaqueBlack = {0, 0, 0, 255};
// The control drawings draw their labels in the label's own black.
constexpr uint8_t kLabelNoColour = 0x20;

// Up and Down are the two halves of a control's height, measured from the row's centre line. A
// row's centre is therefore its start plus the signed Up, and the next row starts Down after that.
double Up(const ControlPanel& p, int kind) { return MetricUp(p.metrics, kind); }
double Down(const ControlPanel& p, int kind) { return MetricDown(p.metrics, kind); }
// A control with a text beside it needs room for whichever is taller on this side of the centre.
// With 9 for text and 7 for the control the row takes 9 here, and RowDown decides the other side
// separately.
double RowUp(const ControlPanel& p, int kind) {
  return std::max(Up(p, kMetricText), Up(p, kind));
}
double RowDown(const ControlPanel& p, int kind) {
  return std::max(Down(p, kMetricText), Down(p, kind));
}
double TextLine(const ControlPanel& p) { return Up(p, kMetricText) + Down(p, kMetricText); }

// The ends may run backwards: standing sliders pass y1 as the start and y0 as the end, so the
// columns then count upward along the area's height.
double Column(const ControlPanel& p, int64_t k, double from, double to) {
  return TabStopPosition(p.columns, k, from, to, p.stopCount, p.stops);
}
double Column(const ControlPanel& p, int64_t k) { return Column(p, k, p.x0, p.x1); }

// Rows advance toward the area's second y edge.
double AreaSign(const ControlPanel& p) { return p.y1 < p.y0 ? -1.0 : 1.0; }
// Slider rows take their direction from the table's y axis, while the other controls take theirs
// from the area through AreaSign.
double TableSign(const ControlPanel& p) { return p.draw.table->yUp ? -1.0 : 1.0; }

LabelContext LabelContextOf(const ControlPanel& p) {
  return {p.draw.table, p.draw.context, p.draw.controlFont, p.draw.divisor,
          p.draw.math,  p.draw.scratch, p.draw.scratchBytes};
}

void Label(const ControlPanel& p, const char* text, int32_t length, double x, double y) {
  // Empty fields reach this point, for example between two adjacent tabs of a button row, and draw
  // nothing.
  if (length <= 0) return;
  DrawControlLabel(LabelContextOf(p), text, length,
                   {.flags = kLabelNoColour, .color = kOpaqueBlack, .faded = p.draw.faded}, x, y);
}

// Columns of a label cut at tabs: one more than its tab count.
int32_t TabColumns(const char* text, int32_t length) {
  int32_t n = 1;
  for (int32_t i = 0; i < length; ++i) n += text[i] == '\t';
  return n;
}

// The label of a button record; null when it does not fit.
const char* ButtonLabel(const RecordView& r, int32_t* m, int32_t* length) {
  *m = r.CountAt(kButtonColourCount);
  // The count comes from the record itself, so it is checked before it is used as an index. The
  // extra one is for the label length after the colours, and the 64-bit sum cannot overflow at
  // INT32_MAX.
  if (*m < 0 || !r.Holds(kButtonColours, int64_t{*m} + 1)) return nullptr;
  *length = r.CountAt(ButtonLabelLengthIndex(*m));
  return *length < 0 ? nullptr : r.Text(ButtonLabelBytesIndex(*m), *length);
}

// A zero-ended text from `offset` bytes into the payload's texts at p[first],
// bounded by the payload's end; its length excludes the zero.
const char* BoundedText(const RecordView& r, int64_t first, int64_t offset, int32_t* length) {
  // A start beyond the payload is refused here, so the byte count below cannot become negative.
  if (!r.Holds(first, 0)) return nullptr;
  const int64_t bytes = (r.length - first) * 8;
  // An offset equal to the byte count is allowed and gives an empty text, since the scan then
  // reads nothing.
  if (offset < 0 || offset > bytes) return nullptr;
  const char* base = reinterpret_cast<const char*>(r.payload() + first);
  int64_t n = 0;
  while (offset + n < bytes && base[offset + n] != 0) ++n;
  *length = static_cast<int32_t>(std::min<int64_t>(n, INT32_MAX));
  return base + offset;
}

// A negative first number after the record's position marks the control as faded. The flag is set
// in a copy, so the panel's shared drawing state stays as it is for the next record.
ControlDraw Faded(const ControlPanel& p, const RecordView& r) {
  ControlDraw cd = p.draw;
  cd.faded = r.list[r.position + 1] < 0;
  return cd;
}

// --- sliders -------------------------------------------------------------------------------------

constexpr char kEllipsis[] = "\xE2\x80\xA6";  // "…": the end of a cut label
constexpr int32_t kEllipsisBytes = 3;
// A cut label is shown from a buffer of this many bytes.
constexpr int32_t kCutLabelBytes = 256;
// The room between a label's end and the track after it, in drawing units.
constexpr double kLabelGapUnits = 6;

// A slider record's value count and label; null when they do not fit it.
const char* SliderLabel(const RecordView& r, int32_t* m, int32_t* length) {
  *m = r.CountAt(kSliderValueCount);
  // The payload holds m values, then m colours, then the label length: with m = 3 that is 7
  // numbers from kSliderValues on.
  if (*m < 0 || !r.Holds(kSliderValues, 2 * int64_t{*m} + 1)) return nullptr;
  *length = r.CountAt(SliderLabelLengthIndex(*m));
  const char* label = r.Text(SliderLabelBytesIndex(*m), *length);
  return *length < 0 ? nullptr : label;
}

// The tab column a slider's label stands in: its own in a row of several
// sliders, else column 0.
int32_t SliderLabelColumn(int32_t c) { return c < 1 ? 0 : c; }

// The prescan notes the width of a lying slider's label in its column.
void NoteSliderLabel(const RecordView& r, int32_t c, ControlPanel* p) {
  // Column 0 collects the labels of sliders with a row position of 0 or less. Later sliders of a
  // row are kept apart by their position, so a long label there does not push the first tracks.
  const int32_t column = SliderLabelColumn(c);
  // Standing sliders are drawn without a label, and without a table there is nothing to measure
  // with. Columns beyond the array must not be written; SliderLabelSpan measures those labels when
  // they are drawn.
  if (p->verticalControls || p->draw.table == nullptr ||
      column >= ControlPanel::kAlignedLabelColumns) {
    return;
  }
  int32_t m = 0, length = 0;
  const char* label = SliderLabel(r, &m, &length);
  if (label == nullptr) return;
  double& widest = p->sliderLabelWidths[column];
  widest = std::max(widest, ControlLabelWidth(LabelContextOf(*p), label, length));
}

// The width that the labels of a slider's column take: the widest the
// prescan measured there, or its own beyond the columns it keeps.
double SliderLabelSpan(const ControlPanel& p, int32_t c, const char* label, int32_t length) {
  const int32_t column = SliderLabelColumn(c);
  // This relies on the prescan having visited the section's sliders first. Otherwise the width is
  // still zero and the track would start as if there were no label.
  if (column < ControlPanel::kAlignedLabelColumns) return p.sliderLabelWidths[column];
  return ControlLabelWidth(LabelContextOf(p), label, length);
}

// A label in `room` pixels from x, whose whole width is `width`: whole
// when it fits; else a plain label cut at a code point with "…" after it
// (nothing when not even that fits), a formula clipped at the room's end
// (whole where the table cannot clip).
void FittedLabel(const ControlPanel& p, const char* text, int32_t length, double width, double room,
                 double x, double y) {
  if (length <= 0) return;
  if (width <= room) {
    Label(p, text, length, x, y);
    return;
  }
  const DrawingFunctionTable* table = p.draw.table;
  // A formula is clipped instead of shortened because a cut in its bytes could fall inside its
  // markup and change what is drawn.
  if (p.draw.math && IsFormulaLabel(text, length)) {
    const bool clips = table->pushClip != nullptr && table->popClip != nullptr;
    // The room can be negative when the label starts close to the track. Taking at least zero
    // keeps the clip rectangle from turning inside out.
    if (clips) table->pushClip(x, x + std::max(room, 0.0), p.y0, p.y1, p.draw.context);
    Label(p, text, length, x, y);
    if (clips) table->popClip(p.draw.context);
    return;
  }
  // First the bytes the widths suggest, then one code point less at a
  // time until the text with its "…" fits.
  const double share = width > 0 && room > 0 ? room / width : 0;
  // A label of 40 bytes that is 200 wide with room for 100 starts at 20 bytes. The upper bound
  // drops at least one byte and stays at 253, so the three bytes of the ellipsis still fit in the
  // 256-byte buffer.
  int32_t n = std::clamp(DoubleToInt32Saturate(length * share), 0,
                         std::min(length - 1, kCutLabelBytes - kEllipsisBytes));
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  char shown[kCutLabelBytes];
  for (;;) {
    std::memcpy(shown, text, static_cast<size_t>(n));
    std::memcpy(shown + n, kEllipsis, kEllipsisBytes);
    // The text is measured together with its ellipsis, since the first guess assumes evenly wide
    // characters and can be too long.
    if (ControlLabelWidth(LabelContextOf(p), shown, n + kEllipsisBytes) <= room) {
      Label(p, shown, n + kEllipsisBytes, x, y);
      return;
    }
    if (n == 0) return;
    // The loop ends because each pass goes back to an earlier code point, down to the ellipsis
    // alone at n = 0.
    n = Utf8CutEnd(text, n);
  }
}

// Lays out one slider from p->running, writes its track geometry into the record, draws it unless
// nameOnly is set, and moves p->running past the row. The low and high values are passed in
// because a drag may replace the ones stored in the record.
void DrawSlider(const RecordView& r, ControlPanel* p, double low, double high) {
  int32_t m = 0, labelLength = 0;
  const char* label = SliderLabel(r, &m, &labelLength);
  if (label == nullptr) return;
  const ControlDraw cd = Faded(*p, r);
  const double up = RowUp(*p, kMetricSlider), down = RowDown(*p, kMetricSlider);
  const int32_t c = r.CountAt(kSliderRowPosition);
  const bool vertical = p->verticalControls;
  const double from = vertical ? p->y1 : p->x0, to = vertical ? p->y0 : p->x1;
  // A slider at position c has its label at column c and its track from column c + 1 to c + 2, so
  // c = 3 uses 3, 4 and 5. Positions 0 and below start the track at column 1, and a negative one
  // runs it to the area's end.
  const double column = Column(*p, c >= 1 ? int64_t{c} + 1 : 1, from, to);
  const double xe = c >= 0 ? Column(*p, int64_t{c} + 2, from, to) : to;
  // A standing slider runs from the area's bottom up: its offsets turn
  // with the extent.
  const double dir = to >= from ? 1.0 : -1.0;
  // A lying slider's track starts at its column, or after the labels of
  // its column where they reach further (with a gap), but keeps at least
  // half its span: a label that needs more is cut before the track.
  const double labelX = c < 1 ? from : Column(*p, c, from, to);
  double xs = column, labelWidth = 0, labelRoom = 0;
  if (!vertical && dir > 0) {
    const double gap = kLabelGapUnits * cd.unit;
    labelWidth = SliderLabelSpan(*p, c, label, labelLength);
    // With the label at 0, the column at 100, the end at 300 and a gap of 6, a width of 40 leaves
    // the track at 100. A width of 150 moves it to 156, and a width of 250 stops it at 200, the
    // middle, which leaves 194 for the label.
    xs = std::max(column, std::min(labelX + labelWidth + gap, column + (xe - column) / 2));
    labelRoom = xs - gap - labelX;
    // The widest label does not fit: this one is measured to know.
    if (labelWidth > labelRoom) {
      // Until here labelWidth is the widest in the column. A shorter label in the same column may
      // still fit whole, so its own width decides whether FittedLabel cuts it.
      labelWidth = ControlLabelWidth(LabelContextOf(*p), label, labelLength);
    }
  }
  // The length is signed like dir: it is negative for a standing slider that runs toward smaller
  // y. Adding it to the start therefore gives the far end in both directions.
  const double length = xe - xs - dir * MetricWidth(p->metrics, kMetricSlider);
  const double sign = TableSign(*p);
  const double trackFrom = xs + dir * 12 * cd.sx / cd.divisor;
  // The geometry is stored before the nameOnly test, so the record carries a current track even on
  // a pass that draws no slider.
  r.Set(kSliderTrackFrom, trackFrom);
  r.Set(kSliderTrackTo, trackFrom + length);
  r.Set(kSliderCentre, p->running + sign * up);
  r.Set(kSliderHalfWidth, std::max(up, down));
  double positions[10], colours[10];
  // The position and colour arrays hold ten entries, so further values of a record are not shown.
  const int32_t shown = std::min(m, 10);
  const bool logarithmic = r.code == kDlLogSlider;
  for (int32_t i = 0; i < shown; ++i) {
    const double v = r.At(kSliderValues + i);
    // Positions are fractions of the range. On a logarithmic slider from 1 to 100 the value 10
    // gives 0.5; on a linear one from 0 to 10 the value 2.5 gives 0.25. An empty range divides by
    // zero and can give a non-finite position.
    positions[i] = logarithmic ? std::log(v / low) / std::log(high / low)
                               : (v - low) / (high - low);
    // The colours start after all m values, not after the ten shown, so the offset uses m and not
    // the clipped count.
    colours[i] = r.At(kSliderValues + int64_t{m} + i);
  }
  if (!p->nameOnly) {
    // For a standing slider the panel flows along x, so this centre is an x coordinate; for a
    // lying one it is a y coordinate.
    const double centre = p->running + sign * up;
    if (vertical) {
      // Standing sliders: the vector look turned a quarter, along y.
      StyleRecord pen{};
      pen.lineStyle = '_';
      pen.color = kOpaqueBlack;
      if (cd.faded) pen.color.a = 127;
      const double u = cd.unit;
      const double xa = centre - 3 * u, xb = centre + 3 * u;
      const double ya = xs + 5 * u, yb = xs + 5 * u + length;
      const double rx[5] = {xa, xb, xb, xa, xa}, ry[5] = {ya, ya, yb, yb, ya};
      if (cd.table->polygon != nullptr) {
        cd.table->polygon(rx, ry, 5, &pen, cd.context);
        for (int32_t i = 0; i < shown; ++i) {
          // An empty range, or a logarithm of a value that is not positive, has no place on the
          // track, and clamping would not remove a NaN.
          if (!std::isfinite(positions[i])) continue;
          StyleRecord thumb = pen;
          ControlColour(colours[i], &thumb.color);
          // The pen width is an integer scaled by a million: a unit of 1 gives 3000000. The lower
          // bound keeps a tiny unit from rounding to a width of zero.
          thumb.lineWidth = DoubleToInt32Saturate(std::max(3 * u, 1e-6) * 1e6);
          // Values outside the range show beyond the track, but by no more than one track length:
          // a position of 5 is drawn at 2.
          const double y = ya + std::clamp(positions[i], -1.0, 2.0) * length;
          const double tx[2] = {centre - 6 * u, centre + 6 * u}, ty[2] = {y, y};
          cd.table->polygon(tx, ty, 2, &thumb, cd.context);
        }
      }
    } else {
      FittedLabel(*p, label, labelLength, labelWidth, labelRoom, labelX, centre);
      DrawSliderTrack(cd, xs, centre, length, positions, colours, shown);
    }
  }
  // The flow moves on even when nothing was drawn, so later rows keep the same places in both
  // kinds of pass.
  p->running += sign * (up + down);
}

// --- button rows ---------------------------------------------------------------------------------

int KindOfButton(int32_t code) {
  // Any code other than the first two counts as a radio button; both callers pass only the three
  // button codes.
  return code == kDlPushButton ? kMetricPushButton
         : code == kDlCheckBox ? kMetricCheckBox
                               : kMetricRadio;
}

// Check boxes keep their states as bits of one number: the value 5 has bits 0 and 2 set, which are
// the first and third box of the row.
bool BitSet(double value, int32_t bit) {
  // Only bits 0 .. 30 of the stored value exist; beyond, nothing is set.
  if (bit < 0 || bit > 30) return false;
  return (static_cast<uint32_t>(DoubleToInt32Saturate(value)) >> bit) & 1u;
}

// Draws one row of buttons from a label cut at tabs: the text before the first tab is the row's
// title, and each later field is one button in its own tab column. The row's extent is written to
// the record first, so it is there on a nameOnly pass too.
void DrawButtonRow(const RecordView& r, ControlPanel* p) {
  if (!r.Holds(0, kButtonColourCount)) return;
  int32_t m = 0, length = 0;
  const char* label = ButtonLabel(r, &m, &length);
  if (label == nullptr) return;
  const int kind = KindOfButton(r.code);
  const double up = RowUp(*p, kind), down = RowDown(*p, kind);
  const double sign = AreaSign(*p);
  r.Set(kButtonColumns, p->columns);
  r.Set(kButtonRowFrom, p->running);
  r.Set(kButtonRowTo, p->running + sign * (up + down));
  if (p->nameOnly) {
    p->running += sign * (up + down);
    return;
  }
  const ControlDraw cd = Faded(*p, r);
  const double centre = p->running + sign * up;
  const int32_t value = r.CountAt(kButtonValue), pressed = r.CountAt(kButtonPressed);
  const ControlArtCatalogue& art = ControlArt();
  int32_t field = 0, fieldStart = 0;
  // The loop runs one step past the text so that the last field is closed without a tab. For
  // "a\tb\tc" the cuts are at 1, 3 and 5, which gives the title a and the buttons b and c.
  for (int32_t i = 0; i <= length; ++i) {
    if (i < length && label[i] != '\t') continue;
    const char* text = label + fieldStart;
    const int32_t n = i - fieldStart;
    if (field == 0) {
      Label(*p, text, n, Column(*p, 0), centre);
    } else {
      const double x = Column(*p, field);
      Rgba tint{};
      // Buttons are numbered from 1 and the colours repeat: with m = 2 the buttons 1, 2 and 3 take
      // colours 0, 1 and 0. Testing m first avoids a remainder by zero.
      const bool tinted = m > 0 && ControlColour(r.At(kButtonColours + (field - 1) % m), &tint);
      const Rgba* t = tinted ? &tint : nullptr;
      if (r.code == kDlPushButton) {
        // Push buttons compare the button number itself with the stored value and with the pressed
        // one; either match selects the pressed art.
        const bool held = field == value || field == pressed;
        DrawFramedText(cd, held ? art.pushButtonPressed : art.pushButton, kPushButtonInsets,
                       {.text = text, .length = n, .alignment = 'c'}, t, held, x, centre);
      } else {
        const bool radio = r.code == kDlRadioButton;
        int32_t state = 0;
        if (radio) {
          // At most one radio button matches each stored number, and being pressed outranks being
          // chosen.
          state = field == pressed ? 2 : field == value ? 1 : 0;
        } else {
          // Check boxes are independent, so each tests its own bit: button 1 reads bit 0. A
          // pressed box outranks a ticked one here too.
          state = BitSet(r.At(kButtonPressed), field - 1) ? 2
                  : BitSet(r.At(kButtonValue), field - 1) ? 1
                                                          : 0;
        }
        DrawControlIcon(cd, radio ? art.radioButton : art.checkBox, radio, state, t, x, centre);
        // The distance to the text follows the icon: it is scaled from image size when the table
        // can draw images, and from the drawing unit otherwise.
        const double gap = cd.table->drawImage != nullptr ? 36 * cd.sx / cd.divisor : 22 * cd.unit;
        // Label takes its drawing state from a panel, so a copy of the panel carries the faded
        // flag to the button's text.
        ControlPanel faded = *p;
        faded.draw = cd;
        Label(faded, text, n, x + gap, centre);
      }
    }
    ++field;
    fieldStart = i + 1;
  }
  p->running += sign * (up + down);
}

// --- popup menus ---------------------------------------------------------------------------------

struct PopupTexts {
  const char* label = nullptr;
  int32_t labelLength = 0;
  const char* items = nullptr;
  int32_t itemsLength = 0;
};

// Fills t with pointers into the payload, not copies, so they hold only as long as the record. The
// output is to be used only when the result is true.
bool ReadPopupTexts(const RecordView& r, PopupTexts* t) {
  if (!r.Holds(0, kPopupTexts)) return false;
  t->labelLength = r.CountAt(kPopupLabelBytes);
  t->itemsLength = r.CountAt(kPopupEntryBytes);
  if (t->labelLength < 0 || t->itemsLength < 0) return false;
  // The label and the entries lie back to back, so one check covers both. The label has no zero of
  // its own and must be used with its length.
  const char* all = r.Text(kPopupTexts, int64_t{t->labelLength} + t->itemsLength);
  if (all == nullptr) return false;
  t->label = all;
  t->items = all + t->labelLength;
  return true;
}

// Runs once in the walk for the closed menu and, for an open one, a second time from
// DrawOpenPopupMenu. The closed pass stores the box and moves the flow; the open pass adds the
// list and stores its extent.
void DrawPopupMenu(const RecordView& r, ControlPanel* p, bool open) {
  PopupTexts t;
  if (!ReadPopupTexts(r, &t)) return;
  const ControlDraw cd = Faded(*p, r);
  // The stored numbers count from 1, so 1 becomes index 0 and 0 becomes -1, which matches no
  // entry.
  const int64_t selected = int64_t{r.CountAt(kPopupSelected)} - 1;
  const int64_t openItem = open ? int64_t{r.CountAt(kPopupOpenItem)} - 1 : -1;
  // The widest item and the selected one.
  const bool measures = cd.table->measureText != nullptr;
  // The font is selected before the loop because measureText is given no font and works with the
  // one set in the table.
  if (measures) SelectControlFont(cd.table, cd.controlFont, FontRecord{{}, 0, kOpaqueBlack, 0},
                                  cd.context);
  double widest = 0;
  const char* chosen = nullptr;
  int32_t chosenLength = 0, index = 0;
  // Entries are separated by zeros, and the last may lack its zero. For "One\0Two\0" the loop
  // visits offsets 0 and 4 and stops at 8; an empty entry still takes an index.
  for (int32_t at = 0; at < t.itemsLength; ++index) {
    int32_t n = 0;
    while (at + n < t.itemsLength && t.items[at + n] != 0) ++n;
    double w = 0;
    if (measures) {
      cd.table->measureText(t.items + at, n, &w, nullptr, nullptr, nullptr, cd.context);
    } else {
      // Without a measuring function the width is estimated from bytes: 5 bytes at a character
      // width of 8 give 40.
      w = n * p->charWidth;
    }
    widest = std::max(widest, w);
    if (index == selected) {
      chosen = t.items + at;
      chosenLength = n;
    }
    at += n + 1;
  }
  const double up = Up(*p, kMetricPopup), down = Down(*p, kMetricPopup);
  const double sign = AreaSign(*p);
  const double centre = p->running + sign * up;
  const double boxX = Column(*p, 1);
  // Drawn open on top, the label is already there from the walk.
  if (!p->nameOnly && !open) Label(*p, t.label, t.labelLength, p->x0, centre);
  Rgba tint{};
  const bool tinted = ControlColour(r.At(kPopupColour), &tint);
  // With no entry selected the text is null with length 0, and the room still follows the widest
  // entry.
  const FramedText shown{
      .text = chosen, .length = chosenLength, .alignment = 'l', .available = widest + 1};
  DrawFramedText(cd, ControlArt().popupMenu, kPopupMenuInsets, shown, tinted ? &tint : nullptr,
                 false, boxX, centre);
  if (!open) {
    r.Set(kPopupBoxFrom, boxX);
    // The stored box is as wide as the widest entry, so its pressable width does not change with
    // the selection.
    r.Set(kPopupBoxTo, boxX + widest + MetricWidth(p->metrics, kMetricPopup));
    r.Set(kPopupRowFrom, p->running);
    r.Set(kPopupRowTo, p->running + sign * (up + down));
    p->running += sign * (up + down);
    return;
  }
  const PopupListExtent e =
      DrawPopupList(cd, t.items, t.itemsLength, selected, openItem, boxX, centre);
  // The list's extent is known only once it has been drawn, so it is stored afterwards, from what
  // DrawPopupList returned.
  r.Set(kPopupListX0, e.x0);
  r.Set(kPopupListX1, e.x1);
  r.Set(kPopupListY0, e.y0);
  r.Set(kPopupListY1, e.y1);
}

// --- text fields ---------------------------------------------------------------------------------

void DrawTextField(const RecordView& r, ControlPanel* p) {
  if (!r.Holds(0, kTextFieldTexts)) return;
  int32_t labelLength = 0, fieldLength = 0;
  const char* label = BoundedText(r, kTextFieldTexts, 0, &labelLength);
  if (label == nullptr) return;
  // The field's text follows the label's zero: after a label of 2 bytes it starts at offset 3. A
  // label that runs to the payload's end puts this offset outside, and the field is then shown
  // empty.
  const char* field = BoundedText(r, kTextFieldTexts, int64_t{labelLength} + 1, &fieldLength);
  if (field == nullptr) {
    field = label + labelLength;
    fieldLength = 0;
  }
  const int32_t c = r.CountAt(kTextFieldRowPosition);
  const double up = Up(*p, kMetricTextField), down = Down(*p, kMetricTextField);
  const double sign = AreaSign(*p);
  // As with sliders, the label stands in column c and the box reaches from column c + 1 to c + 2.
  const double x1 = Column(*p, int64_t{c} + 1), x2 = Column(*p, int64_t{c} + 2);
  r.Set(kTextFieldFrom, x1);
  r.Set(kTextFieldTo, x2);
  r.Set(kTextFieldRowFrom, p->running);
  r.Set(kTextFieldRowTo, p->running + sign * (up + down));
  // The box is already stored when a pass ends here. This function does not move p->running;
  // DrawControlRecord steps over the row.
  if (p->nameOnly || p->draw.table->drawString == nullptr) return;
  const ControlDraw cd = Faded(*p, r);
  const double centre = p->running + sign * up;
  ControlPanel faded = *p;
  faded.draw = cd;
  Label(faded, label, labelLength, Column(*p, c), centre);
  int32_t start = -1, end = -1;
  // The panel has one selection, which belongs to the focused record; other fields keep -1 for
  // both ends.
  if (r.position == p->focusedPosition) {
    start = p->selectionStart;
    // The selection may be older than the text. With 4 bytes of text, 2 to 9 becomes 2 to 4, and 6
    // to 9 becomes an empty selection at 4.
    end = std::min(p->selectionEnd, fieldLength);
    if (start > end) start = end;
  }
  Rgba tint{};
  const bool tinted = ControlColour(r.At(kTextFieldColour), &tint);
  // A box narrower than its own frame would leave negative room, so the text always gets at least
  // 10.
  const double available = std::max(x2 - x1 - MetricWidth(p->metrics, kMetricTextField), 10.0);
  const FramedText shown{.text = field,
                         .length = fieldLength,
                         .alignment = 'r',
                         .start = start,
                         .end = end,
                         .available = available};
  DrawFramedText(cd, ControlArt().textField, kTextFieldInsets, shown, tinted ? &tint : nullptr,
                 false, x1, centre);
}

}  // namespace

// Must run for the section's control records before the first is drawn: StartControlPanel places
// the panel from the summed extent, and the tab columns and slider label widths come from here
// too. Records that add height are those that start a new row.
void CountControlRecord(const RecordView& r, ControlPanel* p) {
  const double line = TextLine(*p);
  switch (r.code) {
    case kDlSlider:
    case kDlLogSlider: {
      const int32_t c = r.CountAt(kSliderRowPosition);
      // Sliders with a positive position share the row of an earlier one and add no height.
      if (c <= 0) {
        p->panelExtent += std::max(Up(*p, kMetricSlider) + Down(*p, kMetricSlider), line);
      }
      // Position c uses columns up to c + 2, so c = 3 asks for 5. The test before the addition
      // keeps a huge position from overflowing.
      p->columns = std::max({p->columns, 2, c > INT32_MAX - 2 ? INT32_MAX : c + 2});
      NoteSliderLabel(r, c, p);
      break;
    }
    case kDlPushButton:
    case kDlCheckBox:
    case kDlRadioButton: {
      // Beside standing sliders the other controls are not drawn, so they must not take up room
      // either; DrawControlRecord applies the same test.
      if (p->verticalControls) break;
      const int kind = KindOfButton(r.code);
      const double row = Up(*p, kind) + Down(*p, kind);
      p->panelExtent += r.code == kDlPushButton ? row : std::max(row, line);
      int32_t m = 0, length = 0;
      const char* label = ButtonLabel(r, &m, &length);
      if (label != nullptr) p->columns = std::max(p->columns, TabColumns(label, length));
      break;
    }
    case kDlPopupMenu:
      if (p->verticalControls) break;
      p->panelExtent += std::max(Up(*p, kMetricPopup) + Down(*p, kMetricPopup), line);
      p->columns = std::max(p->columns, 2);
      break;
    case kDlTextField: {
      if (p->verticalControls) break;
      const int32_t c = r.CountAt(kTextFieldRowPosition);
      if (c <= 0) p->panelExtent += Up(*p, kMetricTextField) + Down(*p, kMetricTextField);
      p->columns = std::max({p->columns, 2, c > INT32_MAX - 2 ? INT32_MAX : c + 2});
      break;
    }
    default:
      break;
  }
}

void StartControlPanel(ControlPanel* p, bool alongX, uint8_t* sp) {
  // The first control drawn fixes the start. Computing it again would throw p->running back to the
  // top of the panel.
  if (p->panelStarted) return;
  ComputePanelStart(alongX, p->pinned, p->panelExtent, sp, &p->running);
  p->panelStarted = true;
}

// Places one record in the panel's flow and hands it to the drawing of its kind. Records must come
// in list order, because p->running and p->rowPosition carry over from one to the next.
void DrawControlRecord(const RecordView& r, ControlPanel* p, uint8_t* sp) {
  if (p->draw.table == nullptr) return;
  const bool slider = r.code == kDlSlider || r.code == kDlLogSlider;
  if (!slider && p->verticalControls) return;
  // Standing sliders are stacked side by side, so the panel then flows along x; otherwise it flows
  // along y.
  StartControlPanel(p, slider && p->verticalControls, sp);
  switch (r.code) {
    case kDlSlider:
    case kDlLogSlider: {
      // The first slider of a row notes where the row starts and the later ones return there,
      // which undoes the advance DrawSlider made for the one before.
      if (r.CountAt(kSliderRowPosition) > 0) {
        p->running = p->rowPosition;
      } else {
        p->rowPosition = p->running;
      }
      double low = r.At(kSliderLow), high = r.At(kSliderHigh);
      const int32_t state = AxisState(sp, p->verticalControls ? kAxisY : kAxisX);
      // While a slider is dragged its live range replaces the stored one. Both ids must match, so
      // other sliders of the section keep their own range.
      const bool dragged = p->drag.active && (state & 0x40) &&
                           p->drag.id1 == SaturatingCount(r.list[r.position + 1]) &&
                           p->drag.id2 == SaturatingCount(r.list[r.position + 2]);
      if (dragged) {
        low = p->drag.low;
        high = p->drag.high;
      }
      DrawSlider(r, p, low, high);
      break;
    }
    case kDlPushButton:
    case kDlCheckBox:
    case kDlRadioButton:
      DrawButtonRow(r, p);
      break;
    case kDlPopupMenu:
      // The place is noted before drawing, because DrawPopupMenu moves p->running. If several
      // menus are marked open, the last one in the list is kept.
      if (r.CountAt(kPopupOpenItem) >= 0) {
        p->openPopup = r.position;
        p->openPopupRunning = p->running;
      }
      DrawPopupMenu(r, p, false);
      break;
    case kDlTextField: {
      const double step = Up(*p, kMetricTextField) + Down(*p, kMetricTextField);
      const double sign = AreaSign(*p);
      // A field with a positive position goes back to the row of the one before. With a step of 20
      // and a row at 100, the first field leaves 120, and the second returns to 100, draws there
      // and leaves 120 again.
      if (r.CountAt(kTextFieldRowPosition) > 0) p->running -= sign * step;
      DrawTextField(r, p);
      p->running += sign * step;
      break;
    }
    default:
      break;
  }
}

void DrawOpenPopupMenu(double* list, int64_t end, ControlPanel* p) {
  if (p->openPopup < 0 || p->draw.table == nullptr) return;
  RecordView r;
  // The record is read again from its noted position with the same bounds check, and its code is
  // tested before its payload is taken as a menu.
  if (!ReadRecord(list, p->openPopup, end, &r) || r.code != kDlPopupMenu) return;
  // The menu is drawn at the place it had in the walk, and the flow is then put back so that this
  // extra pass leaves the panel as it was.
  const double saved = p->running;
  p->running = p->openPopupRunning;
  DrawPopupMenu(r, p, true);
  p->running = saved;
}

}  // namespace kx
