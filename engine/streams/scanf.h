// Formatted input: the scanf engine over 16-bit text, the builtins sscanf
// and fscanf, and the text-line readers fgetl and fgets.
//
// Owns the conversion rules of scanf formats and the line reader shared by
// fscanf, fgetl and fgets. Lines come from the stream dispatchers one byte
// at a time; a line ends at LF, at CR, or at CR LF (one line end), and is
// returned with a single LF as its line end.
#pragma once

#include <cstdint>

#include "engine/machine/context.h"
#include "engine/status/status.h"
#include "engine/streams/streams.h"

namespace kx {

// Scans length units of input with the format on top of the stack (depth
// 0, a char array; kErrWrongType otherwise) and pushes the outputs above the
// arguments: with nargout >= 3 the number of units consumed, with >= 2 the
// number of conversions, then the values (on top): a column of doubles, a
// char row when only %c and %s stored values, or [] when nothing was
// stored. The caller removes its arguments. kErrDataOverflow when the values do not fit.
Status ScanfParse(InterpreterContext* ctx, const char16_t* input, int32_t length, int nargout);

// sscanf(string, format) (opcode 49), one to three outputs.
Status sscanf(InterpreterContext* ctx, int nargin, int nargout);

// fscanf(format) or fscanf(fd, format) (opcode 50): scans one line of the
// descriptor (default 0). Waits like fgetl when the line is not complete.
Status fscanf(InterpreterContext* ctx, int nargin, int nargout);

// fgetl (strip set: without its line end) and fgets (with it) of fd or (fd,
// maximum) (opcodes 51 and 52). When the stream has no data yet the call
// leaves its line buffer and a resume marker on the stack and returns kCtlRetryLater;
// the machine runs it again later and it goes on where it stopped.
Status ReadTextLine(InterpreterContext* ctx, int nargin, int nargout, bool strip);

// Reads one line of fd into buffer (capacity units). At most maximum bytes
// are read (negative: as many as the buffer holds; a larger maximum is cut
// to the buffer). *bytesRead holds the bytes of the line read by an earlier
// call that returned kCtlRetryLater or kCtlNeedInput (0 for a new line) and receives the count
// when this call returns one of them again. On success *length receives the
// line's units: bytes decoded by the context's decoder (which uses the
// upper half of the buffer for the raw bytes) or widened one by one; with
// strip the final LF is not counted. End of file gives an empty line and 0.
Status ReadLineForScan(InterpreterContext* ctx, FileDescriptor fd, bool strip, char16_t* buffer,
                       int32_t capacity, int32_t maximum, int32_t* bytesRead, int32_t* length);

}  // namespace kx
