// Statement records and the code generated for them: control structures
// (if, switch, while, for, parfor, repeat, spmd, try) with their jump chains,
// assignments, display of results, break and continue, global and
// persistent declarations, and the single-expression form used for eval
// with results, inline code and constant definitions.
//
// Owns: the record format that the function parser writes and the statement
// generator reads, and the control stack (kept in scratch ints that the
// caller provides). Expressions are compiled by CompileExpression.
#pragma once

#include <cstdint>

#include "engine/machine/context.h"
#include "engine/status/status.h"
#include "engine/compiler/emit.h"

namespace kx {

enum StatementKind : int32_t {
  kStmtSilent = 0,     // expression or assignment ending with ";"
  kStmtDisplayed = 1,  // expression or assignment whose value is shown
  kStmtIf = 3,
  kStmtElseIf = 4,
  kStmtElse = 5,
  kStmtEnd = 6,
  kStmtSwitch = 7,
  kStmtCase = 8,
  kStmtOtherwise = 9,
  kStmtFor = 10,
  kStmtWhile = 11,
  kStmtRepeat = 12,
  kStmtUntil = 13,
  kStmtBreak = 14,
  kStmtContinue = 15,
  kStmtParfor = 16,
  kStmtSpmd = 17,
  kStmtReturn = 18,
  kStmtTry = 20,
  kStmtCatch = 21,
  kStmtGlobal = 22,
  kStmtPersistent = 23,
};

// One record: this header, then the target text zero-padded to a multiple
// of 4 bytes, then the expression text zero-padded the same way.
struct StatementRecord {
  int32_t kind;
  int32_t line;
  int32_t targets;       // assignment targets, 0 when nothing is assigned
  int32_t targetLength;  // bytes of the target text
  int32_t textLength;    // bytes of the expression text
};
static_assert(sizeof(StatementRecord) == 20);

constexpr int32_t PaddedTextBytes(int32_t n) { return (n + 3) & ~3; }
inline const char* RecordTargetText(const StatementRecord* record) {
  return reinterpret_cast<const char*>(record) + sizeof(StatementRecord);
}
inline const char* RecordExpressionText(const StatementRecord* record) {
  return RecordTargetText(record) + PaddedTextBytes(record->targetLength);
}
inline int32_t StatementRecordBytes(const StatementRecord* record) {
  return static_cast<int32_t>(sizeof(StatementRecord)) + PaddedTextBytes(record->targetLength) +
         PaddedTextBytes(record->textLength);
}

// Control-stack ints per open construct.
constexpr int32_t kControlEntryInts = 6;

struct StatementRequest {
  const uint8_t* records;  // 4-byte aligned
  int32_t recordBytes;
  CodeBuffer* code;        // the code goes at code->position
  int32_t mode;            // the compilation mode (function index, -1, -2, -3)
  bool constantDefinition;
  int32_t resultsWanted;   // expression mode
  int32_t* expressionCount;  // out: a list of expressions was accepted (null: not)
  const char* variableNames;  // 32-byte names, may be null
  int32_t variableCount;
  bool ansVariable;        // results of expression statements go to "ans"
  bool forwardReferences;
  int32_t library;
  int32_t* errorLine;      // out: line of the record being compiled
};

// Writes the code of the records after code->position; 0 or an error code.
Status GenerateStatementCode(InterpreterContext* ctx, int32_t* controlArea, int32_t controlInts,
                             int32_t* operatorArea, int32_t operatorInts,
                             const StatementRequest& request);

}  // namespace kx
