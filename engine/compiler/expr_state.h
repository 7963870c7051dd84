// The state of one expression being compiled and its operator-stack entries,
// shared by the expression rules (expr.cpp) and the name rules (names.cpp).
#pragma once

#include <cstdint>

#include "engine/machine/context.h"
#include "engine/status/status.h"
#include "engine/compiler/emit.h"
#include "engine/compiler/expr.h"

namespace kx {

enum EntryKind : int32_t {
  kEntryBinary = 1,
  kEntryPrefix,
  kEntryRange,
  kEntryShortCircuit,
  kEntryConditional,
  kEntryGroup,
  kEntryBraceList,
  kEntryBracketList,
  kEntryRow,
  kEntryInlineCall,
  kEntryBuiltinCall,
  kEntryUserCall,
  kEntryFreeListCall,
  kEntryAnonymous,
  kEntryVarRef,
  kEntryParenSubscript,
  kEntryBraceSubscript,
  kEntryDynamicField,
  kEntryElementDynamicField,
  kEntryMarker,
};

// Precedences of the entries that are not operators.
constexpr int32_t kPrecCall = 2;
constexpr int32_t kPrecGroup = 4;
constexpr int32_t kPrecBraceList = 5;
constexpr int32_t kPrecBracketList = 6;
constexpr int32_t kPrecMarker = 7;
constexpr int32_t kPrecRow = 9;
constexpr int32_t kPrecAnonymous = 11;
constexpr int32_t kPrecRange = 12;
constexpr int32_t kPrecConditional = 12;
constexpr int32_t kPrecVarRef = 25;

// Flags in the mask word of a call entry.
constexpr int32_t kCallIsDefinedVariable = 1;  // isdefined(v) already written
constexpr int32_t kCallCalleeIsFeval = 2;       // free-list call of feval itself

// One entry: seven ints of the stack area. `depth` is the number of values
// of this expression on the machine's stack before the construct's first
// value; the meaning of the other words depends on the kind:
//   binary, prefix: index = operator row
//   range: count = operands before the one being read
//   short-circuit: index = operand position of its jump; extra = opcode
//   conditional: index = operand position of the open jump; mask = 1 in the else part
//   row: count = separators; extra = kEntryBraceList or kEntryBracketList
//   calls: index = inline row, builtin number or KeyId; mask = call flags;
//          count = arguments before the one being read; extra = code position
//          at the call's start
//   anonymous: index = code position of the body; extra = text position of
//          the argument list; count = arguments
//   variable reference: index = 119 read or 121 write; extra = variable
//   subscripts: index = opcode; mask = lone-colon mask; count = subscripts
//          before the one being read; extra = items in the brackets
//   element dynamic field: index = opcode of the subscript it came from;
//          count = its subscripts; mask = its colon mask
//   marker: index = builtin number
struct StackEntry {
  int32_t precedence;
  int32_t kind;
  int32_t index;
  int32_t mask;
  int32_t count;
  int32_t extra;
  int32_t depth;
};
static_assert(sizeof(StackEntry) == kOperatorEntryInts * sizeof(int32_t));

// The words of an operator call an expression wrote (see EmitOperatorCall);
// length 0 when none is kept.
constexpr int32_t kOperatorCallWordsKept = 4;
constexpr int32_t kOperatorCallsKept = 4;
struct OperatorCallWords {
  int32_t operatorIndex;
  int32_t arguments;
  int32_t length;
  uint16_t words[kOperatorCallWordsKept];
};

struct ExprState {
  InterpreterContext* ctx;
  CodeBuffer* code;
  const char* text;
  int32_t pos;
  int32_t end;
  int32_t library;
  const char* varNames;
  int32_t varCount;
  int32_t wanted;
  int32_t flags;
  StackEntry* stack;
  int32_t top;       // entries in use
  int32_t capacity;  // entries
  int32_t depth;     // values of this expression on the machine's stack
  bool expectOperand;
  bool targetBasePending;
  int32_t targetBase;
  int32_t isolatedValues;  // values of a call or subscript that is the whole expression; -2 none
  int32_t codeStart;
  OperatorCallWords operatorCalls[kOperatorCallsKept];
  int32_t nextOperatorCall;
};

inline uint8_t CharAt(const ExprState* s, int32_t pos) {
  return pos >= 0 && pos < s->end ? static_cast<uint8_t>(s->text[pos]) : 0;
}
inline StackEntry* TopEntry(ExprState* s) { return s->top > 0 ? &s->stack[s->top - 1] : nullptr; }
inline bool IsCallKind(int32_t kind) {
  return kind == kEntryInlineCall || kind == kEntryBuiltinCall || kind == kEntryUserCall ||
         kind == kEntryFreeListCall;
}
inline bool IsSubscriptKind(int32_t kind) {
  return kind == kEntryParenSubscript || kind == kEntryBraceSubscript;
}

Status PushEntry(ExprState* s, const StackEntry& entry);

// The result count of a call or index whose callee gives between minOut and
// maxOut results (maxOut -1: no maximum), and whether it is nested (inside
// another construct or followed by more text).
int32_t ResultCount(const ExprState* s, bool nested, int32_t minOut, int32_t maxOut);
// Values a result count leaves on the stack.
inline int32_t ValuesOfResultCount(int32_t count) { return count < 0 ? 1 : count; }
// Records the values of a call or index that closed: nested, one value; else
// the whole expression's values.
void NoteCallValues(ExprState* s, int32_t entryDepth, bool nested, int32_t values);
bool IsInsideAnonymousFunction(const ExprState* s);

// --- names.cpp -----------------------------------------------------------------------

// A name in operand position (a letter or "_" at s->pos).
Status CompileName(ExprState* s);
// Reduction of an operator entry: the call of its function with k arguments.
Status EmitOperatorCall(ExprState* s, int32_t operatorIndex, int32_t argumentCount);
// Whether a user function named vertcat is visible where the code compiles
// (the rows of a bracket list are then joined by it two at a time).
bool IsVertcatUserFunction(ExprState* s);
// Closing ")" of a call entry (the top entry).
Status CloseCallEntry(ExprState* s);
// Converts the pending call that a brace subscript or field access begins in.
Status MakeFreeListCall(ExprState* s);
// Name of a call entry's callee (for messages and free-list calls).
int32_t CalleeName(ExprState* s, const StackEntry& entry, char* buffer);

}  // namespace kx
