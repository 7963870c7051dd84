// The builtins ellipke, ellipf, ellipe, ellipj, ellipam and diln: loops of
// the elliptic kernels over arrays of a common size. A kernel's false (a
// parameter out of range, an iteration that did not end) stops the
// builtin with kErrNoConvergence.
#include "engine/core/builtin_api.h"
#include "lib/numeric/elliptic.h"
#include "lib/numeric/numeric_args.h"
#include "lib/numeric/numeric_builtins.h"

namespace kx {

namespace {

// The elliptic function a record computes: ellipf's and ellipe's integrals,
// ellipj's sn, cn and dn, or ellipam's amplitude.
enum class EllipticFunction { kIntegralF, kIntegralE, kJacobi, kAmplitude };

bool DilogarithmOf(double x, const void*, double* out) {
  *out = Dilogarithm(x);
  return true;
}

}  // namespace

Status ellipke(InterpreterContext* ctx, int nargin, int nargout, void*) {
  ElementwiseArgs args;
  Status status = ReadElementwiseDoubles(ctx, nargin, &args);
  if (status != 0) return status;
  const bool both = nargout >= 2;
  double* k = nullptr;
  double* e = nullptr;
  if (both) status = PushElementwiseResult(ctx, args, &e);
  if (status == 0) status = PushElementwiseResult(ctx, args, &k);
  if (status != 0) return status;
  for (int64_t i = 0; i < args.numel; ++i) {
    const double tol = nargin > 1 ? args.Re(1, i) : kEllipticTolerance;
    if (!CompleteEllipticKE(args.Re(0, i), tol, &k[i], both ? &e[i] : nullptr)) {
      return kErrNoConvergence;
    }
    status = PollElementLoop(ctx, i);
    if (status != 0) return status;
  }
  return DropBelowResults(ctx, both ? 2 : 1, nargin);
}

// ellipf, ellipe, ellipj and ellipam.
Status ApplyEllipticFunction(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  EllipticFunction which;
  if (!DecodeSelector<EllipticFunction>(userData,
                                        {{&kSelEllipf, EllipticFunction::kIntegralF},
                                         {&kSelEllipe, EllipticFunction::kIntegralE},
                                         {&kSelEllipj, EllipticFunction::kJacobi},
                                         {&kSelEllipam, EllipticFunction::kAmplitude}},
                                        &which)) {
    return kErrIllegal;
  }
  ElementwiseArgs args;
  Status status = ReadElementwiseDoubles(ctx, nargin, &args);
  if (status != 0) return status;
  if (which == EllipticFunction::kIntegralF || which == EllipticFunction::kIntegralE) {
    double* out = nullptr;
    status = PushElementwiseResult(ctx, args, &out);
    if (status != 0) return status;
    for (int64_t i = 0; i < args.numel; ++i) {
      const bool ok = which == EllipticFunction::kIntegralF
                          ? EllipticIntegralF(args.Re(0, i), args.Re(1, i), &out[i])
                          : EllipticIntegralE(args.Re(0, i), args.Re(1, i), &out[i]);
      if (!ok) return kErrNoConvergence;
      status = PollElementLoop(ctx, i);
      if (status != 0) return status;
    }
    return DropBelowResults(ctx, 1, nargin);
  }
  // ellipj gives sn, cn, dn (as many as asked); ellipam the amplitude.
  const int outputs = which == EllipticFunction::kJacobi
                          ? (OutputsWanted(nargout) > 3 ? 3 : OutputsWanted(nargout))
                          : 1;
  double* out[3] = {};
  for (int o = outputs - 1; o >= 0; --o) {
    status = PushElementwiseResult(ctx, args, &out[o]);
    if (status != 0) return status;
  }
  int64_t freeBytes = 0;
  double* work = nullptr;
  GetFreeDataSpace(ctx, &freeBytes, &work);
  for (int64_t i = 0; i < args.numel; ++i) {
    status = PollElementLoop(ctx, i);
    if (status != 0) return status;
    const double tol = nargin > 2 ? args.Re(2, i) : kEllipticTolerance;
    double am = 0, sn = 0, cn = 0, dn = 0;
    if (!JacobiElliptic(&am, &sn, &cn, &dn, work, freeBytes / 8, args.Re(0, i), args.Re(1, i),
                        tol)) {
      return kErrNoConvergence;
    }
    if (which == EllipticFunction::kAmplitude) {
      out[0][i] = am;
      continue;
    }
    const double values[3] = {sn, cn, dn};
    for (int o = 0; o < outputs; ++o) out[o][i] = values[o];
  }
  return DropBelowResults(ctx, outputs, nargin);
}

Status diln(InterpreterContext* ctx, int, int, void*) {
  return ApplyToTopInPlace(ctx, DilogarithmOf, nullptr);
}

}  // namespace kx
