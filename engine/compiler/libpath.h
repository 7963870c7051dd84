// Library search path and file names: the file library's "+readlib" reader,
// which turns a library name into candidate file paths (the folder of the
// application that asked, then each entry of the search path) and offers
// each to a reader callback of the host; and the builtins that split and
// join file paths, fullfile, fileparts and filesep.
//
// Owns the search-path syntax and the building of candidates. Nothing here
// touches the file system: opening and reading is the reader callback's
// business (see host_files.h for the console host's).
//
// Search path: entries separated by ";" (the default ";" is one empty entry,
// the current folder). An entry is a folder, to which the separator and
// name.ext are appended, or a pattern that is the whole candidate path:
//   %f  the name, then "." and the extension when one is given
//   %b  the name alone
//   %s  "." and the extension when one is given
//   %%  one "%"; "%" before any other character stays "%"
// A candidate whose text starts with a scheme of two or more letters and
// ":" (ftp:, https:) is a URL. URL candidates are refused unless the search
// path allows https sources, and then only https ones are offered.
#pragma once

#include <cstdint>

#include "engine/machine_tables/context_fwd.h"
#include "engine/status/status.h"
#include "engine/compiler/source_read.h"

namespace kx {

// Longest candidate path, its terminating zero included; a longer candidate
// is refused as a whole.
constexpr int kMaxCandidatePathBytes = 255;

// Reader callback: (path, URL flag 0/1, buffer or null, buffer size in bytes,
// out length read, offset at which reading starts). 0 when read (or, without
// a buffer, when the file exists); anything else refuses the candidate.
using LibraryFileReaderFn = Status (*)(const char* path, int urlFlag, char* buffer, int32_t size,
                                       int32_t* length, int32_t offset);

struct LibrarySearchPath {
  const char* entries;     // ";"-separated, zero-terminated
  char separator;          // joins a folder and a file name
  bool allowHttpsSources;  // offer https URL candidates to the reader
};

// A library file to look for, and what its reader is handed.
struct LibraryFileRequest {
  const char* name = nullptr;
  const char* extension = nullptr;
  // Its folder (the text before its last "/" or "\") is tried first.
  const char* originHint = nullptr;
  // The reader's buffer (null: only whether the file exists), its size in
  // bytes, the length read and the offset at which reading starts.
  char* buffer = nullptr;
  int32_t size = 0;
  int32_t* length = nullptr;
  int32_t offset = 0;
};

// Offers the candidates for the request's name.ext to reader: first in the
// folder of the origin hint, then the candidates of each path entry. 0 when
// a candidate was accepted (*urlFlag, when given, tells whether it was a
// URL); kErrFileNotFound when there is no reader, the name is empty or holds a path
// separator, or every candidate was refused.
Status FindLibraryFileOnPath(const LibrarySearchPath* path, LibraryFileReaderFn reader,
                             const LibraryFileRequest& request, bool* urlFlag);

// FindLibraryFileOnPath over the default search path.
Status FindLibraryFile(LibraryFileReaderFn reader, const LibraryFileRequest& request,
                       bool* urlFlag);

// The "+readlib" reader of the file library; userData is its
// LibraryFileReaderFn. Sets the length to 0 and the line to 1, then returns
// what FindLibraryFile returns; restricted receives the URL flag of the
// candidate that was read.
Status ReadLibraryFromPath(InterpreterContext* ctx, const SourceReadRequest& request,
                           SourceReadResult* result, void* userData);

// A "+readlib" reader with a search path of its own: the user data of the
// record is a LibraryReaderSettings (the console host's -L folders).
struct LibraryReaderSettings {
  LibraryFileReaderFn reader;
  LibrarySearchPath path;
};
Status ReadLibraryFromSearchPath(InterpreterContext* ctx, const SourceReadRequest& request,
                                 SourceReadResult* result, void* userData);

// The path separator of this platform.
constexpr char kFileSeparator = '/';

// Builtins (BuiltinHandler). fullfile(part, ...): the parts joined with "/"
// after every part but the last that is not empty and does not end with "/"
// or "\" (kErrWrongArgType for a part that is not a char array). fileparts(path): folder
// (up to and including the last "/" or "\"), name and extension (from the
// name's last "." that is not its first character), as many as requested.
// filesep: "/".
Status fullfile(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status fileparts(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status filesep(InterpreterContext* ctx, int nargin, int nargout, void* userData);

}  // namespace kx
