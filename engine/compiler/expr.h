// The expression compiler: the text of one expression or assignment target,
// compiled left to right in one pass into bytecode. Operands are written as
// they are read; operators, calls, brackets and subscripts that are still
// open wait on an operator stack and write their code when they are reduced.
//
// Owns: the entry point and its request. The operator stack, the reduction
// and the operand and operator rules are in expr.cpp; the resolution of names
// into variables, calls and inline builtins is in names.cpp.
#pragma once

#include <cstdint>

#include "engine/machine/context.h"
#include "engine/status/status.h"
#include "engine/compiler/emit.h"

namespace kx {

// Flags of an expression.
enum ExpressionFlags : int32_t {
  kExprResultOptional = 1,       // a call standing alone may give one result or none
  kExprForwardRefs = 2,          // unknown names are functions declared on the spot
  kExprTargetMode = 4,           // the text is an assignment target
  kExprRangeMode = 8,            // a for range: a top-level colon range builds a loop state
  kExprCallerCountsValues = 16,  // no kErrIncorrectNargout for too few values: the caller checks
};

// Ints one operator-stack entry takes.
constexpr int32_t kOperatorEntryInts = 7;

struct ExpressionRequest {
  CodeBuffer* code;
  const char* text;
  int32_t* position;  // in/out: where to start; where compilation stopped
  int32_t end;        // end of the text
  int32_t library;    // scope for function names
  const char* variableNames;  // 32-byte names, may be null
  int32_t variableCount;
  int32_t resultsWanted;
  int32_t flags;
  int32_t* valueCount;      // out: values the code leaves (a -1 call counts as one)
  int32_t* targetBase;      // out (target mode): position of the base variable's access
  int32_t* operatorStack;   // scratch for the operator stack
  int32_t operatorStackInts;
};

// 0 or an error code. kErrUnexpectedExprEnd ("ZPA:unexpectedExprEnd") stops at a ",", ")",
// "}" or "]" that closes nothing; *position then points at it and the code
// written so far is complete (target lists are compiled target by target).
Status CompileExpression(InterpreterContext* ctx, const ExpressionRequest& request);

}  // namespace kx
