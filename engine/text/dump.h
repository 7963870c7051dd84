// The dump of values as ZPA source text that evaluates back to an equal
// value: numbers, integer, single, logical and char arrays of any size,
// lists, structures, cell arrays, structure arrays, objects, inline
// functions, function references, null, and native objects through their
// classes' "+wdump" and "+dump" hooks. The builtin dumpvar writes the text
// on a stream or returns it; the framework lists variables with it.
//
// Owns the text forms of the dump. Every double is written with the
// shortest text that reads back to the same double (singles: to the same
// single), in the number forms of the display: no "+" and no padding in
// exponents, fixed notation for 0 and magnitudes in [0.1, 2e9), exponent
// notation otherwise, inf, -inf and nan.
//
// The text is 16-bit; in buffer mode it goes into the caller's buffer, in
// stream mode it is written on a descriptor in chunks. Containers are
// walked without recursion, at most kMaxDumpNesting deep.
#pragma once

#include <cstdint>

#include "engine/machine/builtin_records.h"
#include "engine/machine_tables/context_fwd.h"
#include "engine/status/status.h"
#include "engine/streams/streams.h"

namespace kx {

// Containers (and inline functions with bound values) nested deeper than
// this make the dump fail with kErrObjTooLarge ("Object too large").
constexpr int kMaxDumpNesting = 29;

// Buffer mode needs at least this many units.
constexpr int32_t kMinimumDumpBuffer = 50;

// Default precision of dumpvar's named argument NPrec. Doubles are written
// in full (shortest round-trip text) unless a request asks for its
// precision (fixedPrecision): dumpvar does when NPrec is given.
constexpr int32_t kDefaultDumpPrecision = 15;

// The largest precision a request writes with: 800 places show every
// digit of any double's exact binary value (at most 767 significant ones).
constexpr int32_t kMaxDumpPrecision = 800;

struct DumpRequest {
  InterpreterContext* context;
  int32_t capacity;           // buffer mode: units in the output buffer
  int32_t* position;          // buffer mode: units written (set to 0 at the start)
  FileDescriptor descriptor;  // < 0: buffer mode
  int32_t nameLength;         // -1: the name ends at its NUL
  int32_t oneLine;            // 1: ", " and "; " separators and no line breaks
  int32_t precision;
  // Function values that restricted code made are refused (the security
  // violation) instead of written: for text that is compiled again as
  // trusted code, where their restriction would be lost.
  bool refuseRestricted = false;
  // Doubles and singles written by FormatDouble's conversion g with the
  // precision (at most kMaxDumpPrecision places), as the user asked, instead
  // of the text that reads back exactly.
  bool fixedPrecision = false;
};

// Hooks "+wdump" (16-bit units) and "+dump" (bytes) of a native class:
// called with the object on top of the stack and the context's current
// ClassId set to its class; they write the object's source text at output
// (at most capacity units or bytes), store its length and pop the object.
using DumpHookFn = Status (*)(InterpreterContext* ctx, void* output, int32_t capacity,
                              int32_t* written, void* userData);
inline constexpr char kWideDumpHookName[] = "+wdump";
inline constexpr char kByteDumpHookName[] = "+dump";
BuiltinRecord MakeDumpHookRecord(bool wide, DumpHookFn hook, void* userData, int32_t kind);

// Dumps the top value and removes it (also when the dump fails). With a
// name (may be null) the text is "name = value;" and a line end. buffer is
// the output of buffer mode (null in stream mode). Errors: kErrDataOverflow when the
// buffer is full, kErrStackOverflow or kErrDataOverflow when elements cannot be pushed,
// kErrObjTooLarge beyond the
// nesting limit, kErrNotSupported for a value that has no dump (a native object
// without hooks, void, markers), kCtlHalted on a break in stream mode, and the
// errors of the hooks and of the stream.
Status DumpValue(const DumpRequest& request, const char* name, char16_t* buffer);

// The text of one double as the dump writes it: the shortest text that
// reads back as x (inf, -inf, nan, -0 included). out needs 40 bytes;
// returns the length.
int FormatDumpDouble(double x, char* out);

// A two-dimensional array as DumpNumericArray writes it.
enum class DumpElementKind : uint8_t { kDouble, kSingle, kInteger, kChar, kLogical };
struct DumpArray {
  const void* re;  // elements in storage order (row by row)
  const void* im;  // imaginary parts of doubles and singles, or null
  int32_t rows;
  int32_t cols;
  DumpElementKind kind;
  int32_t integerSize;  // 1, 2, 4 or 8
  bool isUnsigned;
};

// Writes one two-dimensional array (buffer mode when buffer is given, else
// on the request's descriptor).
Status DumpNumericArray(const DumpRequest& request, char16_t* buffer, const DumpArray& array);

// Builtin dumpvar([fd,] [name,] value, fd=..., NPrec=...): with an output
// the text as a char row, else written on the descriptor (default 1).
Status dumpvar(InterpreterContext* ctx, int nargin, int nargout, void* userData);

// Where a dumped variable lives: in the frame, or linked to a global or a
// persistent variable.
enum class DumpedVariableKind { kLocal, kGlobal, kPersistent };

// One variable on descriptor 2: a global one gets the line "global name",
// a persistent one the line "persistant name" first; then, when blockIndex
// names a value block, "name = value;" and a line end.
Status DumpVariable(InterpreterContext* ctx, DumpedVariableKind kind, int32_t blockIndex,
                    const char* name, int32_t nameLength, int32_t precision);

// The variables of the innermost frame that has variable slots, in slot
// order, with DumpVariable; 0 when there is none or it keeps no names.
Status DumpFrameVariables(InterpreterContext* ctx, int32_t precision);

// Writes count 16-bit units on fd in the host encoding (the context's
// encoder, or the low byte of each unit). Descriptors 1 to 3 that no hook
// takes accept the text silently; other errors are returned.
Status WriteWideText(InterpreterContext* ctx, FileDescriptor fd, const char16_t* text,
                     int32_t count);

// Turns n bytes written at buffer + position (as bytes) into n units there,
// from the last byte to the first.
void WidenInPlace(char16_t* buffer, int32_t position, int32_t n);

}  // namespace kx
