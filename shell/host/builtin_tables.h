// The builtin tables of a framework memory, assembled by the host: the main table (its "+errmsgtable"
// record publishing the framework's error table, then the trusted group
// "!Kestrix" with the framework and figure builtins) and the figure table
// (the figure-window builtins, a group of their own).
//
// Builtin numbers follow the content and order of the installed tables:
// every change of these tables is a format change of compiled code and of
// dumps (the host's test pins them by a checksum).
#pragma once

#include "engine/core/builtin_records.h"
#include "engine/core/context.h"

namespace kx {

extern const BuiltinRecord kFrameworkMainTable[];
extern const BuiltinRecord kFrameworkFigureTable[];

// The core tables, then the framework's main table: what a framework
// memory installs when it is created. The host installs its own tables and
// then the figure table after these.
int InstallFrameworkBuiltinTables(InterpreterContext* ctx);

}  // namespace kx
