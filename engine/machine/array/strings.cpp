// The string operations the machine runs as opcodes: upper and lower,
// strcmp and strcmpi, strfind, strrep, strmatch, strtok, deblank and
// strtrim. A char argument is read as the flat sequence of its 16-bit code
// units in storage order, so a char matrix is one long string; case and
// blanks are ASCII only.
#include <cstring>

#include "engine/machine/args.h"
#include "engine/values/containers.h"
#include "engine/values/shares.h"
#include "engine/machine/context.h"
#include "engine/status/kernel_stop.h"
#include "engine/values/push.h"
#include "engine/machine/stack.h"
#include "engine/status/status.h"
#include "engine/machine/text.h"
#include "engine/machine_tables/value.h"
#include "engine/machine/operation_door.h"
#include "engine/machine/array/array_ops.h"
#include "engine/machine/array/array_support.h"
#include "engine/array_kernels/unit_search.h"

namespace kx {

namespace {

struct Units {
  char16_t* p;
  int32_t n;
};

Status ReadUnits(InterpreterContext* ctx, int position, Units* u) {
  return GetWideStringArg(ctx, position, &u->p, &u->n);
}

char16_t UpperAscii(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; }

bool IsBlankUnit(char16_t c) { return c == 0 || c == 9 || c == 10 || c == 13 || c == 32; }

bool UnitsEqual(const char16_t* a, const char16_t* b, int64_t n) {
  return n <= 0 || std::memcmp(a, b, static_cast<size_t>(n) * 2) == 0;
}

bool MatchesAt(const Units& s, int64_t at, const Units& pattern) {
  return UnitsEqual(s.p + at, pattern.p, pattern.n);
}

Status ReplaceArgsWithLogical(InterpreterContext* ctx, int nargin, bool value) {
  const Status status = PushLogicalScalar(ctx, value ? 1 : 0);
  if (status != 0) return status;
  return DropBelowResults(ctx, 1, nargin);
}

Status ReplaceArgsWithScalar(InterpreterContext* ctx, int nargin, double value) {
  const Status status = PushRealScalar(ctx, value);
  if (status != 0) return status;
  return DropBelowResults(ctx, 1, nargin);
}

// A char row holding units[0 .. n-1] (0x0 when n is 0).
Status PushUnits(InterpreterContext* ctx, const char16_t* units, int32_t n) {
  char16_t* out = nullptr;
  const Status status = AllocCharRow(ctx, n, &out);
  if (status != 0) return status;
  if (n > 0) std::memcpy(out, units, static_cast<size_t>(n) * 2);
  return kOk;
}

// The units of a char array held in an element record of a container; false
// for any other element.
bool RecordUnits(InterpreterContext* ctx, const double* record, Units* u) {
  const double* value = ElementValueRecord(ctx, record);
  ElementHeader h;
  std::memcpy(&h, value, sizeof h);
  if (h.flags != kFlagTypedBlock || h.aux != kBlockCharArray || h.cells < 2) return false;
  const double* data = value + kElementHeaderCells;
  const ArrayHeaderView a = ReadArrayHeader(data);
  if (a.code != kElemChar || a.ndims < 2 || a.ndims > kMaxDims) return false;
  const int32_t header = ArrayHeaderCells(a.ndims);
  if (header > h.cells) return false;
  int64_t n = 1;
  for (int32_t k = 0; k < a.ndims; ++k) {
    if (a.dims[k] < 0) return false;
    n *= a.dims[k];
    if (n > kMaxIntegerElements) return false;
  }
  if (header * int64_t{8} + n * 2 > int64_t{h.cells} * 8) return false;
  u->p = reinterpret_cast<char16_t*>(const_cast<double*>(data + header));
  u->n = static_cast<int32_t>(n);
  return true;
}

// strmatch over the element records of a list or cell: the index (from 1)
// of the first char element whose first units are str.
Status MatchInContainer(InterpreterContext* ctx, int position, const Units& str, bool exact,
                        int32_t* found) {
  ContainerLayout layout;
  Status status = GetContainerInfoArg(ctx, position, kFamilyListCell, &layout);
  if (status != 0) return status;
  const double* data = DataAt(ctx, position);
  const int32_t cells = DescAt(ctx, position)->cells;
  const double* record = layout.first;
  *found = 0;
  for (int32_t e = 0; e < layout.numel; ++e) {
    Units u;
    if (!RecordUnits(ctx, record, &u)) return kErrWrongType;
    const bool fits = exact ? u.n == str.n : u.n >= str.n;
    if (fits && UnitsEqual(u.p, str.p, str.n)) {
      *found = e + 1;
      return kOk;
    }
    ElementHeader h;
    std::memcpy(&h, record, sizeof h);
    record += h.cells + kElementHeaderCells;
    if (record > data + cells) return kErrWrongType;
  }
  return kOk;
}

}  // namespace

Status ConvertCase(InterpreterContext* ctx, LetterCase selector) {
  if (selector != LetterCase::kUpper && selector != LetterCase::kLower) return kErrIllegal;
  if (!IsCharArg(ctx, 0)) return kErrWrongArgType;
  Units u;
  const Status status = ReadUnits(ctx, 0, &u);
  if (status != 0) return AsArgTypeError(status);
  for (int32_t i = 0; i < u.n; ++i) {
    const char16_t c = u.p[i];
    if (selector == LetterCase::kUpper && c >= u'a' && c <= u'z') {
      u.p[i] = static_cast<char16_t>(c - 32);
    }
    if (selector == LetterCase::kLower && c >= u'A' && c <= u'Z')
      u.p[i] = static_cast<char16_t>(c + 32);
  }
  return kOk;
}

Status CompareStrings(InterpreterContext* ctx, int nargin, StringMatch selector) {
  if (selector != StringMatch::kExact && selector != StringMatch::kIgnoreCase) return kErrIllegal;
  if (nargin < 2) return kErrTooFewArgin;
  if (nargin > 3) return kErrTooManyArgin;
  Status status = CheckArgTypes(ctx, nargin, "SS[i");
  if (status != 0) return status;
  int64_t n = -1;
  if (nargin == 3) {
    int32_t limit = 0;
    status = PopInteger(ctx, false, &limit);
    if (status != 0) return status;
    if (limit < 1) return ReplaceArgsWithLogical(ctx, 2, true);
    n = limit;
  }
  Units a;
  Units b;
  status = ReadUnits(ctx, 1, &a);
  if (status == 0) status = ReadUnits(ctx, 0, &b);
  if (status != 0) return AsArgTypeError(status);
  int64_t compared = a.n;
  if (n < 0) {
    if (a.n != b.n) return ReplaceArgsWithLogical(ctx, 2, false);
  } else {
    if (a.n != b.n && (a.n < n || b.n < n)) return ReplaceArgsWithLogical(ctx, 2, false);
    compared = n < a.n ? n : a.n;
  }
  bool equal = true;
  for (int64_t i = 0; i < compared && equal; ++i) {
    equal = selector == StringMatch::kExact ? a.p[i] == b.p[i]
                                            : UpperAscii(a.p[i]) == UpperAscii(b.p[i]);
  }
  return ReplaceArgsWithLogical(ctx, 2, equal);
}

Status strfind(InterpreterContext* ctx) {
  Status status = CheckArgTypes(ctx, 2, "SS");
  if (status != 0) return status;
  Units s;
  Units pattern;
  status = ReadUnits(ctx, 1, &s);
  if (status == 0) status = ReadUnits(ctx, 0, &pattern);
  if (status != 0) return AsArgTypeError(status);
  // Each place costs up to the pattern's length: long texts and patterns
  // ask the break test.
  KernelWorkMeter meter;
  int64_t count = 0;
  if (s.n > 0 && pattern.n > 0) {
    for (int64_t i = 0; i + pattern.n <= s.n; ++i) {
      if (meter.AddAndAsk(pattern.n)) return kCtlHalted;
      count += MatchesAt(s, i, pattern) ? 1 : 0;
    }
  }
  double* out = nullptr;
  status = AllocMatrix(ctx, count > 0 ? 1 : 0, static_cast<int32_t>(count), &out, nullptr);
  if (status != 0) return status;
  int64_t j = 0;
  for (int64_t i = 0; j < count && i + pattern.n <= s.n; ++i) {
    if (meter.AddAndAsk(pattern.n)) return kCtlHalted;
    if (MatchesAt(s, i, pattern)) out[j++] = static_cast<double>(i + 1);
  }
  return DropBelowResults(ctx, 1, 2);
}

namespace {

// The search for the occurrences of a pattern in a text from left to
// right, in windows of kKernelStopWork units with the break test asked
// between them.
struct OccurrenceFinder {
  OccurrenceFinder(const Units& text, const Units& sought) : s(text), pattern(sought) {}
  const Units& s;
  const Units& pattern;
  KernelWorkMeter meter;
  bool halted = false;
};

// The first place at or after `from` where the pattern starts; -1 when
// there is none or the break test said stop (halted is then set).
int64_t NextOccurrence(OccurrenceFinder& finder, int64_t from) {
  const Units& s = finder.s;
  const Units& pattern = finder.pattern;
  while (from + pattern.n <= s.n) {
    const int64_t windowEnd = s.n - from > kKernelStopWork ? from + kKernelStopWork : s.n;
    const int64_t searchEnd =
        windowEnd + pattern.n - 1 < s.n ? windowEnd + pattern.n - 1 : int64_t{s.n};
    const int64_t at = FindUnits(s.p, searchEnd, from, pattern.p, pattern.n);
    const int64_t scanned = (at >= 0 ? at + pattern.n : windowEnd) - from;
    if (finder.meter.AddAndAsk(scanned)) {
      finder.halted = true;
      return -1;
    }
    if (at >= 0) return at;
    from = windowEnd;
  }
  return -1;
}

// strrep where the replacement is no longer than the pattern: the result
// is written over s from its first unit on (each write ends at or before
// the place the search goes on from), and s becomes the result row once
// the two patterns above it are dropped.
Status ReplaceInPlace(InterpreterContext* ctx, const Units& s, const Units& from, const Units& to) {
  OccurrenceFinder finder{s, from};
  int64_t j = 0;
  int64_t i = 0;
  for (int64_t at = NextOccurrence(finder, 0); at >= 0; at = NextOccurrence(finder, i)) {
    std::memmove(s.p + j, s.p + i, static_cast<size_t>(at - i) * 2);
    j += at - i;
    if (to.n > 0) std::memmove(s.p + j, to.p, static_cast<size_t>(to.n) * 2);
    j += to.n;
    i = at + from.n;
  }
  if (finder.halted) return kCtlHalted;
  std::memmove(s.p + j, s.p + i, static_cast<size_t>(s.n - i) * 2);
  j += s.n - i;
  PopValues(ctx, 2);
  return TruncateTopCharRow(ctx, static_cast<int32_t>(j));
}

// strrep with a longer replacement: the occurrences are counted first, so
// that the result row is made at its size and filled in one pass.
Status ReplaceIntoNewRow(InterpreterContext* ctx, const Units& s, const Units& from,
                         const Units& to) {
  OccurrenceFinder counter{s, from};
  int64_t count = 0;
  for (int64_t at = NextOccurrence(counter, 0); at >= 0; at = NextOccurrence(counter, at + from.n))
    ++count;
  if (counter.halted) return kCtlHalted;
  const int64_t length = s.n + count * (to.n - from.n);
  if (length > kMaxIntegerElements) return kErrDataOverflow;
  char16_t* out = nullptr;
  const Status status = AllocCharRow(ctx, static_cast<int32_t>(length), &out);
  if (status != 0) return status;
  OccurrenceFinder finder{s, from};
  int64_t j = 0;
  int64_t i = 0;
  for (int64_t at = NextOccurrence(finder, 0); at >= 0; at = NextOccurrence(finder, i)) {
    std::memcpy(out + j, s.p + i, static_cast<size_t>(at - i) * 2);
    j += at - i;
    std::memcpy(out + j, to.p, static_cast<size_t>(to.n) * 2);
    j += to.n;
    i = at + from.n;
  }
  if (finder.halted) return kCtlHalted;
  std::memcpy(out + j, s.p + i, static_cast<size_t>(s.n - i) * 2);
  return DropBelowResults(ctx, 1, 3);
}

}  // namespace

// Occurrences do not overlap: the search goes on past each one.
Status strrep(InterpreterContext* ctx) {
  Status status = CheckArgTypes(ctx, 3, "SSS");
  if (status != 0) return status;
  Units s;
  Units from;
  Units to;
  status = ReadUnits(ctx, 2, &s);
  if (status == 0) status = ReadUnits(ctx, 1, &from);
  if (status == 0) status = ReadUnits(ctx, 0, &to);
  if (status != 0) return AsArgTypeError(status);
  if (s.n == 0 || from.n == 0) return DropBelowResults(ctx, 0, 2);
  if (to.n <= from.n) return ReplaceInPlace(ctx, s, from, to);
  return ReplaceIntoNewRow(ctx, s, from, to);
}

Status strmatch(InterpreterContext* ctx, int nargin) {
  if (nargin < 2) return kErrTooFewArgin;
  if (nargin > 3) return kErrTooManyArgin;
  // strmatch(str, list[, "exact"])
  const Args args = ArgsOf(ctx, nargin);
  const int strPosition = args.At(0);
  const int listPosition = args.At(1);
  if (!IsCharArg(ctx, strPosition)) return kErrWrongArgType;
  const bool chars = IsCharArg(ctx, listPosition);
  if (!chars && !IsListOrCellArg(ctx, listPosition)) {
    return IsStructArg(ctx, listPosition) ? kErrWrongType : kErrWrongArgType;
  }
  bool exact = false;
  if (nargin == 3) {
    if (!IsCharArg(ctx, 0)) return kErrWrongArgType;
    Units option;
    Status status = ReadUnits(ctx, 0, &option);
    if (status != 0) return status;
    if (option.n > 0) {
      if (option.p[0] != u'e') return kErrUnknownOpt;
      exact = true;
    }
    PopValues(ctx, 1);
  }
  Units str;
  Status status = ReadUnits(ctx, 1, &str);
  if (status != 0) return status;
  int32_t found = 0;
  if (chars) {
    int32_t ndims = 0;
    int32_t dims[kMaxDims];
    int32_t numel = 0;
    status = GetArgDims(ctx, 0, &ndims, dims, &numel);
    if (status != 0) return status;
    Units rows;
    status = ReadUnits(ctx, 0, &rows);
    if (status != 0) return status;
    const int64_t r = dims[0];
    const int64_t w = r > 0 ? numel / r : 0;
    const bool widthFits = exact ? w == str.n : w >= str.n;
    for (int64_t i = 0; widthFits && i < r && found == 0; ++i) {
      if (UnitsEqual(rows.p + i * w, str.p, str.n)) found = static_cast<int32_t>(i + 1);
    }
  } else {
    status = MatchInContainer(ctx, 0, str, exact, &found);
    if (status != 0) return status;
  }
  return ReplaceArgsWithScalar(ctx, 2, found);
}

Status strtok(InterpreterContext* ctx, int nargin, int nargout) {
  if (nargin < 1) return kErrTooFewArgin;
  if (nargin > 2) return kErrTooManyArgin;
  if (nargout < 1) nargout = 1;
  if (nargout > 2) return kErrTooManyArgout;
  Status status = CheckArgTypes(ctx, nargin, "S[S");
  if (status != 0) return status;
  static const char16_t kDefaultDelimiters[] = {u' ', 9, 13, 10};
  Units s;
  Units delimiters{const_cast<char16_t*>(kDefaultDelimiters), 4};
  const Args args = ArgsOf(ctx, nargin);
  status = ReadUnits(ctx, args.At(0), &s);
  if (status == 0 && nargin == 2) status = ReadUnits(ctx, args.At(1), &delimiters);
  if (status != 0) return AsArgTypeError(status);
  auto isDelimiter = [&](char16_t c) {
    for (int32_t k = 0; k < delimiters.n; ++k) {
      if (delimiters.p[k] == c) return true;
    }
    return false;
  };
  int32_t start = 0;
  while (start < s.n && isDelimiter(s.p[start])) ++start;
  int32_t end = start;
  while (end < s.n && !isDelimiter(s.p[end])) ++end;
  // Without a token the remainder is all of s.
  const int32_t rest = start == s.n ? 0 : end;
  if (nargout == 2) {
    status = PushUnits(ctx, s.p + rest, s.n - rest);  // s lies below and does not move
    if (status != 0) return status;
  }
  status = PushUnits(ctx, s.p + start, end - start);
  if (status != 0) return status;
  return DropBelowResults(ctx, nargout, nargin);
}

Status TrimBlanks(InterpreterContext* ctx, BlankTrim selector) {
  if (selector != BlankTrim::kTrailing && selector != BlankTrim::kBoth) return kErrIllegal;
  if (!IsCharArg(ctx, 0)) return kErrWrongArgType;
  Units u;
  const Status status = ReadUnits(ctx, 0, &u);
  if (status != 0) return AsArgTypeError(status);
  int32_t end = u.n;
  while (end > 0 && IsBlankUnit(u.p[end - 1])) --end;
  int32_t start = 0;
  if (selector == BlankTrim::kBoth) {
    while (start < end && IsBlankUnit(u.p[start])) ++start;
    if (start > 0) std::memmove(u.p, u.p + start, static_cast<size_t>(end - start) * 2);
  }
  return TruncateTopCharRow(ctx, end - start);
}

// The doors of the text functions: {name, opcode, place, inputs, outputs,
// operation [, restricted use, flags]} (operation_door.h).
constinit const OperationDoor kStringDoors[] = {
    Door("upper", kOpUpper, 275, 1, 1, DOOR_OPERATION(ConvertCase(ctx, LetterCase::kUpper))),
    Door("lower", kOpLower, 155, 1, 1, DOOR_OPERATION(ConvertCase(ctx, LetterCase::kLower))),
    Door("strcmp", kOpStrCmp, 238, CountRange(2, 3), 1,
         DOOR_OPERATION(CompareStrings(ctx, OperationInputs(instr), StringMatch::kExact))),
    Door("strcmpi", kOpStrCmpI, 239, CountRange(2, 3), 1,
         DOOR_OPERATION(CompareStrings(ctx, OperationInputs(instr), StringMatch::kIgnoreCase))),
    Door("strfind", kOpStrFind, 240, 2, 1, DOOR_OPERATION(strfind(ctx)), RestrictedUse::kLong),
    Door("strmatch", kOpStrMatch, 241, CountRange(2, 3), 1,
         DOOR_OPERATION(strmatch(ctx, OperationInputs(instr)))),
    Door("strrep", kOpStrRep, 242, 3, 1, DOOR_OPERATION(strrep(ctx)), RestrictedUse::kLong),
    Door("deblank", kOpDeBlank, 49, 1, 1, DOOR_OPERATION(TrimBlanks(ctx, BlankTrim::kTrailing))),
    Door("strtrim", kOpStrTrim, 244, 1, 1, DOOR_OPERATION(TrimBlanks(ctx, BlankTrim::kBoth))),
    Door("strtok", kOpStrTok, 243, CountRange(1, 2), CountRange(1, 2),
         DOOR_OPERATION(strtok(ctx, OperationInputs(instr), OperationOutputs(instr)))),
};

constinit const OperationDoorSet kStringDoorSet = DoorSetOf(kStringDoors);

}  // namespace kx
