// Tick steps, logarithmic sequences, and the drawing of frame edges, tick
// marks, tick labels and axis labels.
#include "graphics/render/ticks.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/text_kernels/numfmt.h"
#include "lib/figure_records/scales.h"
#include "lib/figure_records/subplot_record.h"
#include "graphics/render/rich_text.h"

namespace kx {

namespace {

const double kT0[] = {1, -1000000};
const double kT1[] = {1, -100000};
const double kT2[] = {1, -10000};
const double kT3[] = {1, -1000};
const double kT4[] = {1, -100};
const double kT5[] = {1, -10};
const double kT6[] = {1, 2, 5, -10};
const double kT7[] = {1, 2, 4, 6, 8, -10};
const double kT8[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, -10};
const double kT9[] = {1, 1.5, 2, 2.5, 3, 3.5, 4, 4.5, 5, 6, 7, 8, 9, -10};
const double kT10[] = {1,   1.2, 1.4, 1.6, 1.8, 2,   2.2, 2.4, 2.6, 2.8, 3,   3.2, 3.4, 3.6,
                       3.8, 4,   4.5, 5,   5.5, 6,   6.5, 7,   7.5, 8,   8.5, 9,   9.5, -10};
const double kT11[] = {1,   1.1, 1.2, 1.3, 1.4, 1.5, 1.6, 1.7, 1.8, 1.9, 2,   2.2, 2.4,
                       2.6, 2.8, 3,   3.2, 3.4, 3.6, 3.8, 4,   4.2, 4.4, 4.6, 4.8, 5,
                       5.2, 5.4, 5.6, 5.8, 6,   6.2, 6.4, 6.6, 6.8, 7,   7.2, 7.4, 7.6,
                       7.8, 8,   8.2, 8.4, 8.6, 8.8, 9,   9.2, 9.4, 9.6, 9.8, -10};
const double kL8[] = {1, 2, 3, 4, 5, 6, 8, -10};
const double kL11[] = {1,   1.2, 1.4, 1.6, 1.8, 2,   2.2, 2.4, 2.6, 2.8, 3,
                       3.5, 4,   4.5, 5,   5.5, 6,   6.5, 7,   8,   9,   -10};

const double* const kLogTickSequences[] = {kT0, kT1, kT2, kT3, kT4,  kT5,
                                           kT6, kT7, kT8, kT9, kT10, kT11, nullptr};
const double* const kLogLabelSequences[] = {kT0, kT1, kT2, kT3, kT4,  kT5, kT6,  kT7,
                                            kL8, kT8, kT9, kL11, kT10, kT11, nullptr};

// Steps of whole decades past the coarsest table entry (10^6), for axes of
// hundreds of decades.
const double kC10[] = {1, -1e10};
const double kC20[] = {1, -1e20};
const double kC50[] = {1, -1e50};
const double kC100[] = {1, -1e100};
const double kC200[] = {1, -1e200};
constexpr struct {
  const double* seq;
  int decades;
} kCoarseSteps[] = {{kC10, 10}, {kC20, 20}, {kC50, 50}, {kC100, 100}, {kC200, 200}};

double CeilMultiple(double a, double s) { return std::ceil(a / s) * s; }

bool Fits(double a, double c, double v, double s) { return a <= v && v + s < c; }

// Walks one table of sequences from its second; returns the index of the
// last sequence whose terminator passed (0 before any) and whether every
// element tested was an integer.
int WalkSequenceTable(const double* const* table, double ratio, bool* allIntegers) {
  int chosen = 0;
  *allIntegers = true;
  for (int k = 1; table[k] != nullptr; ++k) {
    const double* seq = table[k];
    for (int i = 1;; ++i) {
      const double e = seq[i];
      if (std::fabs(e / seq[i - 1]) < ratio) return chosen;
      if (e != std::trunc(e)) *allIntegers = false;
      if (e < 0) break;
    }
    chosen = k;
  }
  return chosen;
}

// --- drawing context of one DrawTicks or DrawCustomTicks call --------------------------

struct TickDraw {
  uint8_t* sp;
  const StyleRecord* frame;
  const DrawingFunctionTable* table;
  void* context;
  void* scratch;
  int64_t scratchBytes;
  double x0, x1, y0, y1;
  double dir;  // sign of y1 - y0
  double shortLength, longLength, minSpacing;
  double wt, ht, wl, hl;
  bool math;
  // Measuring instead of drawing: the leftmost and rightmost pixel x that
  // the labels reach; marks are skipped.
  double* reach;
  // Numbers centred on x end before this x (the x axis's label stands
  // beyond it); +Inf for none.
  double numbersEnd;
  // While measuring: the widest a line of a y axis label may be (a longer
  // label is wrapped), so that the label widens the margin at most so far.
  double labelCap;
  // Numbers centred on their ticks stay inside the subplot's rectangle,
  // from its left to its right edge, and apart from one another: where the
  // last one drawn ends (null: not tracked).
  double rectLeft, rectRight;
  double* numbersRight;
};

// Widens the reach by a text of the given width drawn at x with the anchor.
void Reach(const TickDraw& t, int32_t anchor, double x, double width) {
  const double left = (anchor & 2) ? x - width : (anchor & 1) ? x : x - 0.5 * width;
  if (left < t.reach[0]) t.reach[0] = left;
  if (left + width > t.reach[1]) t.reach[1] = left + width;
}

TickDraw MakeTickDraw(uint8_t* sp, const StyleRecord& frame, const TickSurface& surface) {
  TickDraw t{};
  t.numbersEnd = HUGE_VAL;
  t.labelCap = HUGE_VAL;
  t.rectLeft = ReadField(sp, kSpRect[0]);
  t.rectRight = ReadField(sp, kSpRect[1]);
  t.sp = sp;
  t.frame = &frame;
  t.table = surface.table;
  t.context = surface.context;
  t.scratch = surface.scratch;
  t.scratchBytes = surface.scratchBytes;
  t.x0 = ReadField(sp, kSpPlotArea[0]);
  t.x1 = ReadField(sp, kSpPlotArea[1]);
  t.y0 = ReadField(sp, kSpPlotArea[2]);
  t.y1 = ReadField(sp, kSpPlotArea[3]);
  t.dir = t.y1 < t.y0 ? -1.0 : 1.0;
  t.minSpacing = ReadField(sp, kSpTickParams[0]);
  t.longLength = ReadField(sp, kSpTickParams[1]);
  t.shortLength = ReadField(sp, kSpTickParams[2]);
  t.wt = ReadField(sp, kSpUnitWidth);
  t.ht = ReadField(sp, kSpUnitBottom);
  t.wl = ReadField(sp, kSpUnitExtraWidth);
  t.hl = ReadField(sp, kSpUnitExtraBottom);
  t.math = (ReadField(sp, kSpOptions) & kOptMath) != 0;
  return t;
}

int64_t MarkCap(const TickDraw& t, double extent) { return TickMarkCap(t.sp, extent); }

double PixelY(const uint8_t* sp, double t) {
  double py = 0;
  TransformPointsToPixels(sp, nullptr, &t, nullptr, 1, nullptr, &py, nullptr);
  return py;
}

void Line(const TickDraw& t, double ax, double ay, double bx, double by) {
  if (t.reach != nullptr) return;
  const double xs[2] = {ax, bx}, ys[2] = {ay, by};
  t.table->polygon(xs, ys, 2, t.frame, t.context);
}

void XMark(const TickDraw& t, double px, double length) {
  Line(t, px, t.y1, px, t.y1 - t.dir * length);
  Line(t, px, t.y0, px, t.y0 + t.dir * length);
}

// sides: 1 left only, 2 right only, 3 both.
void YMark(const TickDraw& t, double py, double length, int sides) {
  if (t.reach != nullptr) return;
  if (sides & 1) Line(t, t.x0, py, t.x0 + length, py);
  if (sides & 2) Line(t, t.x1, py, t.x1 - length, py);
}

int32_t FormatLabel(const TickFormats* formats, int slot, int precision, double v,
                    char buffer[24]) {
  int position = 0;
  if (formats != nullptr && formats->text[slot] != nullptr && formats->length[slot] > 0) {
    FormatNumberWithPattern(buffer, position, formats->text[slot], formats->length[slot], v);
  } else {
    FormatDouble(buffer, position, 20,
                 NumberFormat{.conversion = 'K', .precision = precision, .leftAlign = true}, v);
  }
  return position;
}

// A logarithmic label: the axis's tick format when one was given, else
// three significant digits in the axis's one form.
void LogNumberLabel(const TickDraw& t, const FontRecord* font, const TickFormats* formats,
                    int slot, bool exponent, double value, int32_t anchor, double x, double y);

// A linear label: the axis's tick format when one was given, else the
// axis's label form.
void LinearNumberLabel(const TickDraw& t, const FontRecord* font, const TickFormats* formats,
                       int slot, const LinearLabelForm& form, double value, int32_t anchor,
                       double x, double y);

void Label(const TickDraw& t, const FontRecord* font, int32_t anchor, const char* text,
           int32_t length, double x, double y) {
  if (t.reach != nullptr) {
    Reach(t, anchor, x,
          MeasureRichText(t.sp, font, true, text, length, t.scratch, t.scratchBytes, t.table,
                          t.context));
    return;
  }
  DrawRichText({.text = text, .length = length, .x = x, .y = y, .alignment = anchor},
               {.font = font, .formula = t.math}, {t.table, t.context, t.scratch, t.scratchBytes});
}

// A number: measured as digit widths (no narrower glyph is wider than a
// digit in the figure fonts), so measuring needs no call of the table.
void NumberText(const TickDraw& t, const FontRecord* font, int32_t anchor, const char* text,
                int32_t length, double x, double y) {
  const double width = length * std::fabs(t.wt);
  if ((anchor & 3) == 0 && x + 0.5 * width > t.numbersEnd) return;
  if (t.reach != nullptr) {
    Reach(t, anchor, x, width);
    return;
  }
  if ((anchor & 3) == 0 && t.numbersRight != nullptr) {
    // A number that would cross an edge of the rectangle ends at it, unless
    // that brings it within half a digit of the number before it.
    double left = x - 0.5 * width;
    if (left < t.rectLeft) {
      left = t.rectLeft;
      x = t.rectLeft;
      anchor |= 1;
    } else if (left + width > t.rectRight) {
      left = t.rectRight - width;
      x = t.rectRight;
      anchor |= 2;
    }
    if (left < *t.numbersRight + 0.5 * std::fabs(t.wt)) return;
    *t.numbersRight = left + width;
  }
  Label(t, font, anchor, text, length, x, y);
}

void NumberLabel(const TickDraw& t, const FontRecord* font, const TickFormats* formats, int slot,
                 int precision, double value, int32_t anchor, double x, double y) {
  char buffer[24];
  const int32_t n = FormatLabel(formats, slot, precision, value, buffer);
  NumberText(t, font, anchor, buffer, n, x, y);
}

// A label in the axis's own format when it has one, else in the text that
// `automatic` writes into the buffer (returning its length).
template <typename Automatic>
void FormattedNumberLabel(const TickDraw& t, const FontRecord* font, const TickFormats* formats,
                          int slot, double value, int32_t anchor, double x, double y,
                          Automatic automatic) {
  char buffer[24];
  const bool own = formats != nullptr && formats->text[slot] != nullptr && formats->length[slot] > 0;
  const int32_t n = own ? FormatLabel(formats, slot, 3, value, buffer) : automatic(buffer);
  NumberText(t, font, anchor, buffer, n, x, y);
}

void LinearNumberLabel(const TickDraw& t, const FontRecord* font, const TickFormats* formats,
                       int slot, const LinearLabelForm& form, double value, int32_t anchor,
                       double x, double y) {
  FormattedNumberLabel(t, font, formats, slot, value, anchor, x, y,
                       [&](char* buffer) { return FormatLinearLabel(form, value, buffer); });
}

void LogNumberLabel(const TickDraw& t, const FontRecord* font, const TickFormats* formats,
                    int slot, bool exponent, double value, int32_t anchor, double x, double y) {
  FormattedNumberLabel(t, font, formats, slot, value, anchor, x, y,
                       [&](char* buffer) { return FormatLogLabel(exponent, value, buffer); });
}

// Whether the labels of a logarithmic axis (scaled values qv of the label
// sequence below `stop`, shown when lo <= qv / scale <= hi) take the
// exponent form: when one of them is much longer in fixed point.
bool LogLabelsInExponentForm(const LogTickChoice& choice, double scale, double lo, double hi,
                             double stop, int64_t cap) {
  bool exponent = false;
  WalkLogSequence(choice.firstDecade, choice.label, stop, cap, [&](double qv) {
    const double v = qv / scale;
    if (!(lo <= v && v <= hi)) return;
    char fixed[24], shorter[24];
    const int32_t f = FormatLogLabel(false, qv, fixed), e = FormatLogLabel(true, qv, shorter);
    // A value too small for the fixed point's digits reads "0" there.
    const bool lost = f == 1 && fixed[0] == '0';
    if ((f > 6 && f > e + 1) || lost) exponent = true;
  });
  return exponent;
}

// The widest label of a linear axis, in characters.
int32_t WidestLinearLabel(const LinearLabelForm& form, double first, double step, double stop,
                          int64_t cap) {
  int32_t widest = 0;
  StepTickValues(first, step, stop, cap, true, [&](double v) {
    char buffer[24];
    const int32_t n = FormatLinearLabel(form, v, buffer);
    if (n > widest) widest = n;
  });
  return widest;
}

// --- x axis -----------------------------------------------------------------------------

void DrawXAxis(const TickDraw& axis, const FontRecord* tickFont, const FontRecord* labelFont,
               const TickFormats& formats, double xa, double xb, const SubplotTexts& texts) {
  TickDraw t = axis;
  double numbersRight = -HUGE_VAL;
  t.numbersRight = &numbersRight;
  const uint8_t* sp = t.sp;
  const int32_t options = ReadField(sp, kSpOptions);
  const bool labels = (options & 0x8) && (options & kOptMargin) && !(options & 0x10) &&
                      t.table->drawString != nullptr;
  const bool centred = ReadField(sp, kSpMargins[5]) > 0;
  double reserve = 0;
  if (!centred && texts.xLength > 0) {
    reserve = MeasureRichText(sp, labelFont, true, texts.x, texts.xLength, t.scratch,
                              t.scratchBytes, t.table, t.context);
  }
  // The reserve holds the label and a digit: numbers keep half a digit
  // clear of the label, however wide they are.
  if (reserve > 0 && t.x1 > t.x0) t.numbersEnd = t.x1 - reserve + 0.5 * std::fabs(t.wt);
  const double fx = ReadField(sp, kSpXFactor);
  const double sx = AxisScaleFactor(sp, 0);
  const int64_t cap = MarkCap(t, t.x1 - t.x0);
  const double labelY = t.y1 + 0.15 * t.hl;
  if (ReadField(sp, kSpScaleFlags) & kScaleLogX) {
    const double xc = xb * std::exp(-reserve / std::fabs(fx));
    const LogTickChoice choice = ChooseLogTicksOrDecades(
        sx * xa, sx * xb, std::exp(10 / std::fabs(fx)), std::exp(6 * t.wl / std::fabs(fx)));
    const struct {
      const double* seq;
      double length;
    } passes[2] = {{choice.fine, t.shortLength}, {choice.decade, t.longLength}};
    for (const auto& pass : passes) {
      WalkLogSequence(choice.firstDecade, pass.seq, sx * xb, cap, [&](double qv) {
        const double v = qv / sx;
        if (xa <= v && v <= xb) XMark(t, XValueToPixel(sp, v), pass.length);
      });
    }
    if (labels) {
      const bool exponent = LogLabelsInExponentForm(choice, sx, xa, xc, sx * xc, cap);
      WalkLogSequence(choice.firstDecade, choice.label, sx * xc, cap, [&](double qv) {
        const double v = qv / sx;
        if (xa <= v && v <= xc) {
          LogNumberLabel(t, tickFont, &formats, 0, exponent, qv, 4, XValueToPixel(sp, v), labelY);
        }
      });
    }
  } else {
    const double xc = xb - std::fabs(reserve / fx);
    TickSteps st;
    if (!ComputeTickSteps(sx * xa, sx * xb, sx * xc, 10 / std::fabs(fx) * sx,
                          6 * t.wl / std::fabs(fx) * sx, true, &st)) {
      return;
    }
    LinearLabelForm form = ChooseLinearLabelForm(st.firstLabel, st.labelStep, sx * xc, cap);
    // Labels wider than the room the step was chosen for take a wider step.
    const int32_t widest = WidestLinearLabel(form, st.firstLabel, st.labelStep, sx * xc, cap);
    if (widest > 5) {
      TickSteps wider;
      if (ComputeTickSteps(sx * xa, sx * xb, sx * xc, 10 / std::fabs(fx) * sx,
                           (widest + 1) * t.wl / std::fabs(fx) * sx, true, &wider)) {
        st = wider;
        form = ChooseLinearLabelForm(st.firstLabel, st.labelStep, sx * xc, cap);
      }
    }
    StepTickValues(st.firstMinor, st.minor, sx * xb, cap, false,
               [&](double v) { XMark(t, XValueToPixel(sp, v / sx), t.shortLength); });
    StepTickValues(st.firstMajor, st.major, sx * xb, cap, false,
               [&](double v) { XMark(t, XValueToPixel(sp, v / sx), t.longLength); });
    if (labels) {
      StepTickValues(st.firstLabel, st.labelStep, sx * xc, cap, true, [&](double v) {
        LinearNumberLabel(t, tickFont, &formats, 0, form, v, 4, XValueToPixel(sp, v / sx),
                          labelY);
      });
    }
  }
  if (labels && texts.xLength > 0) {
    if (centred) {
      Label(t, labelFont, 4, texts.x, texts.xLength, (t.x0 + t.x1) / 2,
            t.y1 + (ReadField(sp, kSpMargins[3]) + 0.15) * t.ht);
    } else {
      Label(t, labelFont, 6, texts.x, texts.xLength, t.x1, t.y1 + 0.15 * t.ht);
    }
  }
}

// --- y axes -----------------------------------------------------------------------------

// The lines of an axis label, as spans of its text.
struct LabelLines {
  static constexpr int kMost = 32;
  int32_t start[kMost], length[kMost];
  int count = 0;
};

// The label broken at blanks into lines no wider than `room` pixels; a
// word wider than the room stands whole on a line of its own (a word is
// never split). A label that fits, a formula, or one measured without a
// table stays one line.
LabelLines WrapAxisLabel(const TickDraw& t, const FontRecord* font, const char* text,
                         int32_t length, double room) {
  LabelLines lines;
  lines.start[0] = 0;
  lines.length[0] = length;
  lines.count = length > 0 ? 1 : 0;
  if (length <= 0 || t.math || t.table->measureText == nullptr) return lines;
  // Plain text is measured with a digit of room after it.
  auto fits = [&](int32_t from, int32_t n) {
    return MeasureRichText(t.sp, font, true, text + from, n, t.scratch, t.scratchBytes, t.table,
                           t.context) - std::fabs(t.wt) <= room;
  };
  if (fits(0, length)) return lines;
  lines.count = 0;
  int32_t at = 0;
  while (at < length && lines.count < LabelLines::kMost) {
    while (at < length && text[at] == ' ') ++at;
    if (at >= length) break;
    if (lines.count == LabelLines::kMost - 1) {  // the rest on the last line
      lines.start[lines.count] = at;
      lines.length[lines.count++] = length - at;
      break;
    }
    // The longest run of whole words from `at` that fits.
    int32_t end = -1;
    for (int32_t k = at; k <= length; ++k) {
      if (k < length && text[k] != ' ') continue;
      if (!fits(at, k - at)) break;
      end = k;
    }
    if (end < 0) {  // a word wider than the room: the whole word
      end = at;
      while (end < length && text[end] != ' ') ++end;
    }
    int32_t n = end - at;
    while (n > 0 && text[at + n - 1] == ' ') --n;
    lines.start[lines.count] = at;
    lines.length[lines.count++] = n;
    at = end;
  }
  return lines;
}

// The next wider room that joins a line of the wrapped label with the first
// word of the line after it; +Inf when the label is one line.
double NextWiderRoom(const TickDraw& t, const FontRecord* font, const char* text, int32_t length,
                     const LabelLines& lines) {
  double next = HUGE_VAL;
  for (int i = 0; i + 1 < lines.count; ++i) {
    int32_t end = lines.start[i + 1];
    while (end < length && text[end] != ' ') ++end;
    const double width = MeasureRichText(t.sp, font, true, text + lines.start[i],
                                         end - lines.start[i], t.scratch, t.scratchBytes,
                                         t.table, t.context) - std::fabs(t.wt);
    if (width < next) next = width;
  }
  return next;
}

// The label wrapped for the margin: to the room, widened while the lines
// would take more than half the axis's height (the numbers stand below
// them), so that a long label in a low window leaves the axis its numbers.
LabelLines WrapAxisLabelForMargin(const TickDraw& t, const FontRecord* font, const char* text,
                                  int32_t length, double room, double lineHeight) {
  LabelLines lines = WrapAxisLabel(t, font, text, length, room);
  const double most = 0.5 * std::fabs(t.y1 - t.y0) - 0.5 * std::fabs(t.hl);
  // Each round joins at least one line break more, so a label of n words
  // needs at most n rounds.
  for (int32_t round = 0; round < length && lines.count * lineHeight > most; ++round) {
    const double wider = NextWiderRoom(t, font, text, length, lines);
    if (!(wider > room) || !std::isfinite(wider)) break;
    room = wider;
    lines = WrapAxisLabel(t, font, text, length, room);
  }
  return lines;
}

void DrawYPass(const TickDraw& t, const FontRecord* tickFont, const FontRecord* labelFont,
               const TickFormats& formats, bool alternative, bool hasAlternative,
               const SubplotTexts& texts) {
  uint8_t* sp = t.sp;
  const int32_t options = ReadField(sp, kSpOptions);
  const int32_t flags = ReadField(sp, kSpScaleFlags);
  const bool log = (flags & (alternative ? kScaleLogAlt : kScaleLogY)) != 0;
  const bool db = !log && (flags & (alternative ? kScaleDbAlt : kScaleDbY)) != 0;
  const char* label = alternative ? texts.z : texts.y;
  const int32_t labelLength = alternative ? texts.zLength : texts.yLength;
  const bool labels = (options & 0x100) && (options & kOptMargin) && !(options & 0x200) &&
                      t.table->drawString != nullptr;
  const bool centred = ReadField(sp, kSpMargins[4]) > 0;
  const int sides = !hasAlternative ? 3 : (alternative ? 2 : 1);
  double ya = 0, yb = 0;
  GetVisibleYRange(sp, &ya, &yb);
  const double fy = ReadField(sp, alternative ? kSpAltFactor : kSpYFactor);
  const double oy = ReadField(sp, alternative ? kSpAltOffset : kSpYOffset);
  const double sy = AxisScaleFactor(sp, 1);
  const double ahl = std::fabs(t.hl);
  double lineHeight = 0;
  if (labelLength > 0) {
    lineHeight = MeasureRichText(sp, labelFont, false, label, labelLength, t.scratch,
                                 t.scratchBytes, t.table, t.context);
  }
  // A label beside the axis that the margin cannot hold is wrapped to it:
  // the room between the rectangle's edge and half a digit off the axis.
  // While measuring, the margin is chosen: the cap, or wider for a word
  // wider than the cap or lines that would crowd out the numbers.
  const double roomLeft = t.x0 - 0.5 * t.wt - ReadField(sp, kSpRect[0]);
  const double roomRight = ReadField(sp, kSpRect[1]) - (t.x1 + 0.5 * t.wt);
  const LabelLines lines =
      centred ? LabelLines{{0}, {labelLength}, labelLength > 0 ? 1 : 0}
      : t.reach != nullptr
          ? WrapAxisLabelForMargin(t, labelFont, label, labelLength, t.labelCap, lineHeight)
          : WrapAxisLabel(t, labelFont, label, labelLength, alternative ? roomRight : roomLeft);
  const double labelHeight = lines.count * lineHeight;
  // The numbers stop short of the label at the top of the axis and of the
  // "[dB]" below it; without a label neither is drawn, and nothing is kept
  // free for them.
  double reserve = 0;
  if (labelLength > 0) {
    if (!centred) reserve = labelHeight + 0.5 * ahl;
    if (db) {
      reserve += MeasureRichText(sp, labelFont, false, "[dB]", 4, t.scratch, t.scratchBytes,
                                 t.table, t.context);
    }
  }
  const int64_t cap = MarkCap(t, t.y1 - t.y0);
  const double labelX = alternative ? t.x1 + 0.5 * t.wl : t.x0 - 0.5 * t.wl;
  const int32_t anchor = alternative ? 1 : 2;
  if (log) {
    const double yc = yb * std::exp(-reserve / std::fabs(fy));
    const LogTickChoice choice = ChooseLogTicksOrDecades(
        sy * ya, sy * yb, std::exp(10 / std::fabs(fy)), std::exp(2 * std::fabs(t.hl / fy)));
    const struct {
      const double* seq;
      double length;
    } passes[2] = {{choice.fine, t.shortLength}, {choice.decade, t.longLength}};
    for (const auto& pass : passes) {
      WalkLogSequence(choice.firstDecade, pass.seq, sy * yb, cap, [&](double qv) {
        const double v = qv / sy;
        if (ya <= v && v <= yb) YMark(t, PixelY(sp, v), pass.length, sides);
      });
    }
    if (labels) {
      const bool exponent = LogLabelsInExponentForm(choice, sy, ya, yc, sy * yc, cap);
      WalkLogSequence(choice.firstDecade, choice.label, sy * yc, cap, [&](double qv) {
        const double v = qv / sy;
        if (ya <= v && v <= yc) {
          LogNumberLabel(t, tickFont, &formats, 1, exponent, qv, anchor, labelX, PixelY(sp, v));
        }
      });
    }
  } else if (db) {
    if (!(0 < yb)) return;
    const double ln10 = std::log(10.0);
    const bool spaceLabel = labelLength == 1 && label[0] == ' ';
    const double k = (labelLength > 0 && !spaceLabel) ? 40 : 20;
    const double q = k * std::fabs(reserve / fy) / ln10;
    const double g = fy * ln10 / 20;
    const double shift = 20 * std::log10(sy);
    auto dB = [&](double y) { return 20 * std::log10(y) + shift; };
    TickSteps st;
    if (!ComputeTickSteps(dB(ya), dB(yb), dB(yb) - q, 10 / std::fabs(g), 2 * std::fabs(t.hl / g),
                          true, &st)) {
      return;
    }
    auto markY = [&](double v) { return (v * ln10 / 20 - std::log(sy)) * fy + oy; };
    StepTickValues(st.firstMinor, st.minor, dB(yb), cap, false,
               [&](double v) { YMark(t, markY(v), t.shortLength, sides); });
    StepTickValues(st.firstMajor, st.major, dB(yb), cap, false,
               [&](double v) { YMark(t, markY(v), t.longLength, sides); });
    if (labels) {
      const LinearLabelForm form =
          ChooseLinearLabelForm(st.firstLabel, st.labelStep, dB(yb) - q, cap);
      StepTickValues(st.firstLabel, st.labelStep, dB(yb) - q, cap, true, [&](double v) {
        LinearNumberLabel(t, tickFont, &formats, 1, form, v, anchor, labelX,
                          (v - shift) * g + oy);
      });
    }
  } else {
    const double yc = yb - std::fabs(reserve / fy);
    TickSteps st;
    if (!ComputeTickSteps(sy * ya, sy * yb, sy * yc, 10 / std::fabs(fy) * sy,
                          2 * std::fabs(t.hl / fy) * sy, true, &st)) {
      return;
    }
    StepTickValues(st.firstMinor, st.minor, sy * yb, cap, false,
               [&](double v) { YMark(t, PixelY(sp, v / sy), t.shortLength, sides); });
    StepTickValues(st.firstMajor, st.major, sy * yb, cap, false,
               [&](double v) { YMark(t, PixelY(sp, v / sy), t.longLength, sides); });
    if (labels) {
      const LinearLabelForm form = ChooseLinearLabelForm(st.firstLabel, st.labelStep, sy * yc, cap);
      StepTickValues(st.firstLabel, st.labelStep, sy * yc, cap, true, [&](double v) {
        LinearNumberLabel(t, tickFont, &formats, 1, form, v, anchor, labelX, PixelY(sp, v / sy));
      });
    }
  }
  if (!labels || labelLength == 0) return;
  const bool spaceLabel = labelLength == 1 && label[0] == ' ';
  if (centred) {
    const double x = alternative ? t.x1 + (ReadField(sp, kSpMargins[0]) + 0.5) * t.wt
                                 : t.x0 - (ReadField(sp, kSpMargins[0]) + 0.5) * t.wt;
    Label(t, labelFont, anchor, label, labelLength, x, (t.y0 + t.y1) / 2);
  } else {
    const double x = alternative ? t.x1 + 0.5 * t.wt : t.x0 - 0.5 * t.wt;
    for (int i = 0; i < lines.count; ++i) {
      Label(t, labelFont, alternative ? 5 : 6, label + lines.start[i], lines.length[i], x,
            t.y0 + t.dir * i * lineHeight);
    }
  }
  if (db) {
    const double x = alternative ? t.x1 + 0.5 * t.wt : t.x0 - 0.5 * t.wt;
    double y = t.y0;
    if (!centred && !spaceLabel) y = t.y0 + t.dir * (labelHeight + 0.5 * ahl);
    Label(t, labelFont, alternative ? 5 : 6, "[dB]", 4, x, y);
  }
}

// The y axis, then the alternative one when it is shown: each pass with the
// subplot's alternative-axis bytes set for it, restored after.
void DrawYAxes(const TickDraw& t, const FontRecord* tickFont, const FontRecord* labelFont,
               const TickFormats& formats, const SubplotTexts& texts) {
  uint8_t* sp = t.sp;
  const uint8_t selected = ReadField(sp, kSpAltSelected), inUse = ReadField(sp, kSpAltInUse);
  const bool hasAlternative = ReadField(sp, kSpAltShown) != 0;
  for (int pass = 0; pass < (hasAlternative ? 2 : 1); ++pass) {
    WriteField(sp, kSpAltSelected, static_cast<uint8_t>(pass));
    WriteField(sp, kSpAltInUse, static_cast<uint8_t>(pass));
    DrawYPass(t, tickFont, labelFont, formats, pass == 1, hasAlternative, texts);
  }
  WriteField(sp, kSpAltSelected, selected);
  WriteField(sp, kSpAltInUse, inUse);
}

// --- polar radius labels ----------------------------------------------------------------

void DrawPolarLabels(const TickDraw& t, const FontRecord* tickFont, double xa, double xb,
                     double ya, double yb) {
  const uint8_t* sp = t.sp;
  const int32_t options = ReadField(sp, kSpOptions);
  if (tickFont != nullptr) SelectFontRecord(*tickFont, false, t.table, t.context);
  if (t.table->drawString == nullptr) return;
  const double fx = ReadField(sp, kSpXFactor), fy = ReadField(sp, kSpYFactor);
  const double sx = AxisScaleFactor(sp, 0), sy = AxisScaleFactor(sp, 1);
  const bool margin = (options & kOptMargin) != 0;
  TickSteps st;
  if ((options & 0x8) && margin && xa * xb < 0 && (xb > yb || ya * yb > 0)) {
    if (!ComputeTickSteps(0, sx * xb, sx * xb, 10 / std::fabs(fx) * sx,
                          6 * t.wl / std::fabs(fx) * sx, true, &st)) {
      return;
    }
    StepTickValues(st.firstLabel, st.labelStep, sx * xb, MarkCap(t, t.x1 - t.x0), true,
               [&](double v) {
                 NumberLabel(t, nullptr, nullptr, 0, 3, v, 4, XValueToPixel(sp, v / sx),
                             t.y1 + 0.15 * t.hl);
               });
  } else if ((options & 0x100) && margin && ya * yb < 0) {
    if (!ComputeTickSteps(0, sy * yb, sy * yb, 10 / std::fabs(fy) * sy,
                          2 * std::fabs(t.hl / fy) * sy, true, &st)) {
      return;
    }
    StepTickValues(st.firstLabel, st.labelStep, sy * yb, MarkCap(t, t.y1 - t.y0), true,
               [&](double v) {
                 NumberLabel(t, nullptr, nullptr, 1, 1, v, 2, t.x0 - 0.5 * t.wl,
                             PixelY(sp, v / sy));
               });
  }
}

}  // namespace

namespace {

// The smallest count of fraction digits that writes the step exactly
// (within rounding noise), at most 17.
int StepFractionDigits(double step) {
  double scaled = std::fabs(step);
  for (int d = 0; d < 17; ++d) {
    if (std::fabs(scaled - std::round(scaled)) <= 1e-6 * scaled) return d;
    scaled *= 10;
  }
  return 17;
}

// The decimal exponent of the last significant digit of a whole step.
int StepTrailingZeros(double step) {
  double scaled = std::fabs(step);
  int k = 0;
  while (k < 300 && scaled >= 10) {
    const double next = scaled / 10;
    if (std::fabs(next - std::round(next)) > 1e-6 * next) break;
    scaled = next;
    ++k;
  }
  return k;
}

int DecimalExponentOf(double v) {
  const double a = std::fabs(v);
  if (!(a > 0) || !std::isfinite(a)) return 0;
  return static_cast<int>(std::floor(std::log10(a) + 1e-12));
}

int ExponentLength(int e) { return (e < 0 ? 1 : 0) + (std::abs(e) >= 100 ? 3 : std::abs(e) >= 10 ? 2 : 1); }

// Drops the fraction's trailing zeros (and a bare point) of s[0, n).
int32_t TrimFractionZeros(char* s, int32_t n) {
  if (std::memchr(s, '.', static_cast<size_t>(n)) == nullptr) return n;
  while (n > 0 && s[n - 1] == '0') --n;
  if (n > 0 && s[n - 1] == '.') --n;
  return n;
}

}  // namespace

LinearLabelForm ChooseLinearLabelForm(double first, double step, double stop, int64_t cap) {
  LinearLabelForm form;
  if (!std::isfinite(first) || !(std::fabs(step) > 0) || !std::isfinite(step)) return form;
  const int fraction = StepFractionDigits(step);
  form.fractionDigits = fraction;
  form.lastDigit = fraction > 0 ? -fraction : StepTrailingZeros(step);
  double largest = 0;
  StepTickValues(first, step, stop, cap, true, [&](double v) {
    if (std::fabs(v) > largest) largest = std::fabs(v);
  });
  if (!(largest > 0) || !std::isfinite(largest)) return form;
  const int top = DecimalExponentOf(largest);
  const int fixedLength = (top >= 0 ? top + 1 : 1) + (fraction > 0 ? fraction + 1 : 0);
  const int significant = top - form.lastDigit + 1;
  const int exponentLength = 1 + (significant > 1 ? significant : 0) + 1 + ExponentLength(top);
  // Fixed point while it is short or not much longer than the exponent form.
  form.exponent = fixedLength > 20 || (fixedLength > 6 && fixedLength > exponentLength + 1);
  return form;
}

int32_t FormatLogLabel(bool exponent, double v, char buffer[24]) {
  LinearLabelForm form;
  form.exponent = exponent;
  const int e = DecimalExponentOf(v);
  // Three significant digits: the last one two decades below the first.
  form.lastDigit = e - 2;
  form.fractionDigits = e >= 2 ? 0 : (2 - e > 17 ? 17 : 2 - e);
  return FormatLinearLabel(form, v, buffer);
}

int32_t FormatLinearLabel(const LinearLabelForm& form, double v, char buffer[24]) {
  char text[64];
  int n = 0;
  if (!std::isfinite(v)) {
    n = std::snprintf(text, sizeof text, "%s", std::isnan(v) ? "NaN" : v > 0 ? "Inf" : "-Inf");
  } else if (v == 0) {
    n = std::snprintf(text, sizeof text, "0");
  } else if (!form.exponent && std::fabs(v) < 1e20) {
    n = std::snprintf(text, sizeof text, "%.*f", form.fractionDigits, v);
    if (n < 0 || n >= static_cast<int>(sizeof text)) n = static_cast<int>(sizeof text) - 1;
    n = TrimFractionZeros(text, n);
    if (n == 2 && text[0] == '-' && text[1] == '0') {
      text[0] = '0';
      n = 1;
    }
  } else {
    int digits = DecimalExponentOf(v) - form.lastDigit;
    digits = digits < 0 ? 0 : digits > 15 ? 15 : digits;
    char raw[64];
    std::snprintf(raw, sizeof raw, "%.*e", digits, v);
    // "1.50e+04" is written "1.5e4", "2e-05" "2e-5".
    const char* e = std::strchr(raw, 'e');
    if (e == nullptr) return 0;
    n = TrimFractionZeros(raw, static_cast<int32_t>(e - raw));
    std::memcpy(text, raw, static_cast<size_t>(n));
    const int exponent = std::atoi(e + 1);
    n += std::snprintf(text + n, sizeof text - static_cast<size_t>(n), "e%d", exponent);
  }
  if (n < 0) n = 0;
  if (n > 20) n = 20;
  std::memcpy(buffer, text, static_cast<size_t>(n));
  buffer[n] = 0;
  return n;
}

LogTickChoice ChooseLogTicksOrDecades(double a, double b, double rTick, double rLabel) {
  LogTickChoice choice;
  if (std::isnan(b - a)) {
    choice.firstDecade = 1;
    choice.fine = choice.decade = choice.label = kT5;
    choice.fineIndex = choice.decadeIndex = choice.labelIndex = 5;
  } else {
    ChooseLogTickSequences(a, b, rTick, rLabel, &choice);
  }
  return choice;
}

double AxisScaleFactor(const uint8_t* sp, int axis) {
  const double f = ReadField(sp, kSpScaleFactors[axis]);
  return (f != 0 && std::isfinite(f)) ? f : 1.0;
}

double XValueToPixel(const uint8_t* sp, double x) {
  const bool log = (ReadField(sp, kSpScaleFlags) & (kScaleLogX | kScaleDbX)) != 0;
  return (log ? std::log(x) : x) * ReadField(sp, kSpXFactor) + ReadField(sp, kSpXOffset);
}

void VisibleAxisRange(const uint8_t* sp, int32_t axis, double* lo, double* hi) {
  double a = 0, b = 0;
  if (axis == 0) {
    GetVisibleXRange(sp, &a, &b);
  } else {
    GetVisibleYRange(sp, &a, &b);
  }
  *lo = a < b ? a : b;
  *hi = a < b ? b : a;
}

int64_t TickMarkCap(const uint8_t* sp, double extent) {
  const double minimum = ReadField(sp, kSpTickParams[0]);
  const double spacing = minimum > 0 ? minimum : 10;
  const double cap = std::fabs(extent) / spacing + 2;
  return cap < 1e6 ? static_cast<int64_t>(cap) : 1000000;
}

bool ComputeTickSteps(double a, double b, double c, double d, double e, bool labels,
                      TickSteps* out) {
  const double r0 = b - a;
  if (std::isnan(r0)) {
    *out = TickSteps{1, 1, 1, 1, 1, 1};
    return false;
  }
  // Too small a range has no ticks; the bound is relative to the size of
  // the numbers, as the narrowest span of a scale is, so that an axis of
  // tiny data or of data close together far from 0 has ticks too.
  const double size = std::max(std::fabs(a), std::fabs(b));
  if (!(std::fabs(r0) > kSmallestRelativeSpan * size) || std::fabs(r0) > 1e18) {
    const double mid = (a + b) / 2;
    *out = TickSteps{1, 1, mid, mid, mid, 1};
    return false;
  }
  if (b < a) {
    const double swap = a;
    a = b;
    b = swap;
  }
  const double r = b - a;
  double D = 1;
  if (r > 1) {
    while (D < r) D *= 10;
  }
  while (D > r) D *= 0.1;
  double F = CeilMultiple(a, D);
  double M;
  if (F < a || F >= b) {
    M = D / 10;
    F = CeilMultiple(a, M);
  } else {
    M = D < d ? 10 * D : D;
  }
  double m;
  if (M > 50 * d) {
    m = M * 0.02;
  } else if (M > 20 * d) {
    m = M * 0.05;
  } else if (M > 10 * d) {
    m = M * 0.1;
  } else if (M > 5 * d) {
    m = M * 0.2;
  } else if (M > 2 * d) {
    m = M * 0.5;
  } else {
    m = M;
  }
  out->major = M;
  out->minor = m;
  out->firstMajor = F;
  out->firstMinor = CeilMultiple(a, m);
  if (!labels) return true;
  struct Candidate {
    bool allowed;
    double s, V;
  };
  const Candidate candidates[6] = {
      {e <= m, m, out->firstMinor},
      {m <= M / 10 && e <= M / 10, M / 10, std::ceil(10 * a / M) * M / 10},
      {m <= M / 10 && e <= M / 5, M / 5, std::ceil(5 * a / M) * M / 5},
      {m <= M / 10 && e <= M / 2, M / 2, std::ceil(2 * a / M) * M / 2},
      {e <= M, M, F},
      {e <= 2 * M, 2 * M, CeilMultiple(a, 2 * M)},
  };
  for (const Candidate& k : candidates) {
    if (k.allowed && Fits(a, c, k.V, k.s)) {
      out->labelStep = k.s;
      out->firstLabel = k.V;
      return true;
    }
  }
  const double E = 10 * D;
  const double steps[4] = {E, E / 2, E / 5, E / 10};
  const double finer[4] = {E / 2, E / 5, E / 10, E / 20};
  double s = E / 20, V = CeilMultiple(a, E / 20);
  for (int i = 0; i < 4; ++i) {
    const double vi = CeilMultiple(a, steps[i]);
    if (finer[i] < e || Fits(a, c, vi, steps[i])) {
      s = steps[i];
      V = vi;
      break;
    }
  }
  out->labelStep = s;
  out->firstLabel = V;
  if (s < e) {
    out->labelStep = 10 * E;
    out->firstLabel = (V <= c && c <= V + s) ? V : V + s;
  }
  return true;
}

namespace {

// Labels every 10^6 would still overlap: labels (and long ticks) every E
// decades, the smallest E of the coarse steps that keeps them apart; short
// ticks every e decades, the smallest e dividing E that keeps ticks apart
// (else E); all counted from a multiple of E decades, so that labels read
// 1e-100, 1e-50, 1e0, ... The first decade stays a normal double.
void ChooseCoarseLogSteps(double decade, double rTick, double rLabel, LogTickChoice* out) {
  int label = 0;
  constexpr int kCoarseCount = static_cast<int>(sizeof kCoarseSteps / sizeof kCoarseSteps[0]);
  while (label + 1 < kCoarseCount && std::pow(10.0, kCoarseSteps[label].decades) < rLabel) {
    ++label;
  }
  const int E = kCoarseSteps[label].decades;
  int tick = label;
  for (int k = 0; k < label; ++k) {
    const int e = kCoarseSteps[k].decades;
    if (E % e == 0 && std::pow(10.0, e) >= rTick) {
      tick = k;
      break;
    }
  }
  out->label = out->decade = kCoarseSteps[label].seq;
  out->fine = kCoarseSteps[tick].seq;
  out->fineIndex = out->decadeIndex = out->labelIndex = 0;
  const double exponent = std::round(std::log10(decade));
  double aligned = std::floor(exponent / E) * E;
  if (aligned < -300) aligned += E;
  out->firstDecade = std::pow(10.0, aligned);
}

}  // namespace

bool ChooseLogTickSequences(double a, double b, double rTick, double rLabel, LogTickChoice* out) {
  if (!(std::fabs(b - a) >= 1e-8)) {
    out->firstDecade = a;
    out->fine = out->decade = out->label = kT5;
    out->fineIndex = out->decadeIndex = out->labelIndex = 5;
    return false;
  }
  const double lo = a < b ? a : b;
  double decade = 1;
  if (lo > 0 && std::isfinite(lo)) {
    while (decade > lo && decade > 1e-300) decade /= 10;
    while (decade * 10 <= lo && decade < 1e300) decade *= 10;
  }
  out->firstDecade = decade;
  bool integers = true;
  const int fine = WalkSequenceTable(kLogTickSequences, rTick, &integers);
  out->fineIndex = fine;
  out->fine = kLogTickSequences[fine];
  out->decadeIndex = fine == 0 ? 0 : (integers ? 5 : 8);
  out->decade = kLogTickSequences[out->decadeIndex];
  bool unused = true;
  out->labelIndex = WalkSequenceTable(kLogLabelSequences, rLabel, &unused);
  out->label = kLogLabelSequences[out->labelIndex];
  if (out->labelIndex == 0 && rLabel > 1e6) ChooseCoarseLogSteps(decade, rTick, rLabel, out);
  return true;
}

void DrawTicks(uint8_t* sp, const StyleRecord& frame, const FontRecord* tickFont,
               const FontRecord* labelFont, const TickFormats& formats,
               const TickSurface& surface) {
  const DrawingFunctionTable* table = surface.table;
  if (table == nullptr || table->polygon == nullptr) return;
  const TickDraw t = MakeTickDraw(sp, frame, surface);
  const int32_t options = ReadField(sp, kSpOptions);
  if ((options & 0x1) && (options & 0x20)) {
    const double xs[5] = {t.x0, t.x1, t.x1, t.x0, t.x0};
    const double ys[5] = {t.y1, t.y1, t.y0, t.y0, t.y1};
    table->polygon(xs, ys, 5, &frame, surface.context);
  } else if (options & 0x1) {
    Line(t, t.x0, t.y1, t.x1, t.y1);
    Line(t, t.x0, t.y0, t.x1, t.y0);
  } else if (options & 0x20) {
    Line(t, t.x0, t.y1, t.x0, t.y0);
    Line(t, t.x1, t.y1, t.x1, t.y0);
  }
  double xa = 0, xb = 0, ya = 0, yb = 0;
  GetVisibleXRange(sp, &xa, &xb);
  GetVisibleYRange(sp, &ya, &yb);
  SubplotTexts texts{};
  GetSubplotTexts(sp, &texts);
  if (ReadField(sp, kSpPolar)) {
    DrawPolarLabels(t, tickFont, xa, xb, ya, yb);
    return;
  }
  if ((options & 0x2) && !(options & 0x10)) DrawXAxis(t, tickFont, labelFont, formats, xa, xb, texts);
  if ((options & 0x40) && !(options & 0x200)) DrawYAxes(t, tickFont, labelFont, formats, texts);
}

double YLabelsOverhang(uint8_t* sp, const FontRecord* tickFont, const FontRecord* labelFont,
                       const TickFormats& formats, const TickSurface& surface) {
  const DrawingFunctionTable* table = surface.table;
  if (table == nullptr || table->polygon == nullptr || ReadField(sp, kSpPolar)) return 0;
  const int32_t options = ReadField(sp, kSpOptions);
  if (!(options & 0x40) || (options & 0x200)) return 0;
  const StyleRecord frame{};
  TickDraw t = MakeTickDraw(sp, frame, surface);
  double reach[2] = {t.x0, t.x1};
  t.reach = reach;
  SubplotTexts texts{};
  GetSubplotTexts(sp, &texts);
  // An axis label takes at most a quarter of the rectangle's width beside
  // the axis; a longer one is wrapped.
  t.labelCap = 0.25 * std::fabs(ReadField(sp, kSpRect[1]) - ReadField(sp, kSpRect[0])) -
               0.5 * std::fabs(t.wt);
  DrawYAxes(t, tickFont, labelFont, formats, texts);
  const double left = t.x0 - reach[0], right = reach[1] - t.x1;
  const double overhang = left > right ? left : right;
  return std::isfinite(overhang) && overhang > 0 ? overhang : 0;
}

void DrawCustomTicks(uint8_t* sp, const StyleRecord& frame, const FontRecord* labelFont,
                     const CustomTicks& ticks, const TickSurface& surface) {
  const DrawingFunctionTable* table = surface.table;
  void* context = surface.context;
  void* scratch = surface.scratch;
  const int64_t scratchBytes = surface.scratchBytes;
  const int32_t axis = ticks.axis;
  const int32_t count1 = ticks.longCount;
  const double* values1 = ticks.longAt;
  const int32_t count2 = ticks.shortCount;
  const double* values2 = ticks.shortAt;
  const int32_t labelLength = ticks.labelLength;
  const char* labels = ticks.labels;
  if (table == nullptr || table->polygon == nullptr) return;
  const TickDraw t = MakeTickDraw(sp, frame, surface);
  const int32_t options = ReadField(sp, kSpOptions);
  const bool alternative = axis != 0 && ReadField(sp, kSpAltInUse) != 0;
  const bool hasAlternative = ReadField(sp, kSpAltShown) != 0;
  const int sides = !hasAlternative ? 3 : (alternative ? 2 : 1);
  const int32_t flags = ReadField(sp, kSpScaleFlags);
  const bool db = axis != 0 && (flags & (alternative ? kScaleDbAlt : kScaleDbY)) != 0;
  SubplotTexts texts{};
  GetSubplotTexts(sp, &texts);
  const char* label = axis == 0 ? texts.x : (alternative ? texts.z : texts.y);
  const int32_t labelLen = axis == 0 ? texts.xLength : (alternative ? texts.zLength : texts.yLength);
  const bool spaceLabel = labelLen == 1 && label[0] == ' ';
  const bool drawLabels = table->drawString != nullptr && (options & kOptMargin);
  double reserve = 0, labelHeight = 0;
  if (axis == 0) {
    if (labelLen > 0) {
      reserve = MeasureRichText(sp, labelFont, true, label, labelLen, scratch, scratchBytes,
                                table, context) + t.wl;
    }
  } else if (labelLen > 0 || db) {
    if (labelLen > 0) {
      labelHeight = MeasureRichText(sp, labelFont, false, label, labelLen, scratch, scratchBytes,
                                    table, context);
    }
    reserve = labelHeight + 0.5 * std::fabs(t.hl);
    if (labelLen > 0 && !spaceLabel && db) {
      reserve += MeasureRichText(sp, labelFont, false, "[dB]", 4, scratch, scratchBytes, table,
                                 context);
    }
  }
  double vmin = 0, vmax = 0;
  VisibleAxisRange(sp, axis, &vmin, &vmax);
  auto pixel = [&](double v) { return axis == 0 ? XValueToPixel(sp, v) : PixelY(sp, v); };
  auto mark = [&](double v, double length) {
    if (axis == 0) {
      XMark(t, pixel(v), length);
    } else {
      YMark(t, pixel(v), length, sides);
    }
  };
  for (int32_t i = 0; i < count2; ++i) {
    if (vmin < values2[i] && values2[i] < vmax) mark(values2[i], t.shortLength);
  }
  int32_t lineStart = 0;
  for (int32_t i = 0; i < count1; ++i) {
    // The next line of the label text, starting again after the last.
    if (lineStart >= labelLength) lineStart = 0;
    int32_t lineEnd = lineStart;
    while (lineEnd < labelLength && labels[lineEnd] != '\n') ++lineEnd;
    const char* line = labels + lineStart;
    const int32_t lineLength = lineEnd - lineStart;
    lineStart = lineEnd + 1;
    const double v = values1[i];
    if (!(vmin < v && v < vmax)) continue;
    mark(v, t.longLength);
    if (!drawLabels || lineLength <= 0) continue;
    const double p = pixel(v);
    if (axis == 0) {
      if (reserve <= 0 || p < t.x1 - 2 * reserve) {
        Label(t, labelFont, 4, line, lineLength, p, t.y1 + 0.15 * t.hl);
      }
    } else {
      const bool below = table->yUp ? p <= t.y0 - reserve - 0.5 * t.hl
                                    : p >= t.y0 + reserve + 0.5 * t.hl;
      if (reserve <= 0 || below) {
        Label(t, labelFont, alternative ? 1 : 2, line, lineLength,
              alternative ? t.x1 + 0.5 * t.wl : t.x0 - 0.5 * t.wl, p);
      }
    }
  }
  if (labelLen <= 0 || table->drawString == nullptr) return;
  if (axis == 0) {
    Label(t, labelFont, 6, label, labelLen, t.x1, t.y1 + 0.15 * t.hl);
    return;
  }
  const double x = alternative ? t.x1 + 0.5 * t.wl : t.x0 - 0.5 * t.wl;
  const int32_t anchor = alternative ? 5 : 6;
  Label(t, labelFont, anchor, label, labelLen, x, t.y0);
  if (db) {
    const double y = spaceLabel ? t.y0 : t.y0 + labelHeight + 0.5 * std::fabs(t.hl);
    Label(t, labelFont, anchor, "[dB]", 4, x, y);
  }
}

}  // namespace kx
