// Ticks and tick labels of 2-D subplots: the step choice of linear axes,
// the mantissa sequences of logarithmic axes, the frame edges, tick marks,
// numeric labels and axis labels, and the marks of ticks records.
//
// Everything is computed from the SubplotRecord at drawing time. Every
// stepping loop ends: it stops when the value no longer grows and after at
// most (pixel extent / minimum tick spacing + 2) marks.
#pragma once

#include <cmath>
#include <cstdint>

#include "graphics/figure/drawing_table.h"
#include "graphics/render/rich_text.h"
#include "lib/figure_records/style_records.h"

namespace kx {

struct TickSteps {
  double major = 1, minor = 1;
  double firstMajor = 0, firstMinor = 0;
  double firstLabel = 0, labelStep = 1;
};

// a, b: the range (either order); c: the end labels stay below; d, e: the
// smallest tick and label steps. Labels are chosen when `labels` is set.
bool ComputeTickSteps(double a, double b, double c, double d, double e, bool labels,
                      TickSteps* out);

// A mantissa sequence ends with -N (the decade grows N times); a table ends
// with 0.
struct LogTickChoice {
  double firstDecade = 1;
  const double* fine = nullptr;
  const double* decade = nullptr;
  const double* label = nullptr;
  int fineIndex = 0, decadeIndex = 0, labelIndex = 0;  // T0..T11, L0..L13
};
bool ChooseLogTickSequences(double a, double b, double rTick, double rLabel, LogTickChoice* out);

// The three tick-format slots (x, y, z) filled by tick-format records.
struct TickFormats {
  const char* text[3] = {nullptr, nullptr, nullptr};
  int32_t length[3] = {0, 0, 0};
};

// Where the tick drawers draw: the same surface as the labels'.
using TickSurface = TextSurface;

// Frame edges, marks, labels and axis labels of a 2-D subplot.
void DrawTicks(uint8_t* sp, const StyleRecord& frame, const FontRecord* tickFont,
               const FontRecord* labelFont, const TickFormats& formats, const TickSurface& surface);

// How far the y tick labels and y axis labels that DrawTicks would draw
// reach out of the plotting area (left, or right for an alternative
// scale), in pixels; nothing is drawn.
double YLabelsOverhang(uint8_t* sp, const FontRecord* tickFont, const FontRecord* labelFont,
                       const TickFormats& formats, const TickSurface& surface);

// The marks of one ticks record on axis 0 (x) or 1 (y): long marks at the
// `longCount` values of `longAt` (labelled by the lines of the label text
// in turn), short marks at the `shortCount` values of `shortAt`.
struct CustomTicks {
  int32_t axis;
  int32_t longCount;
  const double* longAt;
  int32_t shortCount;
  const double* shortAt;
  int32_t labelLength;
  const char* labels;
};

void DrawCustomTicks(uint8_t* sp, const StyleRecord& frame, const FontRecord* labelFont,
                     const CustomTicks& ticks, const TickSurface& surface);

// The one number form of the labels of a linear axis: fixed point down to
// the last digit of the label step, or, when that is much longer than an
// exponent form, exponent form with mantissas down to that digit. Either
// way neighbouring labels differ and every label of the axis has the same
// form.
struct LinearLabelForm {
  bool exponent = false;
  int fractionDigits = 0;  // fixed point
  int lastDigit = 0;       // decimal exponent of the step's last significant digit
};
LinearLabelForm ChooseLinearLabelForm(double first, double step, double stop, int64_t cap);
// The label text (at most 20 bytes, trailing fraction zeros dropped); its length.
int32_t FormatLinearLabel(const LinearLabelForm& form, double v, char buffer[24]);
// A label of a logarithmic axis: three significant digits, trailing zeros
// dropped, in fixed point or exponent form (the one the axis takes).
int32_t FormatLogLabel(bool exponent, double v, char buffer[24]);

// The sequences for a positive range; when b - a is NaN, decades from 1.
LogTickChoice ChooseLogTicksOrDecades(double a, double b, double rTick, double rLabel);

// Helpers of the tick and grid drawings: the scale factor of axis 0 (x) or
// 1 (y) (1 unless set), the pixel x of a data x, the data values at the
// two edges of an axis in increasing order, and the most marks an axis of
// the given pixel extent gets (extent / minimum tick spacing + 2).
double AxisScaleFactor(const uint8_t* sp, int axis);
double XValueToPixel(const uint8_t* sp, double x);
void VisibleAxisRange(const uint8_t* sp, int32_t axis, double* lo, double* hi);
int64_t TickMarkCap(const uint8_t* sp, double extent);

// v = first, first + step, ... while v < stop: at most `cap` values,
// ending when v stops growing. `snap` turns values within 1 % of a step
// from zero into 0 (the following values continue from 0).
template <typename Fn>
void StepTickValues(double first, double step, double stop, int64_t cap, bool snap, Fn fn) {
  double v = first;
  for (int64_t k = 0; k < cap && v < stop; ++k) {
    if (snap && std::fabs(v / step) < 0.01) v = 0;
    fn(v);
    const double next = v + step;
    if (!(next > v)) break;
    v = next;
  }
}

// Walks a mantissa sequence from the first decade while the decade is below
// `stop`, calling mark(q * decade, q, decade); at most `cap` marks.
template <typename Mark>
void WalkLogSequence(double firstDecade, const double* seq, double stop, int64_t cap, Mark mark) {
  if (seq == nullptr || !(firstDecade > 0) || !(firstDecade < 1e300)) return;
  double v = firstDecade;
  int64_t marks = 0, steps = 0;
  int i = 0;
  // Each element is visited at most once per decade; a sequence holds at
  // most 40 elements, so the steps are bounded by the marks and decades.
  while (v < stop && marks < cap && steps < 64 * (cap + 8)) {
    ++steps;
    const double q = seq[i];
    if (q <= 0) {
      const double next = v * (-q);
      if (!(next > v)) break;
      v = next;
      i = 0;
    } else {
      mark(q * v);
      ++marks;
      ++i;
    }
  }
}

}  // namespace kx
