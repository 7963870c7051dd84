// Library sources and use lists: the scanner that finds the function headers
// of a source, the declaration of all functions of a source, the loading of
// the libraries it uses (transitively, through the "+readlib" reader hooks),
// and the use lists that make a library's functions visible in another
// library's scope.
//
// Owns: the use-list blocks in the code area. A block is
//   word 0 (int16)  offset in words from the block to the list
//                   (3 + origin folder bytes / 2)
//   word 1 (int16)  capacity of the list
//   byte 4...       origin folder, zero-terminated and zero-padded
//   list            capacity int16 library indexes, -1 for a free slot;
//                   occupied slots first, the most recently used last.
// A block replaced by a larger one is abandoned where it lies.
#pragma once

#include <cstdint>

#include "engine/machine/compiler_records.h"
#include "engine/machine/context.h"
#include "engine/status/status.h"

namespace kx {

// Longest use list (its slots are int16 words).
constexpr int32_t kMaxUseListSlots = 32767;

// The use list of `library`; false when it has none (or a damaged one).
bool ReadUseList(InterpreterContext* ctx, int32_t library, UseListView* view);

// A library's entry index for the name's KeyId, or -1.
int32_t FindLibraryEntry(InterpreterContext* ctx, KeyId key);
// The library entry of a name (cut at the first character that is not a
// letter, digit or "_"), appended when absent (not loaded unless `loaded`).
// kErrTooManyUserFun when the table is full (it is not grown here).
Status FindOrAddLibrary(InterpreterContext* ctx, const char* name, int length, bool loaded,
                        int32_t* index);
// The same for an interned name, which need not be an identifier.
Status FindOrAddLibraryByKey(InterpreterContext* ctx, KeyId key, bool loaded, int32_t* index);
bool LibraryUsesLibrary(InterpreterContext* ctx, int32_t library, int32_t other);
// Makes room in the use list of `library` (creating it, with the folder of
// originPath, when it has none).
Status GrowUseList(InterpreterContext* ctx, int32_t library, const char* originPath);

// Makes `library` see the functions that code of `from` sees: its use list
// becomes that of `from`, with `from` itself searched first.
Status SetLibraryView(InterpreterContext* ctx, int32_t library, int32_t from);

// One function header found by ScanFunctionHeader.
struct FunctionHeaderScan {
  int32_t position = -1;  // in: -1 to start; out: the header statement's start
  int32_t line = 0;       // in: line at position (0: 1); out: the header's line
  const char* name = nullptr;
  int32_t nameLength = 0;
  const char* className = nullptr;  // null without a class
  int32_t classLength = 0;
  bool isPrivate = false;  // in and out: carried over to later headers
  bool hideImplementation = false;
};

// Finds the next "function" or "define" header after scan->position. 0 with
// the header, kErrEof at the end of the source, or kErrBadFunHeader, kErrBadDefinition,
// kErrIncludeNotPermitted, kErrExpectedFunHeader; kErrTimeout when the text is
// untrusted code's and its stretch has spent its time (PollUntrustedCompile).
Status ScanFunctionHeader(InterpreterContext* ctx, const char* source, int32_t length,
                          FunctionHeaderScan* scan, bool strict);

// The name-length error for a header whose function or class name is too
// long, else 0.
Status CheckFunctionHeaderNames(InterpreterContext* ctx, const FunctionHeaderScan& scan);

// Records the "use" and "useifexists" statements of a source in the use
// list of `library`.
Status ProcessUseStatements(InterpreterContext* ctx, int32_t library, const char* source,
                            int32_t length, const char* originPath, int32_t firstLine, bool reload,
                            bool markUnloaded);

// Declares every function of the source in `library` and loads and
// declares every used library that is not loaded yet.
Status DeclareLibraryFunctions(InterpreterContext* ctx, int32_t library, const char* source,
                               int32_t length, const char* originPath, int32_t firstLine,
                               bool reload, bool strict);

// Declares the functions of the source and of the libraries it uses, then
// compiles the source's own functions at once (a negative length: only the
// pending functions are compiled). The source must not lie in the free part
// of the data stack: the compiler works there.
Status CompileLibrarySource(InterpreterContext* ctx, int32_t library, const char* source,
                            int32_t length, int32_t firstLine, bool restricted, bool lenient,
                            const char* originPath);

// Functions that ship with the program as source text: the compiled header
// of `functionName` in the library `libraryName`, compiling the source into
// that library first when the function has no code (never compiled, or a
// restored image or a cleared table lacks it). Give the library a name that
// is no identifier: no library file, use statement or declaration can then
// name the library or replace its functions.
Status FindOrCompileProgramFunction(InterpreterContext* ctx, const char* libraryName,
                                    const char* functionName, const char* source, int32_t length,
                                    const uint16_t** header);

}  // namespace kx
