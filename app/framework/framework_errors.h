// Framework errors: the FrameworkErrorTable (codes 10000-10063 with their
// "KX:" identifiers and messages), published to the interpreter through
// the framework table's "+errmsgtable" record, and the texts the shell
// shows for any status.
#pragma once

#include <cstdint>

#include "app/framework/framework_header.h"
#include "engine/core/error_table.h"

namespace kx {

enum FrameworkError : int32_t {
  kKxExhaustedResources = 10000,
  kKxPlotOverflow = 10001,
  kKxTooSmallNameBuffer = 10002,
  kKxNoMoreNameSlot = 10003,
  kKxTooSmallBuffer = 10004,
  kKxTooSmallUndoBuffer = 10005,
  kKxNotEnoughMemoryForFile = 10006,
  kKxTooManyVariablesForUndo = 10008,
  kKxVariableTooLargeForUndo = 10009,
  kKxVariableNotFound = 10010,
  kKxVariableExists = 10011,
  kKxUndefinedElement = 10042,
  kKxNonexistentInstance = 10043,
  kKxCreateFigureUnsupported = 10044,
  kKxCannotCreateFigure = 10045,
  kKxInvalidFigureId = 10046,
  kKxNonexistentUndoSet = 10047,
  kKxCannotUndo = 10061,
  kKxCannotRedo = 10062,
  kKxInitInstanceFailed = 10063,
};

// Statuses passed between the framework's functions, never shown.
constexpr int32_t kStatusDeclined = 402;
constexpr int32_t kStatusNotDue = 10201;

// 64 rows in the stored order, ended by a row whose texts are null.
extern const ErrorTableRow kFrameworkErrorTable[];

// Puts the name of the variable that an error is about (at most 68
// characters) into the interpreter's error name, so that the message
// names it instead of the builtin that was running.
void NameTheErrorVariable(InterpreterContext* ctx, const char* name, int32_t length);

// The text of a status for a message box: valid until the next call (a
// static buffer of 256 bytes). Framework codes take the table's message
// (or "Error N") and the interpreter's error line, and the variable errors
// (10010-10012) the error name as well; interpreter codes take the
// interpreter's message when a memory is given, else "ZPA error N".
const char* FrameworkErrorText(int32_t code, FrameworkHeader* memory);

}  // namespace kx
