// quad and integral: Romberg-type quadrature on the solver frame. Each
// phase doubles the number of intervals of the trapezoid rule and combines
// it with the previous phase into a Simpson estimate; the search stops when
// two successive Simpson estimates agree (from phase 4 on). When they still
// disagree after 13 phases (4097 points), typically because the integrand
// is not smooth at an end (sqrt(x) at 0), the search goes on with a globally
// adaptive Gauss-Kronrod 7-15 rule, which bisects the subinterval of the
// largest error estimate until the estimates meet the same tolerance; it
// fails when the subintervals run out. An integrand that is infinite or NaN
// at an end point (log(x) or 1/sqrt(x) at 0) is integrated by the tanh-sinh
// rule instead, whose nodes crowd towards the ends without reaching them.
// A value that is not finite inside the interval (log|x - 0.5| at 0.5) splits
// it there into two pieces, each integrated by the tanh-sinh rule; when a
// piece does not converge, or a second such point turns up, the error names
// the abscissa. Infinite limits are mapped onto a finite parameter interval,
// [a, inf) by x = a + t/(1 - t) over [0, 1] and (-inf, inf) by
// x = t/(1 - t^2) over [-1, 1], and integrated by the tanh-sinh rule alone.
// quad works on real values, integral on complex values along the segment
// from a to b. One state vector above the arguments; the function value is
// popped before the state is read.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "engine/core/builtin_api.h"
#include "lib/numeric/numeric_builtins.h"
#include "lib/numeric/numeric_constants.h"
#include "lib/numeric/solver_frame.h"

namespace kx {

namespace {

constexpr int kLastPhase = 13;
constexpr double kSmallestQuadTolerance = 10 * 2.220446049250313e-16;

// The common quantities of both states; complex ones as (re, im) pairs.
struct Complex {
  double re = 0.0;
  double im = 0.0;
};

Complex Add(Complex a, Complex b) { return {a.re + b.re, a.im + b.im}; }
Complex Sub(Complex a, Complex b) { return {a.re - b.re, a.im - b.im}; }
Complex Mul(Complex a, Complex b) { return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re}; }
Complex Scale(Complex a, double s) { return {a.re * s, a.im * s}; }
Complex Divide(Complex a, double s) { return {a.re / s, a.im / s}; }
bool Equal(Complex a, Complex b) { return a.re == b.re && a.im == b.im; }
bool IsFinite(Complex z) { return std::isfinite(z.re) && std::isfinite(z.im); }
bool IsRealInfinity(Complex z) { return std::isinf(z.re) && z.im == 0.0; }

// QuadState and IntegralState share their first four elements; the pairs
// of IntegralState follow, then RelTol, AbsTol, Display. quad keeps only
// the real parts (its layout is the same without the imaginary slots).
enum : int {
  kArgs = 0,
  kPhase = 1,
  kNewPoints = 2,
  kEvaluated = 3,
};

// After the Romberg slots (13 for quad, 21 for integral) come the slots of the
// mapping of infinite limits and of the split at an inner point. The
// quadrature runs over a parameter t from a to b (the Romberg slots); with a
// mapping, a and b are the parameter's ends and the function is called at
// x(t). Gap is the distance of t from the parameter's ends at +-1, kept apart
// because 1 - |t| loses it near those ends.
enum : int {
  kMapKind = 0,  // 0 none: x = t; 1 x = origin + t/(1 - |t|); 2 x = t/(1 - t^2)
  kOriginRe = 1,
  kOriginIm = 2,
  kGap = 3,        // 1 - |t| of the abscissa last called
  kSplitPart = 4,  // 0 not split; 1 or 2 the piece being integrated
  kFarEndRe = 5,   // the upper end b of the whole interval while piece 1 runs
  kFarEndIm = 6,
  kPartialRe = 7,  // the value of piece 1 while piece 2 runs
  kPartialIm = 8,
  kSplitXRe = 9,  // the abscissa x of the split
  kSplitXIm = 10,
  kExtraSlots = 11,
};
enum MapKind : int { kUnmapped = 0, kOneSided = 1, kTwoSided = 2 };

// The adaptive stage keeps its subintervals after those: a header (below),
// then one record per subinterval. Subintervals are fractions [t0, t1] of
// the segment from a to b, so one layout serves both.
constexpr int kMaxIntervals = 256;
constexpr int kAdaptivePhase = kLastPhase + 1;
enum : int {
  kIntervals = 0,     // records in use
  kPendingCount = 1,  // records still to evaluate (1 or 2)
  kPending0 = 2,      // their indices
  kPending1 = 3,
  kPoint = 4,         // next node of the record being evaluated
  kKronrodRe = 5,     // the sums of the weighted values so far
  kKronrodIm = 6,
  kGaussRe = 7,
  kGaussIm = 8,
  kAdaptiveHeader = 9,
};
enum : int { kT0 = 0, kT1 = 1, kValueRe = 2, kValueIm = 3, kError = 4, kRecord = 5 };
constexpr int kAdaptiveLength = kAdaptiveHeader + kRecord * kMaxIntervals;

struct Layout {
  bool complex;
  int32_t extraAt;        // the first slot of the mapping and the split
  int32_t rombergLength;  // the state vector until the adaptive stage
  int32_t length;         // the state vector of the adaptive stage
};
constexpr Layout kQuadLayout{false, 13, 13 + kExtraSlots, 13 + kExtraSlots + kAdaptiveLength};
constexpr Layout kIntegralLayout{true, 21, 21 + kExtraSlots, 21 + kExtraSlots + kAdaptiveLength};

// Gauss-Kronrod 7-15 on [-1, 1]: the Kronrod nodes from the outside in
// (their negatives first, then 0, then the positives) and weights; the
// Gauss weights belong to the odd-numbered nodes and to 0.
constexpr double kKronrodNodes[8] = {
    0.991455371120812639206854697526329, 0.949107912342758524526189684047851,
    0.864864423359769072789712788640926, 0.741531185599394439863864773280788,
    0.586087235467691130294144845693013, 0.405845151377397166906606412076961,
    0.207784955007898467600689403773245, 0.0};
constexpr double kKronrodWeights[8] = {
    0.022935322010529224963732008058970, 0.063092092629978553290700663189204,
    0.104790010322250183839876322541518, 0.140653259715525918745189590510238,
    0.169004726639267902826583426598550, 0.190350578064785409913256402421014,
    0.204432940075298892414161999234649, 0.209482141084727828012999174891714};
constexpr double kGaussWeights[4] = {
    0.129484966168869693270611432679082, 0.279705391489276667901467771423780,
    0.381830050505118944950369775488975, 0.417959183673469387755102040816327};
constexpr int kRulePoints = 15;

// Slot of quantity q (0 a, 1 b, 2 abscissa, 3 sum, 4 T_k, 5 T_k-1, 6 S_k-1).
int Slot(const Layout& l, int q) { return 4 + (l.complex ? 2 * q : q); }
int ToleranceSlot(const Layout& l) { return l.complex ? 18 : 11; }

Complex Get(const double* st, const Layout& l, int q) {
  const int k = Slot(l, q);
  return l.complex ? Complex{st[k], st[k + 1]} : Complex{st[k], 0.0};
}
void Put(double* st, const Layout& l, int q, Complex v) {
  const int k = Slot(l, q);
  st[k] = v.re;
  if (l.complex) st[k + 1] = v.im;
}

enum Quantity : int { kA = 0, kB = 1, kX = 2, kSum = 3, kT = 4, kTPrev = 5, kSPrev = 6 };

double& Extra(double* st, const Layout& l, int e) { return st[l.extraAt + e]; }
double Extra(const double* st, const Layout& l, int e) { return st[l.extraAt + e]; }
Complex ExtraPair(const double* st, const Layout& l, int e) {
  return Complex{Extra(st, l, e), Extra(st, l, e + 1)};
}
void PutExtraPair(double* st, const Layout& l, int e, Complex v) {
  Extra(st, l, e) = v.re;
  Extra(st, l, e + 1) = v.im;
}

MapKind Mapping(const double* st, const Layout& l) {
  return static_cast<MapKind>(static_cast<int>(Extra(st, l, kMapKind)));
}

double RelTol(const double* st, const Layout& l) { return st[ToleranceSlot(l)]; }
double AbsTol(const double* st, const Layout& l) { return l.complex ? st[19] : 0.0; }
bool Tracing(const double* st, const Layout& l) { return st[l.complex ? 20 : 12] != 0.0; }

// The abscissa of point i of phase k (m new points; phase 1: a, then b).
Complex Abscissa(const double* st, const Layout& l, int32_t phase, int32_t i, int32_t m) {
  const Complex a = Get(st, l, kA), b = Get(st, l, kB);
  if (phase == 1) return i == 0 ? a : b;
  return Add(a, Scale(Sub(b, a), (i + 0.5) / m));
}

// The abscissa x of the parameter t with gap = 1 - |t|.
Complex MappedAbscissa(const double* st, const Layout& l, Complex t, double gap) {
  switch (Mapping(st, l)) {
    case kOneSided: return Add(ExtraPair(st, l, kOriginRe), Complex{t.re / gap, 0.0});
    case kTwoSided: return Complex{t.re / (gap * (1.0 + std::fabs(t.re))), 0.0};
    case kUnmapped: break;
  }
  return t;
}

// dx/dt times a weight w of the order of gap or smaller, formed so that
// neither overflows near the parameter's ends.
double MappedWeight(const double* st, const Layout& l, Complex t, double gap, double w) {
  switch (Mapping(st, l)) {
    case kOneSided: return w / gap / gap;
    case kTwoSided: {
      const double sum = 1.0 + std::fabs(t.re);
      return w / gap / gap * ((1.0 + t.re * t.re) / (sum * sum));
    }
    case kUnmapped: break;
  }
  return w;
}

// The abscissa of the last call.
Complex LastAbscissa(const double* st, const Layout& l) {
  return MappedAbscissa(st, l, Get(st, l, kX), Extra(st, l, kGap));
}

// Calls the function at x(t); gap is 1 - |t| (used only with a mapping).
Status CallAtGap(InterpreterContext* ctx, const Layout& l, double* st, Complex t, double gap) {
  const int nargin = static_cast<int>(st[kArgs]);
  Put(st, l, kX, t);
  Extra(st, l, kGap) = gap;
  const Complex x = MappedAbscissa(st, l, t, gap);
  Status status = l.complex ? PushComplexScalar(ctx, x.re, x.im) : PushRealScalar(ctx, x.re);
  // quad passes the arguments from 5 on; integral passes none.
  const int extras = l.complex ? 0 : nargin - 5;
  if (status == 0 && extras > 0) status = PushExtraArgs(ctx, 2, extras);
  if (status != 0) return status;
  return CallSolverFunction(ctx, nargin, 1, 1 + (extras > 0 ? extras : 0));
}

Status CallAt(InterpreterContext* ctx, const Layout& l, double* st, Complex t) {
  return CallAtGap(ctx, l, st, t, 1.0 - std::fabs(t.re));
}

Status TracePhase(InterpreterContext* ctx, const Layout& l, int32_t phase, Complex s) {
  Status status = OpenOutputBlock(ctx, kStderrDescriptor);
  if (status != 0) return status;
  status = TraceText(ctx, "Phase ");
  if (status == 0) status = TraceNumber(ctx, phase);
  if (status == 0) status = TraceText(ctx, ": ");
  if (status == 0) status = TraceNumber(ctx, std::ldexp(1.0, phase - 1) + 1);
  if (status == 0) status = TraceText(ctx, " points, y=");
  if (status == 0) status = TraceNumber(ctx, s.re);
  if (status == 0 && l.complex && s.im != 0.0) {
    status = TraceText(ctx, s.im < 0 ? "-" : "+");
    if (status == 0) status = TraceNumber(ctx, std::fabs(s.im));
    const char unit[2] = {CurrentNumberDisplay(ctx).imaginaryUnit, 0};
    if (status == 0) status = TraceText(ctx, unit);
  }
  if (status == 0) status = TraceNewline(ctx);
  return CloseOutputBlock(ctx, kStderrDescriptor, status);
}

bool Agrees(const double* st, const Layout& l, Complex s, Complex previous) {
  if (!l.complex) {
    return std::fabs(s.re - previous.re) <= (std::fabs(previous.re) + 1e-6) * RelTol(st, l);
  }
  const double d = std::fabs(s.re - previous.re) + std::fabs(s.im - previous.im);
  return d <= (std::fabs(previous.re) + std::fabs(previous.im)) * RelTol(st, l) ||
         d <= AbsTol(st, l);
}

Status Finish(InterpreterContext* ctx, const Layout& l, const double* st, Complex s) {
  const int nargin = static_cast<int>(st[kArgs]);
  Status status = l.complex ? PushComplexScalar(ctx, s.re, s.im) : PushRealScalar(ctx, s.re);
  if (status != 0) return status;
  return DropBelowResults(ctx, 1, nargin + 1);
}

// Status 9, with the cause when an infinite limit is mapped.
Status NoConvergence(InterpreterContext* ctx, const Layout& l, const double* st) {
  if (Mapping(st, l) == kUnmapped) return kErrNoConvergence;
  return RaiseErrorWithIdentifier(ctx, "ZPA:noConvergence", -1,
                                  "Algorithm does not converge over an infinite interval", -1);
}

// The adaptive stage. Header slot h and record r, field f, of the state.
double& Header(double* st, const Layout& l, int h) { return st[l.rombergLength + h]; }
double& Field(double* st, const Layout& l, int r, int f) {
  return st[l.rombergLength + kAdaptiveHeader + kRecord * r + f];
}

// Node i (0 ... 14) of the rule on [-1, 1], its Kronrod and Gauss weights.
double RuleNode(int i) { return i < 7 ? -kKronrodNodes[i] : kKronrodNodes[14 - i]; }
double RuleKronrodWeight(int i) { return kKronrodWeights[i < 8 ? i : 14 - i]; }
double RuleGaussWeight(int i) {
  const int j = i < 8 ? i : 14 - i;
  return j % 2 == 1 ? kGaussWeights[j / 2] : (j == 7 ? kGaussWeights[3] : 0.0);
}

Status CallAtNode(InterpreterContext* ctx, const Layout& l, double* st) {
  const int record = static_cast<int>(Header(st, l, kPending0));
  const int i = static_cast<int>(Header(st, l, kPoint));
  const double t0 = Field(st, l, record, kT0), t1 = Field(st, l, record, kT1);
  const double t = 0.5 * (t0 + t1) + 0.5 * (t1 - t0) * RuleNode(i);
  const Complex a = Get(st, l, kA), b = Get(st, l, kB);
  return CallAt(ctx, l, st, Add(a, Scale(Sub(b, a), t)));
}

Status BeginRecord(InterpreterContext* ctx, const Layout& l, double* st) {
  Header(st, l, kPoint) = 0;
  Header(st, l, kKronrodRe) = Header(st, l, kKronrodIm) = 0;
  Header(st, l, kGaussRe) = Header(st, l, kGaussIm) = 0;
  return CallAtNode(ctx, l, st);
}

// The adaptive stage replaces the state vector (on top) by a longer one
// that begins with the same slots; only integrals that reach it pay for
// its subintervals.
Status StartAdaptive(InterpreterContext* ctx, const Layout& l, const double* romberg) {
  double saved[kIntegralLayout.rombergLength];
  std::memcpy(saved, romberg, sizeof(double) * static_cast<size_t>(l.rombergLength));
  PopValues(ctx, 1);
  Status status = PushStateVector(ctx, l.length);
  if (status != 0) return status;
  double* st = StateVectorAt(ctx, 0, l.length);
  if (st == nullptr) return kErrIllegal;
  std::memcpy(st, saved, sizeof(double) * static_cast<size_t>(l.rombergLength));
  st[kPhase] = kAdaptivePhase;
  Header(st, l, kIntervals) = 1;
  Field(st, l, 0, kT0) = 0.0;
  Field(st, l, 0, kT1) = 1.0;
  Header(st, l, kPendingCount) = 1;
  Header(st, l, kPending0) = 0;
  return BeginRecord(ctx, l, st);
}

// The whole estimate meets the tolerance the Romberg stage asks of two
// successive estimates.
bool ErrorAccepted(const double* st, const Layout& l, Complex total, double error) {
  if (!l.complex) return error <= (std::fabs(total.re) + 1e-6) * RelTol(st, l);
  return error <= (std::fabs(total.re) + std::fabs(total.im)) * RelTol(st, l) ||
         error <= AbsTol(st, l);
}

// All pending records are evaluated: finish, or bisect the record of the
// largest error estimate and evaluate both halves.
Status NextBisection(InterpreterContext* ctx, const Layout& l, double* st) {
  const int count = static_cast<int>(Header(st, l, kIntervals));
  Complex total;
  double error = 0.0;
  int worst = 0;
  for (int r = 0; r < count; ++r) {
    total = Add(total, Complex{Field(st, l, r, kValueRe), Field(st, l, r, kValueIm)});
    error += Field(st, l, r, kError);
    if (Field(st, l, r, kError) > Field(st, l, worst, kError)) worst = r;
  }
  if (ErrorAccepted(st, l, total, error)) return Finish(ctx, l, st, total);
  if (count >= kMaxIntervals) return NoConvergence(ctx, l, st);
  const double t0 = Field(st, l, worst, kT0), t1 = Field(st, l, worst, kT1);
  const double mid = 0.5 * (t0 + t1);
  // No room left between the ends: the error cannot be reduced further.
  if (!(mid > t0 && mid < t1)) return NoConvergence(ctx, l, st);
  Field(st, l, worst, kT1) = mid;
  Field(st, l, count, kT0) = mid;
  Field(st, l, count, kT1) = t1;
  Header(st, l, kIntervals) = count + 1;
  Header(st, l, kPendingCount) = 2;
  Header(st, l, kPending0) = worst;
  Header(st, l, kPending1) = count;
  return BeginRecord(ctx, l, st);
}

// A value of the adaptive stage arrived: weigh it; after the 15th, store
// the record's Kronrod value and |Kronrod - Gauss| as its error estimate.
Status ArriveAdaptive(InterpreterContext* ctx, const Layout& l, double* st, Complex f) {
  f = Scale(f, MappedWeight(st, l, Get(st, l, kX), Extra(st, l, kGap), 1.0));
  const int i = static_cast<int>(Header(st, l, kPoint));
  Header(st, l, kKronrodRe) += RuleKronrodWeight(i) * f.re;
  Header(st, l, kKronrodIm) += RuleKronrodWeight(i) * f.im;
  Header(st, l, kGaussRe) += RuleGaussWeight(i) * f.re;
  Header(st, l, kGaussIm) += RuleGaussWeight(i) * f.im;
  if (i + 1 < kRulePoints) {
    Header(st, l, kPoint) = i + 1;
    return CallAtNode(ctx, l, st);
  }
  const int record = static_cast<int>(Header(st, l, kPending0));
  const double half = 0.5 * (Field(st, l, record, kT1) - Field(st, l, record, kT0));
  const Complex scale = Scale(Sub(Get(st, l, kB), Get(st, l, kA)), half);
  const Complex kronrod = Mul(scale, Complex{Header(st, l, kKronrodRe), Header(st, l, kKronrodIm)});
  const Complex gauss = Mul(scale, Complex{Header(st, l, kGaussRe), Header(st, l, kGaussIm)});
  Field(st, l, record, kValueRe) = kronrod.re;
  Field(st, l, record, kValueIm) = kronrod.im;
  Field(st, l, record, kError) =
      std::fabs(kronrod.re - gauss.re) + std::fabs(kronrod.im - gauss.im);
  const int pending = static_cast<int>(Header(st, l, kPendingCount)) - 1;
  Header(st, l, kPendingCount) = pending;
  if (pending > 0) {
    Header(st, l, kPending0) = Header(st, l, kPending1);
    return BeginRecord(ctx, l, st);
  }
  return NextBisection(ctx, l, st);
}

// The end-point stage, for integrands that are not finite at an end. The
// segment's parameter s = 1/(1 + e^(-pi sinh u)) runs over (0, 1) as u runs
// over the real line, and ds/du falls off double exponentially, which
// outweighs any integrable singularity at the ends: the trapezoid rule in u
// converges fast. Nodes |u| <= 6 reach within about 1e-275 of the ends (in
// s); each level halves the step in u and adds the nodes between. Nodes that
// round onto an end are left out, and so are nodes closer than kFarEndGap to
// an infinite limit's end of the parameter (x beyond about 1e30): an
// integrand that decays there has nothing left to add, and products such as
// x^2 exp(-x^2) turn into Inf times 0 further out. It keeps the Romberg
// slots: the phase is kEndPointPhase + level, the new points and evaluated
// slots count the level's nodes, the sum slot sums weight times value over
// all nodes so far, and S_k-1 holds the previous level's estimate.
constexpr int kEndPointPhase = 32;
constexpr double kEndPointRange = 6.0;
constexpr int32_t kEndPointLevels = 9;      // steps 1 down to 1/256
constexpr int32_t kEndPointFirstCheck = 3;  // estimates compared from step 1/8 on
constexpr double kFarEndGap = 0x1p-100;

int32_t EndPointNodes(int32_t level) {
  return level == 0 ? 2 * static_cast<int32_t>(kEndPointRange) + 1
                    : static_cast<int32_t>(kEndPointRange) << level;
}

struct EndPointNode {
  Complex t;
  double gap;     // 1 - |t|, exact near the parameter's ends +-1
  double weight;  // ds/du, times dx/dt with a mapping
  bool skipped;
};

EndPointNode NodeOfLevel(const double* st, const Layout& l, int32_t level, int32_t i) {
  const double u = level == 0 ? i - kEndPointRange
                              : std::ldexp(2.0 * i + 1.0, -level) - kEndPointRange;
  // q: the distance in s to the nearer end, formed without cancellation.
  const double e = std::exp(-numeric::kPi * std::sinh(std::fabs(u)));
  const double q = e / (1.0 + e);
  const Complex a = Get(st, l, kA), b = Get(st, l, kB);
  const Complex width = Sub(b, a);
  const Complex nearEnd = u < 0 ? a : b;
  EndPointNode node;
  node.t = u < 0 ? Add(a, Scale(width, q)) : Sub(b, Scale(width, q));
  const double weight = numeric::kPi * std::cosh(u) * q * (1.0 - q);
  node.skipped = Equal(node.t, a) || Equal(node.t, b);
  node.gap = 1.0 - std::fabs(node.t.re);
  node.weight = weight;
  if (Mapping(st, l) != kUnmapped) {
    const bool infiniteEnd = std::fabs(nearEnd.re) == 1.0;
    if (infiniteEnd) node.gap = std::fabs(width.re) * q;
    node.skipped = node.skipped || (infiniteEnd && node.gap < kFarEndGap);
    node.weight = MappedWeight(st, l, node.t, node.gap, weight);
  }
  return node;
}

Status EndPointLevelDone(InterpreterContext* ctx, const Layout& l, double* st);

// Calls the function at the level's next node that is not left out.
Status CallNextEndPointNode(InterpreterContext* ctx, const Layout& l, double* st) {
  const int32_t level = static_cast<int32_t>(st[kPhase]) - kEndPointPhase;
  const int32_t count = static_cast<int32_t>(st[kNewPoints]);
  for (int32_t i = static_cast<int32_t>(st[kEvaluated]); i < count; ++i) {
    const EndPointNode node = NodeOfLevel(st, l, level, i);
    if (node.skipped) continue;
    st[kEvaluated] = i;
    return CallAtGap(ctx, l, st, node.t, node.gap);
  }
  return EndPointLevelDone(ctx, l, st);
}

Status StartEndPointLevel(InterpreterContext* ctx, const Layout& l, double* st, int32_t level) {
  st[kPhase] = kEndPointPhase + level;
  st[kNewPoints] = EndPointNodes(level);
  st[kEvaluated] = 0;
  return CallNextEndPointNode(ctx, l, st);
}

Status StartEndPointStage(InterpreterContext* ctx, const Layout& l, double* st) {
  Put(st, l, kSum, Complex{});
  Put(st, l, kSPrev, Complex{INFINITY, 0.0});
  return StartEndPointLevel(ctx, l, st, 0);
}

// "Integrand is not finite at x = 0.5" as the message of kErrNoConvergence.
Status NotFiniteAt(InterpreterContext* ctx, Complex x) {
  char message[kErrorMessageBytes] = "Integrand is not finite at x = ";
  char number[40];
  std::strncat(message, number, static_cast<size_t>(FormatDumpDouble(x.re, number)));
  if (x.im != 0.0) {
    std::strcat(message, std::signbit(x.im) ? "-" : "+");
    std::strncat(message, number, static_cast<size_t>(FormatDumpDouble(std::fabs(x.im), number)));
    const char unit[2] = {CurrentNumberDisplay(ctx).imaginaryUnit, 0};
    std::strcat(message, unit);
  }
  return RaiseErrorWithIdentifier(ctx, "ZPA:noConvergence", -1, message, -1);
}

// A value that is not finite at the last abscissa, inside the interval: the
// first such point splits the interval there, and both pieces go to the
// end-point stage, which never calls the function at their ends.
Status SplitAtLastAbscissa(InterpreterContext* ctx, const Layout& l, double* st) {
  const Complex x = LastAbscissa(st, l);
  const Complex t = Get(st, l, kX), a = Get(st, l, kA), b = Get(st, l, kB);
  // A node of a tiny subinterval that rounded onto an end, or onto an
  // infinite limit: no point to split at.
  if (Equal(t, a) || Equal(t, b) || !IsFinite(x)) return NoConvergence(ctx, l, st);
  if (Extra(st, l, kSplitPart) != 0) return NotFiniteAt(ctx, x);
  Extra(st, l, kSplitPart) = 1;
  PutExtraPair(st, l, kSplitXRe, x);
  PutExtraPair(st, l, kFarEndRe, Get(st, l, kB));
  Put(st, l, kB, Get(st, l, kX));
  return StartEndPointStage(ctx, l, st);
}

// The end-point stage has the value of the interval it ran over: the first
// piece of a split hands over to the second, else the integral is done.
Status EndPointFinished(InterpreterContext* ctx, const Layout& l, double* st, Complex value) {
  switch (static_cast<int>(Extra(st, l, kSplitPart))) {
    case 1:
      Extra(st, l, kSplitPart) = 2;
      PutExtraPair(st, l, kPartialRe, value);
      Put(st, l, kA, Get(st, l, kB));
      Put(st, l, kB, ExtraPair(st, l, kFarEndRe));
      return StartEndPointStage(ctx, l, st);
    case 2: return Finish(ctx, l, st, Add(ExtraPair(st, l, kPartialRe), value));
    default: return Finish(ctx, l, st, value);
  }
}

// The levels ran out: a split names its point. A mapped integrand that is
// not smooth inside (exp(-|x|) at 0) goes on with the adaptive stage.
Status EndPointFailed(InterpreterContext* ctx, const Layout& l, double* st) {
  if (Extra(st, l, kSplitPart) != 0) return NotFiniteAt(ctx, ExtraPair(st, l, kSplitXRe));
  if (Mapping(st, l) != kUnmapped) return StartAdaptive(ctx, l, st);
  return kErrNoConvergence;
}

// Every node of a level is in: the estimate (b - a) h sum; stop when it
// agrees with the previous level's, else halve the step.
Status EndPointLevelDone(InterpreterContext* ctx, const Layout& l, double* st) {
  const int32_t level = static_cast<int32_t>(st[kPhase]) - kEndPointPhase;
  const Complex width = Sub(Get(st, l, kB), Get(st, l, kA));
  const Complex estimate = Scale(Mul(width, Get(st, l, kSum)), std::ldexp(1.0, -level));
  if (level >= kEndPointFirstCheck && Agrees(st, l, estimate, Get(st, l, kSPrev))) {
    return EndPointFinished(ctx, l, st, estimate);
  }
  if (level + 1 >= kEndPointLevels) return EndPointFailed(ctx, l, st);
  Put(st, l, kSPrev, estimate);
  return StartEndPointLevel(ctx, l, st, level + 1);
}

Status ArriveEndPoint(InterpreterContext* ctx, const Layout& l, double* st, Complex f) {
  const int32_t level = static_cast<int32_t>(st[kPhase]) - kEndPointPhase;
  const int32_t i = static_cast<int32_t>(st[kEvaluated]);
  const double weight = NodeOfLevel(st, l, level, i).weight;
  Put(st, l, kSum, Add(Get(st, l, kSum), Scale(f, weight)));
  st[kEvaluated] = i + 1;
  return CallNextEndPointNode(ctx, l, st);
}

// A value arrived: add it; at the end of a phase form T_k and S_k, stop or
// start the next phase.
Status Arrive(InterpreterContext* ctx, const Layout& l, double* st, Complex f) {
  const int32_t phase = static_cast<int32_t>(st[kPhase]);
  if (!IsFinite(f)) {
    // Phase 1 evaluates the ends, which the end-point stage never touches.
    if (phase == 1) return StartEndPointStage(ctx, l, st);
    return SplitAtLastAbscissa(ctx, l, st);
  }
  if (phase >= kEndPointPhase) return ArriveEndPoint(ctx, l, st, f);
  if (phase >= kAdaptivePhase) return ArriveAdaptive(ctx, l, st, f);
  Put(st, l, kSum, Add(Get(st, l, kSum), f));
  const int32_t m = static_cast<int32_t>(st[kNewPoints]);
  const int32_t done = static_cast<int32_t>(st[kEvaluated]) + 1;
  st[kEvaluated] = done;
  if (done < m) return CallAt(ctx, l, st, Abscissa(st, l, phase, done, m));
  const Complex a = Get(st, l, kA), b = Get(st, l, kB);
  const Complex width = Sub(b, a);
  const Complex sum = Get(st, l, kSum);
  const Complex previousT = Get(st, l, kTPrev);
  Complex t;
  if (phase == 1) {
    t = Divide(Mul(sum, width), 2);
  } else {
    t = Divide(Add(Divide(Mul(width, sum), m), previousT), 2);
  }
  const Complex s = Divide(Sub(Scale(t, 4), previousT), 3);
  if (phase >= 4 && Agrees(st, l, s, Get(st, l, kSPrev))) return Finish(ctx, l, st, s);
  if (phase >= kLastPhase) return StartAdaptive(ctx, l, st);
  if (Tracing(st, l)) {
    Status status = TracePhase(ctx, l, phase, s);
    if (status != 0) return status;
  }
  Put(st, l, kT, t);
  Put(st, l, kTPrev, t);
  Put(st, l, kSPrev, s);
  Put(st, l, kSum, Complex{});
  const int32_t next = phase + 1;
  const int32_t points = static_cast<int32_t>(std::ldexp(1.0, next - 2));
  st[kPhase] = next;
  st[kNewPoints] = points;
  st[kEvaluated] = 0;
  return CallAt(ctx, l, st, Abscissa(st, l, next, 0, points));
}

struct Tolerances {
  double rel = 0.0;
  double abs = 0.0;
  bool trace = false;
};

// The parameter interval of the limits a and b and its mapping: finite
// limits stand as they are; with an infinite one (-inf or inf, real) the
// parameter runs between 0 and +-1 from the finite limit, the origin, or
// between -1 and 1 when both are infinite.
struct ParameterInterval {
  Complex a;
  Complex b;
  Complex origin;
  MapKind kind = kUnmapped;
};

ParameterInterval MapLimits(Complex a, Complex b) {
  const bool infiniteA = IsRealInfinity(a), infiniteB = IsRealInfinity(b);
  const Complex toA{infiniteA ? std::copysign(1.0, a.re) : 0.0, 0.0};
  const Complex toB{infiniteB ? std::copysign(1.0, b.re) : 0.0, 0.0};
  if (infiniteA && infiniteB) return ParameterInterval{toA, toB, Complex{}, kTwoSided};
  if (infiniteA) return ParameterInterval{toA, toB, b, kOneSided};
  if (infiniteB) return ParameterInterval{toA, toB, a, kOneSided};
  return ParameterInterval{a, b, Complex{}, kUnmapped};
}

Status Begin(InterpreterContext* ctx, const Layout& l, Complex a, Complex b, int nargin,
             const Tolerances& tol) {
  if ((!IsFinite(a) && !IsRealInfinity(a)) || (!IsFinite(b) && !IsRealInfinity(b))) {
    return RaiseErrorWithIdentifier(ctx, "ZPA:badArg", -1,
                                    "Limits of integration must be finite, -inf or inf", -1);
  }
  const ParameterInterval p = MapLimits(a, b);
  Status status = PushStateVector(ctx, l.rombergLength);
  if (status != 0) return status;
  double* st = StateVectorAt(ctx, 0, l.rombergLength);
  st[kArgs] = nargin;
  st[kPhase] = 1;
  st[kNewPoints] = 2;
  st[kEvaluated] = 0;
  Put(st, l, kA, p.a);
  Put(st, l, kB, p.b);
  Put(st, l, kTPrev, Complex{INFINITY, 0.0});
  Put(st, l, kSPrev, Complex{INFINITY, 0.0});
  st[ToleranceSlot(l)] = tol.rel;
  if (l.complex) st[19] = tol.abs;
  st[l.complex ? 20 : 12] = tol.trace ? 1.0 : 0.0;
  Extra(st, l, kMapKind) = static_cast<double>(p.kind);
  PutExtraPair(st, l, kOriginRe, p.origin);
  if (p.kind == kUnmapped) return CallAt(ctx, l, st, p.a);
  // From an infinite limit to the same one: nothing to integrate.
  if (p.a.re == p.b.re) return Finish(ctx, l, st, Complex{});
  return StartEndPointStage(ctx, l, st);
}

Status Resume(InterpreterContext* ctx, const Layout& l) {
  Complex f;
  Status status = l.complex ? PopComplexScalar(ctx, &f.re, &f.im) : PopRealScalar(ctx, &f.re);
  if (status != 0) return status;
  // The Romberg state, or the longer one of the adaptive stage.
  double* st = StateVectorAt(ctx, 0, l.rombergLength);
  if (st == nullptr) st = StateVectorAt(ctx, 0, l.length);
  if (st == nullptr) return kErrIllegal;
  return Arrive(ctx, l, st, f);
}

// An optional scalar argument: a double or an integer-coded scalar; an
// empty value gives the default; anything else kErrBadSize.
Status GetScalarOrDefault(InterpreterContext* ctx, int position, double defaultValue,
                          double* value) {
  int32_t ndims = 0, numel = 0, size = 0;
  int32_t dims[kMaxDims];
  double* re = nullptr;
  double* im = nullptr;
  if (GetDoubleArrayArg(ctx, position, &ndims, dims, &numel, &re, &im) == 0) {
    if (numel == 0) {
      *value = defaultValue;
      return kOk;
    }
    if (numel != 1) return kErrBadSize;
    *value = re[0];
    return kOk;
  }
  bool isUnsigned = false;
  void* data = nullptr;
  if (GetIntegerArrayArg(ctx, position, &ndims, dims, &numel, &size, &isUnsigned, &data) != 0 ||
      (numel != 0 && numel != 1)) {
    return kErrBadSize;
  }
  if (numel == 0) {
    *value = defaultValue;
    return kOk;
  }
  int64_t v = 0;
  uint64_t u = 0;
  switch (size) {
    case 1: isUnsigned ? u = *static_cast<uint8_t*>(data) : v = *static_cast<int8_t*>(data); break;
    case 2: {
      uint16_t w = 0;
      std::memcpy(&w, data, 2);
      isUnsigned ? u = w : v = static_cast<int16_t>(w);
      break;
    }
    case 4: {
      uint32_t w = 0;
      std::memcpy(&w, data, 4);
      isUnsigned ? u = w : v = static_cast<int32_t>(w);
      break;
    }
    case 8: {
      uint64_t w = 0;
      std::memcpy(&w, data, 8);
      isUnsigned ? u = w : v = static_cast<int64_t>(w);
      break;
    }
    default: return kErrBadSize;
  }
  *value = isUnsigned ? static_cast<double>(u) : static_cast<double>(v);
  return kOk;
}

constinit const OptionDescriptor kIntegralOptionTable[] = {
    {"AbsTol", kOptionReal, 0, {1e-10, 0.0, 0.0, 0.0}},
    {"Display", kOptionLogical, 0, {0.0, 0.0, 0.0, 0.0}},
    {"RelTol", kOptionReal, 0, {1e-6, 0.0, 0.0, 0.0}},
    {nullptr, kOptionEnd, 0, {0.0, 0.0, 0.0, 0.0}},
};

}  // namespace

Status quad(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)nargout;
  (void)userData;
  if (nargin < 0) return NameResumeFailure(ctx, Resume(ctx, kQuadLayout), "quad");
  // quad(f, a, b[, tol[, trace[, p1, ...]]])
  const Args args = ArgsOf(ctx, nargin);
  double a = 0.0, b = 0.0, tol = 0.0, trace = 0.0;
  Status status = args.RealScalar(1, &a);
  if (status == 0) status = args.RealScalar(2, &b);
  if (status == 0 && nargin > 3) status = GetScalarOrDefault(ctx, args.At(3), 0.0, &tol);
  if (status == 0 && nargin > 4) status = GetScalarOrDefault(ctx, args.At(4), 0.0, &trace);
  if (status != 0) return status;
  // No tolerance (or 0): sqrt(eps). A requested one is honoured down to a
  // small multiple of eps, below which the Simpson estimates cannot agree.
  if (!(tol > 0)) {
    tol = kSqrtEps;
  } else if (tol < kSmallestQuadTolerance) {
    tol = kSmallestQuadTolerance;
  }
  return Begin(ctx, kQuadLayout, Complex{a, 0.0}, Complex{b, 0.0}, nargin,
               Tolerances{tol, 0.0, trace != 0.0});
}

Status integral(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)nargout;
  (void)userData;
  if (nargin < 0) return NameResumeFailure(ctx, Resume(ctx, kIntegralLayout), "integral");
  Status status = kOk;
  // integral(f, a, b[, options or name, value, ...]): the options become one
  // set, the fourth argument.
  if (nargin > 3) {
    status = GetOptionSetArg(ctx, &nargin, ArgsOf(ctx, nargin).At(3), false, kIntegralOptionTable);
  }
  if (status != 0) return status;
  if (nargin > 4) return kErrTooManyArgin;
  const Args args = ArgsOf(ctx, nargin);
  Complex a, b;
  status = GetComplexScalarArg(ctx, args.At(1), &a.re, &a.im);
  if (status == 0) status = GetComplexScalarArg(ctx, args.At(2), &b.re, &b.im);
  if (status != 0) return status;
  double absTol = 1e-10, relTol = 1e-6, display = 0.0;
  if (nargin > 3) {
    status = GetRealOption(ctx, 0, "AbsTol", kIntegralOptionTable, 1e-10, &absTol);
    if (status == 0) status = GetRealOption(ctx, 0, "RelTol", kIntegralOptionTable, 1e-6, &relTol);
    if (status == 0) status = GetRealOption(ctx, 0, "Display", kIntegralOptionTable, 0.0, &display);
    if (status != 0) return status;
  }
  if (absTol < 0) absTol = 0;
  if (relTol < 0) relTol = 0;
  // Without a usable absolute tolerance the relative one is honoured down
  // to a small multiple of eps, below which the estimates cannot agree.
  if (absTol < 2.220446049250313e-14 && relTol < kSmallestQuadTolerance) {
    relTol = kSmallestQuadTolerance;
  }
  return Begin(ctx, kIntegralLayout, a, b, nargin,
               Tolerances{relTol, absTol, DisplayFlag(display)});
}

}  // namespace kx
