// Embedded data files: `efopen` opens an application's embeddedfile section
// by name as a read-only stream, and the framework table's stream hooks
// ("+write", "+read", "+fclose", "+iocontrol") answer for the numbers it
// hands out. Text is read with line ends normalised to LF, base64 data is
// decoded while it is read.
//
// A descriptor belongs to the instance that opened it: reads from another
// instance's handler (or outside any handler) give kKxNonexistentInstance, and closing the
// instance closes its descriptors. The data is read in place from the
// record stream; its offset and length are checked on every read.
#pragma once

#include <cstdint>

#include "app/framework/framework_header.h"
#include "engine/core/context.h"
#include "engine/core/status.h"
#include "engine/text/streams.h"

namespace kx {

KX_MUST_USE int efopen(InterpreterContext* ctx, int nargin, int nargout, void* userData);

KX_MUST_USE
int EmbeddedFileWrite(InterpreterContext* ctx, FileDescriptor fd, const char* bytes, int32_t count,
                      void* userData);
KX_MUST_USE
int EmbeddedFileRead(InterpreterContext* ctx, FileDescriptor fd, char* buffer, int32_t capacity,
                     int32_t* delivered, void* userData);
KX_MUST_USE int EmbeddedFileClose(InterpreterContext* ctx, FileDescriptor fd, void* userData);
KX_MUST_USE
int EmbeddedFileControl(InterpreterContext* ctx, FileDescriptor fd, int32_t request,
                        int32_t* value, void* userData);

// Closes every descriptor (all instances when id is -1).
void CloseEmbeddedFiles(FrameworkHostRecord* host, int32_t id);

}  // namespace kx
