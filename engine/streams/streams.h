// Streams: every read and write the interpreter performs goes to a numbered
// stream (a FileDescriptor) through hook records of the installed builtin
// libraries ("+write", "+read", "+fclose", "+iocontrol", "+iocbuffering").
// The dispatchers here try the hooks of one name newest library first; the
// first hook that does not answer kErrBadFileID ("not my descriptor") decides.
//
// Owns: the dispatchers, the redirection of descriptors 1 and 2 and the
// capture descriptor 6 (their fields live in the InterpreterContext), the
// descriptor counter handed out to I/O libraries, the line endings of hook
// records, and the builtin redirect. The hooks themselves belong to the
// libraries that install them (see console_io.h for the host console's).
#pragma once

#include <cstdint>

#include "engine/machine/builtin_records.h"
#include "engine/machine/stream_descriptors.h"
#include "engine/machine_tables/context_fwd.h"
#include "engine/status/status.h"

namespace kx {

// Line ending of a "+write" record (its hook flag byte); any value other
// than 1 and 2 means CR alone.
enum LineEndingMode : uint8_t {
  kLineEndCR = 0,
  kLineEndLF = 1,
  kLineEndCRLF = 2,
};

// Requests of "+iocontrol".
enum IoControlRequest : int32_t {
  IocEof = 0,          // out: nonzero at end of file
  IocSeekBegin = 1,    // in: offset from the start
  IocSeekCurrent = 2,  // in: offset from the current position
  IocSeekEnd = 3,      // in: offset from the end
  IocTell = 4,         // out: position in bytes
  IocFlush = 5,
  IocClear = 6,           // clears a console
  IocBeforeRawRead = 7,   // a hook may answer kErrIllegal
  IocBytesAvailable = 8,  // out: bytes readable now (kErrNotSupported: cannot tell)
  // in: 0; out: kLineReadArmed when the hook ends its next read on the
  // descriptor after the first line end it delivers (CR or LF). An LF
  // right after a CR belongs to that line end: the hook delivers it with
  // the CR or drops it, and never leaves it for the read after. A hook
  // that does not set the answer is read one byte at a time.
  IocBeforeLineRead = 9,
};

// The answer of a hook that takes on IocBeforeLineRead's promise; any
// other answer, whatever the status, leaves the promise untaken.
constexpr int32_t kLineReadArmed = 1;

inline constexpr char kWriteHookName[] = "+write";
inline constexpr char kReadHookName[] = "+read";
inline constexpr char kCloseHookName[] = "+fclose";
inline constexpr char kControlHookName[] = "+iocontrol";
inline constexpr char kBufferingHookName[] = "+iocbuffering";

// Hook functions. Answers: 0 done, kErrBadFileID not my descriptor, anything else an
// error (kErrIoErr for a failed read or write). "+read" also answers kErrEof at end of
// file, kCtlRetryLater when no data is there now and kCtlNeedInput when the host must collect
// input first; a count of 0 with answer 0 means no data now.
using StreamWriteHook = Status (*)(InterpreterContext* ctx, FileDescriptor fd, const char* bytes,
                                   int32_t count, void* userData);
using StreamReadHook = Status (*)(InterpreterContext* ctx, FileDescriptor fd, char* buffer,
                                  int32_t capacity, int32_t* delivered, void* userData);
using StreamCloseHook = Status (*)(InterpreterContext* ctx, FileDescriptor fd, void* userData);
using StreamControlHook = Status (*)(InterpreterContext* ctx, FileDescriptor fd, int32_t request,
                                     int32_t* value, void* userData);
using StreamBufferingHook = Status (*)(InterpreterContext* ctx, FileDescriptor fd, int32_t flag,
                                       void* userData);

// Hook records. A stream hook keeps its function in the record's handler
// word (converted to BuiltinHandler and back, which is exact); its hook flag
// byte is the record's minIn byte: the LineEndingMode of a "+write" record,
// and for "+read" 1 when the hook delivers line-mode reads itself (0: the
// dispatcher reads one byte at a time in line mode).
BuiltinRecord MakeWriteHookRecord(StreamWriteHook hook, void* userData, uint8_t lineEnding);
BuiltinRecord MakeReadHookRecord(StreamReadHook hook, void* userData, bool deliversLines);
BuiltinRecord MakeCloseHookRecord(StreamCloseHook hook, void* userData);
BuiltinRecord MakeControlHookRecord(StreamControlHook hook, void* userData);
BuiltinRecord MakeBufferingHookRecord(StreamBufferingHook hook, void* userData);

// --- dispatchers (service slots 117-124) ------------------------------------------

// Writes count bytes (count < 0: up to the first NUL byte).
Status StreamWrite(InterpreterContext* ctx, FileDescriptor fd, const char* bytes, int32_t count);
// Writes 16-bit text (length < 0: up to the first 0 unit) in the host
// encoding of the context's text encoder.
Status StreamWriteWide(InterpreterContext* ctx, FileDescriptor fd, const char16_t* text,
                       int32_t length);
// Writes x with conversion g and the display digit count.
Status StreamWriteNumber(InterpreterContext* ctx, FileDescriptor fd, double x);
// Writes a line end in the form each hook record asks for.
Status StreamWriteNewline(InterpreterContext* ctx, FileDescriptor fd);
// flag 1: a block of output begins; 0: it ends. kErrBadFileID when no hook claims fd.
Status StreamSetBuffering(InterpreterContext* ctx, FileDescriptor fd, int32_t flag);
// A block of output around the writes of one display, listing or trace (the
// engine's own callers; extensions call StreamSetBuffering):
// opened before its first write and closed after its last, also when a
// write failed. A descriptor that no buffering hook claims has nothing to
// group, so kErrBadFileID counts as done; any other failure (a restricted
// frame refused the stream, a hook answered an error) is returned. When the
// open fails no block is open: the caller returns its status at once and
// does not close. The close returns the first failure: sofar when it
// failed, else the close's own.
Status OpenOutputBlock(InterpreterContext* ctx, FileDescriptor fd);
Status CloseOutputBlock(InterpreterContext* ctx, FileDescriptor fd, Status sofar);
// Sends an IoControlRequest; intAnswer (requests 4, 8 and 9) and
// boolAnswer (request 0) are optional.
Status StreamControl(InterpreterContext* ctx, FileDescriptor fd, int32_t request, int32_t value,
                     int32_t* intAnswer, bool* boolAnswer);
// Reads at most capacity bytes; in line mode up to and including a line end
// (CR or LF, stored as LF). *count receives the bytes read.
Status StreamRead(InterpreterContext* ctx, FileDescriptor fd, char* buffer, int32_t capacity,
                  bool lineMode, int32_t* count);
// Reads a piece of a text line: up to capacity bytes from a hook that arms
// IocBeforeLineRead (*wholeLineEnd true: the piece ends at or before its
// first line end, and a CR LF there is the hook's to finish), one byte
// from any other (*wholeLineEnd false). Line ends are delivered as they
// are, not converted. *count receives the bytes read.
Status StreamReadLinePiece(InterpreterContext* ctx, FileDescriptor fd, char* buffer,
                           int32_t capacity, int32_t* count, bool* wholeLineEnd);
// Hands out count descriptor numbers: returns the first.
int32_t ReserveFileDescriptors(InterpreterContext* ctx, int32_t count);

// Closes fd (kAllDescriptors: every hook closes all of its descriptors).
Status StreamClose(InterpreterContext* ctx, FileDescriptor fd);
// The line ending of standard output, as text in a 3-byte buffer.
void GetStreamLineEnding(InterpreterContext* ctx, char* buffer);

// Builtin redirect (opcode 59): redirect(fd, target, copy), all optional.
Status redirect(InterpreterContext* ctx, int nargin, int nargout);

}  // namespace kx
