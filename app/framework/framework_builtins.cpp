// The framework's builtin tables.
#include "app/framework/framework_builtins.h"

#include <cstddef>

#include "app/framework/framework_errors.h"
#include "engine/core/builtins.h"
#include "engine/core/core_builtins.h"
#include "graphics/figure/figure_style.h"
#include "graphics/figure/plot_style.h"

namespace kx {

namespace {

// Builds the builtin tables at compile time and hands the main one to the interpreter. Marker
// makes a zeroed record with just a name, and Fn and ErrorTableRecord start from it and fill in a
// handler or an error table. The installer then registers the core tables before this one.
template <size_t N>
constexpr BuiltinRecord Marker(const char (&name)[N]) {
  // N counts the terminating NUL: "fontset" gives N = 8, and the loop below copies 7 characters.
  static_assert(N <= kBuiltinNameBytes, "builtin names have at most 32 characters");
  BuiltinRecord r{};
  for (size_t i = 0; i + 1 < N; ++i) r.name[i] = name[i];
  return r;
}

// A builtin that accepts named arguments: its input and output counts.
template <size_t N>
constexpr BuiltinRecord Fn(const char (&name)[N], BuiltinHandler handler, uint8_t minIn,
                           uint8_t maxIn, uint8_t minOut, uint8_t maxOut) {
  BuiltinRecord r = Marker(name);
  r.handler.function = handler;
  r.minIn = minIn;
  r.maxIn = maxIn;
  r.minOut = minOut;
  r.maxOut = maxOut;
  return r;
}

constexpr BuiltinRecord ErrorTableRecord(const ErrorTableRow* table) {
  BuiltinRecord r = Marker("+errmsgtable");
  // Just the pointer is kept, so the table must outlive the record.
  r.handler.errorTable = table;
  return r;
}

}  // namespace

constinit const BuiltinRecord kFrameworkMainTable[] = {
    ErrorTableRecord(kFrameworkErrorTable),
    Marker("!Kestrix"),
    // Styles and figure styles.
    Fn("plotset", &plotset, 0, kNamedArgsAccepted, 1, 1),
    Fn("defaultstyle", &defaultstyle, 1, kNamedArgsAccepted, 0, 1),
    Fn("figurestyle", &figurestyle, 1, kNamedArgsAccepted, 0, 1),
    Fn("subplotstyle", &subplotstyle, 1, kNamedArgsAccepted, 0, 1),
    Fn("fontset", &fontset, 0, kNamedArgsAccepted, 1, 1),
    Marker(""),
};

constinit const BuiltinRecord kFrameworkFigureTable[] = {
    Marker("!Kestrix"),
    Marker(""),
};

int InstallFrameworkBuiltinTables(InterpreterContext* ctx) {
  const int status = InstallCoreBuiltinTables(ctx);
  // A nonzero status from the core tables is returned at once, and the framework's table is then
  // not installed.
  return status != 0 ? status : InstallBuiltinLibrary(ctx, kFrameworkMainTable);
}

}  // namespace kx
