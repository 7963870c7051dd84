// Value display: the text the command window shows for a value (disp), for
// a displayed assignment ("name =" and the value), the one-line previews of
// the elements of lists and structures, and the format command that sets the
// DisplayFormat record of the context.
//
// Owns: DisplayValue and its order of cases, the previews and
// DescribeValueType's size-and-class text, disp, format, DisplayNamedValue,
// CheckOutputDescriptor and EncodeWideText. Lines are assembled in the free
// data-stack space above the displayed value and written through the stream
// dispatchers; the element rows come from rows.h.
#pragma once

#include <cstdint>

#include "engine/machine/context.h"
#include "engine/status/status.h"
#include "engine/streams/streams.h"

namespace kx {

// Type codes of DescribeValueType besides the integer sizes 1, 2, 4, 8.
constexpr int kDescribeDouble = 0;
constexpr int kDescribeSingle = -1;
constexpr int kDescribeCell = -2;
constexpr int kDescribeStruct = -3;

// Container displays need at least this many line bytes; with fewer only
// the kind word is written.
constexpr int32_t kMinimumContainerLine = 100;

// Accepts descriptors 1 and 2 (after their redirection) and any descriptor
// that a "+write" hook accepts a write of zero bytes for; else kErrBadFileID or the
// hook's error.
Status CheckOutputDescriptor(InterpreterContext* ctx, FileDescriptor fd);

// Displays the top value on fd and removes it; on failure the value stays.
Status DisplayValue(InterpreterContext* ctx, FileDescriptor fd);

// "name =" (the name of the variable slot, "???" without one) and the top
// value, on descriptor 1 (opcode 103). An object gives kErrWrongArgType after the header.
Status DisplayNamedValue(InterpreterContext* ctx, int32_t slot);

// Builtin disp(value, fd=...) (opcode 44).
Status disp(InterpreterContext* ctx, int nargin, int nargout);

// Builtin format([keyword [, qualifier]]) (opcode 46); kErrUnknownOpt for an unknown
// keyword or qualifier, the DisplayFormat unchanged then.
Status format(InterpreterContext* ctx, int nargin, int nargout);

// What DescribeValueType names: the class and the size of a value.
struct DescribedType {
  int type = kDescribeDouble;  // an integer size, or one of the kDescribe codes
  bool isUnsigned = false;
  bool isComplex = false;
  bool isLogical = false;
  bool isChar = false;
  int ndims = 0;
  const int32_t* dims = nullptr;  // ndims entries
  int fieldCount = -1;            // < 0: none
};

// Appends "2x3 int8 array", "1x4 complex single array", "1x2 struct array
// (3 fields)" and the like; nothing when fewer than 20 bytes remain.
void DescribeValueType(char* line, int& position, int size, const DescribedType& t);

// Converts count 16-bit units to bytes of the host encoding (the context's
// encoder, or the low byte of each unit) with each line feed turned into
// the line end of mode, and a terminating 0 byte. dest may be the source
// itself. *written receives the bytes before the terminator; false when not
// every unit fitted.
bool EncodeWideText(InterpreterContext* ctx, uint8_t mode, const char16_t* source, int32_t count,
                    uint8_t* dest, int32_t destSize, int32_t* written);

}  // namespace kx
