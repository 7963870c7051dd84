// The application compiler: one application file text into a new instance
// (a window record, its state table with the application's variables, a
// run of application records and the function library "_KX_" + id that
// holds the compiled handler calls, the definitions and the generated
// menu-state function). A text that is no application file becomes a
// plain library (status kKxNonexistentUndoSet, id -1) or a script application.
//
// Reads the text once, front to back, with small scanners over the bytes;
// the text must lie outside the framework memory or in a part of it that
// nothing moves during the call (never in the data stack's free part).
// Never grows the block: a full region fails with its memory error and the
// caller grows the memory and compiles again.
#pragma once

#include <cstdint>

#include "app/framework/framework_header.h"
#include "engine/status/status.h"

namespace kx {

// Values that replace an application's data section (kxload's data): the
// value record of a structure as CopyValueOut writes it, and its cells.
struct DataValues {
  const double* record;
  int64_t cells;
};

// 0 with the new instance id in *id. Every failure removes the partly built
// instance and leaves the error (with the line of a framework error) in the
// interpreter context. A data text, when given, replaces the `data` section;
// so do values, kept after the (empty) text in the data record, which the
// window's variables take by name when it initialises.
Status CompileApplicationSource(FrameworkHeader* h, int32_t* id, const char* text, int32_t length,
                                const char* data, int32_t dataLength,
                                const DataValues* values = nullptr);

// The compile-time side of the "+genericFun0" hook: appends the code of an
// application variable of the running instance to the inputs of the
// handler payload being compiled. 0 when the name is such a variable.
Status AddHandlerInputByName(FrameworkHeader* h, int32_t id, const char* name, int32_t length,
                             int32_t library);

}  // namespace kx
