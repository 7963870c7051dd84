// The root-locus region painter.
#include "graphics/render/root_locus_painter.h"

#include <algorithm>
#include <cmath>

#include "engine/text_kernels/numconv.h"
#include "lib/figure_records/scales.h"
#include "lib/figure_records/subplot_record.h"

namespace kx {

namespace {

// Rows and columns beyond the area by more than this are never painted.
constexpr double kPixelSlack = 2;

// vᵀ·W·u over n-vectors.
double QuadraticForm(const double* v, const double* weights, const double* u, int32_t n) {
  double sum = 0;
  for (int32_t j = 0; j < n; ++j) {
    double row = 0;
    // The index is widened to 64 bits before multiplying, as n squared may exceed an int32.
    for (int32_t i = 0; i < n; ++i) row += weights[int64_t{j} * n + i] * u[i];
    sum += v[j] * row;
  }
  return sum;
}

// How many values from + k·step lie below `to`, bounded by `limit`; 0
// for a non-finite or non-positive step.
int64_t CountSteps(double from, double to, double step, double limit) {
  // Writing the test as !(step > 0) also rejects NaN.
  if (!std::isfinite(from) || !std::isfinite(to) || !(step > 0) || !std::isfinite(step)) return 0;
  // Rounding up counts the partly covered last step: from 0 to 1 by 0.3 gives 4 values, 0 to 0.9.
  const double count = std::ceil((to - from) / step);
  if (!(count > 0)) return 0;
  // The limit is applied while the count is still a double, because a tiny step can give a count
  // beyond the int64 range.
  return static_cast<int64_t>(std::min(count, limit));
}

}  // namespace

double EvaluateRootLocusPixel(const double* c, const double* weights, double* work, int32_t n,
                              double x, double y) {
  double* a = work;
  double* b = work + n;
  // On the real axis the imaginary powers are all zero, so the general formula would divide by
  // zero. One real condition remains, giving p squared over the quadratic form of the powers. For
  // x squared minus 1 at x = 2 with unit weights, p is 3, the powers are 2 and 1, and d is 9 / 5 =
  // 1.8.
  if (y == 0) {
    double p = c[0];
    for (int32_t k = 1; k <= n; ++k) p = p * x + c[k];
    a[n - 1] = 1;
    for (int32_t k = n - 2; k >= 0; --k) a[k] = x * a[k + 1];
    return p * p / QuadraticForm(a, weights, a, n);
  }
  double pr = c[0], pi = 0;
  for (int32_t k = 1; k <= n; ++k) {
    // Horner's scheme in complex numbers. The new real part waits in r because the imaginary part
    // still needs the old one.
    const double r = pr * x - pi * y + c[k];
    pi = pr * y + pi * x;
    pr = r;
  }
  // Fills a and b with the real and imaginary parts of the powers of x + iy, from power 0 in the
  // last place up to n - 1 in the first.
  a[n - 1] = 1;
  b[n - 1] = 0;
  for (int32_t k = n - 2; k >= 0; --k) {
    a[k] = x * a[k + 1] - y * b[k + 1];
    b[k] = x * b[k + 1] + y * a[k + 1];
  }
  const double A = QuadraticForm(a, weights, a, n);
  const double B = QuadraticForm(b, weights, b, n);
  const double M = QuadraticForm(b, weights, a, n);
  // The change must cancel the real and imaginary parts together, which gives this closed form of
  // a two-by-two system. M stands for both cross terms, so the weights are taken as symmetric. For
  // z squared plus 1 at 2i with unit weights, pr is -3, A 1, B 4 and M 0, so d is 9.
  return (pi * pi * A + pr * pr * B - 2 * pr * pi * M) / (A * B - M * M);
}

void RootLocusPixelColour(double d, int32_t levelCount, const double* levels,
                          const uint8_t* levelColours, uint8_t rgb[3]) {
  if (levelCount > 0) {
    // NaN takes the first level's colour; -1 means no level found yet and ends as white. The
    // comparison is strict: with levels 1 and 5, d = 3 picks the second colour and d = 5 is white.
    int32_t k = std::isnan(d) ? 0 : -1;
    for (int32_t i = 0; k < 0 && i < levelCount; ++i) {
      if (d < levels[i]) k = i;
    }
    for (int c = 0; c < 3; ++c) rgb[c] = k < 0 ? 255 : levelColours[3 * k + c];
    return;
  }
  // NaN fails each comparison below and stays black, like values up to 0.01. A value on a
  // threshold takes the darker shade, so d = 1 is light blue, not grey.
  uint8_t r = 0, g = 0, b = 0;
  if (d > 4) {
    r = g = b = 255;
  } else if (d > 1) {
    r = g = b = 204;
  } else if (d > 0.25) {
    r = g = 102;
    b = 255;
  } else if (d > 0.01) {
    b = 255;
  }
  rgb[0] = r;
  rgb[1] = g;
  rgb[2] = b;
}

void PaintRootLocusRegion(const RootLocusField& field, const RootLocusShades& shades,
                          double* scratch, int64_t scratchDoubles, const uint8_t* sp,
                          const DrawingFunctionTable* table, void* context) {
  const int32_t n = field.n;
  if (table == nullptr || table->drawImage == nullptr || n < 1 || scratch == nullptr) return;
  double sx = 1, sy = 1;
  if (table->pixelScale != nullptr) table->pixelScale(&sx, &sy, context);
  if (!(sx > 0) || !(sy > 0) || !std::isfinite(sx) || !std::isfinite(sy)) return;
  double x0 = 0, x1 = 0, y0 = 0, y1 = 0, dx = 0, dy = 0;
  GetVisibleXRange(sp, &x0, &x1);
  GetVisibleYRange(sp, &y0, &y1);
  PixelPairToData(sp, sx, sy, &dx, &dy);
  // Rows are counted away from the real axis, so only the size of the step matters.
  dy = std::fabs(dy);
  const double areaX0 = ReadField(sp, kSpPlotArea[0]), areaX1 = ReadField(sp, kSpPlotArea[1]);
  const double areaY0 = ReadField(sp, kSpPlotArea[2]), areaY1 = ReadField(sp, kSpPlotArea[3]);
  const double columnLimit = std::fabs(areaX1 - areaX0) / sx + kPixelSlack;
  const double rowLimit = std::fabs(areaY1 - areaY0) / sy + kPixelSlack;
  const int64_t columns = CountSteps(x0, x1, dx, columnLimit);
  if (columns < 1) return;
  // The scratch holds 2n doubles of work space followed by three byte planes. For 100 columns the
  // 300 bytes round up to 38 doubles.
  if ((3 * columns + 8) / 8 + 2 * int64_t{n} > scratchDoubles) return;
  const double ytop = std::max(std::fabs(y0), std::fabs(y1));
  // Rows run over the distance from the real axis, starting at 0 if the range reaches it. A range
  // of -3 to 5 gives 0 to 5, and -5 to -2 gives 2 to 5.
  const double ystart = y0 * y1 > 0 ? std::min(std::fabs(y0), std::fabs(y1)) : 0.0;
  if (!(ytop > ystart)) return;
  double axisY = 0, zero = 0, startLength = 0, startPixels = 0;
  TransformPointsToPixels(sp, nullptr, &zero, nullptr, 1, nullptr, &axisY, nullptr);
  // Snapped to a whole pixel row, so that the mirrored rows lie on the same pixel grid on both
  // sides of the axis.
  axisY = std::floor(axisY / sy + 0.5) * sy;
  TransformLengthsToPixels(sp, nullptr, &ystart, 1, nullptr, &startLength);
  startPixels = std::fabs(startLength) / sy;
  if (!std::isfinite(axisY) || !std::isfinite(startPixels)) return;
  const int64_t rows = CountSteps(ystart, ytop, dy, rowLimit);
  // Capped before the cast, since deep zoom can put the first row farther away than an int64 can
  // hold.
  const int64_t firstRow = static_cast<int64_t>(std::min(std::trunc(startPixels), 1e15));
  double* work = scratch;
  uint8_t* red = reinterpret_cast<uint8_t*>(scratch + 2 * int64_t{n});
  uint8_t* green = red + columns;
  uint8_t* blue = green + columns;
  const double low = std::min(areaY0, areaY1), high = std::max(areaY0, areaY1);
  for (int64_t i = 0; i < rows; ++i) {
    const double y = ystart + static_cast<double>(i) * dy;
    // The row within one step of the axis is evaluated exactly on it, which selects the real-axis
    // formula; a slightly positive y would miss the real roots.
    const double evaluated = y >= 0 && y < dy ? 0.0 : y;
    for (int64_t j = 0; j < columns; ++j) {
      const double x = x0 + static_cast<double>(j) * dx;
      uint8_t rgb[3];
      RootLocusPixelColour(
          EvaluateRootLocusPixel(field.coefficients, field.weights, work, n, x, evaluated),
          shades.levelCount, shades.levels, shades.levelColours, rgb);
      red[j] = rgb[0];
      green[j] = rgb[1];
      blue[j] = rgb[2];
    }
    const int64_t k = firstRow + i;
    const double below = axisY + static_cast<double>(k) * sy;
    // Both copies are clipped here, as a row and its mirror image need not both lie in the plot
    // area, and the row count has some slack.
    if (below > low && below < high) {
      table->drawImage(areaX0, below, static_cast<int32_t>(columns), 1, 1, 1, red, green, blue,
                       context);
    }
    const double above = axisY - static_cast<double>(k) * sy;
    // With real coefficients, conjugate points have the same d, so the row's bytes serve again.
    // Row 0 is its own mirror image and is drawn once.
    if (k > 0 && above > low && above < high) {
      table->drawImage(areaX0, above, static_cast<int32_t>(columns), 1, 1, 1, red, green, blue,
                       context);
    }
  }
}

void DrawRootLocusRegionRecord(const RecordView& r, const uint8_t* sp, double* scratch,
                               int64_t scratchDoubles, const DrawingFunctionTable* table,
                               void* context) {
  const int64_t n = r.CountAt(0);
  // The weight matrix must fit the payload: bound n before squaring.
  if (n < 1 || n > r.length || !r.Holds(1, n + 1)) return;
  // Element 0 holds n and the n + 1 coefficients follow. For n = 2 the weights take elements 4 to
  // 7, the level count element 8, and the levels start at 9.
  const int64_t weightsAt = n + 2;
  // The extra element is the level count, which is read next.
  if (!r.Holds(weightsAt, n * n + 1)) return;
  const int64_t m = r.CountAt(weightsAt + n * n);
  const int64_t levelsAt = weightsAt + n * n + 1;
  // The colours are packed as three bytes per level and rounded up to whole doubles: 3 levels need
  // 9 bytes, so 2 doubles.
  if (m < 0 || !r.Holds(levelsAt, m) || !r.Holds(levelsAt + m, (3 * m + 7) / 8)) return;
  const RootLocusField field{.coefficients = r.payload() + 1,
                             .weights = r.payload() + weightsAt,
                             .n = static_cast<int32_t>(n)};
  const RootLocusShades shades{
      .levelCount = static_cast<int32_t>(m),
      .levels = r.payload() + levelsAt,
      .levelColours = reinterpret_cast<const uint8_t*>(r.payload() + levelsAt + m)};
  PaintRootLocusRegion(field, shades, scratch, scratchDoubles, sp, table, context);
}

}  // namespace kx
