// The file library of the shell over POSIX files: the builtin fopen and the
// stream hooks "+write", "+read", "+fclose" and "+iocontrol" that serve the
// descriptors it hands out, the "+readlib" reader of library files (memory
// mapped), and the conversions between UTF-8 and 16-bit text.
//
// Owns the table of 32 open files of one FileLibrary record and its block
// of 1024 descriptor numbers, reserved from the interpreter's counter at the
// first fopen. Text modes write line ends as LF and read CR LF and a lone
// CR as one LF. Reads go through a read-ahead of each open file, which the
// positions, seeks, end tests and writes take into account: every answer
// is the one the file would give without it. Writes to a regular file
// gather in a write buffer, written out when it is full, before anything
// else is done with the file (a read, end test, position, seek, fflush or
// fclose), before any fopen (the same file may be read under another
// descriptor or name), before the first byte of standard error (a failure
// report follows the bytes written before it), and at exit; FlushAllFiles
// does it for every file. A pipe, terminal or
// device gets each write at once. A read from a pipe or terminal takes
// what is there and waits only while it has nothing; its end test waits
// for the next byte or the end. The record must stay where
// it is while its table is installed (the table is installed by address
// and its records point to it). File names are taken as given.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/machine/builtin_records.h"
#include "engine/machine/context.h"
#include "engine/status/status.h"
#include "engine/streams/streams.h"

namespace kx::platform {

constexpr int kFileTableEntries = 32;
constexpr int32_t kFileDescriptorBlock = 1024;

// How an open file treats line ends.
enum FileTextMode : uint16_t {
  kFileBinary = 0,
  kFileTextQ = 1,  // mode letter "q"
  kFileText = 2,   // mode letter "t" or "T"
};

// Bytes a read takes from the file at a time, kept for the reads after it.
constexpr int32_t kReadAheadBytes = 1 << 16;
// Bytes of output gathered before they are written to the file.
constexpr int32_t kWriteBufferBytes = 1 << 16;

struct OpenFile {
  int handle = -1;  // POSIX descriptor; -1: the entry is free
  uint16_t mode = kFileBinary;
  uint16_t crFlag = 0;  // the last byte written or read was a CR (text modes)
  // Not a regular file (a pipe, terminal or device): reads wait for input
  // in slices and ask for the break key between them.
  uint16_t waits = 0;
  // The next read ends after the first line end it delivers and takes the
  // LF of a CR LF with it (IocBeforeLineRead).
  uint16_t lineRead = 0;
  // Opened with write access: a write to a file opened for reading fails
  // at once, not when its buffer would be written out.
  uint16_t writable = 0;
  // Read-ahead: the raw bytes ahead[aheadStart, aheadEnd) were read from the
  // file but not yet delivered; the descriptor's position is that of
  // aheadStart. Allocated by the first read that fills it.
  std::vector<char> ahead;
  int32_t aheadStart = 0;
  int32_t aheadEnd = 0;
  // Write buffer: out[0, outBytes) are written by the program, in the
  // file's mode, but not yet to the file; they belong at the descriptor's
  // position. Never held together with a read-ahead. Allocated by the
  // first write that keeps bytes.
  std::vector<char> out;
  int32_t outBytes = 0;
  // The error number of a failed write of buffered bytes, which may have
  // happened where no caller could be told (a flush for another file,
  // standard error or exit): fclose reports it. 0: none.
  int outError = 0;
};

// "@ZPA", "=fileio", fopen, "+read", "+write", "+fclose", "+iocontrol",
// "+readlib" and the terminator.
constexpr int kFileLibraryRecords = 9;

struct FileLibrary {
  OpenFile files[kFileTableEntries];
  int32_t base = -1;  // descriptor of entry 0; -1 until the first fopen
  BuiltinRecord table[kFileLibraryRecords] = {};
  // What has reached the file system since the library was made, which no
  // undoing of the interpreter takes back: files opened with write access
  // (created, truncated or to be appended to) and writes of any bytes
  // (counted when the program writes them, before they leave the buffer).
  int64_t writeOpens = 0;
  int64_t writes = 0;
};

// Fills library->table (every record's user data is the library).
void BuildFileLibraryTable(FileLibrary* library);

// BuildFileLibraryTable, then installs the table as the newest library.
Status InstallFileLibrary(InterpreterContext* ctx, FileLibrary* library);

// The same with the process's own file library.
Status InstallFileLibrary(InterpreterContext* ctx);
FileLibrary* ProcessFileLibrary();

// Closes every open file of the library (at shutdown), its buffered
// output written first.
void CloseAllFiles(FileLibrary* library);

// Writes the buffered output of every open file of the library: 0, or the
// error number of an open file whose output was lost, now or before (the
// other files are written; the file's fclose reports the loss too).
int FlushAllFiles(FileLibrary* library);
// The same with the process's file library; at the first call to
// ProcessFileLibrary it is also registered to run at exit.
int FlushProcessFiles();

// Builtin fopen(name [, mode]) -> descriptor, or -1 when the file cannot be
// opened; userData is the FileLibrary. Modes: "r" (or none) read only, "a"
// read and write an existing file from its end, "w" create or truncate for
// reading and writing; a second letter "t"/"T" or "q" selects a text mode.
// kErrUnknownOpt for another first letter, kErrTooManyOpenFiles when all
// 32 entries are in use.
Status fopen(InterpreterContext* ctx, int nargin, int nargout, void* userData);

// The stream hooks (StreamHook protocol of streams.h); userData is the
// FileLibrary. "+iocontrol" answers requests 0 to 5, IocBytesAvailable and
// IocBeforeLineRead, 12 to the others.
Status FileWriteHook(InterpreterContext* ctx, FileDescriptor fd, const char* bytes, int32_t count,
                     void* userData);
Status FileReadHook(InterpreterContext* ctx, FileDescriptor fd, char* buffer, int32_t capacity,
                    int32_t* delivered, void* userData);
Status FileCloseHook(InterpreterContext* ctx, FileDescriptor fd, void* userData);
Status FileControlHook(InterpreterContext* ctx, FileDescriptor fd, int32_t request, int32_t* value,
                       void* userData);

// Reader callback of "+readlib" (LibraryFileReaderFn of libpath.h). URLs
// are never fetched (kErrFileNotFound). A file is mapped; from offset on, at most
// capacity bytes are copied into buffer and *length receives the bytes from
// offset to the end (0 without a buffer). 0; kErrDataOverflow when they do
// not all fit; kErrFileNotFound for a missing, empty or unreadable file.
Status ReadLibraryCallback(const char* name, int isUrl, char* buffer, int32_t capacity,
                           int32_t* length, int32_t offset);

struct MappedFile {
  int handle = -1;
  void* view = nullptr;
  int64_t size = 0;
};

// Maps a whole file for reading; the view, or null (nothing left open)
// when the file cannot be opened or mapped or is empty.
const void* OpenMappedFile(const char* name, MappedFile* mapped);
// Unmaps and closes; the record is cleared.
void CloseMappedFile(MappedFile* mapped);

// --- text conversions ----------------------------------------------------------------
// UTF-8 as RFC 3629 defines it: characters outside the basic plane become
// surrogate pairs and pairs become four-byte sequences. Invalid bytes and
// sequences cut by the end of the text are dropped; a surrogate without its
// partner becomes U+FFFD. length < 0: the text ends at its NUL.

std::u16string Utf8ToCString(const char* text, int64_t length);
std::u16string Utf8ToCString(const char* text);
std::string CStringToUtf8(const char16_t* text, int64_t length);
std::string CStringToUtf8(const char16_t* text);

// Bytes of the UTF-8 form of a 16-bit text.
int64_t Utf8LengthOfCString(const char16_t* text, int64_t length);

// The UTF-8 form of a 16-bit text into dest (at most capacity bytes, no
// terminator); returns the bytes the whole text needs, which may exceed
// capacity (then only whole characters that fit were written).
int64_t EncodeCStringAsUtf8(const char16_t* text, int64_t length, char* dest, int64_t capacity);

}  // namespace kx::platform
