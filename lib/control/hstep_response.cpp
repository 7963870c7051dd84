// The step response of a sampled-data loop: H(z) at period Ts, its output
// held over each period into G(s), drawn between the samples. G is sampled
// exactly at dt = Ts/v, H runs at the same fine rate with z^v for z, and
// their product runs as one discrete transfer function, which is exact at
// every fine sample for a step.
#include <algorithm>
#include <cmath>

#include "engine/core/builtin_api.h"
#include "lib/figure_records/scales.h"
#include "lib/figure_records/subplot_record.h"
#include "lib/control/difference_equations.h"
#include "lib/control/discretisation.h"
#include "lib/control/response_generator.h"
#include "lib/control/response_records.h"
#include "lib/control/time_spans.h"

namespace kx {

namespace {

constexpr double kMostFineSamples = 100000;
constexpr int32_t kPointsAimedAt = 200;
constexpr int32_t kFewestSubsteps = 6;

// out = a(z^v)·b(z): coefficient k of a(z^v) is a[k/v] when v divides k.
void MultiplySpread(const double* a, int32_t degreeA, int32_t v, const double* b,
                    int32_t degreeB, double* out) {
  std::fill(out, out + int64_t{degreeA} * v + degreeB + 1, 0.0);
  for (int32_t i = 0; i <= degreeA; ++i) {
    for (int32_t j = 0; j <= degreeB; ++j) out[int64_t{i} * v + j] += a[i] * b[j];
  }
}

}  // namespace

Status HstepResponse(InterpreterContext* ctx, const ResponseRequest& request,
                     const TransferPolynomials& H, const TransferPolynomials& G) {
  double* list = request.list;
  const int32_t capacity = request.capacity;
  uint8_t* scale = request.scale;
  const double Ts = request.Ts;
  const StyleRecord& style = request.styles[0];
  const double* numH = H.num;
  const int32_t mH = H.numDegree;
  const double* denH = H.den;
  const int32_t nH = H.denDegree;
  const double* numG = G.num;
  const int32_t mG = G.numDegree;
  const double* denG = G.den;
  const int32_t nG = G.denDegree;
  const int32_t start = *request.used;
  if (mG > nG || mH > nH) return kErrIncompSize;  // the builder passes proper parts only
  if (const Status tooHigh = CheckResponseDegrees(std::max(mH, nH), std::max(mG, nG));
      tooHigh != 0) {
    return tooHigh;
  }
  double t0 = 0;
  double tf = 0;
  if (scale != nullptr && AxisState(scale, kAxisX) >= kLimitsGiven) {
    GetVisibleXRange(scale, &t0, &tf);
  } else {
    const int64_t work = std::max(DefaultTimeSpanTfWorkSize(nH), DefaultTimeSpanTfWorkSize(nG));
    if (!FitsBelow(start, work, capacity)) return kKxPlotOverflow;
    double spanH = 0;
    double spanG = 0;
    DefaultTimeSpanTfDiscrete(nH, denH, list + start, &spanH, Ts);
    DefaultTimeSpanTf(nG, denG, list + start, &spanG);
    tf = spanH + spanG;
  }
  int32_t periodsEnd = 0;
  int32_t periodsStart = 0;
  if (!CeilSampleIndex(tf / Ts, &periodsEnd) || !FloorSampleIndex(t0 / Ts, &periodsStart)) {
    return kErrObjTooLarge;
  }
  const int64_t K = int64_t{periodsEnd} - periodsStart;
  const int32_t header = kLineRecordOverhead;
  if (K <= 0) {  // no sampling period in the range: an empty curve
    if (!FitsBelow(start, header, capacity)) return kKxPlotOverflow;
    WriteLineRecordHeader(list, start, request.id, request.index, 0, style);
    ApplyStemsBaseline(scale, style);
    *request.used = start + header;
    return kOk;
  }
  const int32_t v = static_cast<int32_t>(std::max<int64_t>(kPointsAimedAt / K, kFewestSubsteps));
  const double dt = Ts / v;
  const double fineEnd = v * tf / Ts;
  if (std::fabs(fineEnd) > kMostFineSamples) return kErrObjTooLarge;
  int32_t kf = 0;
  int32_t k0 = 0;
  if (!CeilSampleIndex(fineEnd, &kf) || (t0 > 0 && !FloorSampleIndex(v * t0 / Ts, &k0))) {
    return kErrObjTooLarge;
  }
  const int64_t lead = t0 <= 0 ? 2 : 0;
  const int64_t samples = kf >= k0 ? int64_t{kf} - k0 + 1 : 0;
  const int64_t N = samples + lead;
  // The record, then the fine model and the combined one.
  const int32_t degreeGd = mG == nG ? nG : nG - 1;
  const int64_t degreeP = int64_t{v} * mH + degreeGd;
  const int64_t degreeQ = int64_t{v} * nH + nG;
  const int64_t record = 2 * N + header;
  const int64_t work = TfToDiscreteZohWorkSize(nG) + 2 * (int64_t{nG} + 1) + (degreeP + 1) +
                       2 * (degreeQ + 1);
  if (!FitsBelow(start, record + work, capacity)) return kKxPlotOverflow;
  double* x = list + start + header;
  double* y = x + N;
  double* numGd = list + start + record;
  double* denGd = numGd + nG + 1;
  double* P = denGd + nG + 1;
  double* Q = P + degreeP + 1;
  double* ring = Q + degreeQ + 1;
  double* zohWork = ring + degreeQ;
  TfToDiscreteZoh(numG, mG, denG, nG, dt, numGd, denGd, zohWork);
  MultiplySpread(numH, mH, v, numGd, degreeGd, P);
  MultiplySpread(denH, nH, v, denGd, nG, Q);
  const BreakPoll poll = ContextBreakPoll(ctx);
  if (samples > 0 &&
      !RunDifferenceEquation(
          TransferView{P, static_cast<int32_t>(degreeP), Q, static_cast<int32_t>(degreeQ)},
          {DifferenceInput::kStep, nullptr, 0, 0}, k0, kf, y + lead, ring, &poll)) {
    return kCtlHalted;
  }
  if (lead > 0) {
    x[0] = t0;
    x[1] = 0;
    y[0] = y[1] = 0;
  }
  for (int64_t k = 0; k < samples; ++k) x[lead + k] = static_cast<double>(k0 + k) * Ts / v;
  WriteLineRecordHeader(list, start, request.id, request.index, N, style);
  AutoscaleCurve(scale, x, y, static_cast<int32_t>(N));
  ApplyStemsBaseline(scale, style);
  *request.used = static_cast<int32_t>(start + record);
  return kOk;
}

}  // namespace kx
