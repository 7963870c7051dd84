// The root-locus generator (one record of code 9 with the branch data, or
// a list of complex branch rows) and the root markers of plotroots.
#include <algorithm>
#include <cmath>

#include "engine/core/builtin_api.h"
#include "lib/figure_records/scales.h"
#include "lib/figure_records/subplot_record.h"
#include "lib/control/response_generator.h"
#include "lib/control/response_records.h"
#include "lib/control/root_locus.h"

namespace kx {

namespace {

// A branch record: header and short style before its branches.
constexpr int32_t kLocusHeader = kRecordHeaderDoubles + kBranchesFirst;

// Roots of a polynomial (degree d) into scratch: re (d), im (d), copy
// (d + 1), then the eigenvalue work of the companion matrix.
void RootsInto(const double* p, int32_t d, double* scratch) {
  double* copy = scratch + 2 * int64_t{d};
  std::copy(p, p + d + 1, copy);
  PolyRootsReal(d, copy, scratch, scratch + d, copy + d + 1);
}

int64_t RootsIntoScratch(int32_t d) { return 3 * int64_t{d} + 1 + PolyRootsRealWorkSize(d); }

// View box of the walk along one axis: [-2, 2] without a subplot or data,
// else the visible range widened by 5 % on each side.
void LocusAxis(const uint8_t* scale, int axis, double* lo, double* hi) {
  *lo = -2;
  *hi = 2;
  if (scale == nullptr || AxisState(scale, axis) == kLimitsNone) return;
  double a = 0, b = 0;
  if (axis == kAxisX) {
    GetVisibleXRange(scale, &a, &b);
  } else {
    GetVisibleYRange(scale, &a, &b);
  }
  const double b2 = b + 0.05 * (b - a);
  *lo = a - 0.05 * (b2 - a);
  *hi = b2;
}

// The box around the finite roots (re, im; n of them).
struct RootBox {
  bool any = false;
  double x0 = 0, x1 = 0, y0 = 0, y1 = 0;
};
void IncludeRoots(RootBox* box, const double* re, const double* im, int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    if (!std::isfinite(re[i]) || !std::isfinite(im[i])) continue;
    if (!box->any) {
      box->x0 = box->x1 = re[i];
      box->y0 = box->y1 = im[i];
      box->any = true;
    }
    box->x0 = std::min(box->x0, re[i]);
    box->x1 = std::max(box->x1, re[i]);
    box->y0 = std::min(box->y0, im[i]);
    box->y1 = std::max(box->y1, im[i]);
  }
}

// The view box of a walk whose limits are still automatic: the poles and
// zeros with room around them for the branches that leave them (one and
// a half times their span, at least 1, on every side), so that the limits
// can then take in what was traced instead of cutting it at the roots.
void AutomaticLocusBox(const RootBox& roots, double* lo, double* hi, int axis) {
  const double a = axis == kAxisX ? roots.x0 : roots.y0, b = axis == kAxisX ? roots.x1 : roots.y1;
  const double magnitude = std::max({std::fabs(roots.x0), std::fabs(roots.x1),
                                     std::fabs(roots.y0), std::fabs(roots.y1)});
  const double span = std::max({roots.x1 - roots.x0, roots.y1 - roots.y0, magnitude, 1.0});
  *lo = a - 1.5 * span;
  *hi = b + 1.5 * span;
}

// Widens the automatic limits with every traced point, held within the
// box: a branch that leaves toward infinity ends at the box's edge.
void ExtendWithBranches(uint8_t* scale, const double* data, double xmin, double xmax, double ymin,
                        double ymax) {
  int64_t at = 0;
  int32_t c = 0;
  while (data[at] > 0 && DoubleToInt32Exact(data[at], &c)) {
    for (int32_t i = 0; i < c; ++i) {
      const double x = data[at + 1 + i], y = data[at + 1 + c + i];
      if (!std::isfinite(x) || !std::isfinite(y)) continue;
      const double px = std::clamp(x, xmin, xmax), py = std::clamp(y, ymin, ymax);
      ExtendAutoScale(scale, &px, &py, nullptr, 1);
    }
    at += 1 + 2 * int64_t{c};
  }
}

// Pushes the branches as a list of complex 1 x c rows.
Status PushBranchList(InterpreterContext* ctx, const double* data) {
  Status status = PushEmptyList(ctx);
  int64_t at = 0;
  while (status == 0 && data[at] > 0) {
    int32_t c = 0;
    if (!DoubleToInt32Exact(data[at], &c)) break;
    double* re = nullptr;
    double* im = nullptr;
    status = AllocMatrix(ctx, 1, c, &re, &im);
    if (status != 0) return status;
    std::copy(data + at + 1, data + at + 1 + c, re);
    std::copy(data + at + 1 + c, data + at + 1 + 2 * int64_t{c}, im);
    status = MakeList(ctx, 1, true, nullptr, 0);
    at += 1 + 2 * int64_t{c};
  }
  return status;
}

// The walk's point budget in doubles (two per stored point), by the degree
// of the polynomial it traces (the larger one, when the numerator's degree
// exceeds the denominator's and they exchange roles): enough for every
// branch to cross the view box, whose width plus height is `span`, four
// times in steps of the resolution, and never less than 250 points a
// branch; at most half the room.
int64_t LocusPointBudget(int32_t degree, double span, double res, int64_t room) {
  constexpr double kCrossings = 4;
  constexpr int64_t kLeastPerBranch = 500;
  const double steps = kCrossings * span / res;
  int64_t perBranch = kLeastPerBranch;
  if (steps > kLeastPerBranch / 2 && steps < static_cast<double>(room)) {
    perBranch = 2 * static_cast<int64_t>(std::ceil(steps));
  } else if (steps >= static_cast<double>(room)) {
    perBranch = room;
  }
  const int64_t budget = perBranch * degree;
  return 2 * budget <= room ? budget : room / 2;
}

}  // namespace

// The sampling, the options and the user's frequencies are not read.
Status RootLocusResponse(InterpreterContext* ctx, LtiModel* model, const ResponseRequest& request) {
  double* list = request.list;
  const int32_t capacity = request.capacity;
  uint8_t* scale = request.scale;
  const int nargout = request.nargout;
  const StyleRecord* styles = request.styles;
  const int32_t start = *request.used;
  if (const Status tooHigh = CheckResponseModel(*model); tooHigh != 0) return tooHigh;
  const int32_t dd = model->denDegree;
  const int32_t nd = model->numDegree;
  const int32_t degree = std::max(dd, nd);
  if (!FitsBelow(start, 11 + 4 * int64_t{dd}, capacity) ||
      !FitsBelow(start, RootsIntoScratch(degree), capacity)) {
    return kKxPlotOverflow;
  }
  const bool autoLimits = scale == nullptr || AxisState(scale, kAxisX) < kLimitsGiven ||
                          AxisState(scale, kAxisY) < kLimitsGiven;
  RootBox roots;
  if (autoLimits && nargout < 1 && scale != nullptr) {
    double* scratch = list + start;
    RootsInto(model->den, dd, scratch);
    IncludeRoots(&roots, scratch, scratch + dd, dd);
    ExtendAutoScale(scale, scratch, scratch + dd, nullptr, dd);
    ApplyStemsBaseline(scale, styles[0]);
    if (nd > 0) {
      RootsInto(model->num, nd, scratch);
      IncludeRoots(&roots, scratch, scratch + nd, nd);
      ExtendAutoScale(scale, scratch, scratch + nd, nullptr, nd);
      ApplyStemsBaseline(scale, styles[0]);
    }
  }
  double xmin = 0, xmax = 0, ymin = 0, ymax = 0;
  LocusAxis(scale, kAxisX, &xmin, &xmax);
  LocusAxis(scale, kAxisY, &ymin, &ymax);
  // Automatic axes trace in a box around the roots, not in the view that
  // the roots alone made.
  const bool xAuto = roots.any && AxisState(scale, kAxisX) < kLimitsGiven;
  const bool yAuto = roots.any && AxisState(scale, kAxisY) < kLimitsGiven;
  if (xAuto) AutomaticLocusBox(roots, &xmin, &xmax, kAxisX);
  if (yAuto) AutomaticLocusBox(roots, &ymin, &ymax, kAxisY);
  const bool xData = scale != nullptr && AxisState(scale, kAxisX) != kLimitsNone;
  const bool yData = scale != nullptr && AxisState(scale, kAxisY) != kLimitsNone;
  double pixel = xData || yData ? 10 / std::fabs(ReadField(scale, kSpXFactor)) : 0;
  if (xAuto) {
    // Ten pixels of the box across the plotting area.
    const double width =
        std::fabs(ReadField(scale, kSpPlotArea[1]) - ReadField(scale, kSpPlotArea[0]));
    pixel = 10 * (xmax - xmin) / std::max(width, 100.0);
  }
  const double r = xData ? 0.1 + pixel : 0.1;
  const double res = yData ? 0.2 * (r + pixel) : 0.2 * r;
  const int64_t room = int64_t{capacity} - start - kLocusHeader;
  const int64_t budget = LocusPointBudget(degree, xmax - xmin + (ymax - ymin), res, room);
  const BreakPoll poll = ContextBreakPoll(ctx);
  double* data = list + start + kLocusHeader;
  const LocusDetail detail{.pointBudget = static_cast<int32_t>(budget),
                           .res = res,
                           .xmin = xmin,
                           .xmax = xmax,
                           .ymin = ymin,
                           .ymax = ymax};
  const int32_t written = RootLocusBranches(TransferView{model->num, nd, model->den, dd}, detail,
                                            data, static_cast<int32_t>(room), &poll);
  if (written < 0) return kCtlHalted;
  if (nargout >= 1) {
    const Status status = CheckPushesClearOf(ctx, list + start, written);
    return status != 0 ? status : PushBranchList(ctx, data);
  }
  if (xAuto || yAuto) {
    ExtendWithBranches(scale, data, xmin, xmax, ymin, ymax);
    ApplyStemsBaseline(scale, styles[0]);
  }
  WriteRecordHeader(list, start, kDlRootLocusBranch, request.id, request.index,
                    kBranchesFirst + int64_t{written}, styles[0], true);
  *request.used = start + kLocusHeader + written;
  return FinishDrawing(ctx, nargout);
}

Status PlotRootsResponse(const ResponseRequest& request, const double* re, const double* im,
                         int32_t n) {
  double* list = request.list;
  const int32_t capacity = request.capacity;
  uint8_t* scale = request.scale;
  const StyleRecord& style = request.styles[0];
  const int32_t start = *request.used;
  if (!FitsBelow(start, 5 * (int64_t{n} + 3), capacity)) return kKxPlotOverflow;
  // Leading zero coefficients lower the degree (fewer roots, never a
  // division by zero).
  int32_t lead = 0;
  while (lead < n && re[lead] == 0 && (im == nullptr || im[lead] == 0)) ++lead;
  const int32_t d = n - lead;
  // The record, the copied coefficients behind it and the root finder's
  // scratch at the end of the block must not meet.
  const int64_t record = 2 * int64_t{d} + kLineRecordOverhead;
  const int64_t copy = (im != nullptr ? 2 : 1) * (int64_t{d} + 1);
  const int64_t work = im != nullptr ? PolyRootsComplexWorkSize(d) : PolyRootsRealWorkSize(d);
  if (!FitsBelow(start, record + copy + work, capacity)) return kKxPlotOverflow;
  double* x = list + start + kLineRecordOverhead;
  double* y = x + d;
  double* cRe = list + start + record;
  double* cIm = cRe + d + 1;
  double* scratch = list + capacity - 1 - work;
  std::copy(re + lead, re + n + 1, cRe);
  if (im != nullptr) {
    std::copy(im + lead, im + n + 1, cIm);
    if (d > 0) PolyRootsComplex(d, cRe, cIm, x, y, scratch);
  } else if (d > 0) {
    PolyRootsReal(d, cRe, x, y, scratch);
  }
  WriteLineRecordHeader(list, start, request.id, request.index, d, style);
  if (scale != nullptr && d > 0) ExtendAutoScale(scale, x, y, nullptr, d);
  ApplyStemsBaseline(scale, style);
  *request.used = static_cast<int32_t>(start + record);
  return kOk;
}

}  // namespace kx
