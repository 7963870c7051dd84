// BuildResponsePlot and plotroots. The model's matrices stay where they
// lie on the value stack; the LtiModel handed to a generator points into
// them and is made again for each call. Style records live in the upper
// half of the free data-stack space; with outputs requested the lower
// part of that half is the generator's temporary display list and no
// figure is touched.
#include "graphics/figure/response_plots.h"

#include <algorithm>
#include <cstring>

#include "app/framework/framework_errors.h"
#include "engine/core/builtin_api.h"
#include "engine/core/machine_state.h"
#include "lib/figure_records/display_list.h"
#include "graphics/figure/plot_frame.h"
#include "graphics/figure/plot_style.h"
#include "lib/control/response_generator.h"
#include "lib/control/response_options.h"

namespace kx {

namespace {

// The generators' model of a state-space system (matrices row by row).
LtiModel StateSpaceModel(double* a, double* b, double* c, double* d, int32_t n, int32_t nu,
                         int32_t ny) {
  LtiModel model{};
  model.kind = kLtiStateSpace;
  model.A = a;
  model.B = b;
  model.C = c;
  model.D = d;
  model.n = n;
  model.nu = nu;
  model.ny = ny;
  return model;
}

// The generators' model of a transfer function from its coefficients in
// descending powers, leading zeros already skipped.
LtiModel TransferFunctionModel(const double* num, int32_t numDegree, const double* den,
                               int32_t denDegree) {
  LtiModel model{};
  model.kind = kLtiTransferFunction;
  // The model's fields are not const pointers, so the cast is needed to hand over the input's
  // coefficients without a copy.
  model.num = const_cast<double*>(num);
  model.den = const_cast<double*>(den);
  model.numDegree = numDegree;
  model.denDegree = denDegree;
  return model;
}

// kProperModel allows a numerator degree up to the denominator's, kStrictlyProperModel asks for a
// smaller one. For state-space models the strict case asks for an all-zero D instead.
enum Properness : int { kAnyModel, kProperModel, kStrictlyProperModel };

// ResponsePlotKind: the fixed parameters of each response builtin.
struct ResponsePlotKind {
  int32_t tfCode;  // -1: the form is refused
  // Code of the model record written when drawing; as with tfCode, a negative value makes
  // ParseResponseArgs refuse the form.
  int32_t ssCode;
  ResponseGenerator generator;
  // Checked per row by ModelsProper for transfer functions; RunStateSpace looks at it only for the
  // strict case.
  Properness properness;
  // A state-space model must then have one input and gets one style per output. Otherwise several
  // inputs are accepted, the record stores their number too, and there is one style per input.
  bool singleInput;
  bool discrete;
  // The sample time is then a required input right after the model, and it is also the first
  // payload value of the model record.
  bool takesTs;
  // The first plain double after the model is then the grid and not the item id.
  bool userGrid;
  // Whether a responseset structure, or its options given by name, is accepted.
  bool options;
};

constexpr ResponsePlotKind kBodeMag{21, 29, &BodeMagResponse, kAnyModel, true, false, false, true, true};
constexpr ResponsePlotKind kBodePhase{22, 30, &BodePhaseResponse, kAnyModel, true, false, false, true, true};
constexpr ResponsePlotKind kNyquist{23, -1, &NyquistResponse, kAnyModel, true, false, false, true, true};
constexpr ResponsePlotKind kNichols{24, -1, &NicholsResponse, kAnyModel, true, false, false, true, true};
constexpr ResponsePlotKind kSigma{-1, 33, &SigmaResponse, kAnyModel, false, false, false, true, true};
constexpr ResponsePlotKind kDBodeMag{25, 31, &BodeMagResponse, kAnyModel, true, true, true, true, true};
constexpr ResponsePlotKind kDBodePhase{26, 32, &BodePhaseResponse, kAnyModel, true, true, true, true, true};
// Discrete, yet without a sample time among the inputs: ts keeps the value 1 that
// BuildResponsePlot starts with.
constexpr ResponsePlotKind kDNyquist{27, -1, &NyquistResponse, kAnyModel, true, true, false, true, true};
constexpr ResponsePlotKind kDNichols{28, -1, &NicholsResponse, kAnyModel, true, true, false, true, true};
constexpr ResponsePlotKind kDSigma{-1, 34, &SigmaResponse, kAnyModel, false, true, true, true, true};
constexpr ResponsePlotKind kStep{36, 40, &StepResponse, kProperModel, true, false, false, false, true};
// A direct term would add an ideal impulse at t = 0, which no curve can show, hence the strict
// requirement.
constexpr ResponsePlotKind kImpulse{35, 39, &ImpulseResponse, kStrictlyProperModel, true, false, false, false, true};
constexpr ResponsePlotKind kDStep{38, 42, &StepResponse, kProperModel, true, true, true, false, true};
// In discrete time a direct term is just the first sample, so a proper model is enough here.
constexpr ResponsePlotKind kDImpulse{37, 41, &ImpulseResponse, kProperModel, true, true, true, false, true};
// Takes neither a grid nor options, so a plain double after num and den is the item id.
constexpr ResponsePlotKind kRlocus{47, -1, &RootLocusResponse, kAnyModel, true, false, false, false, false};
// The models the pointer reads back (the hit test, the root-locus drag).
static_assert(kBodeMag.tfCode == kDlBodeMagnitudeModel && kBodePhase.tfCode == kDlBodePhaseModel &&
              kDBodeMag.tfCode == kDlDiscreteBodeMagnitudeModel &&
              kDBodePhase.tfCode == kDlDiscreteBodePhaseModel &&
              kRlocus.tfCode == kDlRootLocusModel);

// Free data-stack space the style records need at least.
constexpr int64_t kMinResponseScratch = 505;

bool IsPlainDoubleArg(InterpreterContext* ctx, int position) {
  return IsPlainDouble(ArgDescriptor(ctx, position).flags);
}

// Where the records go: the open list, or a temporary list in free
// data-stack space when outputs are requested.
struct ResponseTarget {
  double* list;
  int32_t capacity;
  // Points to the plot target's own counter when drawing, so records added here count in the open
  // list; otherwise to the counter of the temporary list.
  int32_t* used;
  uint8_t* scale;  // the SubplotRecord, or null
  // Scratch for the styles of the curves of one generator call, filled by FillStyles before that
  // call.
  StyleRecord* styles;
  // Counted in StyleRecords, not in bytes or doubles.
  int32_t styleRoom;
  int nargout;
  // PrepareTarget lets `used` point at this field, so a target set up there must not be copied or
  // moved while it is in use.
  int32_t tempUsed;  // the used length of a temporary list
};

// The inputs as the builder reads them (positions from the first input).
struct ResponseArgs {
  bool stateSpace = false;
  int modelInputs = 0;
  // The positions stay -1 when the input is absent; Args::At turns them into stack positions.
  int gridAt = -1;
  int tsAt = -1;
  int styleAt = -1;
  int optionsAt = -1;
  double id = -1;
};

// Takes the named inputs off first (id, style, options), each step adjusting *nargin, and then
// sorts what is left by position and type. A name that nobody took is an error.
Status ParseResponseArgs(InterpreterContext* ctx, int* nargin, const ResponsePlotKind& kind,
                         ResponseArgs* a) {
  Status status = CheckArgTypes(ctx, *nargin, nullptr);
  if (status != 0) return status;
  const int before = *nargin;
  status = TakeItemIdArg(ctx, nargin, &a->id);
  if (status != 0) return status;
  // A smaller or larger count shows that TakeItemIdArg found a named id; a plain double is then no
  // longer looked for as the id.
  const bool namedId = before != *nargin;
  GatherNamedArgs(ctx, *nargin);
  status = CollectStyleArguments(ctx, nargin);
  // Named responseset options become one options structure among the inputs.
  if (status == 0 && kind.options) {
    status = GetOptionSetArg(ctx, nargin, -1, true, kResponsesetOptionTable);
  }
  if (status == 0 && CountNamedArgs(ctx, *nargin) > 0) status = kErrUnknownNamedArg;
  if (status != 0) return status;
  const int n = *nargin;
  const Args args = ArgsOf(ctx, n);
  // f counts the inputs of the transfer function form and g those of the state-space form, both
  // with the sample time if there is one: 2 and 4 for bodemag, 3 and 5 for dbodemag.
  const int f = kind.takesTs ? 3 : 2;
  const int g = f + 2;
  // The two inputs after the shorter form decide. In bodemag(a, b, c, d) inputs 2 and 3 are both
  // plain doubles; in bodemag(num, den, w, 'r') the second is text, so it is a transfer function.
  // Two plain doubles there mean a state-space model.
  a->stateSpace =
      n >= g && IsPlainDoubleArg(ctx, args.At(f)) && IsPlainDoubleArg(ctx, args.At(f + 1));
  a->modelInputs = a->stateSpace ? g : f;
  if (n < a->modelInputs) return kErrTooFewArgin;
  if (kind.takesTs) a->tsAt = a->modelInputs - 1;
  int next = a->modelInputs;
  // The grid is taken before the id is searched: the 3 in bodemag(num, den, 3) is a grid, whereas
  // in step(num, den, 3), which has no user grid, it is the id.
  if (next < n && kind.userGrid && IsPlainDoubleArg(ctx, args.At(next))) a->gridAt = next++;
  bool taken[64] = {};
  // Keeps the index into taken within its 64 entries.
  if (n > 64) return kErrBadArg;
  if (!namedId) {
    // Searched from the end, so the last plain double is the id. Any other plain double left over
    // is refused by the loop below.
    for (int i = n - 1; i >= next; --i) {
      if (IsPlainDoubleArg(ctx, args.At(i))) {
        status = GetRealScalarArg(ctx, args.At(i), &a->id);
        if (status != 0) return status;
        taken[i] = true;
        break;
      }
    }
  }
  for (int i = next; i < n; ++i) {
    if (taken[i]) continue;
    // At most one style and one options structure, in either order. The style test runs first, so
    // a structure that passes it counts as the style while that place is free.
    if (a->styleAt < 0 && IsStyleArgument(ctx, args.At(i))) {
      a->styleAt = i;
    } else if (a->optionsAt < 0 && kind.options && IsStructArg(ctx, args.At(i))) {
      a->optionsAt = i;
    } else {
      return kErrBadArg;
    }
  }
  // Refuses a form the builtin has no record code for, such as a transfer function given to sigma
  // or a state-space model given to nyquist.
  if ((a->stateSpace ? kind.ssCode : kind.tfCode) < 0) return kErrBadArg;
  return kOk;
}

// The style of curve k: parsed styles cycling, else the window's draw
// style, else (no window) the default style.
void FillStyles(const StyleRecord* parsed, int32_t count, const StyleRecord& base, int32_t n,
                StyleRecord* out) {
  // With 2 parsed styles, curves 0 to 4 get styles 0, 1, 0, 1, 0. The count test also keeps the
  // modulo from dividing by zero.
  for (int32_t k = 0; k < n; ++k) out[k] = count > 0 ? parsed[k % count] : base;
}

// Writes a model record of `payload` doubles: the caller fills them.
Status BeginModelRecord(ResponseTarget* rt, int32_t code, double id, int32_t number,
                        int64_t payload, double** q) {
  // The sum is taken in 64 bits because a payload grows with n * n. The comparison with >= leaves
  // at least one double of the list unused after the record.
  if (int64_t{*rt->used} + kRecordHeaderDoubles + payload >= rt->capacity) return kKxPlotOverflow;
  // The first four header doubles are code, item id, model number (from 1) and payload length.
  // *used moves past the payload before the caller has filled it, so the caller must write all of
  // it.
  double* r = rt->list + *rt->used;
  r[0] = code;
  r[1] = id;
  r[2] = number;
  r[3] = static_cast<double>(payload);
  *q = r + kRecordHeaderDoubles;
  *rt->used += static_cast<int32_t>(kRecordHeaderDoubles + payload);
  return kOk;
}

// Stops before the last element, so an all-zero row keeps one coefficient: [0 0 0] gives 2 and
// degree 0. Callers with a degree of cols - 1 - result need at least one column.
int LeadingZeros(const double* row, int32_t cols) {
  int32_t k = 0;
  while (k + 1 < cols && row[k] == 0) ++k;
  return k;
}

// Whether every model (row k of num over row k of den) is as proper as the
// builtin needs. The degrees decide, after the leading zeros are removed, so
// that [0 1] over [1 1] is strictly proper.
bool ModelsProper(Properness properness, const PlotMatrix& num, const PlotMatrix& den) {
  if (properness == kAnyModel) return true;
  // Needs equal row counts and at least one column in both matrices, which the callers test first.
  for (int32_t k = 0; k < num.rows; ++k) {
    const double* nr = num.re + int64_t{k} * num.cols;
    const double* dr = den.re + int64_t{k} * den.cols;
    // For num [1 2] over den [0 1 3] both degrees are 1: enough for kProperModel, refused for
    // kStrictlyProperModel.
    const int32_t nn = num.cols - 1 - LeadingZeros(nr, num.cols);
    const int32_t nd = den.cols - 1 - LeadingZeros(dr, den.cols);
    if (properness == kStrictlyProperModel ? nn >= nd : nn > nd) return false;
  }
  return true;
}

// The request of one model's response into the target, with the call's
// sample time, options and frequency grid.
ResponseRequest TargetRequest(const ResponseTarget& rt, const ResponsePlotKind& kind, double ts,
                              int optionsPosition, const double* grid, int32_t gridLength,
                              double id) {
  // The index is left unset here; RunTransferFunctions adds it for its numbered models.
  return ResponseRequest{.list = rt.list,
                         .capacity = rt.capacity,
                         .used = rt.used,
                         .scale = rt.scale,
                         .nargout = rt.nargout,
                         .discrete = kind.discrete,
                         .Ts = ts,
                         .optionsPosition = optionsPosition,
                         .grid = grid,
                         .gridLength = gridLength,
                         .styles = rt.styles,
                         .id = id};
}

// What a response is computed on: the sample time (discrete models) and
// the frequency or time grid given (null: the generator's own).
struct ResponseSampling {
  // Stays 1 when the builtin takes no sample time.
  double ts;
  const double* grid;
  int32_t gridLength;
};

// The styles of the curves: those parsed from the arguments over the base.
struct CurveStyles {
  // Null when no style argument was given; parsedCount is then 0 and the base is used.
  const StyleRecord* parsed;
  int32_t parsedCount;
  const StyleRecord* base;
};

// Checks the sizes, writes the model record when drawing, then sets up the styles and calls the
// generator. The model record thus stands in the list ahead of whatever the generator adds.
Status RunStateSpace(InterpreterContext* ctx, int nargin, const ResponsePlotKind& kind,
                     const ResponseArgs& a, ResponseTarget* rt, const ResponseSampling& sampling,
                     const CurveStyles& curveStyles) {
  const double ts = sampling.ts;
  const Args args = ArgsOf(ctx, nargin);
  PlotMatrix am, bm, cm, dm;
  Status status = ReadPlotMatrix(ctx, args.At(0), &am);
  if (status == 0) status = ReadPlotMatrix(ctx, args.At(1), &bm);
  if (status == 0) status = ReadPlotMatrix(ctx, args.At(2), &cm);
  if (status == 0) status = ReadPlotMatrix(ctx, args.At(3), &dm);
  if (status != 0) return status;
  // The state count comes from a, the numbers of outputs and inputs from d. For c and b without
  // columns the count is not compared, so a pure gain can be given as empty a, b and c with a 2 by
  // 1 d.
  const int32_t n = am.rows, ny = dm.rows, nu = dm.cols;
  if ((cm.cols > 0 && cm.rows != ny) || (bm.cols > 0 && bm.cols != nu) || bm.rows != n ||
      cm.cols != n || am.cols != n) {
    return kErrIncompSize;
  }
  if (kind.singleInput && nu != 1) return kErrInvalidMultiIn;
  // A strictly proper state-space model has no direct term, so one nonzero element of D is enough
  // to refuse it.
  if (kind.properness == kStrictlyProperModel) {
    for (int64_t e = 0; e < int64_t{ny} * nu; ++e) {
      if (dm.re[e] != 0) return kErrBadArg;
    }
  }
  // With outputs requested only the generator's results matter, so no model is recorded.
  if (rt->nargout == 0) {
    const int64_t nn = n;
    // For bodemag with 2 states and 1 output: 2 sizes + 4 for A + 2 for B + 2 for C + 1 for D = 11
    // doubles; dbodemag adds the sample time, 12.
    const int64_t payload = (kind.takesTs ? 1 : 0) + (kind.singleInput ? 2 : 3) + nn * nn +
                            nn * nu + ny * nn + int64_t{ny} * nu;
    double* q = nullptr;
    status = BeginModelRecord(rt, kind.ssCode, a.id, 1, payload, &q);
    if (status != 0) return status;
    if (kind.takesTs) *q++ = ts;
    *q++ = n;
    *q++ = ny;
    // Left out for single-input kinds, where it is known to be 1. A reader of the record must use
    // the same layout per code.
    if (!kind.singleInput) *q++ = nu;
    for (const PlotMatrix* m : {&am, &bm, &cm, &dm}) {
      const int64_t count = int64_t{m->rows} * m->cols;
      // An empty matrix is skipped, since memcpy must not be given a null pointer even for zero
      // bytes.
      if (count > 0) std::memcpy(q, m->re, static_cast<size_t>(count) * sizeof(double));
      q += count;
    }
  }
  // Must match the number of curves the generator draws, as it reads its styles from this array.
  const int32_t curves = kind.singleInput ? ny : nu;
  if (curves > rt->styleRoom) return kKxPlotOverflow;
  FillStyles(curveStyles.parsed, curveStyles.parsedCount, *curveStyles.base, curves, rt->styles);
  LtiModel model = StateSpaceModel(am.re, bm.re, cm.re, dm.re, n, nu, ny);
  // The options structure is passed on as a stack position, so it has to stay on the stack until
  // the generator returns; -1 means none.
  const int optionsPosition = a.optionsAt >= 0 ? args.At(a.optionsAt) : -1;
  const ResponseRequest request =
      TargetRequest(*rt, kind, ts, optionsPosition, sampling.grid, sampling.gridLength, a.id);
  return kind.generator(ctx, &model, request);
}

// Row k of num over row k of den is one model. Each gets its own record, style and generator call,
// all into the same list.
Status RunTransferFunctions(InterpreterContext* ctx, int nargin, const ResponsePlotKind& kind,
                            const ResponseArgs& a, ResponseTarget* rt,
                            const ResponseSampling& sampling, const CurveStyles& curveStyles) {
  const double ts = sampling.ts;
  const StyleRecord* parsed = curveStyles.parsed;
  const int32_t parsedCount = curveStyles.parsedCount;
  const Args args = ArgsOf(ctx, nargin);
  PlotMatrix num, den;
  Status status = ReadPlotMatrix(ctx, args.At(0), &num);
  if (status == 0) status = ReadPlotMatrix(ctx, args.At(1), &den);
  if (status != 0) return status;
  if (num.rows != den.rows) return kErrIncompSize;
  // Results can be returned for a single model only; drawing accepts several rows.
  if (rt->nargout != 0 && num.rows > 1) return kErrBadSize;
  // Nothing to draw is not an error: BuildResponsePlot still removes the inputs and leaves the
  // void value where one is expected.
  if (num.rows == 0 || num.cols == 0 || den.cols == 0) return kOk;
  // Tests all rows before the first record is written, so an improper model in a later row does
  // not leave the earlier ones drawn.
  if (!ModelsProper(kind.properness, num, den)) return kErrIncompSize;
  // One slot is enough, because it is filled again for each model.
  if (rt->styleRoom < 1) return kKxPlotOverflow;
  const int optionsPosition = a.optionsAt >= 0 ? args.At(a.optionsAt) : -1;
  for (int32_t k = 0; k < num.rows; ++k) {
    const double* nr = num.re + int64_t{k} * num.cols;
    const double* dr = den.re + int64_t{k} * den.cols;
    const int32_t nl = LeadingZeros(nr, num.cols), dl = LeadingZeros(dr, den.cols);
    const int32_t nn = num.cols - 1 - nl, nd = den.cols - 1 - dl;
    if (rt->nargout == 0) {
      // For num [0 1] over den [1 2 3] the leading zero goes, nn = 0 and nd = 2, and the payload
      // is 2 degrees + 1 + 3 coefficients = 6.
      const int64_t payload = (kind.takesTs ? 1 : 0) + 2 + int64_t{nn} + 1 + nd + 1;
      double* q = nullptr;
      status = BeginModelRecord(rt, kind.tfCode, a.id, k + 1, payload, &q);
      if (status != 0) return status;
      if (kind.takesTs) *q++ = ts;
      *q++ = nn;
      *q++ = nd;
      std::memcpy(q, nr + nl, static_cast<size_t>(nn + 1) * sizeof(double));
      std::memcpy(q + nn + 1, dr + dl, static_cast<size_t>(nd + 1) * sizeof(double));
    }
    // Passes the one style of model k as a list of length 1. Without parsed styles the offset
    // stays 0 and the count 0, which selects the base.
    FillStyles(parsed + (parsedCount > 0 ? k % parsedCount : 0), parsedCount > 0 ? 1 : 0,
               *curveStyles.base, 1, rt->styles);
    LtiModel model = TransferFunctionModel(nr + nl, nn, dr + dl, nd);
    ResponseRequest request =
        TargetRequest(*rt, kind, ts, optionsPosition, sampling.grid, sampling.gridLength, a.id);
    // The same number as in the model record, so curves and model can be matched.
    request.index = static_cast<double>(k + 1);
    status = kind.generator(ctx, &model, request);
    // Stops at the first failure; records of earlier models are already in the list by then.
    if (status != 0) return status;
  }
  return kOk;
}

// Parses the inputs, chooses the target (open figure or temporary list), runs the generator for
// the model form found, and finally swaps the inputs for the results.
Status BuildResponsePlot(InterpreterContext* ctx, int nargin, int nargout, void* userData,
                         const ResponsePlotKind& kind) {
  PlotTarget t{};
  // A call for an optional value draws, then leaves the void value.
  const bool drawing = nargout <= 0;
  if (drawing) {
    const Status status = OpenPlotCommand(ctx, userData, kFormP, &t);
    if (status != 0) return status;
  }
  ResponseArgs a;
  // From here on a failure is kept in status and not returned at once, because an opened plot
  // command has to be closed by FinishPlotCommand.
  Status status = ParseResponseArgs(ctx, &nargin, kind, &a);
  // Made after the parsing, which changes nargin; positions computed earlier would point at the
  // wrong values.
  const Args args = ArgsOf(ctx, nargin);
  StyleRecord* parsed = nullptr;
  int32_t parsedCount = 0;
  StyleRecord base;
  // Without drawing there is no window to take a style from.
  InitDefaultStyle(&base);
  if (drawing) base = WindowDrawStyle(t.window);
  if (status == 0 && a.styleAt >= 0) {
    // The style argument is replaced in place by its block of records, so the number of inputs and
    // the other positions stay valid.
    status = ParseStyleArgument(ctx, args.At(a.styleAt), &base, &parsed, &parsedCount);
  }
  double ts = 1;
  if (status == 0 && a.tsAt >= 0) status = GetRealScalarArg(ctx, args.At(a.tsAt), &ts);
  int32_t gridLength = 0;
  double* grid = nullptr;
  if (status == 0 && a.gridAt >= 0) {
    int32_t ndims = 0;
    int32_t dims[kMaxDims];
    status = GetDoubleArrayArg(ctx, args.At(a.gridAt), &ndims, dims, &gridLength, &grid, nullptr);
  }
  // Scratch: the upper half of the free data-stack space.
  int64_t freeBytes = 0;
  double* freeSpace = nullptr;
  // Asked for after the arguments are converted, since the style block is itself on the stack and
  // changes the free space.
  GetFreeDataSpace(ctx, &freeBytes, &freeSpace);
  // The lower half stays free for values pushed while the generator runs.
  const int64_t scratchBytes = freeBytes / 2;
  if (status == 0 && scratchBytes < kMinResponseScratch) status = kErrDataOverflow;
  if (status != 0) return drawing ? FinishPlotCommand(&t, status, false) : status;
  const int64_t scratchDoubles = scratchBytes / 8;
  // Counted back from the end: with 8008 free bytes there are 1001 doubles, scratch takes 500 of
  // them and starts at double 501.
  double* scratch = freeSpace + (freeBytes / 8 - scratchDoubles);
  int32_t tempUsed = 0;
  ResponseTarget rt{};
  rt.nargout = drawing ? 0 : nargout;
  if (drawing) {
    rt.list = t.data;
    rt.capacity = t.capacity;
    rt.used = &t.used;
    rt.scale = t.sp;
    rt.styles = reinterpret_cast<StyleRecord*>(scratch);
    // Clamped, because the free space may hold more records than an int32_t can count.
    rt.styleRoom = static_cast<int32_t>(std::min<int64_t>(INT32_MAX, scratchBytes / kStyleRecordBytes));
    status = BeginSectionIfEmpty(&t);
  } else {
    // The temporary list takes the first half of the scratch space and the styles the rest, so the
    // two cannot overwrite each other.
    const int64_t listDoubles = scratchDoubles / 2;
    rt.list = scratch;
    rt.capacity = static_cast<int32_t>(std::min<int64_t>(INT32_MAX, listDoubles));
    rt.used = &tempUsed;
    // A temporary list belongs to no subplot, so there are no axes to extend.
    rt.scale = nullptr;
    rt.styles = reinterpret_cast<StyleRecord*>(scratch + listDoubles);
    rt.styleRoom = static_cast<int32_t>(
        std::min<int64_t>(INT32_MAX, (scratchDoubles - listDoubles) * 8 / kStyleRecordBytes));
  }
  // Taken while the inputs are on top of the stack: whatever lies above it afterwards is the
  // generator's result.
  const MachineMark depthBefore = MarkMachine(ctx);
  if (status == 0) {
    const ResponseSampling sampling{.ts = ts, .grid = grid, .gridLength = gridLength};
    const CurveStyles curveStyles{.parsed = parsed, .parsedCount = parsedCount, .base = &base};
    status = a.stateSpace ? RunStateSpace(ctx, nargin, kind, a, &rt, sampling, curveStyles)
                          : RunTransferFunctions(ctx, nargin, kind, a, &rt, sampling, curveStyles);
  }
  if (status == 0) {
    const int pushed = ValuesAboveMark(ctx, depthBefore);
    // Results lie above the inputs, so the inputs are removed from beneath them. Without results
    // the inputs are simply popped.
    status = pushed > 0 ? DropBelowResults(ctx, pushed, nargin) : (PopValues(ctx, nargin), kOk);
    // A negative nargout asks for an optional value; the void value is pushed only if the
    // generator left nothing.
    if (status == 0 && nargout < 0 && pushed == 0) status = PushVoid(ctx);
  }
  return drawing ? FinishPlotCommand(&t, status, true) : status;
}

// --- plotroots --------------------------------------------------------------------------

Status BuildRootsPlot(InterpreterContext* ctx, int nargin, PlotTarget* t) {
  // Each row of the first input is a polynomial in descending powers, real or complex. It is
  // stored as a model record, and PlotRootsResponse then gets the same coefficients.
  double id = -1;
  Status status = TakePlotArguments(ctx, &nargin, &id, true);
  if (status != 0) return status;
  const Args args = ArgsOf(ctx, nargin);
  if (nargin > 3) return kErrTooManyArgin;
  if (nargin == 3) {
    // The third input is the last one, hence position 0, the top of the stack.
    status = GetRealScalarArg(ctx, 0, &id);
    if (status != 0) return status;
  }
  StyleRecord base = WindowDrawStyle(t->window);
  // Roots are single points: the base is a cross without a line, and a style argument is applied
  // over that.
  base.lineStyle = 0;
  base.marker = 'x';
  StyleRecord* styles = nullptr;
  int32_t k = 0;
  if (nargin >= 2) {
    status = ParseStyleArgument(ctx, args.At(1), &base, &styles, &k);
    if (status != 0) return status;
  }
  PlotMatrix p;
  double* im = nullptr;
  status = GetMatrixArg(ctx, args.At(0), &p.rows, &p.cols, &p.re, &im);
  if (status != 0) return status;
  // One column means constants, which have no roots, so the call ends without opening a section.
  if (p.rows == 0 || p.cols < 2) {
    PopValues(ctx, nargin);
    return kOk;
  }
  status = BeginSectionIfEmpty(t);
  if (status != 0) return status;
  // Made only so that BeginModelRecord can be used; the style goes to the generator directly
  // through the request.
  ResponseTarget rt{t->data, t->capacity, &t->used, t->sp, nullptr, 0, 0, 0};
  for (int32_t r = 0; r < p.rows; ++r) {
    const double* re = p.re + int64_t{r} * p.cols;
    const double* ir = im != nullptr ? im + int64_t{r} * p.cols : nullptr;
    // A complex coefficient counts as zero only if both parts are zero. The last one is kept: [0 0
    // 1 -3] gives lead 2 and degree 1.
    int32_t lead = 0;
    while (lead + 1 < p.cols && re[lead] == 0 && (ir == nullptr || ir[lead] == 0)) ++lead;
    const int32_t d = p.cols - 1 - lead;
    double* q = nullptr;
    // The payload is the degree, then d + 1 real parts, then as many imaginary parts if the input
    // is complex: 4 doubles for a real quadratic, 7 for a complex one.
    status = BeginModelRecord(&rt, ir != nullptr ? 46 : 45, id, r + 1,
                              1 + int64_t{d + 1} * (ir != nullptr ? 2 : 1), &q);
    if (status != 0) return status;
    q[0] = d;
    std::memcpy(q + 1, re + lead, static_cast<size_t>(d + 1) * sizeof(double));
    // Offset 2 + d is the degree's place plus the d + 1 real parts.
    if (ir != nullptr) std::memcpy(q + 2 + d, ir + lead, static_cast<size_t>(d + 1) * sizeof(double));
    const StyleRecord& st = k > 0 ? styles[r % k] : base;
    const ResponseRequest request{.list = t->data,
                                  .capacity = t->capacity,
                                  .used = &t->used,
                                  .scale = t->sp,
                                  .styles = &st,
                                  .id = id,
                                  .index = static_cast<double>(r + 1)};
    status = PlotRootsResponse(request, re + lead, ir != nullptr ? ir + lead : nullptr, d);
    if (status != 0) return status;
  }
  PopValues(ctx, nargin);
  return kOk;
}

// --- shared by initial, lsim and hstep ---------------------------------------------------

// The common target of initial and lsim: the open list when drawing, else
// a temporary list in the upper half of the free data-stack space. `extra`
// doubles of scratch (for derived matrices) come before the style records.
Status PrepareTarget(InterpreterContext* ctx, bool drawing, PlotTarget* t, int64_t extraDoubles,
                     ResponseTarget* rt, double** extra) {
  int64_t freeBytes = 0;
  double* freeSpace = nullptr;
  GetFreeDataSpace(ctx, &freeBytes, &freeSpace);
  const int64_t scratchBytes = freeBytes / 2;
  // Compared in bytes.
  if (scratchBytes < kMinResponseScratch) return kErrDataOverflow;
  int64_t scratchDoubles = scratchBytes / 8;
  double* scratch = freeSpace + (freeBytes / 8 - scratchDoubles);
  // Asks for 64 doubles beyond the extra ones, so that list and styles keep some room; what they
  // need exactly is tested later through capacity and styleRoom.
  if (extraDoubles + 64 > scratchDoubles) return kKxPlotOverflow;
  // With 1000 scratch doubles and 10 extra, the extra ones are 990 to 999, and list and styles
  // share 0 to 989.
  scratchDoubles -= extraDoubles;
  *extra = scratch + scratchDoubles;  // at the far end, above the list and the styles
  // The 1 merely means "with outputs"; the callers put their own nargout there afterwards.
  rt->nargout = drawing ? 0 : 1;
  if (drawing) {
    rt->list = t->data;
    rt->capacity = t->capacity;
    rt->used = &t->used;
    rt->scale = t->sp;
    rt->styles = reinterpret_cast<StyleRecord*>(scratch);
    rt->styleRoom = static_cast<int32_t>(
        std::min<int64_t>(INT32_MAX, scratchDoubles * 8 / kStyleRecordBytes));
    return BeginSectionIfEmpty(t);
  }
  const int64_t listDoubles = scratchDoubles / 2;
  rt->tempUsed = 0;
  // Points into *rt itself, so the caller must go on using this same object.
  rt->used = &rt->tempUsed;
  rt->list = scratch;
  rt->capacity = static_cast<int32_t>(std::min<int64_t>(INT32_MAX, listDoubles));
  rt->scale = nullptr;
  rt->styles = reinterpret_cast<StyleRecord*>(scratch + listDoubles);
  rt->styleRoom = static_cast<int32_t>(
      std::min<int64_t>(INT32_MAX, (scratchDoubles - listDoubles) * 8 / kStyleRecordBytes));
  return kOk;
}

// Steps 1 and 4-6 of BuildResponsePlot for the inputs after the first
// `fixed` ones: id (named or the last plain double), one style, one
// options structure; anything else 108.
Status ParseTrailingArgs(InterpreterContext* ctx, int* nargin, int fixedMin,
                         int (*countFixed)(InterpreterContext*, int), ResponseArgs* a, int* fixed) {
  // fixedMin is the length of the shortest form. countFixed tells from the argument types how many
  // leading inputs belong to the model and its data; the search for id, style and options starts
  // after them.
  Status status = CheckArgTypes(ctx, *nargin, nullptr);
  if (status != 0) return status;
  const int before = *nargin;
  status = TakeItemIdArg(ctx, nargin, &a->id);
  if (status != 0) return status;
  const bool namedId = before != *nargin;
  GatherNamedArgs(ctx, *nargin);
  status = CollectStyleArguments(ctx, nargin);
  if (status == 0) status = GetOptionSetArg(ctx, nargin, -1, true, kResponsesetOptionTable);
  if (status == 0 && CountNamedArgs(ctx, *nargin) > 0) status = kErrUnknownNamedArg;
  if (status != 0) return status;
  const int n = *nargin;
  const Args args = ArgsOf(ctx, n);
  // Must precede countFixed, whose shorter answer assumes that at least fixedMin inputs are there.
  if (n < fixedMin) return kErrTooFewArgin;
  *fixed = countFixed(ctx, n);
  if (n > 64) return kErrBadArg;
  bool taken[64] = {};
  if (!namedId) {
    // Stops at *fixed, so a matrix of the model is never taken for the id.
    for (int i = n - 1; i >= *fixed; --i) {
      if (IsPlainDoubleArg(ctx, args.At(i))) {
        status = GetRealScalarArg(ctx, args.At(i), &a->id);
        if (status != 0) return status;
        taken[i] = true;
        break;
      }
    }
  }
  for (int i = *fixed; i < n; ++i) {
    if (taken[i]) continue;
    if (a->styleAt < 0 && IsStyleArgument(ctx, args.At(i))) {
      a->styleAt = i;
    } else if (a->optionsAt < 0 && IsStructArg(ctx, args.At(i))) {
      a->optionsAt = i;
    } else {
      return kErrBadArg;
    }
  }
  return kOk;
}

// On failure it returns at once and leaves the inputs on the stack. Otherwise it exchanges the
// nargin inputs for the values pushed since depthBefore.
Status FinishResponseCall(InterpreterContext* ctx, int nargin, int nargout,
                          const MachineMark& depthBefore, Status status) {
  if (status != 0) return status;
  const int pushed = ValuesAboveMark(ctx, depthBefore);
  status = pushed > 0 ? DropBelowResults(ctx, pushed, nargin) : (PopValues(ctx, nargin), kOk);
  if (status == 0 && nargout < 0 && pushed == 0) status = PushVoid(ctx);
  return status;
}

bool IsVectorOf(const PlotMatrix& m, int32_t n) {
  // Accepts a row or a column of n elements: 1 by 4 and 4 by 1 pass for n = 4, 2 by 2 does not.
  // For n = 0 an empty matrix of any shape passes.
  return int64_t{m.rows} * m.cols == n && (m.rows == 1 || m.cols == 1 || n == 0);
}

// --- initial, dinitial ------------------------------------------------------------------------

int CountInitialFixedContinuous(InterpreterContext* ctx, int n) {
  const Args args = ArgsOf(ctx, n);
  // 5 for (a, b, c, d, x0), 3 for (a, c, x0). In initial(a, c, x0, 7) there is no fifth input, so
  // the 7 is left over as the item id.
  return n >= 5 && IsPlainDoubleArg(ctx, args.At(3)) && IsPlainDoubleArg(ctx, args.At(4)) ? 5 : 3;
}
int CountInitialFixedDiscrete(InterpreterContext* ctx, int n) {
  const Args args = ArgsOf(ctx, n);
  // The same choice with the sample time as the last fixed input: (a, b, c, d, x0, ts) or (a, c,
  // x0, ts).
  return n >= 6 && IsPlainDoubleArg(ctx, args.At(4)) && IsPlainDoubleArg(ctx, args.At(5)) ? 6 : 4;
}

// Draws the free response from the state x0 by turning it into an impulse response: x0 is put into
// a derived input matrix, and ImpulseResponse does the rest.
Status BuildInitialPlot(InterpreterContext* ctx, int nargin, int nargout, void* userData,
                        bool discrete) {
  PlotTarget t{};
  const bool drawing = nargout <= 0;
  // Opened with or without outputs, because the base style is taken from its window;
  // FinishPlotCommand is told at the end whether anything was drawn.
  Status status = OpenPlotCommand(ctx, userData, kFormP, &t);
  if (status != 0) return status;
  ResponseArgs a;
  int fixed = 0;
  status = ParseTrailingArgs(ctx, &nargin, discrete ? 4 : 3,
                             discrete ? &CountInitialFixedDiscrete : &CountInitialFixedContinuous,
                             &a, &fixed);
  const Args args = ArgsOf(ctx, nargin);
  const bool full = fixed == (discrete ? 6 : 5);
  StyleRecord* parsed = nullptr;
  int32_t parsedCount = 0;
  StyleRecord base = WindowDrawStyle(t.window);
  if (status == 0 && a.styleAt >= 0) {
    status = ParseStyleArgument(ctx, args.At(a.styleAt), &base, &parsed, &parsedCount);
  }
  double ts = 1;
  if (status == 0 && discrete) status = GetRealScalarArg(ctx, args.At(fixed - 1), &ts);
  PlotMatrix am, bm, cm, dm, xm;
  if (status == 0) status = ReadPlotMatrix(ctx, args.At(0), &am);
  if (status == 0 && full) status = ReadPlotMatrix(ctx, args.At(1), &bm);
  // The short form has c and x0 at 1 and 2, the full form at 2 and 4.
  if (status == 0) status = ReadPlotMatrix(ctx, args.At(full ? 2 : 1), &cm);
  if (status == 0 && full) status = ReadPlotMatrix(ctx, args.At(3), &dm);
  if (status == 0) status = ReadPlotMatrix(ctx, args.At(full ? 4 : 2), &xm);
  const int32_t n = am.rows;
  const int32_t ny = full ? dm.rows : cm.rows;
  if (status == 0) {
    if (am.cols != n || cm.cols != n || (cm.cols > 0 && cm.rows != ny) || !IsVectorOf(xm, n)) {
      status = kErrIncompSize;
    } else if (full && (bm.rows != n || (bm.cols > 0 && bm.cols != dm.cols))) {
      status = kErrIncompSize;
    }
  }
  ResponseTarget rt{};
  double* extra = nullptr;
  if (status == 0) {
    // The extra doubles hold the derived B (n) and D (ny), which exist nowhere on the stack.
    status = PrepareTarget(ctx, drawing, &t, int64_t{n} + ny, &rt, &extra);
    rt.nargout = drawing ? 0 : nargout;
  }
  const MachineMark depthBefore = MarkMachine(ctx);
  if (status == 0 && drawing) {
    const int64_t nn = n;
    // For 2 states and 1 output: 2 sizes + 4 for A + 2 for C + 2 for x0 = 10, or 11 with the
    // sample time. The original x0 is stored, not the derived matrices.
    const int64_t payload = (discrete ? 1 : 0) + 2 + nn * nn + int64_t{ny} * nn + nn;
    double* q = nullptr;
    status = BeginModelRecord(&rt, discrete ? 44 : 43, a.id, 1, payload, &q);
    if (status == 0) {
      if (discrete) *q++ = ts;
      *q++ = n;
      *q++ = ny;
      if (nn * nn > 0) std::memcpy(q, am.re, static_cast<size_t>(nn * nn) * sizeof(double));
      q += nn * nn;
      if (ny * nn > 0) std::memcpy(q, cm.re, static_cast<size_t>(ny * nn) * sizeof(double));
      q += ny * nn;
      if (nn > 0) std::memcpy(q, xm.re, static_cast<size_t>(nn) * sizeof(double));
    }
  }
  if (status == 0) {
    if (ny > rt.styleRoom) status = kKxPlotOverflow;
  }
  if (status == 0) {
    FillStyles(parsed, parsedCount, base, ny, rt.styles);
    // B: x0 (continuous) or A·x0; D: 0 or C·x0.
    double* bx = extra;
    double* dx = extra + n;
    // A discrete impulse response is D, CB, CAB and so on, so B = A·x0 and D = C·x0 give C·x0,
    // C·A·x0, C·A²·x0. With A = 0.5, C = 1, x0 = 2 that is B = 1, D = 2 and the samples 2, 1, 0.5.
    // In continuous time B = x0 and D = 0 already give the free response.
    for (int32_t i = 0; i < n; ++i) {
      double s = 0;
      if (discrete) {
        for (int32_t j = 0; j < n; ++j) s += MatrixAt(am, i, j) * xm.re[j];
      } else {
        s = xm.re[i];
      }
      bx[i] = s;
    }
    for (int32_t i = 0; i < ny; ++i) {
      double s = 0;
      if (discrete) {
        for (int32_t j = 0; j < n; ++j) s += MatrixAt(cm, i, j) * xm.re[j];
      }
      dx[i] = s;
    }
    // The derived model has one input, whatever the number of inputs of the given b.
    LtiModel model = StateSpaceModel(am.re, bx, cm.re, dx, n, 1, ny);
    const int optionsPosition = a.optionsAt >= 0 ? args.At(a.optionsAt) : -1;
    const ResponseRequest request{.list = rt.list,
                                  .capacity = rt.capacity,
                                  .used = rt.used,
                                  .scale = rt.scale,
                                  .nargout = rt.nargout,
                                  .discrete = discrete,
                                  .Ts = ts,
                                  .optionsPosition = optionsPosition,
                                  .styles = rt.styles,
                                  .id = a.id};
    status = ImpulseResponse(ctx, &model, request);
  }
  status = FinishResponseCall(ctx, nargin, nargout, depthBefore, status);
  return FinishPlotCommand(&t, status, drawing);
}

// --- lsim, dlsim ------------------------------------------------------------------------------

int CountLsimFixed(InterpreterContext* ctx, int n) {
  const Args args = ArgsOf(ctx, n);
  // (a, b, c, d, u, t) gives 6 and a seventh plain double is x0; everything else is (num, den, u,
  // t). A positional id in the state-space form therefore has to come after x0.
  if (n > 5 && IsPlainDoubleArg(ctx, args.At(4)) && IsPlainDoubleArg(ctx, args.At(5))) {
    return n >= 7 && IsPlainDoubleArg(ctx, args.At(6)) ? 7 : 6;
  }
  return 4;
}

// Simulates the response to a given input signal, for a state-space model or for one transfer
// function per row. For the discrete form the input after u is the sample time, for the continuous
// form the vector of times.
Status BuildLsimPlot(InterpreterContext* ctx, int nargin, int nargout, void* userData,
                     bool discrete) {
  PlotTarget t{};
  const bool drawing = nargout <= 0;
  Status status = kOk;
  if (drawing) {
    status = OpenPlotCommand(ctx, userData, kFormP, &t);
    if (status != 0) return status;
  }
  ResponseArgs a;
  int fixed = 0;
  status = ParseTrailingArgs(ctx, &nargin, 4, &CountLsimFixed, &a, &fixed);
  const Args args = ArgsOf(ctx, nargin);
  const bool ss = fixed >= 6;
  StyleRecord* parsed = nullptr;
  int32_t parsedCount = 0;
  StyleRecord base;
  InitDefaultStyle(&base);
  if (drawing) base = WindowDrawStyle(t.window);
  if (status == 0 && a.styleAt >= 0) {
    status = ParseStyleArgument(ctx, args.At(a.styleAt), &base, &parsed, &parsedCount);
  }
  const int uAt = ss ? 4 : 2;
  PlotMatrix um, tm, xm;
  double ts = 1;
  if (status == 0) status = ReadPlotMatrix(ctx, args.At(uAt), &um);
  if (status == 0) {
    if (discrete) {
      status = GetRealScalarArg(ctx, args.At(uAt + 1), &ts);
    } else {
      status = ReadPlotMatrix(ctx, args.At(uAt + 1), &tm);
    }
  }
  if (status == 0 && fixed == 7) status = ReadPlotMatrix(ctx, args.At(6), &xm);
  const int optionsPosition = a.optionsAt >= 0 ? args.At(a.optionsAt) : -1;
  // Style and options are converted by now and nothing is pushed until the generator runs, so
  // values above this mark are its results.
  const MachineMark depthBefore = MarkMachine(ctx);
  ResponseTarget rt{};
  double* extra = nullptr;
  if (status == 0 && ss) {
    PlotMatrix am, bm, cm, dm;
    status = ReadPlotMatrix(ctx, args.At(0), &am);
    if (status == 0) status = ReadPlotMatrix(ctx, args.At(1), &bm);
    if (status == 0) status = ReadPlotMatrix(ctx, args.At(2), &cm);
    if (status == 0) status = ReadPlotMatrix(ctx, args.At(3), &dm);
    const int32_t n = am.rows, ny = dm.rows, nu = dm.cols;
    if (status == 0 && ((cm.cols > 0 && cm.rows != ny) || (bm.cols > 0 && bm.cols != nu) ||
                        bm.rows != n || cm.cols != n || am.cols != n)) {
      status = kErrIncompSize;
    }
    // Samples: rows of u; a one-row u of one input is a column.
    int32_t samples = um.rows;
    // A single-input signal given as a row, say 1 by 100, is read as 100 samples. In continuous
    // time this holds only if there are as many times; otherwise the row must be one sample with
    // nu columns.
    if (status == 0 && um.rows == 1 && nu == 1 &&
        (discrete || int64_t{um.cols} == int64_t{tm.rows} * tm.cols)) {
      samples = um.cols;
    } else if (status == 0 && um.cols != nu) {
      status = kErrIncompSize;
    }
    // Each sample needs its own time; the shape of the time array does not matter.
    if (status == 0 && !discrete && int64_t{tm.rows} * tm.cols != samples) status = kErrIncompSize;
    if (status == 0 && fixed == 7 && !IsVectorOf(xm, n)) status = kErrIncompSize;
    if (status == 0) status = PrepareTarget(ctx, drawing, &t, 0, &rt, &extra);
    if (status == 0) {
      rt.nargout = drawing ? 0 : nargout;
      if (ny > rt.styleRoom) status = kKxPlotOverflow;
    }
    if (status == 0) {
      FillStyles(parsed, parsedCount, base, ny, rt.styles);
      LtiModel model = StateSpaceModel(am.re, bm.re, cm.re, dm.re, n, nu, ny);
      const ResponseRequest request{.list = rt.list,
                                    .capacity = rt.capacity,
                                    .used = rt.used,
                                    .scale = rt.scale,
                                    .nargout = rt.nargout,
                                    .discrete = discrete,
                                    .Ts = ts,
                                    .optionsPosition = optionsPosition,
                                    .styles = rt.styles,
                                    .id = a.id};
      // Without times the samples are ts apart, and a null x0 stands for an initial state that was
      // not given.
      const LsimSamples signal{.N = samples,
                               .times = discrete ? nullptr : tm.re,
                               .input = um.re,
                               .x0 = fixed == 7 ? xm.re : nullptr};
      status = LsimResponse(ctx, &model, request, signal);
    }
  } else if (status == 0) {
    PlotMatrix num, den;
    status = ReadPlotMatrix(ctx, args.At(0), &num);
    if (status == 0) status = ReadPlotMatrix(ctx, args.At(1), &den);
    // A transfer function has one input, so the elements of u are the samples whatever its shape.
    const int32_t samples = static_cast<int32_t>(int64_t{um.rows} * um.cols);
    if (status == 0 && num.rows != den.rows) status = kErrIncompSize;
    if (status == 0 && !drawing && num.rows > 1) status = kErrBadSize;
    if (status == 0 && !discrete && int64_t{tm.rows} * tm.cols != samples) status = kErrIncompSize;
    const bool empty = num.rows == 0 || num.cols == 0 || den.cols == 0;
    if (status == 0 && !empty && !ModelsProper(kProperModel, num, den)) status = kErrIncompSize;
    // Skipped for an empty model, which draws nothing; the inputs are still removed by
    // FinishResponseCall.
    if (status == 0 && !empty) status = PrepareTarget(ctx, drawing, &t, 0, &rt, &extra);
    if (status == 0 && !empty) {
      rt.nargout = drawing ? 0 : nargout;
      if (rt.styleRoom < 1) status = kKxPlotOverflow;
    }
    // The status in the condition ends the loop at the first model that fails.
    for (int32_t k = 0; status == 0 && !empty && k < num.rows; ++k) {
      const double* nr = num.re + int64_t{k} * num.cols;
      const double* dr = den.re + int64_t{k} * den.cols;
      const int32_t nl = LeadingZeros(nr, num.cols), dl = LeadingZeros(dr, den.cols);
      FillStyles(parsed + (parsedCount > 0 ? k % parsedCount : 0), parsedCount > 0 ? 1 : 0, base,
                 1, rt.styles);
      LtiModel model =
          TransferFunctionModel(nr + nl, num.cols - 1 - nl, dr + dl, den.cols - 1 - dl);
      const ResponseRequest request{.list = rt.list,
                                    .capacity = rt.capacity,
                                    .used = rt.used,
                                    .scale = rt.scale,
                                    .nargout = rt.nargout,
                                    .discrete = discrete,
                                    .Ts = ts,
                                    .optionsPosition = optionsPosition,
                                    .styles = rt.styles,
                                    .id = a.id,
                                    .index = static_cast<double>(k + 1)};
      const LsimSamples signal{
          .N = samples, .times = discrete ? nullptr : tm.re, .input = um.re, .x0 = nullptr};
      status = LsimResponse(ctx, &model, request, signal);
    }
  }
  // Runs before the plot command is closed, so a failure while the results are moved is reported
  // to FinishPlotCommand as well.
  status = FinishResponseCall(ctx, nargin, nargout, depthBefore, status);
  return drawing ? FinishPlotCommand(&t, status, true) : status;
}

// --- hstep --------------------------------------------------------------------------------------

Status BuildHstepPlot(InterpreterContext* ctx, int nargin, PlotTarget* t) {
  // Takes five inputs: two polynomials, the sample time and two more polynomials. The first pair
  // goes into G and the second into H, one system per row.
  double id = -1;
  const int before = nargin;
  Status status = TakePlotArguments(ctx, &nargin, &id, true);
  if (status != 0) return status;
  const Args args = ArgsOf(ctx, nargin);
  const bool namedId = before != nargin;
  if (nargin < 5) return kErrTooFewArgin;
  int styleAt = -1;
  bool idTaken = namedId;
  // Runs from the last input back to the sixth, so the last plain double becomes the id. With a
  // named id, or for a second plain double, the input is refused.
  for (int i = args.count - 1; i >= 5; --i) {
    if (styleAt < 0 && IsStyleArgument(ctx, args.At(i))) {
      styleAt = i;
    } else if (!idTaken && IsPlainDoubleArg(ctx, args.At(i))) {
      status = GetRealScalarArg(ctx, args.At(i), &id);
      if (status != 0) return status;
      idTaken = true;
    } else {
      return kErrBadArg;
    }
  }
  StyleRecord base = WindowDrawStyle(t->window);
  StyleRecord* styles = nullptr;
  int32_t k = 0;
  if (styleAt >= 0) {
    status = ParseStyleArgument(ctx, args.At(styleAt), &base, &styles, &k);
    if (status != 0) return status;
  }
  PlotMatrix n1, d1, n2, d2;
  double ts = 1;
  status = ReadPlotMatrix(ctx, args.At(0), &n1);
  if (status == 0) status = ReadPlotMatrix(ctx, args.At(1), &d1);
  if (status == 0) status = GetRealScalarArg(ctx, args.At(2), &ts);
  if (status == 0) status = ReadPlotMatrix(ctx, args.At(3), &n2);
  if (status == 0) status = ReadPlotMatrix(ctx, args.At(4), &d2);
  if (status != 0) return status;
  // Must come before the row counts are compared, because 0 rows would agree with 1.
  if (n1.rows == 0 || d1.rows == 0 || n2.rows == 0 || d2.rows == 0 || n1.cols == 0 ||
      d1.cols == 0 || n2.cols == 0 || d2.cols == 0) {
    PopValues(ctx, nargin);
    return kOk;
  }
  // A matrix of one row goes with any number of rows, so one pair can be combined with several
  // others: 1 and 3 rows make 3 systems.
  auto agree = [](int32_t r1, int32_t r2) { return r1 == r2 || r1 == 1 || r2 == 1; };
  const int32_t rows1 = std::max(n1.rows, d1.rows), rows2 = std::max(n2.rows, d2.rows);
  if (!agree(n1.rows, d1.rows) || !agree(n2.rows, d2.rows) || !agree(rows1, rows2)) {
    return kErrIncompSize;
  }
  status = BeginSectionIfEmpty(t);
  if (status != 0) return status;
  const int32_t count = std::max(rows1, rows2);
  // A single row is used again for every system.
  auto row = [](const PlotMatrix& m, int32_t e) {
    return m.re + int64_t{m.rows == 1 ? 0 : e} * m.cols;
  };
  for (int32_t e = 0; e < count; ++e) {
    const double* g = row(n1, e);
    const double* gd = row(d1, e);
    const double* h = row(n2, e);
    const double* hd = row(d2, e);
    const int32_t gl = LeadingZeros(g, n1.cols), gdl = LeadingZeros(gd, d1.cols);
    const int32_t hl = LeadingZeros(h, n2.cols), hdl = LeadingZeros(hd, d2.cols);
    const StyleRecord& st = k > 0 ? styles[e % k] : base;
    // Successive systems get successive ids, 5, 6 and 7 for id 5; a negative id, meaning none, is
    // passed on unchanged.
    const double itemId = id >= 0 ? id + e : id;
    const ResponseRequest request{.list = t->data,
                                  .capacity = t->capacity,
                                  .used = &t->used,
                                  .scale = t->sp,
                                  .Ts = ts,
                                  .styles = &st,
                                  .id = itemId,
                                  .index = static_cast<double>(e + 1)};
    const TransferPolynomials H{.num = h + hl,
                                .numDegree = n2.cols - 1 - hl,
                                .den = hd + hdl,
                                .denDegree = d2.cols - 1 - hdl};
    const TransferPolynomials G{.num = g + gl,
                                .numDegree = n1.cols - 1 - gl,
                                .den = gd + gdl,
                                .denDegree = d1.cols - 1 - gdl};
    status = HstepResponse(ctx, request, H, G);
    if (status != 0) return status;
  }
  PopValues(ctx, nargin);
  return kOk;
}

}  // namespace

// The builtins differ only in the ResponsePlotKind they pass, so a change in BuildResponsePlot
// reaches all of them.
#define KX_RESPONSE_BUILTIN(name, kind)                                           \
  Status name(InterpreterContext* ctx, int nargin, int nargout, void* userData) { \
    return BuildResponsePlot(ctx, nargin, nargout, userData, kind);               \
  }
KX_RESPONSE_BUILTIN(bodemag, kBodeMag)
KX_RESPONSE_BUILTIN(bodephase, kBodePhase)
KX_RESPONSE_BUILTIN(nyquist, kNyquist)
KX_RESPONSE_BUILTIN(nichols, kNichols)
KX_RESPONSE_BUILTIN(sigma, kSigma)
KX_RESPONSE_BUILTIN(impulse, kImpulse)
KX_RESPONSE_BUILTIN(step, kStep)
KX_RESPONSE_BUILTIN(rlocus, kRlocus)
KX_RESPONSE_BUILTIN(dbodemag, kDBodeMag)
KX_RESPONSE_BUILTIN(dbodephase, kDBodePhase)
KX_RESPONSE_BUILTIN(dimpulse, kDImpulse)
KX_RESPONSE_BUILTIN(dstep, kDStep)
KX_RESPONSE_BUILTIN(dnyquist, kDNyquist)
KX_RESPONSE_BUILTIN(dnichols, kDNichols)
KX_RESPONSE_BUILTIN(dsigma, kDSigma)
#undef KX_RESPONSE_BUILTIN

Status lsim(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  return BuildLsimPlot(ctx, nargin, nargout, userData, false);
}
Status dlsim(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  return BuildLsimPlot(ctx, nargin, nargout, userData, true);
}
Status initial(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  return BuildInitialPlot(ctx, nargin, nargout, userData, false);
}
Status dinitial(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  return BuildInitialPlot(ctx, nargin, nargout, userData, true);
}
// nargout is ignored: this builtin draws and has no form with outputs.
Status hstep(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)nargout;
  return RunPlotBuilder(ctx, nargin, userData, &BuildHstepPlot);
}

Status plotroots(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)nargout;
  return RunPlotBuilder(ctx, nargin, userData, &BuildRootsPlot);
}

}  // namespace kx
