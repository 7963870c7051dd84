// Deferred calls and calls from the host. The queue may be posted to from
// another host thread: a spin word in the context serialises posts with
// the interpreter thread (the context can move, so no mutex object lives
// inside it). Value-call buffers belong to the queue once posted.
#include "engine/machine/hostcalls.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "engine/machine/frames.h"
#include "engine/values/push.h"
#include "engine/machine/stack.h"
#include "engine/status/status.h"
#include "engine/machine_tables/value.h"
#include "engine/machine/calls/lookup.h"

namespace kx {

namespace {

// Posts append a native function or an exported buffer to a fixed array in the context, and
// RunPendingCall takes the oldest entry off and runs it. A null function marks a value call, whose
// argument is the buffer. ExportValues fills such a buffer with an argument count, the function
// value's record and the argument records, in the order in which RunValueCall pushes them back
// before calling. Both kinds of call store the code offset before they run and reload the pc from
// the context afterwards.
constexpr int kExportHeaderBytes = 8;

class QueueLock {
 public:
  explicit QueueLock(InterpreterContext* ctx) : word_(ctx->pendingCallLock) {
    // A failed exchange writes the value it found into expected, so the loop sets it back to 0;
    // otherwise the next try would swap 1 for 1 and enter a held lock.
    int32_t expected = 0;
    while (!word_.compare_exchange_weak(expected, 1, std::memory_order_acquire)) expected = 0;
  }
  ~QueueLock() { word_.store(0, std::memory_order_release); }
  QueueLock(const QueueLock&) = delete;
  QueueLock& operator=(const QueueLock&) = delete;

 private:
  std::atomic_ref<int32_t> word_;
};

InterpreterContext* ContextOf(const CallQueueInterface* queue) {
  if (queue->resolver != nullptr) return queue->resolver(queue->data);
  return static_cast<InterpreterContext*>(queue->data);
}

bool Enqueue(InterpreterContext* ctx, NativeCallFn function, void* argument) {
  QueueLock lock(ctx);
  if (ctx->pendingCallCount >= kPendingCallCapacity) return false;
  ctx->pendingCalls[ctx->pendingCallCount] = PendingCall{function, argument};
  ++ctx->pendingCallCount;
  return true;
}

bool Dequeue(InterpreterContext* ctx, PendingCall* call) {
  // The lock covers only taking the record out. It is released before the call runs, so a deferred
  // call may itself post another one.
  QueueLock lock(ctx);
  if (ctx->pendingCallCount <= 0) return false;
  *call = ctx->pendingCalls[0];
  --ctx->pendingCallCount;
  // The count is already lowered here: with 3 queued, the 2 left move down one place, which keeps
  // the oldest first. The ranges overlap, hence memmove.
  std::memmove(ctx->pendingCalls, ctx->pendingCalls + 1,
               static_cast<size_t>(ctx->pendingCallCount) * sizeof(PendingCall));
  ctx->pendingCalls[ctx->pendingCallCount] = PendingCall{nullptr, nullptr};
  return true;
}

const uint16_t* ReloadPc(InterpreterContext* ctx) { return CodeLocationPointer(ctx); }

void RunValueCall(InterpreterContext* ctx, void* buffer, const uint16_t** pc) {
  const uint8_t* bytes = static_cast<const uint8_t*>(buffer);
  int32_t count = LoadI32(bytes);
  const int32_t descTop = ctx->descTop, dataTop = ctx->dataTop;
  const double* record = reinterpret_cast<const double*>(bytes + kExportHeaderBytes);
  bool pushed = count >= 0;
  // Runs to count inclusive, as the function value comes before its arguments: a count of 2 pushes
  // 3 records.
  for (int32_t i = 0; pushed && i <= count; ++i) {
    if (PushValueRecord(ctx, record) != 0) {
      pushed = false;
      break;
    }
    // Two header cells, then the value's cells, whose number is the header's second word: a value
    // of 3 cells puts the next record 5 doubles on.
    record += 2 + LoadI32(reinterpret_cast<const uint8_t*>(record) + 4);
  }
  // When a record does not fit, the values already pushed are dropped and the call is given up
  // before any code location has been touched.
  if (!pushed) {
    ctx->descTop = descTop;
    ctx->dataTop = dataTop;
    FreeExportBuffer(buffer);
    return;
  }
  if (pc && *pc) SaveCodeOffset(ctx, *pc);
  const int32_t frameIndex = ctx->frameIndex;
  Status status = CallFunctionValue(ctx, count + 1, false, 0, 0, true);
  // Frames the failed call left behind lie above the frame that was current, so unwinding starts
  // one index past it.
  if (status != 0 && ctx->frameIndex != frameIndex) {
    UnwindFrames(ctx, frameIndex + 1);  // the call's error stays in status
  }
  if (status != 0) {
    // Takes the lower of the two tops, so a failed call that has already consumed its operands
    // does not get them back.
    ctx->descTop = ctx->descTop < descTop ? ctx->descTop : descTop;
    ctx->dataTop = ctx->dataTop < dataTop ? ctx->dataTop : dataTop;
  }
  FreeExportBuffer(buffer);
  if (pc) *pc = ReloadPc(ctx);
}

}  // namespace

void GetCallQueueInterface(InterpreterContext* ctx, CallQueueInterface* record) {
  record->resolver = ctx->callQueueResolver;
  record->queueNative = &QueueNativeCall;
  record->queueValue = &QueueValueCall;
  record->data = ctx->callQueueResolver ? ctx->callQueueData : ctx;
}

bool QueueNativeCall(const CallQueueInterface* queue, NativeCallFn function, void* argument) {
  // A null function would be taken for a value call once it is in the queue.
  if (function == nullptr) return false;
  return Enqueue(ContextOf(queue), function, argument);
}

bool QueueValueCall(const CallQueueInterface* queue, void* buffer) {
  if (buffer == nullptr) return false;
  if (Enqueue(ContextOf(queue), nullptr, buffer)) return true;
  FreeExportBuffer(buffer);
  return false;
}

Status MeasureValuesForExport(InterpreterContext* ctx, int position, int n, int64_t* size) {
  // Eight header bytes plus eight for each cell: a function value of 4 cells with arguments of 3
  // and 5 cells needs 8 + 32 + 24 + 40 = 104 bytes.
  int64_t total = kExportHeaderBytes + int64_t{GetValueStorageSize(ctx, position)} * 8;
  for (int p = n - 1; p >= 0; --p) total += int64_t{GetValueStorageSize(ctx, p)} * 8;
  *size = total;
  return kOk;
}

Status ExportValues(InterpreterContext* ctx, int position, int n, CallQueueInterface* record,
                    void** buffer) {
  int64_t size = 0;
  if (Status status = MeasureValuesForExport(ctx, position, n, &size)) return status;
  auto* bytes = static_cast<uint8_t*>(std::calloc(1, static_cast<size_t>(size)));
  if (bytes == nullptr) return kErrOutOfMem;
  StoreI32(bytes, n);  // the other four header bytes stay zero
  double* at = reinterpret_cast<double*>(bytes + kExportHeaderBytes);
  CopyValueOut(ctx, position, at);
  at += GetValueStorageSize(ctx, position);
  // The deepest argument is the first one, so going from n - 1 down to 0 writes the arguments in
  // the order they were pushed.
  for (int p = n - 1; p >= 0; --p) {
    CopyValueOut(ctx, p, at);
    at += GetValueStorageSize(ctx, p);
  }
  if (record) GetCallQueueInterface(ctx, record);
  *buffer = bytes;
  return kOk;
}

void FreeExportBuffer(void* buffer) { std::free(buffer); }

void RunPendingCall(InterpreterContext* ctx, const uint16_t** pc) {
  PendingCall call{};
  if (!Dequeue(ctx, &call)) return;
  if (call.function == nullptr) {
    RunValueCall(ctx, call.argument, pc);
    return;
  }
  if (pc && *pc) SaveCodeOffset(ctx, *pc);
  call.function(ctx, call.argument);
  if (pc) *pc = ReloadPc(ctx);
}

}  // namespace kx
