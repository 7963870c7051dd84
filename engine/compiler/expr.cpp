// The expression compiler's operand and operator rules, its operator stack
// and the reductions that write the code of finished constructs. Names are
// resolved in names.cpp, literals read in literals.cpp.
//
// The compiler counts the values that the code of the expression leaves on
// the machine's stack (`depth`); index keywords such as end need the number
// of values pushed since the indexed value.
#include <cstring>

#include "engine/machine/errors.h"
#include "engine/values/keys.h"
#include "engine/machine/sandbox.h"
#include "engine/status/status.h"
#include "engine/machine/builtins.h"
#include "engine/machine_tables/bytecode.h"
#include "engine/compiler/compiler.h"
#include "engine/compiler/expr_state.h"
#include "engine/compiler/lexer.h"
#include "engine/compiler/optimize.h"

namespace kx {

namespace {

// Compiles one expression in a single pass from left to right, writing code as it reads.
// CompileExpression alternates between CompileOperand and CompileOperator, with expectOperand
// saying which comes next. A construct that cannot be finished yet waits as an entry on the
// operator stack; Reduce pops waiting entries down to a given precedence and writes their code,
// and a closing bracket then looks at the entry left on top to learn what it closes. The depth
// count has to stay in step with the values pushed, and the stack must be empty at the end.
constexpr int32_t kColonOperatorRow = 2;      // ":" -> colon
constexpr int32_t kVertcatOperatorRow = 0;    // ";" -> vertcat
constexpr int32_t kFirstMatchedOperator = 3;  // rows before serve only names
constexpr int32_t kMaxColonSubscripts = 16;

// Kinds that Reduce may finish without seeing a closing token. Groups, lists, calls and subscripts
// are left out because their bracket ends them, and a marker because FinishExpression does; such
// an entry stops Reduce whatever its precedence.
bool IsReducible(int32_t kind) {
  switch (kind) {
    case kEntryBinary:
    case kEntryPrefix:
    case kEntryRange:
    case kEntryShortCircuit:
    case kEntryConditional:
    case kEntryRow:
    case kEntryAnonymous:
    case kEntryVarRef: return true;
    default: return false;
  }
}

Status RaiseToken(ExprState* s, uint8_t c) {
  return RaiseErrorFromTemplate(s->ctx, kErrUnrecognizedToken, -1, 0, c, nullptr);
}

bool MatchAt(const ExprState* s, int32_t pos, const char* token) {
  const int32_t n = static_cast<int32_t>(std::strlen(token));
  return pos + n <= s->end && std::memcmp(s->text + pos, token, n) == 0;
}

// Items at the top level of the brackets that open at pos.
int32_t CountListItems(const ExprState* s, int32_t pos) {
  // Counts the commas outside nested brackets and adds one. The flag `any` tells "()" from "(a)",
  // which both have no comma but hold 0 and 1 items. For "(a,[b,c],d)" the comma inside the square
  // brackets is at depth 1, so the result is 3.
  int32_t depth = 0;
  int32_t items = 0;
  bool any = false;
  uint8_t last = 0;
  for (int32_t p = pos + 1; p < s->end; ++p) {
    const uint8_t c = static_cast<uint8_t>(s->text[p]);
    // A single quote after a name, a dot or one of the closing bytes listed here is an operator
    // and does not open a string. Real strings are skipped whole, with the byte after a backslash,
    // so that commas and brackets inside them are not counted.
    if (c == '"' || (c == '\'' && !(last == '.' || IsIdentifierByte(last) || last == ')' ||
                                    last == ']' || last == '"'))) {
      ++p;
      while (p < s->end && s->text[p] != static_cast<char>(c)) {
        if (s->text[p] == '\\') ++p;
        ++p;
      }
      any = true;
      last = c;
      continue;
    }
    if (c == '(' || c == '[' || c == '{') ++depth;
    if (c == ')' || c == ']' || c == '}') {
      // A closing bracket at depth 0 is the one that ends the list itself.
      if (depth == 0) break;
      --depth;
    }
    if (c == ',' && depth == 0) ++items;
    any = true;
    last = c;
  }
  return any ? items + 1 : 0;
}

int32_t NameLengthAt(const ExprState* s, int32_t pos) {
  int32_t n = 0;
  while (IsIdentifierByte(CharAt(s, pos + n))) ++n;
  return n;
}

Status InternFieldName(ExprState* s, int32_t pos, int32_t length, KeyId* key) {
  // The length is tested here as well as in InternNameForCode so that the error can carry the
  // field's name.
  if (length > kMaxNameLength) return RaiseNamedError(s->ctx, kErrNameTooLong, s->text + pos, length);
  return InternNameForCode(s->ctx, s->code, s->text + pos, length, kMaxNameLength, key);
}

// --- anonymous functions ---------------------------------------------------------------

bool IsArgumentOf(const ExprState* s, const StackEntry& anon, const char* name, int32_t length) {
  // The argument names are not stored anywhere: extra is the text position of the first one, and
  // the list is read again up to its ")". Lengths must agree too, so "b" does not match the
  // argument "bc".
  int32_t p = anon.extra;
  while (p < s->end && s->text[p] != ')') {
    const int32_t start = p;
    while (p < s->end && s->text[p] != ',' && s->text[p] != ')') ++p;
    if (p - start == length && std::memcmp(s->text + start, name, length) == 0) return true;
    if (p < s->end && s->text[p] == ',') ++p;
  }
  return false;
}

const char* VariableName(const ExprState* s, int32_t v, int32_t* length) {
  // Names lie in fixed slots of kMaxNameLength bytes. A name that fills its slot has no
  // terminator, hence the bounded strnlen.
  const char* name = s->varNames + static_cast<size_t>(v) * kMaxNameLength;
  *length = static_cast<int32_t>(strnlen(name, kMaxNameLength));
  return name;
}

// The first inline builtin that compiles to this opcode, or null.
const InlineBuiltinEntry* InlineBuiltinOfOpcode(int32_t op) {
  for (int32_t i = 0; i < InlineBuiltinCount(); ++i) {
    if (InlineBuiltinTable()[i].opcode == op) return &InlineBuiltinTable()[i];
  }
  return nullptr;
}

// The body's code only served to check it and to find the variables it
// reads; it is replaced by what builds the function value at run time: the
// body's text, the argument names, the captured variables as a structure, a
// flag for bodies that may give several results, and `inline`.
Status ReduceAnonymousFunction(ExprState* s, const StackEntry& anon) {
  uint16_t* words = s->code->words;
  const int32_t bodyCode = anon.index;
  const int32_t bodyEnd = s->code->position;
  // The free part of the operator stack serves as scratch for the captured indices. It begins at
  // the slot the anonymous entry was just popped from; that is harmless because anon refers to
  // Reduce's copy, but nothing may be pushed while the list is in use.
  int32_t* captured = reinterpret_cast<int32_t*>(s->stack + s->top);
  const int64_t capturedRoom = int64_t{s->capacity - s->top} * kOperatorEntryInts;
  int32_t capturedCount = 0;
  int32_t lastInstruction = -1;
  // The walk goes by whole instructions, so an operand word that happens to equal a variable-read
  // opcode is not mistaken for one.
  for (int32_t p = bodyCode; p < bodyEnd; p += InstructionLength(words + p)) {
    lastInstruction = p;
    const int32_t op = InstructionOpcode(words + p);
    if (op != kOpGetVar && op != kOpPushVarRefGet) continue;
    const int32_t v = WordOperand(words + p, 0);
    if (v < 0 || v >= s->varCount) continue;
    int32_t length = 0;
    const char* name = VariableName(s, v, &length);
    // An argument hides a variable of the same name, so it is not captured.
    if (IsArgumentOf(s, anon, name, length)) continue;
    bool seen = false;
    // A variable read twice in the body is captured once, which keeps the field names of the
    // structure distinct.
    for (int32_t i = 0; i < capturedCount; ++i) seen = seen || captured[i] == v;
    if (seen) continue;
    if (capturedCount >= capturedRoom) return kErrTooManyNestedSubexpr;
    captured[capturedCount++] = v;
  }
  bool severalResults = false;
  if (lastInstruction >= 0) {
    // The body's last instruction yields its result, so that instruction alone decides whether
    // several results are possible.
    const int32_t op = InstructionOpcode(words + lastInstruction);
    int32_t outputs = 1;
    if (op >= kFirstBuiltinOpcode) {
      // A builtin whose record admits one output at most (an operator
      // that compiled to a library's builtin, for instance) gives one.
      const BuiltinRecord* record = BuiltinRecordByNumber(s->ctx, op - kFirstBuiltinOpcode);
      severalResults = record == nullptr || record->maxOut != 1;
    } else if (op == kOpCall || op == kOpFevalFreeListArgs) {
      severalResults = true;
    } else if (InstructionStackEffect(words + lastInstruction, nullptr, &outputs) == 0) {
      severalResults = outputs != 1;
    } else if (const InlineBuiltinEntry* entry = InlineBuiltinOfOpcode(op)) {
      // error, warning, assert, clear: their stack effect is not described;
      // the table's output limits say what they give.
      severalResults =
          CountMinimum(entry->outputs) != 1 || CountMaximum(entry->outputs) != 1;
    }
  }
  // Moving position back drops the body's code. This has to wait until the walk above has taken
  // the captured variables and the last instruction from it.
  s->code->position = bodyCode;
  int32_t argEnd = anon.extra;
  while (argEnd < s->end && s->text[argEnd] != ')') ++argEnd;
  const int32_t bodyText = argEnd + 1;
  // The body's text runs from after the ")" to where reading stood when the reduction began: for
  // "@(x)x+1" it is "x+1".
  if (Status status = EmitTextAsString(s->ctx, s->code, s->text + bodyText, s->pos - bodyText)) {
    return status;
  }
  for (int32_t p = anon.extra; p < argEnd;) {
    const int32_t start = p;
    while (p < argEnd && s->text[p] != ',') ++p;
    if (Status status = EmitTextAsString(s->ctx, s->code, s->text + start, p - start))
      return status;
    if (p < argEnd) ++p;
  }
  if (capturedCount > 0) {
    // Each captured variable becomes two values, its name and its current value, which is why the
    // structure instruction counts 2 * capturedCount.
    for (int32_t i = 0; i < capturedCount; ++i) {
      int32_t length = 0;
      const char* name = VariableName(s, captured[i], &length);
      if (Status status = EmitTextAsString(s->ctx, s->code, name, length)) return status;
      if (Status status = EmitOp1(s->code, kOpGetVar, captured[i])) return status;
    }
    if (Status status = EmitOp1(s->code, kOpStruct, 2 * capturedCount)) return status;
  }
  if (severalResults) {
    if (Status status = EmitOp1(s->code, kOpPushTrue, 0)) return status;
  }
  // Counts what was pushed above for the inline instruction. For "@(x,y)a*x+y" with a captured and
  // a single result it is 1 text + 2 names + 1 structure + 0 = 4; a wrong count would make the
  // instruction take the wrong values.
  const int32_t values = 1 + anon.count + (capturedCount > 0 ? 1 : 0) + (severalResults ? 1 : 0);
  return EmitOp1(s->code, kOpInline, values);
}

// --- long rows and columns ----------------------------------------------------------------

// A row or a column of more items than an operand word counts is built in
// chunks: each chunk of at most kMaxListChunk items is joined before the
// next is pushed, so that the stack holds one chunk's items and one value
// per finished chunk; the chunks are joined at the end. A row of brackets
// joins its chunks with horzcat, a row of braces its lists with join (one
// list of all items), a column with vertcat.
constexpr int32_t kMaxListChunk = INT16_MAX;

int32_t RowJoinOpcode(const StackEntry& row) {
  return row.extra == kEntryBraceList ? kOpJoin : kOpHorzCat;
}

// Joins the chunks a row or column has finished into one when another would
// not fit their count.
Status MergeChunksWhenFull(ExprState* s, StackEntry* entry, int32_t joinOpcode) {
  if (entry->index < kMaxListChunk) return kOk;
  if (Status status = EmitOp1(s->code, joinOpcode, entry->index)) return status;
  entry->index = 1;
  return kOk;
}

// The items of the row's current chunk become one value, a finished chunk.
Status CloseRowChunk(ExprState* s, StackEntry* row) {
  const int32_t make = row->extra == kEntryBraceList ? kOpMakeList : kOpHorzCat;
  // The count holds the commas seen, so the chunk has count + 1 items.
  if (Status status = EmitOp1(s->code, make, row->count + 1)) return status;
  ++row->index;
  row->count = -1;  // the "," that follows counts the next chunk's first item
  if (Status status = MergeChunksWhenFull(s, row, RowJoinOpcode(*row))) return status;
  // What remains on the stack is one value per finished chunk above the row's base.
  s->depth = row->depth + row->index;
  return kOk;
}

// The reduction of a row: its last chunk, then the join of its chunks.
Status FinishRow(ExprState* s, const StackEntry& row) {
  const int32_t make = row.extra == kEntryBraceList ? kOpMakeList : kOpHorzCat;
  // A row of 3 items has count 2 and index 0 and takes one instruction. With 40000 items,
  // CompileComma has already closed a chunk of 32767, so 7233 items are left (count 7232); they
  // are made into a value and the two chunks are joined.
  if (Status status = EmitOp1(s->code, make, row.count + 1)) return status;
  if (row.index == 0) return kOk;
  return EmitOp1(s->code, RowJoinOpcode(row), row.index + 1);
}

// A list whose rows are joined by vertcat at its end (the builtin): the
// list entry counts the rows finished in its current chunk (count) and the
// chunks finished (index). With a user function named vertcat the rows are
// joined two at a time as they end, as that function expects.
bool JoinsRowsAtEnd(ExprState* s) { return !IsVertcatUserFunction(s); }

Status EmitVertcat(ExprState* s, int32_t n) { return EmitOperatorCall(s, kVertcatOperatorRow, n); }

// A row of the list ended at ";": it joins the rows of the current chunk.
Status NoteFinishedRow(ExprState* s, StackEntry* list) {
  ++list->count;
  // Depth needs no change here, because the row's own reduction has already counted its value.
  if (list->count < kMaxListChunk) return kOk;
  if (Status status = EmitVertcat(s, list->count)) return status;
  list->count = 0;
  ++list->index;
  // The finished chunks are themselves limited by the operand word, so they too are joined into
  // one when their number reaches the limit.
  if (list->index >= kMaxListChunk) {
    if (Status status = EmitVertcat(s, list->index)) return status;
    list->index = 1;
  }
  s->depth = list->depth + list->index;
  return kOk;
}

// At "]" or "}": the rows that the list's ";" separated become one value.
Status JoinListRows(ExprState* s, const StackEntry& list) {
  const int32_t pending = list.count + 1;  // the last row is finished too
  if (list.mask == 0) return kOk;          // a single row, or rows joined as they ended
  // For "[a;b;c]" two semicolons give count 2, so one vertcat joins 3 rows. With 32768 rows the
  // first 32767 were joined already; the last row stands alone, skips this step and is joined to
  // that chunk below.
  if (pending > 1 || list.index == 0) {
    if (Status status = EmitVertcat(s, pending)) return status;
  }
  if (list.index > 0) {
    if (Status status = EmitVertcat(s, list.index + 1)) return status;
  }
  s->depth = list.depth + 1;
  return kOk;
}

// --- reduction -------------------------------------------------------------------------

Status ReduceEntry(ExprState* s, const StackEntry& e, int32_t limit) {
  switch (e.kind) {
    case kEntryBinary:
      if (Status status = EmitOperatorCall(s, e.index, 2)) return status;
      break;
    case kEntryPrefix:
      if (Status status = EmitOperatorCall(s, e.index, 1)) return status;
      break;
    case kEntryRange: {
      const int32_t n = e.count + 1;
      // In range mode a range that is the whole expression, with limit 0 and nothing left on the
      // stack, becomes a makevec instruction. A range inside brackets or arguments still goes
      // through the colon operator.
      if ((s->flags & kExprRangeMode) != 0 && limit == 0 && s->top == 0) {
        if (Status status = EmitOp1(s->code, kOpMakeVec, n)) return status;
      } else if (Status status = EmitOperatorCall(s, kColonOperatorRow, n)) {
        return status;
      }
      break;
    }
    case kEntryConditional:
      // The mask is set when the ":" of the conditional is read; without it there is no else part,
      // and the jump would have nothing to skip.
      if (e.mask == 0) {
        return RaiseErrorFromTemplate(s->ctx, kErrIncorrectNargin, -1, 0, -1, "?");
      }
      [[fallthrough]];
    case kEntryShortCircuit:
      // The jump was written with target 0 before its right-hand part was compiled. Only now is
      // the end of that part known, so the target is filled in here.
      if (SetJumpTarget(s->code->words, e.index, s->code->position) != 0) {
        return kErrCompOutOfMemory;
      }
      break;
    case kEntryRow:
      if (Status status = FinishRow(s, e)) return status;
      break;
    case kEntryAnonymous:
      if (Status status = ReduceAnonymousFunction(s, e)) return status;
      break;
    case kEntryVarRef:
      if (Status status = EmitOp(s->code, e.index)) return status;
      break;
    default: return kErrIncompleteExpr;
  }
  // An entry's depth is the number of values below the construct's result, so a finished construct
  // leaves that many plus one.
  s->depth = e.depth + 1;
  return kOk;
}

Status Reduce(ExprState* s, int32_t limit) {
  while (s->top > 0) {
    // The entry is copied and popped before its code is written: ReduceEntry tests for an empty
    // stack, and the anonymous function reuses the freed slot. Equal precedence is reduced as
    // well, which groups to the left: at the second "-" of "a-b-c" the code of a-b is written
    // first.
    const StackEntry e = s->stack[s->top - 1];
    if (!IsReducible(e.kind) || e.precedence < limit) break;
    --s->top;
    if (Status status = ReduceEntry(s, e, limit)) return status;
  }
  return kOk;
}

// --- operands ----------------------------------------------------------------------------

Status OpenBracketList(ExprState* s, uint8_t c) {
  const bool brace = c == '{';
  // Empty brackets are finished at once. They could not go through a row entry, since a row counts
  // one item more than its commas and so has at least one.
  if (CharAt(s, s->pos + 1) == (brace ? '}' : ']')) {
    s->pos += 2;
    ++s->depth;
    s->expectOperand = false;
    return brace ? EmitOp1(s->code, kOpMakeList, 0) : EmitOp(s->code, kOpPushEmptyA);
  }
  StackEntry list{};
  list.precedence = brace ? kPrecBraceList : kPrecBracketList;
  list.kind = brace ? kEntryBraceList : kEntryBracketList;
  list.depth = s->depth;
  // Two entries are pushed: the list, which waits for the closing bracket, and on top of it the
  // first row, which takes the commas. The row remembers the kind of its list so that its
  // reduction can choose between horzcat and makelist.
  if (Status status = PushEntry(s, list)) return status;
  StackEntry row{};
  row.precedence = kPrecRow;
  row.kind = kEntryRow;
  row.extra = list.kind;
  row.depth = s->depth;
  ++s->pos;
  return PushEntry(s, row);
}

Status OpenAnonymousFunction(ExprState* s) {
  const int32_t argStart = s->pos + 2;
  int32_t p = argStart;
  while (p < s->end && s->text[p] != ')') {
    // Argument lists hold bare names, so "=" is refused. The test after the loop also refuses a
    // missing ")" and a missing body.
    if (s->text[p] == '=') return kErrBadAnonFun;
    ++p;
  }
  if (p >= s->end || p + 1 >= s->end) return kErrBadAnonFun;
  int32_t args = 0;
  if (p > argStart) {
    args = 1;
    for (int32_t i = argStart; i < p; ++i) args += s->text[i] == ',' ? 1 : 0;
  }
  StackEntry anon{};
  anon.precedence = kPrecAnonymous;
  anon.kind = kEntryAnonymous;
  // Remembers where the body's code will begin, so that the reduction can scan that code and then
  // overwrite it.
  anon.index = s->code->position;
  anon.extra = argStart;
  anon.count = args;
  anon.depth = s->depth;
  if (Status status = PushEntry(s, anon)) return status;
  // expectOperand is still true, so the body is read next as an ordinary operand. The entry stays
  // open until a reduction reaches its precedence.
  s->pos = p + 1;
  return kOk;
}

Status CompileAt(ExprState* s) {
  const uint8_t next = CharAt(s, s->pos + 1);
  if (next == '(') return OpenAnonymousFunction(s);
  if (next == '/' && MatchAt(s, s->pos + 2, "base64")) {
    // Skips the 8 bytes of "@/base64"; the reader of the data then moves the position itself.
    s->pos += 8;
    if (Status status = CompileInlineBase64(s->code, s->text, s->end, &s->pos)) return status;
    ++s->depth;
    s->expectOperand = false;
    return kOk;
  }
  if (IsNameStartByte(next)) {
    int32_t p = s->pos + 1;
    int32_t n = NameLengthAt(s, p);
    // Takes in qualified names: for "@ns::f" the length starts at 2 and grows by 2 + 1 to 5. A
    // "::" with no name after it is left unread.
    while (CharAt(s, p + n) == ':' && CharAt(s, p + n + 1) == ':' &&
           IsNameStartByte(CharAt(s, p + n + 2))) {
      n += 2 + NameLengthAt(s, p + n + 2);
    }
    if (Status status = EmitTextAsString(s->ctx, s->code, s->text + p, n)) return status;
    if (Status status = EmitOp1(s->code, kOpStr2FunInContext, s->library)) return status;
    s->pos = p + n;
    ++s->depth;
    s->expectOperand = false;
    return kOk;
  }
  return RaiseErrorFromTemplate(s->ctx, kErrBadFunRef, -1, 0, next == 0 ? -1 : next, nullptr);
}

Status CompileLoneColon(ExprState* s) {
  StackEntry* top = TopEntry(s);
  if (top == nullptr || !IsSubscriptKind(top->kind)) return kErrUnexpectedColon;
  const uint8_t next = CharAt(s, s->pos + 1);
  // The colon must fill its subscript alone, so a separator or closing bracket has to follow.
  if (next != ',' && next != ')' && next != '}') return kErrUnexpectedColon;
  if (top->count >= kMaxColonSubscripts) return kErrIndexOutOfRange;
  // No code is written and depth does not change; the colon is recorded as a bit at its
  // subscript's position. "x(:,2)" gives mask 1 and "x(2,:)" gives mask 2.
  top->mask |= 1 << top->count;
  ++s->pos;
  s->expectOperand = false;
  return kOk;
}

Status CompileMarkedText(ExprState* s, int32_t markerLength) {
  const int32_t contentStart = s->pos + markerLength;
  int32_t endLength = 0;
  const int32_t endAt = FindEndMarker(s->ctx, s->text, s->end, contentStart, &endLength);
  // Without an end marker the text runs to the end of the expression, and reading resumes there
  // too.
  const int32_t contentEnd = endAt < 0 ? s->end : endAt;
  const int32_t after = endAt < 0 ? s->end : endAt + endLength;
  const auto* bytes = reinterpret_cast<const uint8_t*>(s->text + contentStart);
  // With the marker flag off, the marked text is an ordinary string value and is counted in depth.
  // With it on, the text is written out by a display instruction instead.
  if (!IsMarkerFlagSet(s->ctx)) {
    if (Status status =
            EmitByteStringOp(s->code, kOpPushString, bytes, contentEnd - contentStart)) {
      return status;
    }
    ++s->depth;
    s->pos = after;
    s->expectOperand = false;
    return kOk;
  }
  if (Status status = EmitByteStringOp(s->code, kOpDispString, bytes, contentEnd - contentStart)) {
    return status;
  }
  int32_t number = 0;
  const int32_t word = endAt < 0 ? 0 : MarkerProcessorWordAt(s->ctx, s->text, s->end, after, &number);
  if (word > 0) {
    // expectOperand stays true, so the operand after the processor word is compiled next.
    // FinishExpression then writes the call, using the number kept in index.
    StackEntry marker{};
    marker.precedence = kPrecMarker;
    marker.kind = kEntryMarker;
    marker.index = number;
    marker.depth = s->depth;
    s->pos = after + word;
    return PushEntry(s, marker);
  }
  // The text is written out and leaves no value.
  s->pos = after;
  s->expectOperand = false;
  if (s->top == 0 && s->pos >= s->end) s->isolatedValues = 0;
  return kOk;
}

Status CompileOperand(ExprState* s) {
  const uint8_t c = CharAt(s, s->pos);
  if (const int32_t marker = StartMarkerAt(s->ctx, s->text, s->end, s->pos)) {
    return CompileMarkedText(s, marker);
  }
  if (IsDigitByte(c) || (c == '.' && IsDigitByte(CharAt(s, s->pos + 1)))) {
    if (Status status = CompileNumberLiteral(s->ctx, s->code, s->text, s->end, &s->pos)) {
      return status;
    }
    ++s->depth;
    s->expectOperand = false;
    return kOk;
  }
  if (c == '"' || c == '\'') {
    if (Status status = CompileStringLiteral(s->ctx, s->code, s->text, s->end, &s->pos)) {
      return status;
    }
    ++s->depth;
    s->expectOperand = false;
    return kOk;
  }
  if (IsNameStartByte(c)) return CompileName(s);
  if (c == '(') {
    StackEntry group{};
    group.precedence = kPrecGroup;
    group.kind = kEntryGroup;
    group.depth = s->depth;
    ++s->pos;
    return PushEntry(s, group);
  }
  if (c == '[' || c == '{') return OpenBracketList(s, c);
  if (c == '@') return CompileAt(s);
  if (c == ':') return CompileLoneColon(s);
  for (int32_t i = kFirstMatchedOperator; i < kOperatorCount; ++i) {
    const OperatorEntry& op = kOperatorTable[i];
    if (op.kind != kOperatorPrefix || !MatchAt(s, s->pos, op.token)) continue;
    StackEntry prefix{};
    prefix.precedence = op.precedence;
    prefix.kind = kEntryPrefix;
    prefix.index = i;
    // Nothing has been pushed for the operand yet, so the depth is taken as it is. A binary
    // operator stores depth - 1 because its left operand is already on the stack. No reduction
    // comes first: operators to the left must wait for this operand.
    prefix.depth = s->depth;
    s->pos += static_cast<int32_t>(std::strlen(op.token));
    return PushEntry(s, prefix);
  }
  return RaiseToken(s, c);
}

// --- operators ----------------------------------------------------------------------------

bool IsValueNested(const ExprState* s) {
  // An open variable reference on top is the value itself, not something around it, so it does not
  // count as nesting.
  const int32_t own = s->top > 0 && s->stack[s->top - 1].kind == kEntryVarRef ? 1 : 0;
  return s->top - own > 0;
}

// "(" after a value: a subscript, or a call of the value through feval.
Status CompileOpenParen(ExprState* s) {
  const bool empty = CharAt(s, s->pos + 1) == ')';
  // A variable's index with several results wanted stays an index: the
  // machine calls a function value found there with that many results.
  const StackEntry* value = TopEntry(s);
  const bool isVariable = value != nullptr && value->kind == kEntryVarRef;
  const bool severalWanted = !isVariable && !IsValueNested(s) && s->wanted >= 2 &&
                             (s->flags & kExprTargetMode) == 0;
  if (!empty && !severalWanted) {
    StackEntry* top = TopEntry(s);
    // The open reference is turned into a subscript in place, so the variable is indexed by
    // reference and its whole value is not pushed. Count and mask are cleared because the entry
    // may have served an earlier subscript.
    if (top != nullptr && top->kind == kEntryVarRef) {
      const bool write = top->index == kOpSetVarFromRef;
      top->precedence = kPrecCall;
      top->kind = kEntryParenSubscript;
      top->index = write ? kOpSetVarIndFromRef : kOpGetVarIndFromRef;
      top->mask = 0;
      top->count = 0;
      top->extra = CountListItems(s, s->pos);
    } else {
      StackEntry subscript{};
      subscript.precedence = kPrecCall;
      subscript.kind = kEntryParenSubscript;
      subscript.index = kOpExtractMat;
      subscript.extra = CountListItems(s, s->pos);
      // The indexed value is already on the stack and will be replaced by the result, so the base
      // lies one below.
      subscript.depth = s->depth - 1;
      if (Status status = PushEntry(s, subscript)) return status;
    }
    ++s->pos;
    s->expectOperand = true;
    return kOk;
  }
  // The call needs the function value itself on the stack, so an open variable reference is
  // finished here before the call entry is made.
  if (Status status = Reduce(s, kPrecVarRef)) return status;
  const InlineBuiltinEntry* feval = FindInlineBuiltin("feval", 5);
  StackEntry call{};
  call.precedence = kPrecCall;
  call.kind = kEntryInlineCall;
  call.index = static_cast<int32_t>(feval - InlineBuiltinTable());
  // The count is that of separators, and the function value is the first argument. Starting at 1
  // therefore makes the first listed argument the second one passed to feval.
  call.count = 1;
  call.extra = s->code->position;
  call.depth = s->depth - 1;
  if (Status status = PushEntry(s, call)) return status;
  if (empty) {
    s->pos += 1;  // at ")": close the call with the value as its only argument
    StackEntry* entry = TopEntry(s);
    entry->count = 0;
    if (Status status = CloseCallEntry(s)) return status;
    ++s->pos;
    s->expectOperand = false;
    return kOk;
  }
  ++s->pos;
  s->expectOperand = true;
  return kOk;
}

Status CompileOpenBrace(ExprState* s) {
  if (Status status = MakeFreeListCall(s)) return status;
  StackEntry subscript{};
  subscript.precedence = kPrecCall;
  subscript.kind = kEntryBraceSubscript;
  subscript.index = kOpExtractListEl;
  subscript.extra = CountListItems(s, s->pos);
  subscript.depth = s->depth - 1;
  if (Status status = PushEntry(s, subscript)) return status;
  ++s->pos;
  s->expectOperand = true;
  return kOk;
}

// "." and a name: a field; ".(": a dynamic field.
Status CompileDot(ExprState* s) {
  if (Status status = MakeFreeListCall(s)) return status;
  if (CharAt(s, s->pos + 1) == '(') {
    StackEntry field{};
    field.precedence = kPrecCall;
    field.kind = kEntryDynamicField;
    field.depth = s->depth - 1;
    if (Status status = PushEntry(s, field)) return status;
    s->pos += 2;
    s->expectOperand = true;
    return kOk;
  }
  const int32_t length = NameLengthAt(s, s->pos + 1);
  KeyId key = 0;
  if (Status status = InternFieldName(s, s->pos + 1, length, &key)) return status;
  // The field takes the place of the value it was read from, so depth stays as it is and
  // expectOperand stays false: in "a.b.c" the second extraction works on the result of the first.
  if (Status status = EmitOp1(s->code, kOpExtractField, key)) return status;
  s->pos += 1 + length;
  return kOk;
}

Status CompileColon(ExprState* s) {
  // Finishes the operand before the colon but must leave a waiting range or conditional on the
  // stack, since the tests below choose the colon's meaning by that entry.
  if (Status status = Reduce(s, 13)) return status;
  StackEntry* top = TopEntry(s);
  // A range has at most three parts. At the third colon of "1:2:3:4" the range 1:2:3 is written
  // out, and its value becomes the first part of a new range ending at 4.
  if (top != nullptr && top->kind == kEntryRange && top->count == 2) {
    const StackEntry finished = *top;
    --s->top;
    if (Status status = ReduceEntry(s, finished, 13)) return status;
    top = nullptr;
  }
  if (top != nullptr && top->kind == kEntryRange) {
    top->count = 2;
  } else if (top != nullptr && top->kind == kEntryConditional && top->mask == 0) {
    // In "c ? a : b" a jump over b is written after a, and the conditional jump of "?" is then
    // aimed at the word after it, where b starts. The order matters: aimed earlier, a false
    // condition would land on the jump and skip b.
    const int32_t jumpAt = s->code->position;
    if (Status status = EmitOp1(s->code, kOpJump, 0)) return status;
    if (SetJumpTarget(s->code->words, top->index, s->code->position) != 0) {
      return kErrCompOutOfMemory;
    }
    // The entry now holds the second jump, which the reduction aims past b. Only one branch runs,
    // so the value of a is taken off the depth before b is compiled.
    top->index = jumpAt;
    top->mask = 1;
    s->depth = top->depth;
  } else {
    StackEntry range{};
    range.precedence = kPrecRange;
    range.kind = kEntryRange;
    range.count = 1;
    range.depth = s->depth - 1;
    if (Status status = PushEntry(s, range)) return status;
  }
  ++s->pos;
  s->expectOperand = true;
  return kOk;
}

Status CompileSpecialOperator(ExprState* s, const OperatorEntry& op) {
  const bool conditional = op.token[0] == '?';
  if (Status status = Reduce(s, conditional ? 13 : op.precedence)) return status;
  const int32_t jumpAt = s->code->position;
  const int32_t opcode = conditional ? kOpJumpIfFalse : (op.token[0] == '|' ? kOpJumpOr : kOpJumpAnd);
  // The target is unknown until the right-hand part is finished, so 0 holds its place and index
  // remembers where the instruction stands.
  if (Status status = EmitOp1(s->code, opcode, 0)) return status;
  StackEntry entry{};
  entry.precedence = conditional ? kPrecConditional : op.precedence;
  entry.kind = conditional ? kEntryConditional : kEntryShortCircuit;
  entry.index = jumpAt;
  entry.extra = opcode;
  entry.depth = s->depth - 1;
  // The right-hand part is compiled as though the left value were gone. The reduction counts one
  // value for the whole construct, whichever path the code takes.
  s->depth = entry.depth;
  if (Status status = PushEntry(s, entry)) return status;
  s->pos += static_cast<int32_t>(std::strlen(op.token));
  s->expectOperand = true;
  return kOk;
}

Status CompileComma(ExprState* s) {
  // The item before the comma is finished first, which brings the row, call or subscript that owns
  // the comma to the top.
  if (Status status = Reduce(s, 10)) return status;
  StackEntry* top = TopEntry(s);
  if (top == nullptr) return kErrUnexpectedExprEnd;
  if (top->kind != kEntryRow && !IsCallKind(top->kind) && !IsSubscriptKind(top->kind)) {
    return kErrUnexpectedComma;
  }
  // After this comma the chunk would have count + 2 items. At count 32766 that is 32768, one too
  // many, so the 32767 items already compiled are closed into a chunk first.
  if (top->kind == kEntryRow && top->count + 2 > kMaxListChunk) {
    if (Status status = CloseRowChunk(s, top)) return status;
  }
  // An argument or subscript count is a signed 16-bit operand of the
  // instruction that takes the list: no block has room for more.
  if (top->count + 2 > INT16_MAX) {
    // The note is for the host; the answer is that the expression is too large.
    (void)NoteShortArea(s->ctx, kErrDataOverflow, INT32_MAX);
    return kErrExprTooLarge;
  }
  ++top->count;
  ++s->pos;
  s->expectOperand = true;
  return kOk;
}

Status CompileSemicolon(ExprState* s) {
  // Finishes the current row, and the waiting two-row join if there is one, so that the list entry
  // is back on top.
  if (Status status = Reduce(s, 8)) return status;
  StackEntry* top = TopEntry(s);
  if (top == nullptr || (top->kind != kEntryBracketList && top->kind != kEntryBraceList)) {
    return kErrUnexpectedSemicolon;
  }
  const int32_t listKind = top->kind;
  // The way of joining is settled at the first ";" that sets the mask; later rows of the same list
  // then follow it without asking again.
  if (top->mask != 0 || JoinsRowsAtEnd(s)) {
    top->mask = 1;
    if (Status status = NoteFinishedRow(s, top)) return status;
  } else {
    // With a user's vertcat, the join waits as a binary operator between two rows. "[a;b;c]" then
    // becomes vertcat(vertcat(a,b),c), because the next ";" reduces the join that is pending.
    StackEntry vertcat{};
    vertcat.precedence = kOperatorTable[kVertcatOperatorRow].precedence;
    vertcat.kind = kEntryBinary;
    vertcat.index = kVertcatOperatorRow;
    vertcat.depth = s->depth - 1;
    if (Status status = PushEntry(s, vertcat)) return status;
  }
  StackEntry row{};
  row.precedence = kPrecRow;
  row.kind = kEntryRow;
  row.extra = listKind;
  row.depth = s->depth;
  if (Status status = PushEntry(s, row)) return status;
  ++s->pos;
  s->expectOperand = true;
  return kOk;
}

// The ")" of a parenthesis subscript (s->pos at it).
Status CloseParenSubscript(ExprState* s) {
  StackEntry* top = TopEntry(s);
  // A copy is kept because finish() rewrites or pops the entry while its depth is still needed.
  const StackEntry e = *top;
  const int32_t n = e.count + 1;
  const bool fromReference = e.index == kOpGetVarIndFromRef || e.index == kOpSetVarIndFromRef;
  const int32_t after = s->pos + 1;
  // A subscript by reference goes back to being an open variable reference, so that a further
  // subscript or the final reduction can continue from it. A subscript on a pushed value is simply
  // dropped.
  auto finish = [&]() {
    if (fromReference) {
      top->precedence = kPrecVarRef;
      top->kind = kEntryVarRef;
      top->index = e.index == kOpSetVarIndFromRef ? kOpSetVarFromRef : kOpGetVarFromRef;
    } else {
      --s->top;
    }
  };
  // An index followed directly by a field, as in "s(2).a", is written as one instruction that
  // carries the subscript count, the colon mask and the field's key.
  if (CharAt(s, after) == '.' && IsNameStartByte(CharAt(s, after + 1))) {
    const int32_t length = NameLengthAt(s, after + 1);
    KeyId key = 0;
    if (Status status = InternFieldName(s, after + 1, length, &key)) return status;
    if (Status status = EmitOp3(s->code, kOpExtractStructArrayEl, n, e.mask, key)) return status;
    finish();
    s->depth = e.depth + 1;
    s->pos = after + 1 + length;
    s->expectOperand = false;
    return MakeFreeListCall(s);
  }
  if (CharAt(s, after) == '.' && CharAt(s, after + 1) == '(') {
    --s->top;  // the call that the field access begins in lies below
    const Status status = MakeFreeListCall(s);
    ++s->top;
    if (status != 0) return status;
    top->kind = kEntryElementDynamicField;
    // From here the count is the number of subscripts rather than of separators, and
    // CompileCloseParen writes it without adding one. The mask and index stay in the entry for
    // that moment.
    top->count = n;
    s->pos = after + 2;
    s->expectOperand = true;
    return kOk;
  }
  // The subscript's own entry is still on the stack, so more than one entry means that something
  // encloses it. Text after the ")" also means the value is used further; in both cases exactly
  // one result is asked for.
  const bool nested = s->top > 1 || after < s->end;
  int32_t values = 1;
  if (e.index == kOpSetVarIndFromRef) {
    if (Status status = EmitOp2(s->code, e.index, n, e.mask)) return status;
  } else {
    const int32_t results = ResultCount(s, nested, 0, -1);
    if (Status status = EmitOp3(s->code, e.index, n, e.mask, results)) return status;
    values = ValuesOfResultCount(results);
  }
  finish();
  NoteCallValues(s, e.depth, nested, values);
  s->pos = after;
  s->expectOperand = false;
  return kOk;
}

Status CompileCloseParen(ExprState* s) {
  // Finishes the operators inside the parentheses; the entry then on top tells which kind of "("
  // is being closed.
  if (Status status = Reduce(s, kPrecGroup)) return status;
  StackEntry* top = TopEntry(s);
  if (top == nullptr) return kErrUnexpectedExprEnd;
  switch (top->kind) {
    // A group writes no code, because its value is already on the stack.
    case kEntryGroup: --s->top; break;
    case kEntryInlineCall:
    case kEntryBuiltinCall:
    case kEntryUserCall:
    case kEntryFreeListCall:
      if (Status status = CloseCallEntry(s)) return status;
      break;
    // Returns directly because the function moves the position itself, and may read a field name
    // beyond the ")".
    case kEntryParenSubscript: return CloseParenSubscript(s);
    case kEntryDynamicField: {
      const StackEntry e = *top;
      --s->top;
      if (Status status = EmitOp(s->code, kOpExtractIndField)) return status;
      s->depth = e.depth + 1;
      break;
    }
    case kEntryElementDynamicField: {
      const StackEntry e = *top;
      if (Status status = EmitOp2(s->code, kOpExtractStructArrayElInd, e.count, e.mask)) {
        return status;
      }
      // As in CloseParenSubscript, a reference stays open after the field has been taken.
      if (e.index == kOpGetVarIndFromRef || e.index == kOpSetVarIndFromRef) {
        top->precedence = kPrecVarRef;
        top->kind = kEntryVarRef;
        top->index = e.index == kOpSetVarIndFromRef ? kOpSetVarFromRef : kOpGetVarFromRef;
      } else {
        --s->top;
      }
      s->depth = e.depth + 1;
      break;
    }
    default: return kErrUnexpectedRightPar;
  }
  ++s->pos;
  s->expectOperand = false;
  return kOk;
}

Status CompileCloseBrace(ExprState* s) {
  // The same limit serves both uses of the brace. For a list it also finishes the last row, which
  // JoinListRows relies on when it counts that row as done.
  if (Status status = Reduce(s, kPrecBraceList)) return status;
  StackEntry* top = TopEntry(s);
  if (top == nullptr) return kErrUnexpectedExprEnd;
  if (top->kind == kEntryBraceSubscript) {
    const StackEntry e = *top;
    --s->top;
    if (Status status = EmitOp2(s->code, kOpExtractListEl, e.count + 1, e.mask)) return status;
    s->depth = e.depth + 1;
  } else if (top->kind == kEntryBraceList) {
    const StackEntry list = *top;
    --s->top;
    if (Status status = JoinListRows(s, list)) return status;
  } else {
    return kErrUnexpectedRightBrace;
  }
  ++s->pos;
  s->expectOperand = false;
  return kOk;
}

Status CompileCloseBracket(ExprState* s) {
  // Writes the last row, so that just the joining of rows remains to be done.
  if (Status status = Reduce(s, kPrecBracketList)) return status;
  StackEntry* top = TopEntry(s);
  if (top == nullptr) return kErrUnexpectedExprEnd;
  if (top->kind != kEntryBracketList) return kErrUnexpectedRightBracket;
  const StackEntry list = *top;
  --s->top;
  if (Status status = JoinListRows(s, list)) return status;
  ++s->pos;
  s->expectOperand = false;
  return kOk;
}

Status CompileOperator(ExprState* s) {
  const uint8_t c = CharAt(s, s->pos);
  switch (c) {
    case '(': return CompileOpenParen(s);
    case '{': return CompileOpenBrace(s);
    case ':': return CompileColon(s);
    case ',': return CompileComma(s);
    case ';': return CompileSemicolon(s);
    case ')': return CompileCloseParen(s);
    case '}': return CompileCloseBrace(s);
    case ']': return CompileCloseBracket(s);
    default: break;
  }
  // A dot is a field access only before a name or "("; otherwise it belongs to an operator of the
  // table, such as an elementwise one.
  if (c == '.' && (IsNameStartByte(CharAt(s, s->pos + 1)) || CharAt(s, s->pos + 1) == '(')) {
    return CompileDot(s);
  }
  // The first token that matches wins, so in the table a token must come before a shorter one that
  // begins it; otherwise the longer one would never be found.
  for (int32_t i = kFirstMatchedOperator; i < kOperatorCount; ++i) {
    const OperatorEntry& op = kOperatorTable[i];
    if (op.kind == kOperatorPrefix || !MatchAt(s, s->pos, op.token)) continue;
    if (op.kind == kOperatorSpecial) return CompileSpecialOperator(s, op);
    const int32_t length = static_cast<int32_t>(std::strlen(op.token));
    if (op.kind == kOperatorPostfix) {
      // A postfix operator has no right operand to wait for, so its call is written at once after
      // the tightly bound constructs before it. expectOperand stays false, and another operator
      // may follow.
      if (Status status = Reduce(s, 24)) return status;
      if (Status status = EmitOperatorCall(s, i, 1)) return status;
      s->pos += length;
      return kOk;
    }
    if (Status status = Reduce(s, op.precedence)) return status;
    StackEntry binary{};
    binary.precedence = op.precedence;
    binary.kind = kEntryBinary;
    binary.index = i;
    binary.depth = s->depth - 1;
    if (Status status = PushEntry(s, binary)) return status;
    s->pos += length;
    s->expectOperand = true;
    return kOk;
  }
  return RaiseToken(s, c);
}

Status FinishExpression(ExprState* s) {
  // The text ended where an operand was due, as after "1+".
  if (s->expectOperand) return kErrIncompleteExpr;
  if (Status status = Reduce(s, 0)) return status;
  // The operand of the processor word is now complete, so its builtin is called with that one
  // argument. It leaves no value, which is why the expression's value count becomes 0.
  if (s->top == 1 && s->stack[0].kind == kEntryMarker) {
    int32_t opcode = kFirstBuiltinOpcode + s->stack[0].index;
    // Opcode words are signed 16-bit values, so a builtin number too high for one is refused.
    if (opcode > INT16_MAX) return kErrCompOutOfMemory;
    if (Status status = EmitOp2(s->code, opcode, 1, 0)) return status;
    s->top = 0;
    s->isolatedValues = 0;
  }
  // Whatever is left was opened and not closed, such as the "(" of "(1+2".
  if (s->top > 0) return kErrIncompleteExpr;
  return kOk;
}

}  // namespace

// --- shared with names.cpp ------------------------------------------------------------

Status PushEntry(ExprState* s, const StackEntry& entry) {
  // The stack is the caller's fixed block and does not grow, so nesting too deep for it ends in an
  // error. Since the block does not move, pointers from TopEntry remain valid after a push.
  if (s->top >= s->capacity) return kErrTooManyNestedSubexpr;
  s->stack[s->top++] = entry;
  return kOk;
}

int32_t ResultCount(const ExprState* s, bool nested, int32_t minOut, int32_t maxOut) {
  if (nested) return 1;
  if (s->wanted >= 1) return s->wanted;
  // When results are optional, -1 is passed for a callee that may give one but need not. A
  // subscript asks with minimum 0 and maximum -1, so it gets -1 here and 0 without the flag.
  if ((s->flags & kExprResultOptional) != 0) {
    if (minOut >= 1) return 1;
    return maxOut != 0 ? -1 : 0;
  }
  return minOut >= 1 ? 1 : 0;
}

void NoteCallValues(ExprState* s, int32_t entryDepth, bool nested, int32_t values) {
  s->depth = entryDepth + (nested ? 1 : values);
  // The number is recorded just for a construct that is the whole expression; CompileExpression
  // compares it with the results wanted and reports it to the caller.
  if (!nested) s->isolatedValues = values;
}

bool IsInsideAnonymousFunction(const ExprState* s) {
  // The whole stack is searched because the anonymous function may lie below brackets and calls
  // opened in its body.
  for (int32_t i = 0; i < s->top; ++i) {
    if (s->stack[i].kind == kEntryAnonymous) return true;
  }
  return false;
}

Status CompileExpression(InterpreterContext* ctx, const ExpressionRequest& request) {
  ExprState s{};
  s.ctx = ctx;
  s.code = request.code;
  s.text = request.text;
  s.pos = *request.position;
  s.end = request.end;
  s.library = request.library;
  s.varNames = request.variableNames;
  s.varCount = request.variableNames != nullptr ? request.variableCount : 0;
  s.wanted = request.resultsWanted;
  s.flags = request.flags;
  s.stack = reinterpret_cast<StackEntry*>(request.operatorStack);
  // The caller gives the block's size in ints; a remainder too small for an entry is not used.
  s.capacity = request.operatorStackInts / kOperatorEntryInts;
  s.expectOperand = true;
  s.targetBasePending = (request.flags & kExprTargetMode) != 0;
  s.targetBase = -1;
  // A negative number means that no construct has recorded its own value count, and it is read as
  // one value at the end.
  s.isolatedValues = -2;
  // Code before this word belongs to the caller, and the optimisation at the end must not touch
  // it.
  s.codeStart = request.code->position;

  Status status = kOk;
  if (s.pos >= s.end) status = kErrIncompleteExpr;
  // A step is one operand or operator, not one byte. The first poll comes at step 4095, so an
  // expression with fewer steps does not ask at all.
  for (int64_t steps = 0; status == 0 && s.pos < s.end; ++steps) {
    // A long expression of untrusted text pays for its compile as it goes.
    if (steps % kCompilePollSteps == kCompilePollSteps - 1) status = PollUntrustedCompile(ctx);
    if (status == 0) status = s.expectOperand ? CompileOperand(&s) : CompileOperator(&s);
  }
  if (status == 0) status = FinishExpression(&s);
  const int32_t values = s.isolatedValues >= 0 ? s.isolatedValues : 1;
  // With two results wanted, a plain value such as "3" gives 1 and is refused here, unless the
  // caller has said that it does the counting.
  if (status == 0 && values < s.wanted && (s.flags & kExprCallerCountsValues) == 0) {
    status = kErrIncorrectNargout;
  }
  if (status == 0 && ctx->optimizationLevel >= 4 && (s.flags & kExprTargetMode) == 0) {
    // Optimising may shorten the code, so position is moved to the new end and the caller
    // continues writing there.
    int32_t end = s.code->position;
    PeepholeOptimize(s.code->words, s.codeStart, &end);
    s.code->position = end;
  }
  *request.position = s.pos;
  // The position and these counts are stored on an error too; the position then tells how far
  // reading got.
  if (request.valueCount != nullptr) *request.valueCount = values;
  if (request.targetBase != nullptr) *request.targetBase = s.targetBase;
  return status;
}

}  // namespace kx
