// The machine's way into the streams: the streams, the display of values
// and formatted text are a library above the machine (kx_streams), so the
// machine calls them only through this table of their entries, which the
// streams fill and the host's making of a context installs
// (InstallMachineLayers, machine_state.h) before any code runs. The entries
// are those the machine's errors, tracebacks, objects, operations and
// service slots need; each does what the function of streams.h, display.h,
// printf.h or rows.h it names does.
#pragma once

#include <cstdint>

#include "engine/machine/stream_descriptors.h"
#include "engine/machine_tables/context_fwd.h"
#include "engine/status/status.h"

namespace kx {

struct StreamEntries {
  // streams.h
  Status (*write)(InterpreterContext* ctx, FileDescriptor fd, const char* bytes, int32_t count);
  Status (*writeWide)(InterpreterContext* ctx, FileDescriptor fd, const char16_t* text,
                      int32_t length);
  Status (*writeNumber)(InterpreterContext* ctx, FileDescriptor fd, double x);
  Status (*writeNewline)(InterpreterContext* ctx, FileDescriptor fd);
  Status (*read)(InterpreterContext* ctx, FileDescriptor fd, char* buffer, int32_t capacity,
                 bool lineMode, int32_t* count);
  Status (*control)(InterpreterContext* ctx, FileDescriptor fd, int32_t request, int32_t value,
                    int32_t* intAnswer, bool* boolAnswer);
  Status (*setBuffering)(InterpreterContext* ctx, FileDescriptor fd, int32_t flag);
  int32_t (*reserveFileDescriptors)(InterpreterContext* ctx, int32_t count);
  Status (*openOutputBlock)(InterpreterContext* ctx, FileDescriptor fd);
  Status (*closeOutputBlock)(InterpreterContext* ctx, FileDescriptor fd, Status sofar);
  Status (*redirect)(InterpreterContext* ctx, int nargin, int nargout);
  // display.h
  Status (*displayValue)(InterpreterContext* ctx, FileDescriptor fd);
  Status (*displayNamedValue)(InterpreterContext* ctx, int32_t slot);
  // printf.h
  Status (*printfFormat)(InterpreterContext* ctx, int n, int defaultPrecision,
                         bool translateLineEnds, const char** bytes, int32_t* length);
  // rows.h: the builtin rat
  Status (*rat)(InterpreterContext* ctx, int nargin, int nargout);
};

// Installs the streams' table for every context of the process; the same
// table may be installed again (each context made installs it).
void InstallStreamEntries(const StreamEntries* entries);

// The installed table. Every context is made after the installation, so
// the machine, which runs only in a context, always finds one.
const StreamEntries& Streams();

}  // namespace kx
