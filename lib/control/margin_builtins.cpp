// margin and dmargin: gain and phase margins of a loop num/den in unity
// negative feedback, or [] for every output when the closed loop is
// unstable. Leading zero coefficients are dropped; the arguments are
// copied to scratch before they are removed.
#include <algorithm>

#include "engine/core/builtin_api.h"
#include "lib/control/control_builtins.h"
#include "lib/control/control_values.h"
#include "lib/control/stability_margins.h"

namespace kx {

namespace {

// The loop a record measures: margin's continuous one or dmargin's
// discrete one.
enum class LoopKind { kContinuous, kDiscrete };

// Pushes a 1 x 2 row.
Status PushPair(InterpreterContext* ctx, double a, double b) {
  double* data = nullptr;
  const Status status = AllocMatrix(ctx, 1, 2, &data, nullptr);
  if (status != 0) return status;
  data[0] = a;
  data[1] = b;
  return kOk;
}

// Skips the leading zero coefficients of a row, keeping its last one.
void DropLeadingZeros(RealMatrix* row) {
  while (row->cols > 1 && row->re[0] == 0) {
    ++row->re;
    --row->cols;
  }
}

}  // namespace

Status ComputeMargins(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  LoopKind loop;
  if (!DecodeSelector<LoopKind>(
          userData,
          {{&kMarginSelector, LoopKind::kContinuous}, {&kDmarginSelector, LoopKind::kDiscrete}},
          &loop)) {
    return kErrIllegal;
  }
  Status status = CheckArgTypes(ctx, nargin, nullptr);
  if (status != 0) return status;
  double Ts = 1;
  if (loop == LoopKind::kDiscrete && nargin == 3) {
    status = PopRealScalar(ctx, &Ts);
    if (status != 0) return status;
    --nargin;
  }
  if (nargin != 2) return kErrIncorrectNargin;
  RealMatrix num{}, den{};
  status = ReadRealMatrix(ctx, 1, &num);
  if (status == 0) status = ReadRealMatrix(ctx, 0, &den);
  if (status != 0) return status;
  if (num.rows != 1 || den.rows != 1) return kErrNonRowVector;
  // Leading zero coefficients go (at least one stays): padded to a higher
  // degree, the continuous loop's bilinear map would add a pole at v = −1.
  DropLeadingZeros(&num);
  DropLeadingZeros(&den);
  const int32_t numDegree = num.cols - 1;
  const int32_t denDegree = den.cols - 1;
  const int64_t kernelScratch = (loop == LoopKind::kDiscrete ? 1 : 3) * (int64_t{denDegree} + 1);
  double* scratch = nullptr;
  status = ReserveScratchBelowResults(ctx, kernelScratch + num.cols + den.cols, 8, &scratch);
  if (status != 0) return status;
  double* numCopy = scratch + kernelScratch;
  double* denCopy = numCopy + num.cols;
  std::copy(num.re, num.re + num.cols, numCopy);
  std::copy(den.re, den.re + den.cols, denCopy);
  PopValues(ctx, 2);
  if (numDegree > denDegree) return kErrIncompSize;

  const TransferView model{numCopy, numDegree, denCopy, denDegree};
  LoopMargins margins{};
  const bool stable = loop == LoopKind::kDiscrete
                          ? DiscreteGainPhaseMargins(model, &margins, scratch)
                          : GainPhaseMargins(model, &margins, scratch);
  const double pm = margins.pm;
  const double pmAt = margins.pmAt;
  const double* gm = margins.gm;
  const double* gmAt = margins.gmAt;
  if (!stable) {
    for (int k = 0; k < nargout; ++k) {
      status = PushEmptyMatrix(ctx);
      if (status != 0) return status;
    }
    return kOk;
  }
  const bool crossover = pm < 5;
  if (nargout >= 4) {
    status = crossover ? PushRealScalar(ctx, pmAt / Ts) : PushEmptyMatrix(ctx);
    if (status != 0) return status;
  }
  if (nargout >= 3) {
    status = PushPair(ctx, gmAt[0] / Ts, gmAt[1] / Ts);
    if (status != 0) return status;
  }
  if (nargout >= 2) {
    status = crossover ? PushRealScalar(ctx, pm) : PushEmptyMatrix(ctx);
    if (status != 0) return status;
  }
  return PushPair(ctx, gm[0], gm[1]);
}

}  // namespace kx
