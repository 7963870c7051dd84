// erlocus. The builder stores the polynomial, the matrix, the squared
// levels and their colour bytes; the function of the complex point belongs
// to the renderer. It writes no subplot marker (the list already holds the
// one of its subplot) and creates no figure window.
#include "graphics/figure/root_locus_region.h"

#include <cmath>
#include <cstring>

#include "app/framework/framework_errors.h"
#include "engine/core/builtin_api.h"
#include "lib/figure_records/display_list.h"
#include "graphics/figure/plot_frame.h"
#include "lib/figure_records/scales.h"

namespace kx {

namespace {

// The levels and colours of the four-input form: d levels, a d x 3
// colour matrix.
Status ReadLevelColors(InterpreterContext* ctx, PlotMatrix* levels, PlotMatrix* colors) {
  Status status = ReadPlotMatrix(ctx, 0, colors);
  if (status == 0) status = ReadPlotMatrix(ctx, 1, levels);
  if (status != 0) return status;
  if (colors->cols != 3 || colors->rows < 1) return kErrBadSize;
  if (levels->rows != 1 && levels->cols != 1) return kErrNonVector;
  if (int64_t{levels->rows} * levels->cols != colors->rows) return kErrIncompSize;
  return kOk;
}

Status BuildRootLocusRegion(InterpreterContext* ctx, int nargin, PlotTarget* t) {
  if (nargin == 3) return kErrTooManyArgin;
  Status status = CheckArgTypes(ctx, nargin, nullptr);
  if (status != 0) return status;
  PlotMatrix levels, colors, a, p;
  if (nargin == 4) {
    status = ReadLevelColors(ctx, &levels, &colors);
    if (status != 0) return status;
  }
  const Args args = ArgsOf(ctx, nargin);
  status = ReadPlotMatrix(ctx, args.At(1), &a);
  if (status == 0) status = ReadPlotMatrix(ctx, args.At(0), &p);
  if (status != 0) return status;
  if (a.rows == 0) {
    // Nothing to draw; a polynomial of more than one row is still refused.
    if (p.rows > 1) return kErrIncompSize;
    PopValues(ctx, nargin);
    return kOk;
  }
  if (a.rows != a.cols) return kErrIncompSize;
  if (p.rows != 1) return kErrNonRowVector;
  const int64_t n = a.rows;
  if (p.cols != n + 1) return kErrIncompSize;
  const int64_t d = colors.rows;
  // The record, and 2n doubles of scratch for the roots after it.
  if (int64_t{t->used} + n * (n + 3) + 4 * d + 6 >= t->capacity) return kKxPlotOverflow;

  // The root finder works on a copy of the coefficients in place.
  double* coefficients = nullptr;
  status = ReserveScratch(ctx, static_cast<int32_t>(n + 1), &coefficients);
  if (status != 0) return status;
  std::memcpy(coefficients, p.re, static_cast<size_t>(n + 1) * sizeof(double));

  const int64_t colorDoubles = (3 * d + 7) / 8;
  const int32_t at = BeginRecord(t, kDlRootLocusRegion, -1, 1,
                                 static_cast<int32_t>(n * n + n + 3 + d + colorDoubles));
  double* q = t->data + at + kRecordHeaderDoubles;
  *q++ = static_cast<double>(n);
  std::memcpy(q, p.re, static_cast<size_t>(n + 1) * sizeof(double));
  q += n + 1;
  std::memcpy(q, a.re, static_cast<size_t>(n * n) * sizeof(double));
  q += n * n;
  *q++ = static_cast<double>(d);
  for (int64_t k = 0; k < d; ++k) *q++ = levels.re[k] * levels.re[k];
  // Colour bytes three to a level without gaps; the tail carries zeros.
  std::memset(q, 0, static_cast<size_t>(colorDoubles) * sizeof(double));
  uint8_t* bytes = reinterpret_cast<uint8_t*>(q);
  for (int64_t k = 0; k < d; ++k) {
    for (int c = 0; c < 3; ++c) {
      bytes[3 * k + c] = DoubleToUInt8Wrap(255.0 * MatrixAt(colors, static_cast<int32_t>(k), c));
    }
  }
  // The roots in the scratch after the record (the room test counted it).
  double* re = t->data + t->used;
  double* im = re + n;
  PolyRootsLaguerre(static_cast<int32_t>(n), coefficients, re, im);
  // A leading coefficient of 0 leaves no finite roots to show.
  int32_t finite = 0;
  for (int64_t k = 0; k < n; ++k) {
    if (std::isfinite(re[k]) && std::isfinite(im[k])) {
      re[finite] = re[k];
      im[finite] = im[k];
      ++finite;
    }
  }
  ExtendAutoScale(t->sp, re, im, nullptr, finite);
  PopValues(ctx, nargin);
  return kOk;
}

}  // namespace

Status erlocus(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)nargout;
  PlotTarget t{};
  const Status status = OpenPlotCommand(ctx, userData, kFormK, &t);
  if (status != 0) return status;
  return FinishPlotCommand(&t, BuildRootLocusRegion(ctx, nargin, &t), true);
}

}  // namespace kx
