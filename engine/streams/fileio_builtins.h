// File and stream builtins: binary reading and writing of arrays under a
// precision name (fread, sread, fwrite, swrite, bwrite) and the control
// builtins (fclose, fflush, fseek, frewind, ftell, fionread, feof, clc).
//
// Owns the table of precision names and the conversion between array
// elements and bytes. Every stream operation goes through the dispatchers
// of streams.h; opening files belongs to the file library of the host.
#pragma once

#include <cstdint>

#include "engine/machine_tables/context_fwd.h"
#include "engine/status/status.h"
#include "engine/streams/streams.h"

namespace kx {

// One row of the precision table: a name of at most 11 characters, the
// element size in bytes and its flags. The plain names and the ";l" names
// are little-endian, the ";b" names of two to eight bytes are swapped.
struct PrecisionRow {
  char name[12];
  uint8_t size;
  uint8_t isUnsigned;
  uint8_t swap;
  uint8_t isChar;
  uint8_t isFloat;
};

constexpr int kPrecisionNameLimit = 11;
constexpr int kPrecisionRows = 36;

// The 36 names (the twelve plain names, then the ";l" and the ";b" forms)
// and an empty row that ends the table.
extern const PrecisionRow kPrecisionTable[kPrecisionRows + 1];

// The element class a precision name stands for.
struct BinaryPrecision {
  int32_t size = 1;  // the default: one unsigned byte
  bool isUnsigned = true;
  bool swap = false;
  bool isChar = false;
  bool isFloat = false;
  bool keepClass = false;  // a leading "*": the result keeps the class read
};

// Whether a precision name may start with "*".
enum class KeepClassPrefix { kRefused, kAllowed };

// Reads the precision name on top of the stack (not removed) into *p;
// keepClass is set only where the "*" prefix is allowed, and *p stays
// unchanged on failure. kErrObjTooLarge for a name longer than 11
// characters, kErrUnknownOpt for a name that is not in the table,
// kErrWrongType for a value that is not a char array.
Status PrecisionFromName(InterpreterContext* ctx, KeepClassPrefix keep, BinaryPrecision* p);

// A real scalar argument truncated toward zero: kErrWrongArgType for a value that is not
// a real number, kErrNonScalarArg for one that is not a scalar.
Status GetTruncatedScalarArg(InterpreterContext* ctx, int position, double* value);

// A descriptor argument (GetTruncatedScalarArg); kErrBadFileID when the number is not
// finite or lies outside the int32 range.
Status GetDescriptorArg(InterpreterContext* ctx, int position, FileDescriptor* fd);

// Where ReadBinaryData takes its bytes from: an open stream (fread) or a
// byte or text value (sread).
enum class BinaryReadSource { kStream, kValue };

// fread(fd [, size [, precision]]) from kStream, sread(source [, size [,
// precision]]) from kValue: [data, count] (opcodes 53 and 54).
Status ReadBinaryData(InterpreterContext* ctx, int nargin, int nargout, BinaryReadSource source);

// Where WriteBinaryData puts the bytes: an open stream (fwrite, answering
// the number of elements), a char row (swrite) or a uint8 row (bwrite).
enum class BinaryWriteTarget { kStream, kCharRow, kByteRow };

// fwrite(fd, data [, precision]) to kStream, swrite(data [, precision]) to
// kCharRow and bwrite(data [, precision]) to kByteRow (opcodes 55 to 57).
Status WriteBinaryData(InterpreterContext* ctx, int nargin, int nargout, BinaryWriteTarget target);

// fclose(fd) or fclose('all') (opcode 58).
Status fclose(InterpreterContext* ctx, int nargin, int nargout);
// fflush(fd) (opcode 60).
Status fflush(InterpreterContext* ctx, int nargin, int nargout);
// fseek(fd [, offset [, origin]]) (opcode 61) and frewind(fd) (opcode 62,
// called with one input and no output): status 0, or -1 after a failed
// seek, when an output is asked for.
Status SeekStream(InterpreterContext* ctx, int nargin, int nargout);
// ftell(fd) (opcode 63): the position, or -1.
Status ftell(InterpreterContext* ctx, int nargin, int nargout);
// feof(fd) (opcode 64): a logical scalar.
Status feof(InterpreterContext* ctx, int nargin, int nargout);
// clc([fd]) (opcode 65); the descriptor defaults to 1.
Status clc(InterpreterContext* ctx, int nargin, int nargout);

// Builtin record fionread(fd): the bytes that can be read now, or -1. Hooks
// that cannot tell have it measured by seeking to the end and back.
Status fionread(InterpreterContext* ctx, int nargin, int nargout, void* userData);

}  // namespace kx
