// Embedded data files: `efopen` opens an application's embeddedfile section
// by name as a read-only stream, and the framework table's stream hooks
// ("+write", "+read", "+fclose", "+iocontrol") answer for the numbers it
// hands out. Text is read with line ends normalised to LF, base64 data is
// decoded while it is read. Both modes take on the line reads of
// IocBeforeLineRead; requests they do not know are not supported (kErrNotSupported).
// The same hooks serve the input handler's stream, and "+iocontrol" the
// controls of standard input (app_menus.h).
//
// A descriptor belongs to the instance that opened it: reads from another
// instance's handler (or outside any handler) give kKxNonexistentInstance, and closing the
// instance closes its descriptors. The data is read in place from the
// record stream; its offset and length are checked on every read.
#pragma once

#include <cstdint>

#include "app/framework/framework_header.h"
#include "engine/machine_tables/context_fwd.h"
#include "engine/status/status.h"
#include "engine/streams/streams.h"

namespace kx {

Status efopen(InterpreterContext* ctx, int nargin, int nargout, void* userData);

Status EmbeddedFileWrite(InterpreterContext* ctx, FileDescriptor fd, const char* bytes,
                         int32_t count, void* userData);
Status EmbeddedFileRead(InterpreterContext* ctx, FileDescriptor fd, char* buffer, int32_t capacity,
                        int32_t* delivered, void* userData);
Status EmbeddedFileClose(InterpreterContext* ctx, FileDescriptor fd, void* userData);
Status EmbeddedFileControl(InterpreterContext* ctx, FileDescriptor fd, int32_t request,
                           int32_t* value, void* userData);

// Closes every descriptor (all instances when id is -1).
void CloseEmbeddedFiles(FrameworkHostRecord* host, int32_t id);

// Hands out text from data[*position, length) into at most capacity
// bytes with each line end (CR LF, CR or LF) as one LF, advancing
// *position past what it took; with lineRead it stops after the first
// line end. An LF right after a CR is taken with the CR even when the
// buffer is full. Returns the bytes delivered.
int32_t TakeTextWithLineFeeds(const char* data, int32_t length, int32_t* position, char* buffer,
                              int32_t capacity, bool lineRead);

}  // namespace kx
