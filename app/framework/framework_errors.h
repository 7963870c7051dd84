// Framework errors: the FrameworkErrorTable (the "KX:" identifiers and
// messages of the codes 10000-10063 that engine/status/status.h names),
// published to the interpreter through the framework table's "+errmsgtable"
// record, and the texts the shell shows for any status.
#pragma once

#include <cstdint>

#include "app/framework/framework_header.h"
#include "engine/machine_tables/error_table.h"
#include "engine/status/status.h"

namespace kx {

// 64 rows in the stored order, ended by a row whose texts are null.
extern const ErrorTableRow kFrameworkErrorTable[];

// Puts the name of the variable that an error is about (at most 68
// characters) into the interpreter's error name, so that the message
// names it instead of the builtin that was running.
void NameTheErrorVariable(InterpreterContext* ctx, const char* name, int32_t length);

// The text of a status for a message box: valid until the next call (a
// static buffer of 256 bytes). Framework codes take the table's message
// (or "Error N") and the interpreter's error line, and the variable errors
// (kKxVariableNotFound .. kKxUnexpectedStandard) the error name as well; interpreter codes take the
// interpreter's message when a memory is given, else "ZPA error N".
const char* FrameworkErrorText(Status code, FrameworkHeader* memory);

}  // namespace kx
