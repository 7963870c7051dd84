// The engine-only builtin table of the interpreter's tests.
#include "engine/status/status.h"
#include "tests/engine/core/engine_tables.h"

#include "engine/machine/builtin_records.h"
#include "engine/machine/builtins.h"
#include "engine/machine_tables/error_table.h"
#include "engine/text/regexp_builtins.h"

namespace kx {

namespace {

BuiltinRecord ErrorTableRecord() {
  BuiltinRecord r = MakeBuiltinRecord("+errmsgtable", nullptr, nullptr, 0, 0, 0, 0, 0);
  r.handler.errorTable = kInterpreterErrorTable;
  return r;
}

const BuiltinRecord kEngineTestTable[] = {
    ErrorTableRecord(),
    MakeBuiltinRecord("!ZPA", nullptr, nullptr, 0, 0, 0, 0, 0),
    MakeBuiltinRecord("regexp", &MatchRegexp, SelectorWord(kRegexpSelector), 0, 2, 2, 1, 3),
    MakeBuiltinRecord("", nullptr, nullptr, 0, 0, 0, 0, 0),
};

}  // namespace

Status InstallEngineBuiltinTable(InterpreterContext* ctx) {
  return InstallBuiltinLibrary(ctx, kEngineTestTable);
}

}  // namespace kx
