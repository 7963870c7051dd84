// Strings and text buffers: char rows pushed from 8-bit, 16-bit, UTF-8 and
// host-encoded text, char arguments read back into each form, and the buffer
// protocol through which a builtin writes text of unknown length straight
// into the data stack (push a buffer, write, finish it in place).
//
// A char row is a CharArray 1 x n (0 x 0 when n is 0) whose units follow a
// two-cell header, like a 2-D uint8 row: the finishing operations re-label
// the same cells, so the bytes or units already written stay where they are.
// Every re-labelled value has the tail of its last cell zeroed.
#pragma once

#include <cstdint>

#include "engine/machine_tables/context_fwd.h"
#include "engine/status/status.h"

namespace kx {

struct ValueDescriptor;

// Pushers of one char row. A length of -1 means the text ends at its first
// zero byte (unit); any other negative length gives kErrBadArg.
Status PushStringFromBytes(InterpreterContext* ctx, int32_t length, const char* bytes);
Status PushStringFromWide(InterpreterContext* ctx, int32_t length, const char16_t* units);
Status PushStringFromUtf8(InterpreterContext* ctx, int32_t length, const char* bytes);
// Host encoding, through the context's decoder (each byte one unit without).
Status PushStringFromNative(InterpreterContext* ctx, int32_t length, const char* bytes);

// Pushes a char row of *length units for the caller to fill; -1 asks for all
// free data space less 24 units (4 units per free cell), -2 for half of it
// (2 units per free cell). *length receives the units reserved.
Status PushCharBuffer(InterpreterContext* ctx, int32_t* length, char16_t** units);
// PushCharBuffer; for -1 and -2 the length returned counts bytes.
Status PushByteBuffer(InterpreterContext* ctx, int32_t* length, uint8_t** bytes);

// The top buffer becomes a char row of the n bytes written at its start,
// each byte one unit. kErrDataOverflow when the row does not fit the data stack, kErrBadArg when n
// is negative or beyond the bytes the buffer holds; nothing is written then.
Status FinishByteBuffer(InterpreterContext* ctx, int32_t n);
// The top char array becomes the row of its first n units (108 unless
// 0 <= n <= its element count).
Status TruncateTopCharRow(InterpreterContext* ctx, int32_t n);
// The n UTF-8 bytes at the start of the top buffer become a char row that
// replaces it (invalid bytes are skipped). On failure the values pushed on
// the way stay on the stacks for the caller's error path.
Status FinishUtf8Buffer(InterpreterContext* ctx, int32_t n);
// The same through the context's decoder; without one the bytes are widened
// one by one and n beyond the buffer's length gives kErrDataOverflow.
Status FinishNativeBuffer(InterpreterContext* ctx, int32_t n);

// Units and length of a char argument. Without a length out-pointer the
// argument is first replaced, at its position, by a row one unit longer
// whose last unit is 0 (kErrDataOverflow when fewer than 2 cells are free).
Status GetWideStringArg(InterpreterContext* ctx, int position, char16_t** units, int32_t* length);
// Copies the low byte of each unit to buffer: with a length out-pointer no
// terminator is written and length <= size is required, without one a 0
// follows the text and length + 1 <= size is required; kErrObjTooLarge otherwise.
Status GetStringArgToBuffer(InterpreterContext* ctx, int position, char* buffer, int32_t size,
                            int32_t* length);
// GetStringArgToBuffer on the top value, popped when the copy succeeded.
Status PopStringToBuffer(InterpreterContext* ctx, char* buffer, int32_t size, int32_t* length);
// Packs the low bytes of the argument's units into its own data, followed by
// a 0 byte when the text is not empty. The argument is spoilt: use it on
// arguments about to be dropped.
Status GetStringArg(InterpreterContext* ctx, int position, char** text, int32_t* length);
// Replaces the argument, at its position, by a uint8 row of its text in the
// host encoding (plus one 0 byte counted in the row when terminate is set);
// *length excludes the terminator. kErrDataOverflow when the encoding does not fit.
Status GetNativeStringArg(InterpreterContext* ctx, int position, bool terminate, uint8_t** bytes,
                          int32_t* length);
// Encodes n units through the context's encoder (or as low bytes) into
// dest; false when they do not fit, or the terminator does not fit.
bool EncodeWideToNative(InterpreterContext* ctx, int32_t n, const char16_t* units, bool terminate,
                        uint8_t* dest, int32_t capacity, int32_t* byteCount);

// Source text and bound-values ValueRecord (null when none) of an inline
// function argument; kErrWrongType for other values and for a malformed block.
Status GetInlineFunctionParts(InterpreterContext* ctx, int position, const char** text,
                              int32_t* textLength, double** bound);
// The same of an inline function's descriptor and data, wherever they lie.
Status InlineFunctionParts(const ValueDescriptor& desc, double* data, const char** text,
                           int32_t* textLength, double** bound);

}  // namespace kx
