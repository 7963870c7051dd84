// The core builtin tables of the interpreter and the one place that fixes
// the order in which they are installed. They list builtins of the text,
// array, linear-algebra, numeric, control and markup libraries, so they are
// assembled here above those libraries: the interpreter names none of them.
//
// Builtin numbers (opcode 360 + number) and native class ids follow from the
// content and order of the installed tables: every change of a core table's
// records (a record added, removed, renamed, moved or given another kind) or
// of their installation order is a format change of compiled code and of
// context images. A test pins the tables by a checksum of their records.
#pragma once

#include "engine/machine/builtin_records.h"
#include "engine/machine_tables/context_fwd.h"
#include "engine/status/status.h"

namespace kx {

// The main builtin table: the "+errmsgtable" record that publishes the
// interpreter's error table, then the trusted group "!ZPA" and the
// untrusted group "@ZPA". Ends with an empty name.
extern const BuiltinRecord kMainBuiltinTable[];

// The core tables in installation order (the first is installed first and
// so ends up oldest in the list); ends with a null pointer.
constexpr int kCoreBuiltinTableCount = 5;
extern const BuiltinRecord* const kCoreBuiltinTables[kCoreBuiltinTableCount + 1];

// Installs the core tables in their order. The host installs its own tables
// after these (error messages do not depend on that order: the
// interpreter's error table is always searched first).
Status InstallCoreBuiltinTables(InterpreterContext* ctx);

}  // namespace kx
