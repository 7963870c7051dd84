// Names in expressions: what a name in operand position is (a named
// argument, a variable, an argument of an anonymous function, a name claimed
// by a generic-function hook, a user function, an index keyword, a library
// builtin, an inline builtin), the call instruction it becomes with its
// argument and result counts checked against the callee, the calls that
// operators compile to, and free-list calls.
#include <algorithm>
#include <cstring>
#include <limits>

#include "engine/machine/builtins.h"
#include "engine/machine/errors.h"
#include "engine/values/keys.h"
#include "engine/status/status.h"
#include "engine/machine/vars.h"
#include "engine/machine_tables/bytecode.h"
#include "engine/compiler/compiler_hooks.h"
#include "engine/machine/calls/functable.h"
#include "engine/compiler/expr_state.h"
#include "engine/compiler/lexer.h"

namespace kx {

namespace {

// A name copied out of the text with a terminating zero.
struct Name {
  // One byte more than the longest name, so a name of exactly kMaxNameLength characters still has
  // its terminating zero.
  char text[kMaxNameLength + 1];
  // Count without the terminating zero, at most kMaxNameLength.
  int32_t length;
};

// Text beyond kMaxNameLength is cut silently, so a caller that must reject long names tests the
// length first, as CompileName does. The value-initialized buffer is all zeros, which is what
// terminates the copied text. The length must not be negative: it is cast to size_t for the copy.
Name CopyName(const char* text, int32_t length) {
  Name name{};
  name.length = length > kMaxNameLength ? kMaxNameLength : length;
  std::memcpy(name.text, text, static_cast<size_t>(name.length));
  return name;
}

bool NameIs(const Name& name, const char* word) {
  return std::strcmp(name.text, word) == 0;
}

// The single NaN and infinity as dumps of values once spelled them
// ("nansingle", "infsingle"): a name that no variable, function or builtin
// has stands for that constant, so that texts written then read back.
// False for any other name.
bool LegacySingleConstant(const Name& name, double* value) {
  if (NameIs(name, "nansingle")) {
    *value = std::numeric_limits<double>::quiet_NaN();
    return true;
  }
  if (NameIs(name, "infsingle")) {
    *value = std::numeric_limits<double>::infinity();
    return true;
  }
  return false;
}

// Turns the record's "unbounded" marker into -1, the form in which OutputsAdmit and ResultCount
// take a missing upper limit.
int32_t MaxOutputs(const BuiltinRecord* record) {
  return record->maxOut >= kUnboundedArgs ? -1 : record->maxOut;
}

// With minIn 1 and maxIn 2, the counts 1 and 2 fit while 0 and 3 do not. A maxIn of kUnboundedArgs
// or more leaves only the lower limit in force.
bool InputsAdmit(const BuiltinRecord* record, int32_t n) {
  return n >= record->minIn && (record->maxIn >= kUnboundedArgs || n <= record->maxIn);
}

// A negative count is not compared with the limits; it is refused only when the callee can return
// nothing at all (maxOut 0). With limits 1 and 2, the counts 1, 2 and -1 pass, while 0 and 3 fail.
// With maxOut -1 only the minimum counts.
bool OutputsAdmit(int32_t minOut, int32_t maxOut, int32_t count) {
  if (count < 0) return maxOut != 0;
  return count >= minOut && (maxOut < 0 || count <= maxOut);
}

// The destination must have room for kMaxNameLength + 1 bytes. The bounded length search stops
// after kMaxNameLength bytes, so a longer name is cut rather than overrunning the buffer.
void CopyTerminated(char* dest, const char* name) {
  const size_t n = strnlen(name, kMaxNameLength);
  std::memcpy(dest, name, n);
  dest[n] = 0;
}

// A count of -1 is what callers pass when the message has no number to report, as the
// undefined-operator errors do.
Status RaiseCountError(ExprState* s, Status code, int32_t count, const char* name) {
  char copy[kMaxNameLength + 1] = {};
  CopyTerminated(copy, name);
  return RaiseErrorFromTemplate(s->ctx, code, -1, 0, count, copy);
}

Status BuiltinOpcode(int32_t number, int32_t* opcode) {
  // The sum has to fit a signed 16-bit word. Testing against the difference avoids computing a sum
  // that is too large: if kFirstBuiltinOpcode were 1000, number 31767 would be the last one
  // accepted. On failure the opcode is left unset.
  if (number < 0 || number > INT16_MAX - kFirstBuiltinOpcode) return kErrCompOutOfMemory;
  *opcode = kFirstBuiltinOpcode + number;
  return kOk;
}

Status InternForCode(ExprState* s, const char* name, int32_t length, KeyId* key) {
  return InternNameForCode(s->ctx, s->code, name, length, kMaxNameLength, key);
}

// The inline call [op][nargin when variable][nargout when variable].
Status EmitInlineInstruction(ExprState* s, const InlineBuiltinEntry& entry, int32_t args,
                             int32_t results) {
  // The count words follow in a fixed order, inputs before outputs, and a fixed count gets no
  // word. An entry with one fixed input and variable outputs therefore gives just the opcode and
  // the result count.
  if (Status status = EmitOp(s->code, entry.opcode)) return status;
  if (IsVariableCount(entry.inputs)) {
    if (Status status = EmitWord(s->code, args)) return status;
  }
  if (IsVariableCount(entry.outputs)) {
    if (Status status = EmitWord(s->code, results)) return status;
  }
  return kOk;
}

// Code compiled with forward references (a command line) meets a builtin's
// count error at run time, where a try can catch it.
bool DefersCountErrors(const ExprState* s) { return (s->flags & kExprForwardRefs) != 0; }

// A function named by a forward reference is declared on the spot. While
// the code goes into the code area the table must not grow (growing moves
// compiled code over the words being written).
Status DeclareForwardReference(ExprState* s, const Name& name, KeyId* key) {
  if (Status status = InternForCode(s, name.text, name.length, key)) return status;
  // A full table would have to grow for one more entry, so in the code area this fails here
  // instead. Code held elsewhere goes on to DeclareFunction even when the table is full.
  if (IsCodeInCodeArea(s->ctx, s->code) && s->ctx->funcTableUsed >= s->ctx->funcTableCapacity) {
    return kErrTooManyUserFun;
  }
  // The table index is not needed afterwards: the call instruction identifies the function by its
  // KeyId, which was obtained above.
  int32_t entry = -1;
  return DeclareFunction(s->ctx, name.text, name.length, nullptr, 0, s->library, {}, 0, &entry);
}

// KeyId of the visible user function `name` (any class with anyClass); 0 none.
KeyId VisibleUserFunction(ExprState* s, const Name& name, bool anyClass) {
  const int32_t index = FindVisibleFunction(s->ctx, name.text, name.length, s->library, anyClass);
  // An index outside the used part of the table, or an entry that is not a function, counts as no
  // function. A successful lookup has a side effect: an entry that is merely declared becomes
  // pending, so call this only when a call to the function is really going to be written.
  if (index < 0 || index >= s->ctx->funcTableUsed) return 0;
  uint8_t* entry = EntryAt(s->ctx, index);
  if (!IsFunctionEntry(entry)) return 0;
  // Declared: compile it before the code runs.
  if (ReadField(entry, kFnCode) == kCodeDeclared) WriteField(entry, kFnCode, kCodePending);
  // The name's key rather than the table index, because this is the operand kOpCall takes.
  return ReadField(entry, kFnName);
}

// --- calls written at once or opened ---------------------------------------------------

enum class CalleeKind { kUser, kBuiltin, kInline };

// What a name resolved to, passed from CompileName to the code that writes the call. The index can
// be read only together with the kind.
struct Callee {
  CalleeKind kind;
  // For kUser it may be 0: CompileName passes that for an unresolved name inside an anonymous
  // function.
  int32_t index;  // KeyId, builtin number or inline row
};

// The position must already be past the name and any "()", since the text that remains decides
// whether the call is nested. Nothing has been pushed for the call, so the current depth is also
// the depth below its results.
Status EmitCallWithoutArguments(ExprState* s, const Callee& callee, const Name& name) {
  // A call is nested when a construct is still open or text follows. For "f" alone the stack is
  // empty and the position is at the end, so it is not nested; in "f+1" the remaining "+1" makes
  // it nested.
  const bool nested = s->top > 0 || s->pos < s->end;
  int32_t values = 1;
  switch (callee.kind) {
    case CalleeKind::kUser: {
      // Limits 0 and -1 put no bound on the results of a user function, so its counts are not
      // checked at this point.
      const int32_t results = ResultCount(s, nested, 0, -1);
      if (Status status = EmitOp3(s->code, kOpCall, callee.index, 0, results)) return status;
      values = ValuesOfResultCount(results);
      break;
    }
    case CalleeKind::kBuiltin: {
      const BuiltinRecord* record = BuiltinRecordByNumber(s->ctx, callee.index);
      if (record == nullptr) return kErrUndefFun;
      const int32_t results = ResultCount(s, nested, record->minOut, MaxOutputs(record));
      // With forward references the instruction is written even when the counts do not fit, and
      // the check is left to run time.
      if (!DefersCountErrors(s)) {
        if (record->minIn >= 1) return RaiseCountError(s, kErrIncorrectNargin, 0, name.text);
        if (!OutputsAdmit(record->minOut, MaxOutputs(record), results)) {
          return RaiseCountError(s, kErrIncorrectNargout, results, name.text);
        }
      }
      int32_t opcode = 0;
      if (Status status = BuiltinOpcode(callee.index, &opcode)) return status;
      if (Status status = EmitOp2(s->code, opcode, 0, results)) return status;
      values = ValuesOfResultCount(results);
      break;
    }
    case CalleeKind::kInline: {
      const InlineBuiltinEntry& entry = InlineBuiltinTable()[callee.index];
      // Unlike the library case above, the counts of an inline builtin are checked here even when
      // forward references are allowed.
      if (!CountAdmits(entry.inputs, 0)) {
        return RaiseCountError(s, kErrIncorrectNargin, 0, name.text);
      }
      const int32_t results =
          ResultCount(s, nested, CountMinimum(entry.outputs), CountMaximum(entry.outputs));
      if (!OutputsAdmit(CountMinimum(entry.outputs), CountMaximum(entry.outputs), results)) {
        return RaiseCountError(s, kErrIncorrectNargout, results, name.text);
      }
      if (Status status = EmitInlineInstruction(s, entry, 0, results)) return status;
      values = ValuesOfResultCount(results);
      break;
    }
  }
  NoteCallValues(s, s->depth, nested, values);
  s->expectOperand = false;
  return kOk;
}

// A callee followed by "(": a call construct; by "()" or nothing: the call
// without arguments, written at once.
Status CompileCall(ExprState* s, const Callee& callee, const Name& name) {
  // Only a list with something in it opens a construct, so an open call entry has at least one
  // argument. CloseCallEntry relies on this when it computes the count as commas plus one.
  if (CharAt(s, s->pos) == '(' && CharAt(s, s->pos + 1) != ')') {
    StackEntry entry{};
    entry.precedence = kPrecCall;
    entry.kind = callee.kind == CalleeKind::kUser      ? kEntryUserCall
                 : callee.kind == CalleeKind::kBuiltin ? kEntryBuiltinCall
                                                       : kEntryInlineCall;
    entry.index = callee.index;
    // Code position before the arguments. CompileVariable compares it to see whether an argument
    // has produced any code yet, and CloseCallEntry rewinds to it when it drops an assert
    // statement.
    entry.extra = s->code->position;
    // Depth below the arguments; on closing, the results are counted from here.
    entry.depth = s->depth;
    if (Status status = PushEntry(s, entry)) return status;
    // Steps over "(" and leaves expectOperand alone, because the first argument comes next.
    ++s->pos;
    return kOk;
  }
  // The test above failed, so a "(" here is followed by ")" and both characters can be skipped.
  if (CharAt(s, s->pos) == '(') s->pos += 2;
  return EmitCallWithoutArguments(s, callee, name);
}

// --- the steps of the resolution ---------------------------------------------------------

bool AcceptsNamedArguments(ExprState* s, const StackEntry& entry) {
  // User functions and free-list calls accept names without a check. A library builtin must have
  // exactly kNamedArgsAccepted as its maxIn, and a number without a record is refused.
  switch (entry.kind) {
    case kEntryUserCall:
    case kEntryFreeListCall: return true;
    case kEntryInlineCall: return CountAcceptsNamedArgs(InlineBuiltinTable()[entry.index].inputs);
    case kEntryBuiltinCall: {
      const BuiltinRecord* record = BuiltinRecordByNumber(s->ctx, entry.index);
      return record != nullptr && record->maxIn == kNamedArgsAccepted;
    }
    default: return false;
  }
}

// Another function record of the builtin's name that `admits`, searched in
// the order of the tables (a library may install a record of a name that a
// later table also has, with other limits); -1 when none does.
template <typename Admits>
int32_t OtherFittingRecord(ExprState* s, int32_t number, Admits admits) {
  const BuiltinRecord* current = BuiltinRecordByNumber(s->ctx, number);
  if (current == nullptr) return -1;
  // The record's name is copied with its own length into a zeroed buffer, which gives the search a
  // terminated string.
  char name[kMaxNameLength + 1] = {};
  std::memcpy(name, current->name,
              static_cast<size_t>(std::min<int>(BuiltinNameLength(current), kMaxNameLength)));
  const BuiltinRecord* record = nullptr;
  int32_t found = 0;
  // Handing the previous record back continues the search after it; a null record starts from the
  // beginning. The record already in use is skipped by number, and method records (kind 1 and up)
  // are passed over.
  while ((record = FindBuiltinRecord(s->ctx, name, record, 0, &found)) != nullptr) {
    if (found != number && record->kind < 1 && admits(record)) return found;
  }
  return -1;
}

// Step 1: "name=" inside a call or a brace-list row.
Status CompileNamedArgument(ExprState* s, const Name& name, bool* done) {
  *done = false;
  StackEntry* top = TopEntry(s);
  // Returning with done still false is not an error: CompileName then resolves the name in the
  // ordinary way and the "=" stays unread.
  if (top == nullptr) return kOk;
  const bool braceRow = top->kind == kEntryRow && top->extra == kEntryBraceList;
  if (!IsCallKind(top->kind) && !braceRow) return kOk;
  // The call is still open and its instruction unwritten, so another record of the same name can
  // be chosen by changing just the index. Arguments compiled so far keep their place.
  if (!braceRow && top->kind == kEntryBuiltinCall && !AcceptsNamedArguments(s, *top)) {
    const int32_t other = OtherFittingRecord(s, top->index, [](const BuiltinRecord* r) {
      return r->maxIn == kNamedArgsAccepted;
    });
    if (other >= 0) top->index = other;
  }
  // Tested again because the record may have been switched. The error names the callee, not the
  // argument.
  if (!braceRow && !AcceptsNamedArguments(s, *top)) {
    char callee[kMaxNameLength + 1] = {};
    CalleeName(s, *top, callee);
    return RaiseErrorFromTemplate(s->ctx, kErrNamedArg, -1, 0, -1, callee);
  }
  KeyId key = 0;
  if (Status status = InternForCode(s, name.text, name.length, &key)) return status;
  if (Status status = EmitOp1(s->code, kOpPushKey, key)) return status;
  // The name is pushed as an argument of its own, ahead of its value. In "f(a=1)" the count goes
  // from 0 to 1 here, and closing the call adds one for the value, giving two arguments.
  // expectOperand stays set, since the value must follow.
  ++top->count;
  ++s->depth;
  ++s->pos;  // the "="
  *done = true;
  return kOk;
}

// Step 2: a variable, or a reference to it when an index or field follows.
Status CompileVariable(ExprState* s, int32_t variable) {
  const uint8_t next = CharAt(s, s->pos);
  const uint8_t after = CharAt(s, s->pos + 1);
  const bool isBase = s->targetBasePending;
  // Where the variable's instruction begins, taken before anything is emitted; it becomes
  // targetBase when this variable is the base of an assignment target.
  const int32_t at = s->code->position;
  // A dot alone is not enough: "a.b" and "a.(x)" access a field, while in "a.*b" the dot belongs
  // to an operator and the plain value is pushed.
  const bool reference = next == '(' || next == '{' ||
                         (next == '.' && (IsNameStartByte(after) || after == '('));
  if (reference) {
    if (Status status = EmitOp1(s->code, isBase ? kOpPushVarRefSet : kOpPushVarRefGet, variable)) {
      return status;
    }
    StackEntry entry{};
    entry.precedence = kPrecVarRef;
    entry.kind = kEntryVarRef;
    // Has to match the push above: a Set reference is closed by the Set instruction, a Get
    // reference by the Get one.
    entry.index = isBase ? kOpSetVarFromRef : kOpGetVarFromRef;
    entry.extra = variable;
    entry.depth = s->depth;
    if (Status status = PushEntry(s, entry)) return status;
  } else {
    StackEntry* top = TopEntry(s);
    // True when the variable is the entire argument of the is-defined builtin: no earlier
    // argument, no code emitted since the "(", and ")" right after the name. With "x+1" as
    // argument the next character is "+", so x is read normally and CloseCallEntry reports a bad
    // argument.
    const bool isDefinedArgument = top != nullptr && top->kind == kEntryInlineCall &&
                                   InlineBuiltinTable()[top->index].opcode == kOpIsDefined &&
                                   top->count == 0 && top->extra == s->code->position &&
                                   next == ')';
    if (isDefinedArgument) {
      // Replaces the read of the variable, so a variable without a value is not fetched. The mask
      // tells CloseCallEntry that the instruction is already in place.
      if (Status status = EmitOp1(s->code, kOpIsDefined, variable)) return status;
      top->mask |= kCallIsDefinedVariable;
    } else if (Status status = EmitOp1(s->code, kOpGetVar, variable)) {
      return status;
    }
  }
  ++s->depth;
  // Clearing the flag makes the first variable compiled the base; later ones, such as those in
  // subscripts, are ordinary reads.
  if (isBase) {
    s->targetBase = at;
    s->targetBasePending = false;
  }
  s->expectOperand = false;
  return kOk;
}

// Step 3: is the name an argument of an anonymous function being compiled?
bool IsAnonymousArgument(const ExprState* s, const Name& name) {
  // All open anonymous functions are searched, so an inner one also sees the arguments of those
  // around it. The names are not stored anywhere; they are read again from the source text.
  for (int32_t i = 0; i < s->top; ++i) {
    const StackEntry& entry = s->stack[i];
    if (entry.kind != kEntryAnonymous) continue;
    // For this kind of entry, extra is a text position: the start of the argument list, which runs
    // to the ")".
    int32_t p = entry.extra;
    while (p < s->end && s->text[p] != ')') {
      const int32_t start = p;
      while (p < s->end && s->text[p] != ',' && s->text[p] != ')') ++p;
      // Both length and bytes must agree. In the list "x,yy)" the spans are "x" and "yy", so the
      // name "y" matches neither.
      if (p - start == name.length && std::memcmp(s->text + start, name.text, name.length) == 0) {
        return true;
      }
      if (p < s->end && s->text[p] == ',') ++p;
    }
  }
  return false;
}

// Step 4 for one claiming record: the name as a string, then its call.
Status CompileGenericCall(ExprState* s, const BuiltinRecord* record, int32_t number, bool nameOnly,
                          const Name& name) {
  int32_t opcode = 0;
  // Done before anything is emitted, so a number out of range leaves no stray string in the code.
  if (Status status = BuiltinOpcode(number, &opcode)) return status;
  if (Status status = EmitTextAsString(s->ctx, s->code, name.text, name.length)) return status;
  // Depth below the name string. The string is an argument of the call, so it is consumed together
  // with the others.
  const int32_t before = s->depth;
  ++s->depth;
  if (!nameOnly && CharAt(s, s->pos) == '(' && CharAt(s, s->pos + 1) != ')') {
    StackEntry entry{};
    entry.precedence = kPrecCall;
    entry.kind = kEntryBuiltinCall;
    entry.index = number;
    // The name string already counts as one argument: "f(a)" closes with 1 + 1 = 2, the name and
    // a.
    entry.count = 1;
    entry.extra = s->code->position;
    entry.depth = before;
    if (Status status = PushEntry(s, entry)) return status;
    ++s->pos;
    return kOk;
  }
  // With nameOnly, a "(" that encloses something is left in the text, to be applied to the value
  // the call returns.
  if (CharAt(s, s->pos) == '(' && CharAt(s, s->pos + 1) == ')') s->pos += 2;
  const bool nested = s->top > 0 || s->pos < s->end;
  // The name is the sole argument in this form, so a record that needs two or more cannot be
  // called.
  if (record->minIn >= 2) return RaiseCountError(s, kErrIncorrectNargin, 1, name.text);
  const int32_t results = ResultCount(s, nested, record->minOut, MaxOutputs(record));
  if (!OutputsAdmit(record->minOut, MaxOutputs(record), results)) {
    return RaiseCountError(s, kErrIncorrectNargout, results, name.text);
  }
  if (Status status = EmitOp2(s->code, opcode, 1, results)) return status;
  NoteCallValues(s, before, nested, ValuesOfResultCount(results));
  s->expectOperand = false;
  return kOk;
}

Status TryGenericFunctionHooks(ExprState* s, const Name& name, bool* claimed) {
  *claimed = false;
  // The order matters: all records of the first name are asked before any of the second. A claim
  // through the first makes a call with the name alone; a claim through the second also takes the
  // parenthesized arguments.
  static const char* const kHookNames[2] = {"+genericFun0", "+genericFun"};
  for (int pass = 0; pass < 2; ++pass) {
    const BuiltinRecord* record = nullptr;
    int32_t number = 0;
    while ((record = FindBuiltinRecord(s->ctx, kHookNames[pass], record, 0, &number)) != nullptr) {
      if (record->handler.function == nullptr) continue;
      // Stored as a BuiltinHandler; the record's author put a hook there.
      const auto hook = HookOfRecord<GenericFunctionHook>(record);
      // Zero means the hook claims the name. Any other value passes it on to the next record, and
      // when no record claims it the resolution continues in CompileName.
      if (hook(s->ctx, name.text, name.length, s->library, 0, 0, 0,
               BuiltinUserData(s->ctx, record)) != 0) {
        continue;
      }
      *claimed = true;
      return CompileGenericCall(s, record, number, pass == 0, name);
    }
  }
  return kOk;
}

// Step 6: beginning, end, matrixrow, matrixcol inside a subscript.
Status CompileIndexKeyword(ExprState* s, int32_t opcode) {
  const StackEntry* subscript = nullptr;
  // Searched from the top, so the keyword belongs to the innermost subscript; open entries of
  // other kinds in between are passed over.
  for (int32_t i = s->top - 1; i >= 0; --i) {
    if (IsSubscriptKind(s->stack[i].kind)) {
      subscript = &s->stack[i];
      break;
    }
  }
  if (subscript == nullptr) {
    switch (opcode) {
      case kOpGetExprBeg: return kErrMisplacedBeginning;
      case kOpGetExprEnd: return kErrMisplacedEnd;
      case kOpMatrixRow: return kErrMisplacedMatrixrow;
      default: return kErrMisplacedMatrixcol;
    }
  }
  // Counted from 1: in "a(i,end)" one subscript is finished when "end" is met, so its position is
  // 2.
  const int32_t position = subscript->count + 1;
  const int32_t items = subscript->extra;
  // With a single subscript both matrixrow and matrixcol are accepted. With several, the row
  // keyword must be in the first and the column keyword in the second.
  if (opcode == kOpMatrixRow && items > 1 && position != 1) return kErrWrongIndex;
  if (opcode == kOpMatrixCol && items > 1 && position != 2) return kErrWrongIndex;
  // Tells the instruction how many values lie above the subscripted one. For a subscript opened at
  // depth 2, a keyword met at depth 5 gives 5 - 2 - 1 = 2.
  const int32_t pushed = s->depth - subscript->depth - 1;
  if (Status status = EmitOp3(s->code, opcode, pushed, position, items)) return status;
  ++s->depth;
  s->expectOperand = false;
  return kOk;
}

// CompileName asks this after variables, hooks and visible user functions, so any of those with
// the same name hides the keyword.
int32_t IndexKeywordOpcode(const Name& name) {
  if (NameIs(name, "beginning")) return kOpGetExprBeg;
  if (NameIs(name, "end")) return kOpGetExprEnd;
  if (NameIs(name, "matrixrow")) return kOpMatrixRow;
  if (NameIs(name, "matrixcol")) return kOpMatrixCol;
  return -1;
}

// Steps 7 and 9: the first function record of that name; else the first
// method record.
bool FindLibraryBuiltin(ExprState* s, const Name& name, int32_t* number, bool* isMethod) {
  const BuiltinRecord* record = nullptr;
  int32_t found = 0;
  int32_t method = -1;
  while ((record = FindBuiltinRecord(s->ctx, name.text, record, 0, &found)) != nullptr) {
    // Remembers the first method but keeps looking: if record 12 is a method and record 40 a
    // function, the result is 40 with isMethod false. The distinction matters to the caller, which
    // ranks inline builtins between the two.
    if (record->kind >= 1) {
      if (method < 0) method = found;
      continue;
    }
    *number = found;
    *isMethod = false;
    return true;
  }
  // When nothing is found, neither output is written.
  if (method < 0) return false;
  *number = method;
  *isMethod = true;
  return true;
}

// A library builtin whose counts do not fit: the call of a user function of
// that name when there is one; else the count error, at run time where
// DefersCountErrors (the builtin instruction checks the counts). No function
// is declared for the name: it would hide the builtin from every later call.
Status CloseMisfittingBuiltin(ExprState* s, const char* nameText, int32_t number, int32_t args,
                              int32_t results, bool nested, Status code, int32_t badCount,
                              int32_t* values) {
  const Name name = CopyName(nameText, static_cast<int32_t>(std::strlen(nameText)));
  // Functions of any class are considered here. The arguments are already compiled, so changing
  // the callee only changes the instruction that follows them.
  if (const KeyId key = VisibleUserFunction(s, name, true)) {
    // The count computed for the builtin depended on its limits, so it is worked out again with
    // the open limits of a user function.
    const int32_t userResults = ResultCount(s, nested, 0, -1);
    if (Status status = EmitOp3(s->code, kOpCall, key, args, userResults)) return status;
    *values = ValuesOfResultCount(userResults);
    return kOk;
  }
  if (!DefersCountErrors(s)) return RaiseCountError(s, code, badCount, name.text);
  int32_t opcode = 0;
  if (Status status = BuiltinOpcode(number, &opcode)) return status;
  // Written with the counts that do not fit, on purpose: executing it is what raises the error.
  if (Status status = EmitOp2(s->code, opcode, args, results)) return status;
  *values = ValuesOfResultCount(results);
  return kOk;
}

}  // namespace

// The buffer must hold kMaxNameLength + 1 bytes. It is cleared first, so an entry without a name,
// such as a user call with index 0, gives an empty string and length 0.
int32_t CalleeName(ExprState* s, const StackEntry& entry, char* buffer) {
  std::memset(buffer, 0, kMaxNameLength + 1);
  switch (entry.kind) {
    case kEntryInlineCall: {
      CopyTerminated(buffer, InlineBuiltinTable()[entry.index].name);
      break;
    }
    case kEntryBuiltinCall: {
      const BuiltinRecord* record = BuiltinRecordByNumber(s->ctx, entry.index);
      if (record != nullptr) {
        std::memcpy(buffer, record->name, static_cast<size_t>(BuiltinNameLength(record)));
      }
      break;
    }
    case kEntryUserCall:
    case kEntryFreeListCall: {
      const char* name = nullptr;
      int length = 0;
      if (entry.index != 0 && KeyName(s->ctx, entry.index, &name, &length) == 0) {
        std::memcpy(buffer, name, static_cast<size_t>(length > kMaxNameLength ? kMaxNameLength
                                                                               : length));
      }
      break;
    }
    default: break;
  }
  return static_cast<int32_t>(std::strlen(buffer));
}

Status CompileName(ExprState* s) {
  const int32_t start = s->pos;
  int32_t end = start;
  while (end < s->end && IsIdentifierByte(static_cast<uint8_t>(s->text[end]))) ++end;
  const int32_t length = end - start;
  // Must come before CopyName, which would cut the name and could make two different long names
  // equal.
  if (length > kMaxNameLength) {
    return RaiseNamedError(s->ctx, kErrNameTooLong, s->text + start, length);
  }
  const Name name = CopyName(s->text + start, length);
  // From here on the steps look at the character after the name to tell a call, an index or a
  // named argument apart.
  s->pos = end;

  // The second character rules out "==", so "f(a==1)" is a comparison and not an argument named a.
  if (CharAt(s, s->pos) == '=' && CharAt(s, s->pos + 1) != '=') {
    bool done = false;
    if (Status status = CompileNamedArgument(s, name, &done)) return status;
    if (done) return kOk;
  }
  const int32_t variable = FindNameInTable(s->varNames, s->varCount, name.text, name.length);
  if (variable >= 0) return CompileVariable(s, variable);
  if (IsAnonymousArgument(s, name)) {
    // The operand is -2 whichever argument matched.
    if (Status status = EmitOp1(s->code, kOpGetVar, -2)) return status;
    ++s->depth;
    s->expectOperand = false;
    return kOk;
  }
  bool claimed = false;
  if (Status status = TryGenericFunctionHooks(s, name, &claimed)) return status;
  if (claimed) return kOk;
  // Only functions visible without the any-class option count at this stage; those of other
  // classes are tried last, after all builtins.
  if (const KeyId key = VisibleUserFunction(s, name, false)) {
    return CompileCall(s, Callee{CalleeKind::kUser, key}, name);
  }
  const int32_t keyword = IndexKeywordOpcode(name);
  if (keyword >= 0) return CompileIndexKeyword(s, keyword);
  int32_t number = 0;
  bool isMethod = false;
  const bool builtin = FindLibraryBuiltin(s, name, &number, &isMethod);
  if (builtin && !isMethod) return CompileCall(s, Callee{CalleeKind::kBuiltin, number}, name);
  if (const InlineBuiltinEntry* entry = FindInlineBuiltin(name.text, name.length)) {
    // The position in the table, because Callee holds an index rather than a pointer.
    const int32_t row = static_cast<int32_t>(entry - InlineBuiltinTable());
    return CompileCall(s, Callee{CalleeKind::kInline, row}, name);
  }
  // A method record is used only now, after inline builtins had their chance.
  if (builtin) return CompileCall(s, Callee{CalleeKind::kBuiltin, number}, name);
  double legacy = 0;
  if (LegacySingleConstant(name, &legacy)) {
    if (Status status = EmitDoubleOp(s->code, kOpPushSingleReal, legacy)) return status;
    ++s->depth;
    s->expectOperand = false;
    return kOk;
  }
  if ((s->flags & kExprForwardRefs) != 0) {
    KeyId key = 0;
    if (Status status = DeclareForwardReference(s, name, &key)) return status;
    return CompileCall(s, Callee{CalleeKind::kUser, key}, name);
  }
  // An unknown name is not an error inside an anonymous function: the call is written with key 0.
  // This comes before the any-class search, so such a function is not picked up here.
  if (IsInsideAnonymousFunction(s)) return CompileCall(s, Callee{CalleeKind::kUser, 0}, name);
  if (const KeyId key = VisibleUserFunction(s, name, true)) {
    return CompileCall(s, Callee{CalleeKind::kUser, key}, name);
  }
  return RaiseNamedError(s->ctx, kErrUnknownFun, name.text, name.length);
}

Status CloseCallEntry(ExprState* s) {
  // A copy, because the entry is taken off the stack before its depth is used for the last time.
  const StackEntry entry = s->stack[s->top - 1];
  // The entry's count does not include the last argument: "f(a,b)" has count 1 when the ")" is
  // reached, hence two arguments.
  const int32_t args = entry.count + 1;
  // This entry is still on the stack and the position is still on the ")", so the limits are one
  // higher than in EmitCallWithoutArguments.
  const bool nested = s->top > 1 || s->pos + 1 < s->end;
  char name[kMaxNameLength + 1] = {};
  CalleeName(s, entry, name);
  int32_t values = 1;
  switch (entry.kind) {
    case kEntryInlineCall: {
      const InlineBuiltinEntry& inlineEntry = InlineBuiltinTable()[entry.index];
      // CompileVariable has already emitted the instruction, so there is nothing to write, only
      // the form of the argument to verify.
      if (inlineEntry.opcode == kOpIsDefined) {
        if ((entry.mask & kCallIsDefinedVariable) == 0 || args != 1) return kErrBadIsDefArg;
        break;
      }
      // Applies only when the assert is the entire expression: no other construct open, no text
      // after the ")", and its code starting where the expression's code starts. In "assert(x)+1"
      // the remaining text keeps the call.
      if (inlineEntry.opcode == kOpAssert && s->ctx->assertFlag != 0 && s->top == 1 &&
          s->pos + 1 >= s->end && entry.extra == s->codeStart) {
        // An assert statement is dropped with all its code.
        s->code->position = entry.extra;
        --s->top;
        s->depth = entry.depth;
        s->isolatedValues = 0;
        return kOk;
      }
      const int32_t minOut = CountMinimum(inlineEntry.outputs);
      const int32_t maxOut = CountMaximum(inlineEntry.outputs);
      const int32_t results = ResultCount(s, nested, minOut, maxOut);
      // Inside an anonymous function misfitting counts are not reported at this point, and the
      // instruction is written with them as they are.
      if (!IsInsideAnonymousFunction(s)) {
        if (!CountAdmits(inlineEntry.inputs, args)) {
          return RaiseCountError(s, kErrIncorrectNargin, args, name);
        }
        if (!OutputsAdmit(minOut, maxOut, results)) {
          return RaiseCountError(s, kErrIncorrectNargout, results, name);
        }
      }
      if (Status status = EmitInlineInstruction(s, inlineEntry, args, results)) return status;
      values = ValuesOfResultCount(results);
      break;
    }
    case kEntryBuiltinCall: {
      int32_t number = entry.index;
      const BuiltinRecord* record = BuiltinRecordByNumber(s->ctx, number);
      if (record == nullptr) return kErrUndefFun;
      // Another record of the same name is sought only if this one does not fit. The result count
      // depends on each record's own limits, so it is computed afresh for every candidate.
      if (!InputsAdmit(record, args) ||
          !OutputsAdmit(record->minOut, MaxOutputs(record),
                        ResultCount(s, nested, record->minOut, MaxOutputs(record)))) {
        const int32_t other = OtherFittingRecord(s, number, [&](const BuiltinRecord* r) {
          return InputsAdmit(r, args) &&
                 OutputsAdmit(r->minOut, MaxOutputs(r),
                              ResultCount(s, nested, r->minOut, MaxOutputs(r)));
        });
        if (other >= 0) {
          number = other;
          record = BuiltinRecordByNumber(s->ctx, number);
        }
      }
      const int32_t results = ResultCount(s, nested, record->minOut, MaxOutputs(record));
      const bool inputsFit = InputsAdmit(record, args);
      if (!inputsFit || !OutputsAdmit(record->minOut, MaxOutputs(record), results)) {
        // When both counts are wrong, the inputs are the ones reported.
        const Status code = inputsFit ? kErrIncorrectNargout : kErrIncorrectNargin;
        if (Status status = CloseMisfittingBuiltin(s, name, number, args, results, nested, code,
                                                   inputsFit ? results : args, &values)) {
          return status;
        }
        break;
      }
      int32_t opcode = 0;
      if (Status status = BuiltinOpcode(number, &opcode)) return status;
      if (Status status = EmitOp2(s->code, opcode, args, results)) return status;
      values = ValuesOfResultCount(results);
      break;
    }
    case kEntryUserCall: {
      const int32_t results = ResultCount(s, nested, 0, -1);
      if (Status status = EmitOp3(s->code, kOpCall, entry.index, args, results)) return status;
      values = ValuesOfResultCount(results);
      break;
    }
    default: {  // free-list call
      const int32_t results = ResultCount(s, nested, 0, -1);
      // The callee goes on the stack after the arguments. When the source called feval, the
      // function is already among the arguments, so an empty value stands in for the name.
      if ((entry.mask & kCallCalleeIsFeval) != 0) {
        if (Status status = EmitOp(s->code, kOpPushEmptyA)) return status;
      } else if (Status status = EmitTextAsString(s->ctx, s->code, name,
                                                  static_cast<int32_t>(std::strlen(name)))) {
        return status;
      }
      // The pushed callee is included in the count: two arguments give 3.
      if (Status status = EmitOp2(s->code, kOpFevalFreeListArgs, args + 1, results)) return status;
      values = ValuesOfResultCount(results);
      break;
    }
  }
  --s->top;
  NoteCallValues(s, entry.depth, nested, values);
  return kOk;
}

// Turns the nearest enclosing call into a free-list call, whose argument count is settled at run
// time. This works while the call is open, because its instruction is written only by
// CloseCallEntry.
Status MakeFreeListCall(ExprState* s) {
  if ((s->flags & kExprTargetMode) != 0) return kOk;
  for (int32_t i = s->top - 1; i >= 0; --i) {
    StackEntry& entry = s->stack[i];
    switch (entry.kind) {
      // Operators and variable references do not stop the search: the call around them is still
      // the one affected.
      case kEntryBinary:
      case kEntryPrefix:
      case kEntryRange:
      case kEntryShortCircuit:
      case kEntryConditional:
      case kEntryVarRef: continue;
      case kEntryInlineCall:
      case kEntryBuiltinCall:
      case kEntryUserCall: {
        if (entry.kind == kEntryInlineCall &&
            InlineBuiltinTable()[entry.index].opcode == kOpIsDefined) {
          return kOk;
        }
        // A call without a resolved name has nothing to intern, so it stays as it is.
        if (entry.kind == kEntryUserCall && entry.index == 0) return kOk;
        char name[kMaxNameLength + 1] = {};
        const int32_t length = CalleeName(s, entry, name);
        if (length == 0) return kOk;
        KeyId key = 0;
        if (Status status = InternForCode(s, name, length, &key)) return status;
        // Kind, index and mask change; count, depth and code position stay, so the arguments
        // already compiled remain valid. The index now holds a KeyId instead of a builtin number
        // or table row.
        entry.kind = kEntryFreeListCall;
        entry.index = key;
        entry.mask = std::strcmp(name, "feval") == 0 ? kCallCalleeIsFeval : 0;
        return kOk;
      }
      // Any other construct between here and the call ends the search with nothing changed.
      default: return kOk;
    }
  }
  return kOk;
}

// Only a question: unlike VisibleUserFunction, it does not mark a declared function as pending.
bool IsVertcatUserFunction(ExprState* s) {
  static constexpr char kVertcat[] = "vertcat";
  const Name function = CopyName(kVertcat, static_cast<int32_t>(sizeof kVertcat - 1));
  const int32_t index =
      FindVisibleFunction(s->ctx, function.text, function.length, s->library, false);
  return index >= 0 && index < s->ctx->funcTableUsed && IsFunctionEntry(EntryAt(s->ctx, index));
}

namespace {

// A user function with the operator's function name comes first, then library function records,
// then the inline builtin. The operands are already on the stack, and the call is always written
// for one result.
Status ResolveAndEmitOperatorCall(ExprState* s, int32_t operatorIndex, int32_t argumentCount) {
  const OperatorEntry& op = kOperatorTable[operatorIndex];
  const Name function = CopyName(op.functionName, static_cast<int32_t>(std::strlen(op.functionName)));
  if (const KeyId key = VisibleUserFunction(s, function, false)) {
    return EmitOp3(s->code, kOpCall, key, argumentCount, 1);
  }
  const BuiltinRecord* record = nullptr;
  int32_t number = 0;
  while ((record = FindBuiltinRecord(s->ctx, function.text, record, 0, &number)) != nullptr) {
    // A record that does not take this number of operands is skipped rather than reported, so one
    // with minIn 2 is passed over for a unary operator and a later record may serve.
    if (record->kind >= 1 || !InputsAdmit(record, argumentCount)) continue;
    if (record->maxOut < 1) continue;
    int32_t opcode = 0;
    if (Status status = BuiltinOpcode(number, &opcode)) return status;
    return EmitOp2(s->code, opcode, argumentCount, 1);
  }
  const InlineBuiltinEntry* entry = FindInlineBuiltin(function.text, function.length);
  // The messages show the operator's token, which is what stands in the source, not the function
  // it maps to.
  if (entry == nullptr) return RaiseCountError(s, kErrUndefFun, -1, op.token);
  if (!CountAdmits(entry->inputs, argumentCount)) {
    return RaiseCountError(s, kErrIncorrectNargin, argumentCount, op.token);
  }
  if (!CountAdmits(entry->outputs, 1)) return RaiseCountError(s, kErrUndefFun, -1, op.token);
  return EmitInlineInstruction(s, *entry, argumentCount, 1);
}

}  // namespace

// An operator resolves to the same call throughout one expression (a long
// row of negative numbers or complex values would otherwise look its
// function up once per item): the words of the last few calls are kept.
Status EmitOperatorCall(ExprState* s, int32_t operatorIndex, int32_t argumentCount) {
  // Both the operator and the argument count must match, since the same operator may resolve
  // differently with one operand and with two. A length of 0 marks an unused slot.
  for (const OperatorCallWords& kept : s->operatorCalls) {
    if (kept.length == 0 || kept.operatorIndex != operatorIndex ||
        kept.arguments != argumentCount) {
      continue;
    }
    // The words are stored directly below, without the Emit functions, so the room must be secured
    // first.
    if (Status status = ReserveCode(s->code, kept.length)) return status;
    for (int32_t i = 0; i < kept.length; ++i) s->code->words[s->code->position++] = kept.words[i];
    return kOk;
  }
  const int32_t start = s->code->position;
  if (Status status = ResolveAndEmitOperatorCall(s, operatorIndex, argumentCount)) return status;
  const int32_t length = s->code->position - start;
  // The call is already written at this point; a longer one is simply resolved again next time. A
  // failed resolution returned above and is not kept.
  if (length > kOperatorCallWordsKept) return kOk;
  OperatorCallWords& kept = s->operatorCalls[s->nextOperatorCall];
  // Slots are reused in turn, so the oldest call is the one replaced.
  s->nextOperatorCall = (s->nextOperatorCall + 1) % kOperatorCallsKept;
  kept.operatorIndex = operatorIndex;
  kept.arguments = argumentCount;
  kept.length = length;
  for (int32_t i = 0; i < length; ++i) kept.words[i] = s->code->words[start + i];
  return kOk;
}

}  // namespace kx
