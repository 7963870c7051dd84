// regexp and regexpi: read the string and the pattern, compile and simplify
// the pattern and scan the string, all inside one scratch buffer pushed on
// the data stack (the nodes, the match records and the matcher's
// backtracking area); then push the outputs above it and drop the scratch
// buffer and the inputs from under them. Pointers to the inputs and into
// the scratch buffer stay valid while the outputs are pushed, because
// pushes never move the data below them.
#include "engine/text/regexp_builtins.h"

#include "engine/machine/args.h"
#include "engine/machine/builtin_records.h"
#include "engine/values/containers.h"
#include "engine/machine/errors.h"
#include "engine/status/kernel_stop.h"
#include "engine/values/push.h"
#include "engine/machine/sandbox.h"
#include "engine/status/status.h"
#include "engine/machine/text.h"
#include "engine/machine_tables/value.h"
#include "engine/machine/vm.h"
#include "engine/text_kernels/regex_compile.h"
#include "engine/text_kernels/regex_scan.h"

namespace kx {

namespace {

constexpr char kParseErrorId[] = "regexp:parse";
constexpr char kParseErrorMessage[] = "Cannot parse regexp";
constexpr char kMatchErrorId[] = "regexp:match";
constexpr char kMatchErrorMessage[] = "Regexp match error";
constexpr char kBudgetMessage[] = "Regexp too complex: backtracking step limit reached";

constexpr int kInputs = 2;

// Whether letters match only their own case (regexp) or either (regexpi).
enum class PatternCase { kSignificant, kIgnored };

// The scratch buffer cut into its three areas.
struct Scratch {
  RegexNode* nodes;
  int32_t nodeCapacity;
  int32_t* records;
  int64_t recordCapacity;  // ints
  int32_t* area;
  int32_t areaCapacity;    // ints
};

// Nodes first (as many as the pattern can need, at most half the buffer),
// then the rest split evenly between match records and backtracking area.
Scratch CutScratch(uint8_t* bytes, int64_t size, int32_t patternLength) {
  const int64_t nodeSize = static_cast<int64_t>(sizeof(RegexNode));
  int64_t nodes = RegexNodeBound(patternLength);
  if (nodes * nodeSize > size / 2) nodes = size / 2 / nodeSize;
  const int64_t rest = size - nodes * nodeSize;
  const int64_t recordInts = rest / 2 / 4;
  int64_t areaInts = (rest - recordInts * 4) / 4;
  if (areaInts > INT32_MAX) areaInts = INT32_MAX;
  Scratch s{};
  s.nodes = reinterpret_cast<RegexNode*>(bytes);
  s.nodeCapacity = static_cast<int32_t>(nodes);
  s.records = reinterpret_cast<int32_t*>(bytes + nodes * nodeSize);
  s.recordCapacity = recordInts;
  s.area = s.records + recordInts;
  s.areaCapacity = static_cast<int32_t>(areaInts);
  return s;
}

// The matches found: n records of 2 + 2g ints (start, length, g group
// starts, g group lengths).
struct MatchList {
  const int32_t* records;
  int64_t count;
  int32_t groups;
  int64_t RecordInts() const { return 2 + 2 * int64_t{groups}; }
  const int32_t* Record(int64_t i) const { return records + i * RecordInts(); }
};

Status MatchStatusToError(InterpreterContext* ctx, RegexMatchStatus status) {
  switch (status) {
    case kRegexInterrupted:
      // The break key, or the call's stop test (the budget of untrusted
      // code) with its own answer.
      return KernelStopSeen() != 0 ? KernelStopSeen() : kCtlHalted;
    case kRegexOutOfSpace:
      return kErrDataOverflow;
    case kRegexStepsExhausted:
      // Without room for the message the code still stops the call.
      (void)SetCurrentError(ctx, kErrNoConvergence, kBudgetMessage, -1, false);
      return kErrNoConvergence;
    default:
      return RaiseErrorWithIdentifier(ctx, kMatchErrorId, -1, kMatchErrorMessage, -1);
  }
}

// Scans the text: the first way to match at each position, positions
// advancing past each match (by one after an empty match); positions where
// the plan shows no match can begin are passed over.
Status FindMatches(InterpreterContext* ctx, const Scratch& s, const char16_t* text, int32_t length,
                   int32_t groups, MatchList* found) {
  RegexNode* root = s.nodes;
  RegexMatchWork work{s.area, s.areaCapacity, 0, 0,
                      kRegexpStepBudget + kRegexpStepsPerTextUnit * int64_t{length}};
  RegexResetGroups(root);
  RegexScan scan{root, {}, text, length, &PollBreakForRegexp, ctx, &work};
  RegexPlanScan(root, &scan.plan);
  found->records = s.records;
  found->count = 0;
  found->groups = groups;
  int32_t* next = s.records;
  int64_t used = 0;
  for (int32_t f = 0; f < length;) {
    int32_t start = 0;
    int32_t matched = 0;
    const RegexMatchStatus status = RegexFindNext(scan, f, &start, &matched);
    if (status == kRegexNoMatch) break;
    if (status != kRegexMatched && status != kRegexMatchedMore) {
      return MatchStatusToError(ctx, status);
    }
    if (used + found->RecordInts() > s.recordCapacity) return kErrDataOverflow;
    next[0] = start;
    next[1] = matched;
    RegexCopyGroups(root, next + 2, next + 2 + groups, groups);
    next += found->RecordInts();
    used += found->RecordInts();
    ++found->count;
    f = start + (matched > 0 ? matched : 1);
  }
  return kOk;
}

// A 1 x n row of one value per match; [] without matches.
Status PushMatchRow(InterpreterContext* ctx, const MatchList& found, bool ends) {
  if (found.count == 0) return PushEmptyMatrix(ctx);
  double* row = nullptr;
  const Status status = AllocMatrix(ctx, 1, static_cast<int32_t>(found.count), &row, nullptr);
  if (status != 0) return status;
  for (int64_t i = 0; i < found.count; ++i) {
    const int32_t* r = found.Record(i);
    const double start = static_cast<double>(r[0]);
    row[i] = ends ? start + static_cast<double>(r[1]) : start + 1;
  }
  return kOk;
}

// Values pushed since the descriptor stack stood at `base`.
int ValuesAbove(const InterpreterContext* ctx, int32_t base) {
  constexpr int32_t kDescriptorInts = sizeof(ValueDescriptor) / sizeof(int32_t);
  return (ctx->descTop - base) / kDescriptorInts;
}

// The list of group extents, one g x 2 matrix per match; on failure nothing
// stays pushed.
Status PushExtents(InterpreterContext* ctx, const MatchList& found) {
  const int32_t base = ctx->descTop;
  Status status = PushEmptyList(ctx);
  const int32_t g = found.groups;
  for (int64_t i = 0; i < found.count && status == 0; ++i) {
    const int32_t* r = found.Record(i);
    double* m = nullptr;
    status = AllocMatrix(ctx, g, g > 0 ? 2 : 0, &m, nullptr);
    if (status != 0) break;
    for (int32_t k = 0; k < g; ++k) {
      const double start = static_cast<double>(r[2 + k]);
      const double len = static_cast<double>(r[2 + g + k]);
      m[2 * k] = start + 1;
      m[2 * k + 1] = start + len;
    }
    status = AppendToList(ctx);
  }
  if (status != 0) PopValues(ctx, ValuesAbove(ctx, base));
  return status;
}

// Pushes the outputs, the first on top; on failure nothing stays pushed.
Status PushOutputs(InterpreterContext* ctx, const MatchList& found, int outputs) {
  int pushed = 0;
  Status status = kOk;
  if (outputs >= 3) {
    status = PushExtents(ctx, found);
    if (status == 0) ++pushed;
  }
  if (status == 0 && outputs >= 2) {
    status = PushMatchRow(ctx, found, true);
    if (status == 0) ++pushed;
  }
  if (status == 0) {
    status = PushMatchRow(ctx, found, false);
    if (status == 0) ++pushed;
  }
  if (status != 0) PopValues(ctx, pushed);
  return status;
}

// Everything after the scratch buffer is pushed; on failure the caller
// pops the buffer.
// Compiling and simplifying take time in proportion to the pattern's
// length: a sandbox pays for it with one instruction per unit of the
// pattern, and the break key is asked before and after.
Status CompilePattern(InterpreterContext* ctx, const Scratch& s, const char16_t* pattern,
                      int32_t patternLength, PatternCase letterCase) {
  if (PollBreak(ctx)) return kCtlHalted;
  Status status = ChargeSandboxInstructions(ctx, patternLength);
  if (status != 0) return status;
  const int flags = letterCase == PatternCase::kIgnored ? kRegexIgnoreCase : 0;
  const RegexCompileError compiled =
      RegexCompile(pattern, patternLength, nullptr, flags, s.nodes, s.nodeCapacity);
  if (compiled == kRegexErrOutOfNodes) return kErrDataOverflow;
  if (compiled != 0) {
    return RaiseErrorWithIdentifier(ctx, kParseErrorId, -1, kParseErrorMessage, -1);
  }
  RegexSimplify(s.nodes);
  return PollBreak(ctx) ? kCtlHalted : kOk;
}

Status RunRegexp(InterpreterContext* ctx, const Scratch& s, const char16_t* text, int32_t length,
                 const char16_t* pattern, int32_t patternLength, PatternCase letterCase,
                 int outputs) {
  const Status compiled = CompilePattern(ctx, s, pattern, patternLength, letterCase);
  if (compiled != 0) return compiled;
  const int32_t groups = outputs >= 3 ? RegexCountGroups(s.nodes) : 0;
  MatchList found{};
  const Status status = FindMatches(ctx, s, text, length, groups, &found);
  if (status != 0) return status;
  return PushOutputs(ctx, found, outputs);
}

}  // namespace

bool PollBreakForRegexp(void* data) {
  return PollBreak(static_cast<InterpreterContext*>(data)) || KernelShouldStop();
}

Status MatchRegexp(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  if (nargin < kInputs) return kErrTooFewArgin;
  if (nargin > kInputs) return kErrTooManyArgin;
  if (nargout > 3) return kErrTooManyArgout;
  const int outputs = nargout < 1 ? 1 : nargout;
  if (!IsCharArg(ctx, 0) || !IsCharArg(ctx, 1)) return kErrWrongArgType;
  // A word naming neither record matches case-sensitively, as regexp does.
  PatternCase letterCase = PatternCase::kSignificant;
  // A word naming no record keeps the case-sensitive default.
  (void)DecodeSelector<PatternCase>(
      userData,
      {{&kRegexpSelector, PatternCase::kSignificant}, {&kRegexpiSelector, PatternCase::kIgnored}},
      &letterCase);

  char16_t* text = nullptr;
  char16_t* pattern = nullptr;
  int32_t length = 0, patternLength = 0;
  Status status = GetWideStringArg(ctx, 1, &text, &length);
  if (status == 0) status = GetWideStringArg(ctx, 0, &pattern, &patternLength);
  if (status != 0) return status;

  int32_t size = -2;  // half the free data space, in bytes
  uint8_t* bytes = nullptr;
  status = PushByteBuffer(ctx, &size, &bytes);
  if (status != 0) return status;
  const Scratch scratch = CutScratch(bytes, size, patternLength);
  status = RunRegexp(ctx, scratch, text, length, pattern, patternLength, letterCase, outputs);
  if (status != 0) {
    PopValues(ctx, 1);  // the scratch buffer; the inputs stay for the error path
    return status;
  }
  return DropBelowResults(ctx, outputs, kInputs + 1);
}

}  // namespace kx
