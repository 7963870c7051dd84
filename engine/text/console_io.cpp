// The host console's stream hooks: descriptors 0, 1 and 2 over callbacks.
#include "engine/text/console_io.h"

#include "engine/machine/builtins.h"
#include "engine/status/status.h"

namespace kx {

namespace {

// Serves descriptors 0, 1 and 2 through host callbacks held in a ConsoleIo. Installing builds a
// table whose records carry the ConsoleIo's address as user data, and the hooks read the callbacks
// through it at each call. A hook declines descriptors that are not its own, so another library
// can answer.
Status ConsoleWrite(InterpreterContext*, FileDescriptor fd, const char* bytes, int32_t count,
                    void* userData) {
  const ConsoleIo* io = static_cast<const ConsoleIo*>(userData);
  if (fd != kStdoutDescriptor && fd != kStderrDescriptor) return kCtlHookNotMine;
  ConsoleSinkFn sink = fd == kStdoutDescriptor ? io->out : io->err;
  void* data = fd == kStdoutDescriptor ? io->outData : io->errData;
  // A null sink still ends in kOk, so dropped output counts as written and no older hook receives
  // it.
  if (sink != nullptr && count > 0) sink(data, bytes, count);
  return kOk;
}

Status ConsoleRead(InterpreterContext*, FileDescriptor fd, char* buffer, int32_t capacity,
                   int32_t* delivered, void* userData) {
  const ConsoleIo* io = static_cast<const ConsoleIo*>(userData);
  if (fd != kStdinDescriptor) return kCtlHookNotMine;
  *delivered = 0;
  // Without a source another hook may serve standard input; when none
  // does, the read finds the end.
  if (io->in == nullptr) return kCtlHookNotMine;
  return io->in(io->inData, buffer, capacity, delivered);
}

}  // namespace

void BuildConsoleIoTable(ConsoleIo* io) {
  // The line ending goes into the record by value, unlike the callbacks, which are reached through
  // io.
  io->table[0] = MakeWriteHookRecord(&ConsoleWrite, io, io->lineEnding);
  io->table[1] = MakeReadHookRecord(&ConsoleRead, io, false);
  io->table[2] = BuiltinRecord{};
}

Status InstallConsoleIo(InterpreterContext* ctx, ConsoleIo* io) {
  BuildConsoleIoTable(io);
  return InstallBuiltinLibrary(ctx, io->table);
}

Status ConsoleInputControl(const ConsoleIo* io, int32_t request, int32_t* value) {
  if (io->in == nullptr || io->inEnd == nullptr) return kCtlHookNotMine;
  switch (request) {
    case IocEof: {
      const int atEnd = io->inEnd(io->inData);
      // Only 0 and 1 get here; an answer such as -1 has already returned, leaving value untouched.
      if (atEnd != 0 && atEnd != 1) return kErrNotSupported;
      *value = atEnd;
      return kOk;
    }
    case IocSeekBegin:
    case IocSeekCurrent:
    case IocSeekEnd:
    case IocTell: return kErrIoErr;
    case IocFlush: return kOk;
    default: return kErrNotSupported;
  }
}

}  // namespace kx
