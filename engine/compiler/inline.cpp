// Inline functions and the exist query.
//
// inline writes the function source it compiles into a raw-bytes block
// pushed above its arguments: a head "function y=f(", the parameters (the
// bound parameter first), the line that unpacks several bound values, and
// a body that assigns the expression (or, in the variable-output form,
// applies the named function to its arguments with every output asked).
// The compiled value is then built at the top of the data stack: half of
// the free cells take the code, the rest the compiler's scratch; the words
// are followed by the text and, when values are bound, by their record.
#include "engine/compiler/inline.h"

#include <cstdint>
#include <cstring>

#include "engine/machine/args.h"
#include "engine/machine/builtins.h"
#include "engine/values/containers.h"
#include "engine/values/shares.h"
#include "engine/machine/errors.h"
#include "engine/values/keys.h"
#include "engine/values/push.h"
#include "engine/machine/sandbox.h"
#include "engine/machine/stack.h"
#include "engine/status/status.h"
#include "engine/machine/text.h"
#include "engine/machine_tables/value.h"
#include "engine/machine/vars.h"
#include "engine/machine_tables/bytecode.h"
#include "engine/compiler/compiler.h"
#include "engine/compiler/lexer.h"
#include "engine/machine/calls/lookup.h"
#include "engine/compiler/source.h"

namespace kx {

namespace {

// The code word count and the text length of an inline value are 16-bit.
constexpr int64_t kMaxInlineWords = 32767;
// Longest builtin name exist compares (a record name has at most 31).
constexpr int32_t kMaxExistName = 64;

bool IsLowercaseUnit(char16_t u) { return u >= u'a' && u <= u'z'; }
bool IsBlankUnit(char16_t u) { return u == u' ' || u == u'\t'; }

// --- text of the synthesised source --------------------------------------------------

// Appends to a fixed buffer; a piece that does not fit marks the writer full.
struct SourceWriter {
  char* text;
  int64_t size;
  int64_t length = 0;
  bool full = false;

  void Put(const char* bytes, int64_t n) {
    for (int64_t i = 0; i < n; ++i) {
      if (length >= size) {
        full = true;
        return;
      }
      text[length++] = bytes[i];
    }
  }
  void Put(const char* s) { Put(s, static_cast<int64_t>(std::strlen(s))); }
  void PutUnits(const char16_t* units, int64_t n) {
    for (int64_t i = 0; i < n; ++i) {
      const char c = static_cast<char>(units[i] & 0xff);
      Put(&c, 1);
    }
  }
};

// The text arguments: units and count of the char array at a position, read
// in place.
struct TextArg {
  const char16_t* units = nullptr;
  int32_t length = 0;
};

Status ReadTextArg(InterpreterContext* ctx, int position, TextArg* t) {
  if (!IsCharArg(ctx, position)) return kErrWrongArgType;
  char16_t* units = nullptr;
  int32_t length = 0;
  Status status = GetWideStringArg(ctx, position, &units, &length);
  if (status != 0) return status;
  t->units = units;
  t->length = length;
  return kOk;
}

// "_" followed by decimal digits (or "_" alone): the digits without leading
// zeros ("0" for none) go to digits; false for other names.
bool ReadUnderscoreNumber(const TextArg& name, char* digits, int32_t capacity, int32_t* count) {
  if (name.length < 1 || name.units[0] != u'_') return false;
  int32_t k = 1;
  while (k < name.length && name.units[k] == u'0') ++k;
  int32_t n = 0;
  for (int32_t j = 1; j < name.length; ++j) {
    if (name.units[j] < u'0' || name.units[j] > u'9') return false;
  }
  for (; k < name.length && n < capacity; ++k) digits[n++] = static_cast<char>(name.units[k]);
  if (n == 0) digits[n++] = '0';
  *count = n;
  return true;
}

// Adds one to a decimal number held as digits (room for one more digit).
void IncrementDecimal(char* digits, int32_t* count) {
  int32_t k = *count - 1;
  while (k >= 0 && digits[k] == '9') digits[k--] = '0';
  if (k >= 0) {
    ++digits[k];
    return;
  }
  std::memmove(digits + 1, digits, static_cast<size_t>(*count));
  digits[0] = '1';
  ++*count;
}

// Number of bound values a bound-values argument holds: the elements of a
// list, the fields of a structure, the cells of a cell array; any other
// value counts as one.
int32_t BoundElementCount(InterpreterContext* ctx, int position) {
  const ValueDescriptor d = *DescAt(ctx, position);
  if (d.flags != kFlagContainer) return 1;
  ContainerLayout layout;
  if (d.aux == kContList || d.aux == kContStruct || d.aux == kContCell) {
    if (GetContainerInfoArg(ctx, position, kFamilyAny, &layout) != 0) return 1;
    return d.aux == kContCell ? layout.numel : layout.records;
  }
  return 1;
}

// The element records of the bound-values container at a position: the
// first one and the cells they take.
void BoundRecords(InterpreterContext* ctx, int position, const double** first, int32_t* cells) {
  const ValueDescriptor d = *DescAt(ctx, position);
  ContainerLayout layout;
  double* data = DataAt(ctx, position);
  *first = data;
  *cells = d.cells;
  if (GetContainerInfoArg(ctx, position, kFamilyAny, &layout) == 0) {
    *first = layout.first;
    *cells = d.cells - static_cast<int32_t>(layout.first - data);
  }
}

bool IsPlainName(const char* name, int32_t length) {
  if (length < 1 || !IsNameStartByte(static_cast<uint8_t>(name[0]))) return false;
  for (int32_t k = 1; k < length; ++k) {
    if (!IsIdentifierByte(static_cast<uint8_t>(name[k]))) return false;
  }
  return true;
}

// Whether text may stand in the synthesised source as a parameter: a
// name, nothing else (a bound structure's field names come from data).
bool IsParameterName(const char* name, int32_t length) {
  return length <= kMaxNameLength && IsPlainName(name, length);
}

bool IsParameterName(const TextArg& name) {
  char bytes[kMaxNameLength];
  if (name.length < 1 || name.length > kMaxNameLength) return false;
  for (int32_t k = 0; k < name.length; ++k) {
    if (name.units[k] > 0x7f) return false;
    bytes[k] = static_cast<char>(name.units[k]);
  }
  return IsParameterName(bytes, name.length);
}

// Writes the field name of a record (nothing for an unnamed one);
// kErrBadArg for a name that is not a parameter name.
Status PutFieldName(InterpreterContext* ctx, SourceWriter* w, const double* record) {
  ElementHeader h;
  std::memcpy(&h, record, sizeof h);
  const char* name = nullptr;
  int length = 0;
  if (h.key == 0 || KeyName(ctx, h.key, &name, &length) != 0) return kOk;
  if (!IsParameterName(name, length)) return kErrBadArg;
  w->Put(name, length);
  return kOk;
}

// The expression of the variable-output form: a function name followed by
// "(" or the end; *nameEnd and the argument text (after "(", trailing
// blanks and one ")" removed) are found. kErrInlineVarOutArgs otherwise.
Status SplitFunctionCall(const TextArg& e, int32_t* nameStart, int32_t* nameEnd, int32_t* argsStart,
                         int32_t* argsEnd) {
  int32_t k = 0;
  while (k < e.length && IsBlankUnit(e.units[k])) ++k;
  *nameStart = k;
  if (k >= e.length || e.units[k] > 0x7f || !IsNameStartByte(static_cast<uint8_t>(e.units[k]))) {
    return kErrInlineVarOutArgs;
  }
  while (k < e.length && e.units[k] <= 0x7f && IsIdentifierByte(static_cast<uint8_t>(e.units[k]))) {
    ++k;
  }
  *nameEnd = k;
  if (k == e.length) {
    *argsStart = *argsEnd = k;
    return kOk;
  }
  if (e.units[k] != u'(') return kErrInlineVarOutArgs;
  *argsStart = k + 1;
  int32_t end = e.length;
  while (end > *argsStart && IsBlankUnit(e.units[end - 1])) --end;
  if (end > *argsStart && e.units[end - 1] == u')') --end;
  *argsEnd = end;
  return kOk;
}

// What inline found among its arguments (positions are stack positions).
struct InlineParts {
  int textPosition = 0;
  int firstName = -1;      // position of the first parameter name (-1: none)
  int lastName = 0;        // position of the last one
  int boundPosition = -1;  // position of the bound values (-1: none)
  int32_t boundCount = 0;
  bool varOut = false;
};

// Writes the source that inline compiles for an expression into w.
Status SynthesizeSource(InterpreterContext* ctx, const InlineParts& p, SourceWriter* w) {
  TextArg e;
  Status status = ReadTextArg(ctx, p.textPosition, &e);
  if (status != 0) return status;
  w->Put(p.varOut ? "function varargout=f(" : "function y=f(");
  const bool several = p.boundCount > 1;
  // A parameter "_N" (or "_") among the names makes the bound one "_N+1".
  char digits[80];
  int32_t digitCount = 0;
  bool numbered = false;
  for (int q = p.firstName; p.firstName >= 0 && q >= p.lastName; --q) {
    TextArg name;
    status = ReadTextArg(ctx, q, &name);
    if (status != 0) return status;
    if (!IsParameterName(name)) return kErrBadArg;
    int32_t count = 0;
    if (ReadUnderscoreNumber(name, digits, static_cast<int32_t>(sizeof digits) - 1, &count)) {
      digitCount = count;
      numbered = true;
    }
  }
  if (numbered) IncrementDecimal(digits, &digitCount);
  if (p.firstName < 0 && p.boundPosition < 0) {
    const char letter = ChooseParameterLetter(e.units, e.length);
    w->Put(&letter, 1);
  } else {
    if (p.boundPosition >= 0) {
      if (several) {
        w->Put("_");
        if (numbered) w->Put(digits, digitCount);
      } else if (DescAt(ctx, p.boundPosition)->flags == kFlagContainer) {
        const double* first = nullptr;
        int32_t cells = 0;
        BoundRecords(ctx, p.boundPosition, &first, &cells);
        if (cells >= kElementHeaderCells) {
          if (Status bad = PutFieldName(ctx, w, first)) return bad;
        }
      }
      if (p.firstName >= 0) w->Put(",");
    }
    for (int q = p.firstName; p.firstName >= 0 && q >= p.lastName; --q) {
      TextArg name;
      status = ReadTextArg(ctx, q, &name);
      if (status != 0) return status;
      if (q != p.firstName) w->Put(",");
      w->PutUnits(name.units, name.length);
    }
  }
  w->Put(");");
  if (several) {
    w->Put("(");
    const double* record = nullptr;
    int32_t cells = 0;
    BoundRecords(ctx, p.boundPosition, &record, &cells);
    for (int32_t k = 0; k < p.boundCount && cells >= kElementHeaderCells; ++k) {
      ElementHeader h;
      std::memcpy(&h, record, sizeof h);
      if (h.cells < 0 || h.cells > cells - kElementHeaderCells) break;
      if (k > 0) w->Put(",");
      if (Status bad = PutFieldName(ctx, w, record)) return bad;
      record += kElementHeaderCells + h.cells;
      cells -= kElementHeaderCells + h.cells;
    }
    w->Put(")=deal(_");
    if (numbered) w->Put(digits, digitCount);
    w->Put("{:});");
  }
  if (!p.varOut) {
    w->Put("y=");
    w->PutUnits(e.units, e.length);
    w->Put(";");
    return kOk;
  }
  int32_t nameStart = 0, nameEnd = 0, argsStart = 0, argsEnd = 0;
  status = SplitFunctionCall(e, &nameStart, &nameEnd, &argsStart, &argsEnd);
  if (status != 0) return status;
  w->Put("varargout=apply(@");
  w->PutUnits(e.units + nameStart, nameEnd - nameStart);
  w->Put(",{");
  w->PutUnits(e.units + argsStart, argsEnd - argsStart);
  w->Put("},nargout);");
  return kOk;
}

// Bytes enough for the source SynthesizeSource writes.
int64_t SourceBound(InterpreterContext* ctx, const InlineParts& p) {
  int64_t bytes = 160;
  TextArg t;
  if (ReadTextArg(ctx, p.textPosition, &t) == 0) bytes += 2 * int64_t{t.length};
  for (int q = p.firstName; p.firstName >= 0 && q >= p.lastName; --q) {
    if (ReadTextArg(ctx, q, &t) == 0) bytes += 2 * int64_t{t.length} + 2;
  }
  if (p.boundPosition >= 0) bytes += int64_t{kNameLimit + 2} * (p.boundCount + 1);
  return bytes;
}

// Compiles `length` bytes of source (mode kModeInlineSource or
// kModeInlineExpression) into an inline function value pushed on top; the
// text is kept in the value when keepText is set.
Status CompileInlineValue(InterpreterContext* ctx, const char* source, int32_t length,
                          int32_t library, int32_t mode, int32_t outputs, bool keepText) {
  if (FreeDescriptorInts(ctx) < kDescWords) return kErrStackOverflow;
  const int64_t half = FreeDataCells(ctx) / 2;
  if (half < 1) return kErrDataOverflow;
  uint8_t* value = reinterpret_cast<uint8_t*>(ctx->dataBase + ctx->dataTop);
  int32_t words = 0;
  CompileSourceRequest request{};
  request.output = reinterpret_cast<uint16_t*>(value) + 1;
  request.library = library;
  request.text = source;
  request.length = length;
  request.outputSpace = static_cast<int32_t>(half * 4 - 1 > INT32_MAX ? INT32_MAX : half * 4 - 1);
  request.wordsWritten = &words;
  request.mode = mode;
  request.startLine = 1;
  request.resultsWanted = mode == kModeInlineExpression ? outputs : 0;
  request.forwardReferences = HasFunctionReaderHook(ctx);
  const int32_t dataTop = ctx->dataTop;
  ctx->dataTop += static_cast<int32_t>(half);
  ctx->errorFunction = -2;
  const Status status = CompileSource(ctx, request);
  ctx->dataTop = dataTop;
  if (status != 0) return status;
  const int32_t kept = keepText ? length : 0;
  if (words > kMaxInlineWords || kept > kMaxInlineWords) return kErrCodeOverflow;
  const int64_t bytes = 2 + 2 * int64_t{words} + 2 + kept;
  const int64_t cells = (bytes + 7) / 8;
  if (cells > FreeDataCells(ctx)) return kErrDataOverflow;
  StoreU16(value, static_cast<uint16_t>(words));
  // A function made by restricted code carries the restriction with it.
  if (IsRunningRestricted(ctx)) {
    uint16_t* header = reinterpret_cast<uint16_t*>(value) + 1;
    header[0] = ToCodeWord(HeaderFlags(header) | kFnRestricted);
  }
  StoreU16(value + 2 + 2 * words, static_cast<uint16_t>(kept));
  if (kept > 0) std::memmove(value + 4 + 2 * words, source, static_cast<size_t>(kept));
  std::memset(value + bytes, 0, static_cast<size_t>(cells * 8 - bytes));
  int32_t* d = ctx->descBase + ctx->descTop;
  d[0] = kFlagTypedBlock;
  d[1] = static_cast<int32_t>(cells);
  d[2] = kBlockInline;
  ctx->descTop += kDescWords;
  ctx->dataTop += static_cast<int32_t>(cells);
  return kOk;
}

// Appends the bound-values record to the inline value on top: the value
// at `position` as it is, its single element, or its elements gathered
// into a plain list.
Status AppendBoundValues(InterpreterContext* ctx, int position, int32_t count, bool asItIs) {
  const ValueDescriptor d = *DescAt(ctx, position);
  ElementHeader h{d.flags, d.cells, d.aux, 0};
  const double* data = DataAt(ctx, position);
  const bool container = d.flags == kFlagContainer;
  bool list = false;
  if (!asItIs && container) {
    const double* first = nullptr;
    int32_t cells = 0;
    BoundRecords(ctx, position, &first, &cells);
    if (count > 1) {
      h = ElementHeader{kFlagContainer, cells, kContList, 0};
      data = first;
      list = true;
    } else if (cells >= kElementHeaderCells) {
      std::memcpy(&h, first, sizeof h);
      if (h.cells < 0 || h.cells > cells - kElementHeaderCells) return kErrWrongType;
      const double* value = ElementValueRecord(ctx, first);
      std::memcpy(&h, value, sizeof h);
      h.key = 0;
      data = value + kElementHeaderCells;
    }
  }
  if (int64_t{h.cells} + kElementHeaderCells > FreeDataCells(ctx)) return kErrDataOverflow;
  ValueDescriptor* top = DescAt(ctx, 0);
  if (int64_t{top->cells} + kElementHeaderCells + h.cells > INT32_MAX) return kErrDataOverflow;
  double* out = DataTopPtr(ctx);
  std::memcpy(out, &h, sizeof h);
  std::memcpy(out + kElementHeaderCells, data, static_cast<size_t>(h.cells) * 8);
  if (list) {
    // The elements of the plain list carry no field names.
    double* record = out + kElementHeaderCells;
    for (int64_t left = h.cells; left >= kElementHeaderCells;) {
      ElementHeader e;
      std::memcpy(&e, record, sizeof e);
      if (e.cells < 0 || e.cells > left - kElementHeaderCells) break;
      e.key = 0;
      std::memcpy(record, &e, sizeof e);
      record += kElementHeaderCells + e.cells;
      left -= kElementHeaderCells + e.cells;
    }
  }
  top->cells += kElementHeaderCells + h.cells;
  ctx->dataTop += kElementHeaderCells + h.cells;
  return kOk;
}

// Finds the flag, the bound values and the parameter names of an
// expression form (the flag is popped: *nargin drops by one).
// The arguments are checked before the flag and empty bound values are
// dropped, so that a refused call leaves them all in place.
Status FindInlineParts(InterpreterContext* ctx, int* nargin, InlineParts* p) {
  const int n = *nargin;
  int flag = 0;  // values above the bound values and the names: the flag
  bool varOut = false;
  if (n >= 2 && IsLogicalArg(ctx, 0)) {
    Status status = GetBooleanArg(ctx, 0, &varOut);
    if (status != 0) return status;
    flag = 1;
  }
  int bound = -1;  // position of the bound values, the flag still on top
  bool dropBound = false;
  int32_t boundCount = 0;
  if (n - flag > 1 && !IsCharArg(ctx, flag)) {
    boundCount = BoundElementCount(ctx, flag);
    dropBound = boundCount == 0 && DescAt(ctx, flag)->flags == kFlagContainer;
    bound = flag;
  }
  const int namesEnd = bound >= 0 ? bound + 1 : flag;
  for (int q = n - 2; q >= namesEnd; --q) {
    if (!IsCharArg(ctx, q)) return kErrWrongArgType;
  }
  const int dropped = flag + (dropBound ? 1 : 0);
  PopValues(ctx, dropped);
  *p = InlineParts{};
  p->varOut = varOut;
  p->textPosition = n - 1 - dropped;
  if (bound >= 0 && !dropBound) {
    p->boundPosition = 0;
    p->boundCount = boundCount;
  }
  if (n - 2 >= namesEnd) {
    p->firstName = n - 2 - dropped;
    p->lastName = namesEnd - dropped;
  }
  *nargin = n - dropped;
  return kOk;
}

// The name argument of exist as 8-bit text; false when it is longer than
// any name that exist can find.
bool ReadExistName(InterpreterContext* ctx, int position, char* name, int32_t* length) {
  TextArg t;
  if (ReadTextArg(ctx, position, &t) != 0 || t.length > kMaxExistName) return false;
  for (int32_t k = 0; k < t.length; ++k) {
    if (t.units[k] > 0xff) return false;
    name[k] = static_cast<char>(t.units[k]);
  }
  name[t.length] = 0;
  *length = t.length;
  return true;
}

bool IsVariableName(InterpreterContext* ctx, const char* name, int32_t length) {
  if (length < 1 || length > kVariableNameBytes) return false;
  int32_t count = 0;
  const char* names = nullptr;
  GetVariableTable(ctx, &count, &names);
  for (int32_t v = 0; names != nullptr && v < count; ++v) {
    const char* entry = names + int64_t{v} * kVariableNameBytes;
    if (std::memcmp(entry, name, static_cast<size_t>(length)) != 0) continue;
    if (length == kVariableNameBytes || entry[length] == 0) return true;
  }
  return false;
}

bool IsCompiledFunctionName(InterpreterContext* ctx, const char* name, int32_t length,
                            int32_t scope) {
  if (!IsPlainName(name, length) || length > kNameLimit) return false;
  const int32_t entry = FindFunctionInLibrary(ctx, nullptr, 0, name, length, scope, true, nullptr);
  return entry >= 0 && ReadField(EntryAt(ctx, entry), kFnCode) > 0;
}

bool IsBuiltinName(InterpreterContext* ctx, const char* name, int32_t length) {
  if (length < 1) return false;
  if (length < kBuiltinNameBytes && FindBuiltinRecord(ctx, name, nullptr, 0, nullptr) != nullptr) {
    return true;
  }
  const InlineBuiltinEntry* entry = FindInlineBuiltin(name, static_cast<size_t>(length));
  return entry != nullptr;
}

}  // namespace

char ChooseParameterLetter(const char16_t* units, int32_t length) {
  char best = 0;
  int bestDistance = 99;
  for (int32_t k = 0; k < length; ++k) {
    const char16_t u = units[k];
    if (!IsLowercaseUnit(u) || u == u'i' || u == u'j') continue;
    if (k > 0 && IsLowercaseUnit(units[k - 1])) continue;
    if (k + 1 < length && IsLowercaseUnit(units[k + 1])) continue;
    const int distance = u > u'x' ? u - u'x' : u'x' - u;
    if (distance < bestDistance) {
      best = static_cast<char>(u);
      bestDistance = distance;
    }
  }
  return best != 0 ? best : 'x';
}

Status inline_(InterpreterContext* ctx, int nargin, int32_t scope) {
  if (nargin < 1) return kErrTooFewArgin;
  Status status = CheckArgTypes(ctx, nargin, "S*");
  if (status != 0) return status;
  TextArg text;
  status = ReadTextArg(ctx, ArgsOf(ctx, nargin).At(0), &text);
  if (status != 0) return status;
  // Blank text, and the keyword of a definition, on the 8-bit form of the
  // text's start.
  char start[16] = {};
  int32_t startLength = 0;
  int32_t skip = 0;
  while (skip < text.length && (IsBlankUnit(text.units[skip]) || text.units[skip] == u'\n' ||
                                text.units[skip] == u'\r')) {
    ++skip;
  }
  for (int32_t k = skip; k < text.length && startLength < 15; ++k) {
    start[startLength++] = static_cast<char>(text.units[k] & 0xff);
  }
  {
    // SkipSourceBlanks also passes comments and separators.
    const int64_t cells = (text.length + 7) / 8;
    double* scratch = nullptr;
    status = ReserveScratch(ctx, static_cast<int32_t>(cells), &scratch);
    if (status != 0) return status;
    char* bytes = reinterpret_cast<char*>(scratch);
    for (int32_t k = 0; k < text.length; ++k) bytes[k] = static_cast<char>(text.units[k] & 0xff);
    int32_t pos = 0, line = 1;
    SkipSourceBlanks(&pos, ctx, bytes, text.length, true, true, &line);
    if (pos >= text.length) return kErrBadArg;
  }
  int32_t keywordEnd = 0;
  const bool definition = MatchSourceKeyword(startLength, start, &keywordEnd, "function") ||
                          MatchSourceKeyword(startLength, start, &keywordEnd, "define");
  InlineParts parts;
  int n = nargin;
  if (definition) {
    if (n > 2) return kErrTooManyArgin;
    parts.textPosition = n - 1;
    parts.boundPosition = n == 2 ? 0 : -1;
  } else {
    status = FindInlineParts(ctx, &n, &parts);
    if (status != 0) return status;
  }
  // The source to compile, as bytes in a block above the arguments.
  const int64_t bytes = definition ? text.length + 1 : SourceBound(ctx, parts);
  void* block = nullptr;
  status = AllocTypedBlock(ctx, bytes, kBlockRawBytes, &block);
  if (status != 0) return status;
  SourceWriter w{static_cast<char*>(block), bytes};
  if (definition) {
    status = ReadTextArg(ctx, parts.textPosition + 1, &text);
    if (status != 0) return status;
    w.PutUnits(text.units, text.length);
  } else {
    InlineParts shifted = parts;  // positions counted with the block on top
    shifted.textPosition += 1;
    if (shifted.firstName >= 0) {
      shifted.firstName += 1;
      shifted.lastName += 1;
    }
    if (shifted.boundPosition >= 0) shifted.boundPosition += 1;
    status = SynthesizeSource(ctx, shifted, &w);
    if (status != 0) return status;
  }
  if (w.full || w.length > INT32_MAX) return kErrDataOverflow;
  const char* source = static_cast<const char*>(block);
  status = CompileInlineValue(ctx, source, static_cast<int32_t>(w.length), NormalizeScope(ctx, scope),
                              kModeInlineSource, 0, true);
  if (status != 0) {
    if (!parts.varOut) return status;
    // Without a slot the error keeps its table message.
    (void)SetCurrentError(ctx, kErrInline, nullptr, -1, false);
    return kErrInline;
  }
  // Stack: arguments, the source block, the inline value.
  if (parts.boundPosition >= 0) {
    status = AppendBoundValues(ctx, parts.boundPosition + 2, parts.boundCount, definition);
    if (status != 0) return status;
  }
  return DropBelowResults(ctx, 1, n + 1);
}

Status CompileInlineCode(InterpreterContext* ctx, const char* text, int32_t length, int32_t library,
                         int32_t outputs, int32_t sourceLine) {
  if (text == nullptr || length < 0) return kErrBadArg;
  const Status status = CompileInlineValue(ctx, text, length, NormalizeScope(ctx, library),
                                           kModeInlineExpression, outputs, false);
  if (status != 0) return status;
  uint16_t* header = reinterpret_cast<uint16_t*>(DataAt(ctx, 0)) + 1;
  CompiledFunctionHeaderFields fields = ReadCompiledFunctionHeader(header);
  fields.sourceLine = sourceLine >= 1 && sourceLine <= INT16_MAX ? sourceLine : 0;
  WriteCompiledFunctionHeader(header, fields);
  return kOk;
}

Status exist(InterpreterContext* ctx, int nargin, int32_t scope) {
  if (nargin < 1) return kErrTooFewArgin;
  if (nargin > 2) return kErrTooManyArgin;
  Status status = CheckArgTypes(ctx, nargin, "S[S");
  if (status != 0) return status;
  char kind = 0;
  if (nargin == 2) {
    TextArg t;
    status = ReadTextArg(ctx, 0, &t);
    if (status != 0) return status;
    if (t.length > 0) kind = static_cast<char>(t.units[0] & 0xff);
  }
  char name[kMaxExistName + 1];
  int32_t length = 0;
  const bool readable = ReadExistName(ctx, ArgsOf(ctx, nargin).At(0), name, &length);
  PopValues(ctx, nargin);
  const bool all = kind != 'v' && kind != 'f' && kind != 'b';
  bool found = false;
  if (readable) {
    if (all || kind == 'v') found = IsVariableName(ctx, name, length);
    if (!found && (all || kind == 'f')) {
      found = IsCompiledFunctionName(ctx, name, length, NormalizeScope(ctx, scope));
    }
    if (!found && (all || kind == 'b')) found = IsBuiltinName(ctx, name, length);
  }
  return PushLogicalScalar(ctx, found ? 1 : 0);
}

}  // namespace kx
