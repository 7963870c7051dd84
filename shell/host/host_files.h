// The console host's file and clock services for the interpreter: the
// reader callback through which library sources are read from local files,
// and the clock callback with its timer slots.
//
// Owns the static timer slots of the console host. Library sources are
// never fetched from a URL here: a URL candidate is answered "not found".
#pragma once

#include <cstdint>

#include "engine/machine/context.h"
#include "engine/status/status.h"

namespace kx {

// Timer slots installed by InstallClockCallbacks: 0 time slice, 1 profiler,
// 2 tic/toc, the rest spare.
constexpr int kHostTimerSlotCount = 8;
constexpr int32_t kHostTimerSlotStride = 8;  // bytes

// LibraryFileReaderFn of the console host. Reads the local file at path
// from offset on into buffer: 0 with *length the bytes read; without a
// buffer 0 when the file exists (length 0); kErrDataOverflow when the rest
// of the file is larger than the buffer; kErrFileNotFound when it is not
// a readable regular file, the URL flag is set, or an argument is invalid.
Status ReadLibraryCallback(const char* path, int urlFlag, char* buffer, int32_t size,
                           int32_t* length, int32_t offset);

// ClockFn of the console host: seconds since the slot was last restarted,
// on CLOCK_MONOTONIC (wall time) or CLOCK_PROCESS_CPUTIME_ID (process
// time); with restart the slot takes the current reading. A slot holds the
// raw reading (int64 nanoseconds, bit for bit). A failing clock gives 0 and
// leaves the slot alone; data is not used.
double MeasureElapsedTime(void* data, double* slot, bool wallTime, bool restart);

// Installs MeasureElapsedTime in the context with the host's static timer
// slots (initially 0), the stride 8 and no data.
void InstallClockCallbacks(InterpreterContext* ctx);

}  // namespace kx
