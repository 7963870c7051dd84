// Host console I/O as hook records: a small builtin table whose "+write"
// hook sends descriptor 1 to one sink and descriptor 2 to another, and whose
// "+read" hook takes descriptor 0 from a source. The sinks, the source and
// its end test are plain callbacks with user data, so a test can capture
// output in a string and a console program can write to its standard
// streams. Its records enter the numbering of builtins that stored code and
// instance dumps carry (a dump checks it), so the table holds only what
// every host needs: it has no "+iocontrol" (a host answers the controls of
// descriptor 0 with ConsoleInputControl through a hook of its own) and no
// "+iocbuffering" (the sinks take each write as it comes, so a block of
// output has nothing to group; OpenOutputBlock counts the unclaimed
// descriptor as done).
//
// Owns: the ConsoleIo record and its table. The record must stay where it is
// (its table is installed by address) for as long as it is installed.
#pragma once

#include <cstdint>

#include "engine/machine/builtin_records.h"
#include "engine/machine/context.h"
#include "engine/status/status.h"
#include "engine/streams/streams.h"

namespace kx {

// Receives count bytes written to a descriptor.
using ConsoleSinkFn = void (*)(void* data, const char* bytes, int32_t count);
// Delivers at most capacity bytes of input: 0 with *delivered set (0: none
// yet), or kErrEof at end of input, or another status.
using ConsoleSourceFn = Status (*)(void* data, char* buffer, int32_t capacity, int32_t* delivered);
// Whether the source's input has ended: 1 when the next read would find the
// end, 0 when it would deliver a byte, another value when it cannot tell.
using ConsoleEndFn = int (*)(void* data);

constexpr int kConsoleIoRecords = 3;  // "+write", "+read", terminator

struct ConsoleIo {
  ConsoleSinkFn out = nullptr;  // descriptor 1 (null: the output is dropped)
  void* outData = nullptr;
  ConsoleSinkFn err = nullptr;  // descriptor 2 (null: the output is dropped)
  void* errData = nullptr;
  ConsoleSourceFn in = nullptr;  // descriptor 0 (null: left to other hooks)
  void* inData = nullptr;
  ConsoleEndFn inEnd = nullptr;     // called with inData (null: no end test)
  uint8_t lineEnding = kLineEndLF;  // LineEndingMode of the "+write" record
  BuiltinRecord table[kConsoleIoRecords] = {};
};

// Fills io->table from the callbacks and the line ending; call it again
// after changing them.
void BuildConsoleIoTable(ConsoleIo* io);

// BuildConsoleIoTable, then installs the table as the newest library.
Status InstallConsoleIo(InterpreterContext* ctx, ConsoleIo* io);

// A control request (IoControlRequest) of descriptor 0 answered over io's
// source as for a pipe: the end test, no position (kErrIoErr for tells and
// seeks: ftell gives -1), 0 for a flush, kErrNotSupported for the rest; kErrBadFileID without a
// source or an end test.
Status ConsoleInputControl(const ConsoleIo* io, int32_t request, int32_t* value);

}  // namespace kx
