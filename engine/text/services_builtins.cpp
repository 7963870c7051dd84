// Calendar conversions, timers and clocks, the environment, URLs, str2obj
// and split. The calendar arithmetic is the Fliegel-Van Flandern day number
// in 64-bit integers over int32 inputs, so no step can overflow.
#include "engine/text/services_builtins.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/machine/args.h"
#include "engine/values/containers.h"
#include "engine/machine/errors.h"
#include "engine/machine/frames.h"
#include "engine/machine/sandbox.h"
#include "engine/values/keys.h"
#include "engine/text_kernels/numconv.h"
#include "engine/values/push.h"
#include "engine/machine/stack.h"
#include "engine/status/status.h"
#include "engine/machine/text.h"
#include "engine/machine_tables/value.h"
#include "engine/compiler/run_source.h"
#include "engine/text/data_text.h"
#include "engine/text_kernels/unicode.h"

extern char** environ;

namespace kx {

namespace {

// --- calendar -----------------------------------------------------------------------

// Julian day number of a proleptic Gregorian date (divisions truncate, the
// remainder takes the sign of the dividend, as the formula needs).
int64_t JulianDayNumber(int64_t year, int64_t month, int64_t day) {
  const int64_t p = month - 14;
  const int64_t a = year + p / 12 + 4800;
  return (1461 * a) / 4 + (367 * (p % 12) + 4404) / 12 + day - ((a + 100) / 100 * 3) / 4 - 32075;
}

double JulianDate(const int32_t fields[5], double second) {
  const int64_t jdn = JulianDayNumber(fields[0], fields[1], fields[2]);
  return static_cast<double>(jdn) - 0.5 + ((second / 60 + fields[4]) / 60 + fields[3]) / 24;
}

// The calendar date of a Julian day number.
void CalendarDate(int64_t j, int64_t* year, int64_t* month, int64_t* day) {
  int64_t l = j + 68569;
  const int64_t n = 4 * l / 146097;
  l = l - (146097 * n + 3) / 4;
  const int64_t i = 4000 * (l + 1) / 1461001;
  l = l - 1461 * i / 4 + 31;
  const int64_t k = 80 * l / 2447;
  *day = l - 2447 * k / 80;
  const int64_t l2 = k / 11;
  *month = k + 2 - 12 * l2;
  *year = 100 * (n - 49) + i + l2;
}

// The fields of the one-argument form: a real matrix of 3 to 6 elements.
Status ReadDateVector(InterpreterContext* ctx, int32_t fields[5], double* second) {
  const ValueDescriptor d = *DescAt(ctx, 0);
  if (!IsRealPlainDouble(d.flags)) return kErrWrongArgType;
  int32_t rows = 0, cols = 0;
  double* re = nullptr;
  Status status = GetMatrixArg(ctx, 0, &rows, &cols, &re, nullptr);
  if (status != 0) return status;
  const int64_t numel = int64_t{rows} * cols;
  if (numel < 3 || numel > 6) return kErrBadSize;
  for (int64_t i = 0; i < 5; ++i) {
    if (i >= numel) break;
    if (!DoubleToInt32Exact(std::trunc(re[i]), &fields[i])) return kErrOutOfRangeArg;
  }
  if (numel == 6) *second = re[5];
  PopValues(ctx, 1);
  return kOk;
}

// The fields of the two-to-six-argument form, popped from the last.
Status PopDateArguments(InterpreterContext* ctx, int nargin, int32_t fields[5], double* second) {
  Status status = kOk;
  if (nargin == 6) {
    status = PopRealScalar(ctx, second);
    if (status != 0) return status;
  }
  for (int i = (nargin < 5 ? nargin : 5) - 1; i >= 0; --i) {
    status = PopInteger(ctx, false, &fields[i]);
    if (status != 0) return status;
  }
  return kOk;
}

// --- timers -------------------------------------------------------------------------

constexpr int kTicTocSlot = 2;

double* TicTocSlot(InterpreterContext* ctx) {
  if (ctx->timerSlots == nullptr) return nullptr;
  return reinterpret_cast<double*>(reinterpret_cast<uint8_t*>(ctx->timerSlots) +
                                   int64_t{kTicTocSlot} * ctx->timerSlotStride);
}

// Removes the named argument CPUTime (its value into *cpuTime) from the top
// *n arguments; any other named argument gives kErrUnknownNamedArg.
Status TakeTimerOptions(InterpreterContext* ctx, int* n, bool* cpuTime) {
  *cpuTime = false;
  const KeyId key = LookupKey(ctx, "CPUTime", -1);
  if (key != 0 && FindNamedArg(ctx, *n, key) >= 0) {
    Status status = TakeNamedBooleanArg(ctx, n, key, cpuTime);
    if (status != 0) return status;
  }
  return CountNamedArgs(ctx, *n) > 0 ? kErrUnknownNamedArg : kOk;
}

double ReadTimer(InterpreterContext* ctx, bool cpuTime, bool restart) {
  return ctx->clock(ctx->clockData, TicTocSlot(ctx), !cpuTime, restart);
}

// --- URLs ---------------------------------------------------------------------------

const char* gUrlOpener = nullptr;
constexpr const char* kDefaultUrlOpener = "xdg-open";

// Children started by launchurl that have not been waited for yet.
constexpr int kTrackedOpeners = 16;
pid_t gOpenerChildren[kTrackedOpeners] = {};

void ReapFinishedOpeners() {
  for (pid_t& child : gOpenerChildren) {
    if (child > 0 && ::waitpid(child, nullptr, WNOHANG) != 0) child = 0;
  }
}

void TrackOpener(pid_t child) {
  for (pid_t& slot : gOpenerChildren) {
    if (slot == 0) {
      slot = child;
      return;
    }
  }
}

bool StartsWithScheme(const char16_t* units, int32_t n, const char* scheme) {
  const int32_t length = static_cast<int32_t>(std::strlen(scheme));
  if (n < length) return false;
  for (int32_t i = 0; i < length; ++i) {
    if (units[i] != static_cast<char16_t>(scheme[i])) return false;
  }
  return true;
}

bool HasOpenableScheme(const char16_t* units, int32_t n) {
  return StartsWithScheme(units, n, "http:") || StartsWithScheme(units, n, "https:") ||
         StartsWithScheme(units, n, "mailto:");
}

// The URL as UTF-8; false when it holds a control character (a zero, a line
// end or the like has no place in a URL handed to another program).
bool UrlAsUtf8(const char16_t* units, int32_t n, std::string* url) {
  url->clear();
  for (int32_t i = 0; i < n; ++i) {
    const char16_t u = units[i];
    if (u < 0x20 || u == 0x7f) return false;
    const char16_t next = i + 1 < n ? units[i + 1] : 0;
    const uint32_t codePoint = DecodeUtf16Char(u, next);
    if (codePoint > 0xffff) ++i;
    uint8_t bytes[4];
    const int count = EncodeUtf8CodePoint(codePoint, bytes);
    url->append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(count));
  }
  return true;
}

}  // namespace

bool StartUrlOpener(const std::string& url) {
  ReapFinishedOpeners();
  const char* program = gUrlOpener != nullptr ? gUrlOpener : kDefaultUrlOpener;
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return false;
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  char* argv[] = {const_cast<char*>(program), const_cast<char*>(url.c_str()), nullptr};
  pid_t child = 0;
  const int failed = posix_spawnp(&child, program, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) return false;
  TrackOpener(child);
  return true;
}

namespace {

// --- str2obj ---------------------------------------------------------------------

void RestoreCodeLocation(InterpreterContext* ctx, const CodeLocation& saved) {
  ctx->location.area = saved.area;
  ctx->location.offset = saved.offset;
  ctx->location.safe = 0;
}

// Leaves the frame of the compiled text without results and goes back to
// where the builtin was called.
Status AbandonText(InterpreterContext* ctx, const CodeLocation& saved, Status status) {
  (void)AbandonEvalFrame(ctx);  // the call fails with `status` already
  RestoreCodeLocation(ctx, saved);
  return status;
}

}  // namespace

// --- calendar --------------------------------------------------------------------

Status cal2julian(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)nargout;
  (void)userData;
  if (nargin < 1) return kErrTooFewArgin;
  if (nargin > 6) return kErrTooManyArgin;
  Status status = CheckArgTypes(ctx, nargin, nullptr);
  if (status != 0) return status;
  int32_t fields[5] = {0, 0, 1, 0, 0};  // year, month, day, hour, minute
  double second = 0;
  if (nargin == 1) {
    status = ReadDateVector(ctx, fields, &second);
  } else {
    status = PopDateArguments(ctx, nargin, fields, &second);
  }
  if (status != 0) return status;
  return PushRealScalar(ctx, JulianDate(fields, second));
}

Status julian2cal(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)userData;
  if (nargin < 1) return kErrTooFewArgin;
  if (nargin > 1) return kErrTooManyArgin;
  if (!IsRealPlainDouble(DescAt(ctx, 0)->flags)) return kErrWrongArgType;
  double jd = 0;
  Status status = GetRealScalarArg(ctx, 0, &jd);
  if (status != 0) return status;
  int32_t j = 0;
  // The day changes at noon: J = floor(jd + 1/2), which rounding jd half up
  // gives exactly.
  if (!DoubleToInt32Exact(RoundHalfUp(jd), &j)) return kErrOutOfRangeArg;
  const double t = (jd - j + 0.5) * 86400;
  int64_t year = 0, month = 0, day = 0;
  CalendarDate(j, &year, &month, &day);
  const double fields[6] = {
      static_cast<double>(year),         static_cast<double>(month),
      static_cast<double>(day),          std::floor(t / 3600),
      std::floor(std::fmod(t / 60, 60)), RoundHalfUp(std::fmod(t, 60) * 10000) * 0.0001};
  if (nargout <= 1) {
    double* row = nullptr;
    status = AllocMatrix(ctx, 1, 6, &row, nullptr);
    if (status != 0) return status;
    std::memcpy(row, fields, sizeof fields);
    return DropBelowResults(ctx, 1, 1);
  }
  const int outputs = nargout < 6 ? nargout : 6;
  for (int k = outputs - 1; k >= 0; --k) {
    status = PushRealScalar(ctx, fields[k]);
    if (status != 0) {
      PopValues(ctx, outputs - 1 - k);
      return status;
    }
  }
  return DropBelowResults(ctx, outputs, 1);
}

// --- timers ----------------------------------------------------------------------

Status tic(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)userData;
  if (ctx->clock == nullptr || TicTocSlot(ctx) == nullptr) return kErrIllegal;
  int n = nargin;
  bool cpuTime = false;
  Status status = TakeTimerOptions(ctx, &n, &cpuTime);
  if (status != 0) return status;
  if (n > 0) return kErrTooManyArgin;
  if (nargout > 0) return PushRealScalar(ctx, ReadTimer(ctx, cpuTime, false));
  ReadTimer(ctx, cpuTime, true);
  return nargout < 0 ? PushVoid(ctx) : kOk;
}

Status toc(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)nargout;
  (void)userData;
  if (ctx->clock == nullptr || TicTocSlot(ctx) == nullptr) return kErrIllegal;
  int n = nargin;
  bool cpuTime = false;
  Status status = TakeTimerOptions(ctx, &n, &cpuTime);
  if (status != 0) return status;
  if (n > 1) return kErrTooManyArgin;
  double stamp = 0;
  if (n == 1) {
    status = GetRealScalarArg(ctx, 0, &stamp);
    if (status != 0) return status;
  }
  status = PushRealScalar(ctx, ReadTimer(ctx, cpuTime, false) - stamp);
  if (status != 0) return status;
  return DropBelowResults(ctx, 1, n);
}

Status clock(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)nargout;
  (void)userData;
  if (nargin > 0) return kErrTooManyArgin;
  timespec now{};
  tm local{};
  if (::clock_gettime(CLOCK_REALTIME, &now) != 0 || ::localtime_r(&now.tv_sec, &local) == nullptr) {
    return kErrOS;
  }
  double* row = nullptr;
  Status status = AllocMatrix(ctx, 1, 6, &row, nullptr);
  if (status != 0) return status;
  row[0] = local.tm_year + 1900.0;
  row[1] = local.tm_mon + 1.0;
  row[2] = local.tm_mday;
  row[3] = local.tm_hour;
  row[4] = local.tm_min;
  row[5] = local.tm_sec + static_cast<double>(now.tv_nsec) * 1e-9;
  return kOk;
}

Status posixtime(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)nargout;
  (void)userData;
  if (nargin > 0) return kErrTooManyArgin;
  timespec now{};
  if (::clock_gettime(CLOCK_REALTIME, &now) != 0) return kErrOS;
  return PushRealScalar(ctx,
                        static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9);
}

// --- environment -----------------------------------------------------------------

Status getenv(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)nargout;
  (void)userData;
  if (nargin < 1) return kErrTooFewArgin;
  if (nargin > 1) return kErrTooManyArgin;
  char* name = nullptr;
  int32_t length = 0;
  Status status = GetStringArg(ctx, 0, &name, &length);
  if (status != 0) return status;
  const char* value = nullptr;
  if (length == 0) {
    value = ::getenv("");
  } else if (std::memchr(name, 0, static_cast<size_t>(length)) == nullptr &&
             std::memchr(name, '=', static_cast<size_t>(length)) == nullptr) {
    value = ::getenv(name);
  }
  const size_t size = value != nullptr ? std::strlen(value) : 0;
  if (size > static_cast<size_t>(kMaxIntegerElements)) return kErrObjTooLarge;
  status = PushStringFromBytes(ctx, static_cast<int32_t>(size), value != nullptr ? value : "");
  if (status != 0) return status;
  return DropBelowResults(ctx, 1, 1);
}

Status RefuseEnvironmentChange(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)ctx;
  (void)nargin;
  (void)nargout;
  (void)userData;
  return kErrNotSupported;
}

// --- URLs ------------------------------------------------------------------------

Status launchurl(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)userData;
  if (nargin < 1) return kErrTooFewArgin;
  if (nargin > 1) return kErrTooManyArgin;
  if (!IsCharArg(ctx, 0)) return kErrWrongArgType;
  char16_t* units = nullptr;
  int32_t n = 0;
  Status status = GetWideStringArg(ctx, 0, &units, &n);
  if (status != 0) return status;
  std::string url;
  const bool openable = HasOpenableScheme(units, n) && UrlAsUtf8(units, n, &url);
  PopValues(ctx, 1);
  const bool opened = openable && StartUrlOpener(url);
  if (nargout == 0) return kOk;
  if (nargout < 0) return PushVoid(ctx);
  return PushLogicalScalar(ctx, opened ? 1 : 0);
}

void SetUrlOpenerProgram(const char* program) { gUrlOpener = program; }

// --- str2obj and split -------------------------------------------------------------

Status str2obj(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)userData;
  if (nargin < 0) {
    // The text's frame returned its values (the first deepest) above the
    // text argument.
    int values = -1 - nargin;
    if (nargout < 0 && values == 0) {
      const Status status = PushVoid(ctx);
      if (status != 0) return status;
      values = 1;
    }
    ReverseValues(ctx, values);
    return DropBelowResults(ctx, values, 1);
  }
  if (nargin < 1) return kErrTooFewArgin;
  if (nargin > 1) return kErrTooManyArgin;
  if (!IsCharArg(ctx, 0)) return kErrWrongArgType;
  char* text = nullptr;
  int32_t length = 0;
  Status status = GetStringArg(ctx, 0, &text, &length);
  if (status != 0) return status;
  // The literal arrays of a dump read straight into their value: one value
  // for trusted code (untrusted code's own budget pays for the compile).
  if ((nargout == 1 || nargout < 0) && !IsInsideUntrustedCode(ctx)) {
    bool read = false;
    status = ReadDataText(ctx, text, length, &read);
    if (status != 0) return status;
    if (read) return DropBelowResults(ctx, 1, 1);
  }
  // The location after this builtin's instruction, where the run goes on.
  const CodeLocation back = ctx->location;
  int32_t values = 0;
  status = CompileForEval(ctx, length > 0 ? text : "", length, &values);
  if (status != 0) {
    RestoreCodeLocation(ctx, back);
    return status;
  }
  // A caller that did not say how many outputs it wants takes one value,
  // or none.
  const bool countFits = nargout < 0 ? values <= 1 : values == nargout;
  if (!countFits) {
    const int wanted = nargout < 0 ? 1 : nargout;
    return AbandonText(ctx, back, wanted < values ? kErrTooFewArgout : kErrTooManyArgout);
  }
  if (!IsSafeCode(ctx)) return AbandonText(ctx, back, kErrBadArg);
  const bool readForTrustedCode = !IsInsideUntrustedCode(ctx);
  // Text read as data runs restricted: function values it builds keep
  // the restriction when trusted code calls them.
  RestrictCurrentFrame(ctx);
  if (readForTrustedCode) AllowForReadingText(ctx, length);
  ClearErrorLocation(ctx);
  // The machine runs the text in its frame, which returns to this builtin
  // with the values (a callback): errors of the text then travel like any
  // other, to the caller's catch or to the error display, once.
  CallFrame* frame = CurrentFrame(ctx);
  frame->returnArea = back.area;
  frame->returnOffset = back.offset;
  frame->callback = 1;
  return kOk;
}

namespace {

// Calls piece(start, end) for each stretch of the text between separators
// that is not empty, in order; a false answer ends the walk.
template <typename Piece>
void ForEachPiece(const char16_t* text, int32_t n, const char16_t* separator, int32_t m,
                  Piece piece) {
  int32_t start = 0;
  int32_t at = 0;
  if (m == 1) {
    const char16_t unit = separator[0];
    for (; at < n; ++at) {
      if (text[at] != unit) continue;
      if (at > start && !piece(start, at)) return;
      start = at + 1;
    }
  } else if (m > 1) {
    while (int64_t{at} + m <= n) {
      if (text[at] != separator[0] ||
          std::memcmp(text + at, separator, static_cast<size_t>(m) * 2) != 0) {
        ++at;
        continue;
      }
      if (at > start && !piece(start, at)) return;
      at += m;
      start = at;
    }
  }
  if (n > start) piece(start, n);
}

// Texts up to this length are split from a copy: the arguments go first
// and the list is pushed in their place in one step, with no move of the
// result. Every piece but the last ends before a separator, so there are
// at most (n + 1) / 2 of them.
constexpr int32_t kShortSplitUnits = 512;

// Splits a short text at once; false (nothing changed) for a longer one
// or one whose list does not fit the room left now, which the general
// way takes.
bool SplitShortText(InterpreterContext* ctx, const char16_t* text, int32_t n,
                    const char16_t* separator, int32_t m, Status* status) {
  if (n > kShortSplitUnits) return false;
  int32_t bounds[kShortSplitUnits + 1];
  int32_t count = 0;
  ForEachPiece(text, n, separator, m, [&](int32_t start, int32_t end) {
    bounds[2 * count] = start;
    bounds[2 * count + 1] = end;
    ++count;
    return true;
  });
  if (FreeDescriptorInts(ctx) <= kDescWords ||
      FreeDataCells(ctx) < CharRowListCells(bounds, count)) {
    return false;
  }
  char16_t units[kShortSplitUnits];
  if (n > 0) std::memcpy(units, text, static_cast<size_t>(n) * 2);
  PopValues(ctx, 2);
  *status = PushCharRowList(ctx, units, bounds, count);
  return true;
}

}  // namespace

Status split(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)nargout;
  (void)userData;
  if (nargin < 2) return kErrTooFewArgin;
  if (nargin > 2) return kErrTooManyArgin;
  char16_t *text = nullptr, *separator = nullptr;
  int32_t n = 0, m = 0;
  Status status = GetWideStringArg(ctx, 1, &text, &n);
  if (status == 0) status = GetWideStringArg(ctx, 0, &separator, &m);
  // Two texts read as texts pass the check of the arguments' kinds: the
  // check runs only when one of them cannot be read so, for its error.
  if (status != 0) {
    const Status kinds = CheckArgTypes(ctx, nargin, "SS");
    return kinds != 0 ? kinds : status;
  }
  if (SplitShortText(ctx, text, n, separator, m, &status)) return status;
  // The pieces are appended to a list above the arguments, whose units stay
  // in place.
  status = PushEmptyList(ctx);
  if (status != 0) return status;
  ForEachPiece(text, n, separator, m, [&](int32_t start, int32_t end) {
    status = AppendCharRowToList(ctx, text + start, end - start);
    return status == 0;
  });
  if (status != 0) {
    PopValues(ctx, 1);
    return status;
  }
  return DropBelowResults(ctx, 1, 2);
}

}  // namespace kx
