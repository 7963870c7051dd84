// The core builtin tables and their installation order. Records are added
// to a group of a table as their handlers are written; see core_builtins.h
// for why every change here is a format change.
#include "engine/core/core_builtins.h"

#include <cstddef>

#include "engine/core/builtins.h"
#include "engine/core/error_table.h"

namespace kx {

namespace {

// A record that carries no handler: group, feature and class markers.
template <size_t N>
constexpr BuiltinRecord Marker(const char (&name)[N]) {
  static_assert(N <= kBuiltinNameBytes, "builtin names have at most 32 characters");
  BuiltinRecord r{};
  for (size_t i = 0; i + 1 < N; ++i) r.name[i] = name[i];
  return r;
}

constexpr BuiltinRecord ErrorTableRecord(const ErrorTableRow* table) {
  BuiltinRecord r = Marker("+errmsgtable");
  r.handler.errorTable = table;
  return r;
}

}  // namespace

constinit const BuiltinRecord kMainBuiltinTable[] = {
    ErrorTableRecord(kInterpreterErrorTable),
    Marker("!ZPA"),
    Marker("@ZPA"),
    Marker(""),
};

constinit const BuiltinRecord* const kCoreBuiltinTables[] = {
    kMainBuiltinTable,
    nullptr,
};

int InstallCoreBuiltinTables(InterpreterContext* ctx) {
  for (const BuiltinRecord* const* table = kCoreBuiltinTables; *table != nullptr; ++table) {
    int status = InstallBuiltinLibrary(ctx, *table);
    if (status != 0) return status;
  }
  return 0;
}

}  // namespace kx
