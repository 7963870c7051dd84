// Introspection builtins: info (version, variables, libraries, functions,
// builtins, operators, error messages, sizes, threads), inmem, memory,
// which, isglobal, iskeyword, hasfeature and the platform tests.
//
// They read the context, the function table, the installed libraries and
// the frames, and change nothing but the value stack and the output stream
// they write to (standard output, or the stream given by the named argument
// fd). Output without a result value is written inside one buffered block of
// that stream. A negative nargout leaves the void value as the result.
#pragma once

#include <cstdint>

#include "engine/machine_tables/context_fwd.h"
#include "engine/status/status.h"

namespace kx {

// The language's keywords, in the order iskeyword() lists them.
constexpr int kKeywordCount = 32;
extern const char* const kKeywordList[kKeywordCount];

// True when the text (length bytes) is a keyword, compared exactly.
bool IsKeyword(const char* text, int32_t length);

// info, inmem and memory share this handler; the record's user-data word
// holds the selector letter (its value or the address of one of the
// constants below). Errors: kErrBadArg for surplus arguments, kErrUnknownOpt for an
// unknown request or option, kErrUnknownNamedArg for a named argument other than fd,
// kErrWrongArgType for an info request that is not text; kErrIllegal for an unknown
// selector.
inline constexpr char kInfoSelector = 'i';
inline constexpr char kInmemSelector = 'm';
inline constexpr char kMemorySelector = 'M';
Status info(InterpreterContext* ctx, int nargin, int nargout, void* userData);

// Writes a byte count with its unit: from 64 MB on in MB (bytes >> 20),
// below 65,536 in bytes, otherwise in KB (bytes >> 10). The number is
// written by StreamWriteNumber.
Status WriteMemorySize(InterpreterContext* ctx, int32_t fd, int64_t bytes);

// ispc, isunix and ismac: the selector is the answer ('t' true, 'f' false).
inline constexpr char kPlatformTrue = 't';
inline constexpr char kPlatformFalse = 'f';
Status AnswerPlatformTest(InterpreterContext* ctx, int nargin, int nargout, void* userData);

// which(name): "(var)/name", the path of a user function, "(native)/name"
// for a builtin, "(keyword)/name", or the empty char row. 47 unless name is
// text.
Status which(InterpreterContext* ctx, int nargin, int nargout, void* userData);

// isglobal(name): true when the variable of that name in the current scope
// is set and links to a global or persistent variable. 47 unless name is
// text.
Status isglobal(InterpreterContext* ctx, int nargin, int nargout, void* userData);

// iskeyword(): the list of keywords; iskeyword(name): whether name is one.
// 47 unless name is text.
Status iskeyword(InterpreterContext* ctx, int nargin, int nargout, void* userData);

// True when the name is not empty and an installed library has a record
// named "=" followed by exactly that name.
bool HasFeatureMarker(InterpreterContext* ctx, const char* name, int32_t length);

// hasfeature(name): HasFeatureMarker as a logical. 47 unless name is text.
Status hasfeature(InterpreterContext* ctx, int nargin, int nargout, void* userData);

}  // namespace kx
