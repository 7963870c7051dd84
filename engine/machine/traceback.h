// Error display: the names of function-table entries, the location text of
// an error ("lib/.class::name"), the message line of an error and the
// traceback of the calls that led to it, written on the error stream
// (descriptor 2).
#pragma once

#include <cstdint>
#include <string>

#include "engine/machine/context.h"
#include "engine/status/status.h"

namespace kx {

constexpr int kErrorLocationBytes = 66;  // location and error-name buffers
constexpr int kFunctionPathBytes = 100;  // FormatFunctionPath's buffer
constexpr int kErrorSuffixChars = 120;
constexpr int kErrorNameChars = 32;  // the error name's characters
constexpr int32_t kMaxTracebackFrames = 1000000;

// Name of function-table entry `index` (bytes, not terminated, and length):
// "(none)" for a negative index, "(base)" for the base library, a library's
// or function's name. kErrUndefFun for an index at or beyond the entries in use, or
// an entry that has no name.
Status FunctionEntryName(InterpreterContext* ctx, int32_t index, const char** name, int* length);

// Location text of the context's error function into buffer (always
// NUL-terminated; nothing when buffer is null) and, with a name buffer, the
// error name (empty unless its first byte lies in 33..127, at most 32
// characters). Returns the error line.
int32_t FormatErrorLocation(InterpreterContext* ctx, char* buffer, int size, char* nameBuffer,
                            int nameSize);

// Location text of any function-table entry ("(none)" for a negative index)
// into buffer (size bytes, NUL-terminated); returns its length.
int FormatFunctionPath(InterpreterContext* ctx, int32_t index, char* buffer, int size);

// The script file that runs as the command line (null or "" for none):
// errors in the command line's code name it, with the function and the
// line in words ("(run.zpa, function f, line 4)"), where code of other
// libraries reads "(lib/f;4)".
void SetScriptSourceName(const char* name);

// Index of the frame that called frame `frameIndex`, or -1 when it has no
// caller: the top-level frame (link -1), a frame the host entered without a
// place to return to (return area 0), or a damaged link.
int32_t CallerFrameIndex(InterpreterContext* ctx, int32_t frameIndex);

// Writes the message line of an error on descriptor 2. With retire the
// message becomes the last error.
void ShowError(InterpreterContext* ctx, Status code, bool retire);

// The message line of an error shown already (the last error), as
// ShowError wrote it, without the line end; empty when it has no message.
std::string ErrorLineText(InterpreterContext* ctx, Status code);

// Writes the message line and the traceback on descriptor 2.
void ShowTraceback(InterpreterContext* ctx, Status code);

}  // namespace kx
