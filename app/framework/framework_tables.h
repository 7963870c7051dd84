// The builtin tables of a framework memory: the main table (its
// "+errmsgtable" record publishing the framework's error table, then the
// trusted group "!Kestrix" with the figure model's builtins and the
// framework's own) and the figure table (the figure-window builtins and the
// loading of applications at run time, a group of their own). The figure
// model's records come from the installed figure model (figure_model.h):
// the tables are assembled at their first use, after the host installed it.
//
// Builtin numbers follow the content and order of the installed tables:
// every change of these tables is a format change of compiled code and of
// dumps (the host's tests pin them by a checksum).
#pragma once

#include "engine/machine/builtin_records.h"

namespace kx {

const BuiltinRecord* FrameworkMainTable();
const BuiltinRecord* FrameworkFigureTable();

// The core tables, then the framework's main table: what a framework
// memory installs when it is created (the host's InstallTablesFn). The host
// installs its own tables and then the figure table after these.
Status InstallFrameworkBuiltinTables(InterpreterContext* ctx);

}  // namespace kx
