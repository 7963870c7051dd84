// Deferred calls posted by the host (native functions or function values
// with exported arguments, run one per slow instruction) and calls from the
// host: a compiled function by name, a builtin by number or handler.
#pragma once

#include <cstdint>

#include "engine/machine/context.h"
#include "engine/status/status.h"

namespace kx {

// The call-queue interface handed to the host and extensions.
struct CallQueueInterface {
  CallQueueResolverFn resolver;
  bool (*queueNative)(const CallQueueInterface* queue, NativeCallFn function, void* argument);
  bool (*queueValue)(const CallQueueInterface* queue, void* buffer);
  void* data;  // given to the resolver; the context itself without one
};

void GetCallQueueInterface(InterpreterContext* ctx, CallQueueInterface* record);
bool QueueNativeCall(const CallQueueInterface* queue, NativeCallFn function, void* argument);
// Queues a value call on a buffer made by ExportValues; the queue owns the
// buffer from now on and frees it after the call (or when refused).
bool QueueValueCall(const CallQueueInterface* queue, void* buffer);
// The bytes ExportValues needs for the function value at position and the n
// arguments above it, into *size.
Status MeasureValuesForExport(InterpreterContext* ctx, int position, int n, int64_t* size);
// Exports the function value at position and the n arguments above it into
// a buffer allocated here (freed by the queue, or by FreeExportBuffer).
Status ExportValues(InterpreterContext* ctx, int position, int n, CallQueueInterface* record,
                    void** buffer);
void FreeExportBuffer(void* buffer);
// Runs the oldest queued call; pc (may be null) is stored and reloaded.
void RunPendingCall(InterpreterContext* ctx, const uint16_t** pc);

}  // namespace kx
