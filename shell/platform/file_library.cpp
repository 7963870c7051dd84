// The file library over POSIX: open/read/write/lseek/close for the table of
// open files, mmap for library files, and the UTF-8 codecs of unicode.h for
// the text conversions. Every system call that a signal can interrupt is
// repeated; partial reads and writes are continued.
#include "shell/platform/file_library.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "engine/machine/args.h"
#include "engine/machine/builtins.h"
#include "engine/compiler/libpath.h"
#include "engine/values/push.h"
#include "engine/status/status.h"
#include "engine/machine/text.h"
#include "engine/text_kernels/unicode.h"
#include "engine/status/kernel_stop.h"

namespace kx::platform {

namespace {

FileLibrary* LibraryOf(void* userData) { return static_cast<FileLibrary*>(userData); }

// The open entry of a descriptor, or null (kErrBadFileID) when the descriptor is not
// one of the library's or its entry is free.
OpenFile* EntryOf(FileLibrary* library, FileDescriptor fd) {
  if (library == nullptr || library->base < 0) return nullptr;
  const int64_t index = int64_t{fd} - library->base;
  if (index < 0 || index >= kFileTableEntries) return nullptr;
  OpenFile* entry = &library->files[index];
  return entry->handle >= 0 ? entry : nullptr;
}

bool WriteAll(int handle, const char* bytes, int64_t count) {
  while (count > 0) {
    const ssize_t done = ::write(handle, bytes, static_cast<size_t>(count));
    if (done < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes += done;
    count -= done;
  }
  return true;
}

constexpr ssize_t kReadStopped = -2;
constexpr int kReadWaitMs = 50;

// ::read that waits for a pipe or terminal (waits true) in slices, so that
// the break key ends a wait for input that does not come: kReadStopped
// then (the caller delivers what it has and the call ends with the break's
// status). A regular file is read at once.
ssize_t ReadWaiting(int handle, bool waits, char* buffer, size_t count) {
  while (waits) {
    pollfd p{handle, POLLIN, 0};
    const int ready = ::poll(&p, 1, kReadWaitMs);
    if (ready > 0 || (ready < 0 && errno != EINTR)) break;  // the read reports errors
    if (KernelShouldStop()) return kReadStopped;
  }
  ssize_t got = 0;
  do {
    got = ::read(handle, buffer, count);
  } while (got < 0 && errno == EINTR);
  return got;
}

// Reads until count bytes arrived or the file ends; -1 on an error.
int64_t ReadFull(int handle, bool waits, char* buffer, int64_t count) {
  int64_t total = 0;
  while (total < count) {
    const ssize_t got =
        ReadWaiting(handle, waits, buffer + total, static_cast<size_t>(count - total));
    if (got == kReadStopped) break;
    if (got < 0) return -1;
    if (got == 0) break;
    total += got;
  }
  return total;
}

int OpenRetrying(const char* path, int flags) {
  for (;;) {
    const int handle = ::open(path, flags | O_CLOEXEC, 0666);
    if (handle >= 0 || errno != EINTR) return handle;
  }
}

// --- the write buffer ----------------------------------------------------------------

// Writes the buffered output out; false when the write failed (the bytes
// are dropped then, so that no later flush writes them twice).
bool FlushOut(OpenFile* f) {
  if (f->outBytes == 0) return true;
  const bool written = WriteAll(f->handle, f->out.data(), f->outBytes);
  f->outBytes = 0;
  if (!written) f->outError = errno != 0 ? errno : EIO;
  return written;
}

// Appends one byte to the buffer; false when writing out the full buffer
// failed.
bool PutOut(OpenFile* f, char c) {
  if (f->out.empty()) f->out.resize(kWriteBufferBytes);
  if (f->outBytes == kWriteBufferBytes && !FlushOut(f)) return false;
  f->out[static_cast<size_t>(f->outBytes++)] = c;
  return true;
}

// Binary mode: the bytes as they are. What does not fit beside the
// buffered bytes writes them out; a write as large as the buffer goes
// to the file directly.
bool WriteBinary(OpenFile* f, const char* bytes, int32_t count) {
  if (count > kWriteBufferBytes - f->outBytes && !FlushOut(f)) return false;
  if (count >= kWriteBufferBytes) return WriteAll(f->handle, bytes, count);
  if (f->out.empty()) f->out.resize(kWriteBufferBytes);
  std::memcpy(f->out.data() + f->outBytes, bytes, static_cast<size_t>(count));
  f->outBytes += count;
  return true;
}

// Text modes: each line end becomes LF. A CR writes LF and is remembered,
// so that an LF right after it (also in the next call) is dropped.
bool WriteText(OpenFile* f, const char* bytes, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    const char c = bytes[i];
    if (c == '\n' && f->crFlag) {
      f->crFlag = 0;
      continue;
    }
    f->crFlag = c == '\r' ? 1 : 0;
    if (!PutOut(f, c == '\r' ? '\n' : c)) return false;
  }
  return true;
}

// --- the read-ahead ------------------------------------------------------------------

int32_t AheadBytes(const OpenFile* f) { return f->aheadEnd - f->aheadStart; }

void DropAhead(OpenFile* f) { f->aheadStart = f->aheadEnd = 0; }

// One read into the empty read-ahead: its count, 0 at the end of the
// file, -1 on an error, or kReadStopped.
ssize_t FillAhead(OpenFile* f) {
  if (f->ahead.empty()) f->ahead.resize(kReadAheadBytes);
  const ssize_t got = ReadWaiting(f->handle, f->waits != 0, f->ahead.data(), f->ahead.size());
  f->aheadStart = 0;
  f->aheadEnd = got > 0 ? static_cast<int32_t>(got) : 0;
  return got;
}

// The first CR or LF among n bytes, or null.
const char* FindLineEnd(const char* bytes, int32_t n) {
  const char* lf = static_cast<const char*>(std::memchr(bytes, '\n', static_cast<size_t>(n)));
  const int32_t before = lf != nullptr ? static_cast<int32_t>(lf - bytes) : n;
  const char* cr = static_cast<const char*>(std::memchr(bytes, '\r', static_cast<size_t>(before)));
  return cr != nullptr ? cr : lf;
}

// Moves at most room read-ahead bytes to out, as the file's mode delivers
// them: binary as they are, text modes with each line end as one LF (an LF
// right after a CR dropped, through the CR flag). A line read stops after
// its line end and sets *ended. Returns the bytes delivered.
int32_t TakeAhead(OpenFile* f, char* out, int32_t room, bool line, bool* ended) {
  const char* in = f->ahead.data();
  int32_t i = f->aheadStart;
  const int32_t end = f->aheadEnd;
  if (f->mode == kFileBinary) {
    int32_t take = end - i < room ? end - i : room;
    if (line) {
      const char* stop = FindLineEnd(in + i, take);
      if (stop != nullptr) {
        take = static_cast<int32_t>(stop - (in + i)) + 1;
        *ended = true;
      }
    }
    std::memcpy(out, in + i, static_cast<size_t>(take));
    f->aheadStart = i + take;
    return take;
  }
  int32_t n = 0;
  while (i < end && n < room) {
    const char c = in[i++];
    if (c == '\n' && f->crFlag) {
      f->crFlag = 0;
      continue;
    }
    f->crFlag = c == '\r' ? 1 : 0;
    out[n++] = c == '\r' ? '\n' : c;
    if (line && out[n - 1] == '\n') {
      *ended = true;
      break;
    }
  }
  f->aheadStart = i;
  return n;
}

// The LF of a CR LF whose CR was the last byte delivered is taken now, so
// that the position, the end test and the next read all find the whole
// line end behind them. The LF may still be in the file: it is read
// (waiting for a pipe) when waitForIt is set.
void TakeLineFeedAfterCr(OpenFile* f, bool waitForIt) {
  if (AheadBytes(f) == 0 && (!waitForIt || FillAhead(f) <= 0)) return;
  if (f->ahead[static_cast<size_t>(f->aheadStart)] != '\n') return;
  ++f->aheadStart;
  f->crFlag = 0;
}

// A read of the hook: up to capacity bytes, fewer only at the end of the
// file, after a break, or for a line read (which ends after its line end,
// or once it has delivered bytes and the read-ahead is spent, so that a
// pipe is never waited on for more than one line). -1 on an error.
int64_t ReadThroughAhead(OpenFile* f, char* buffer, int32_t capacity) {
  const bool line = f->lineRead != 0;
  f->lineRead = 0;
  int32_t delivered = 0;
  bool ended = false;
  while (delivered < capacity && !ended) {
    if (AheadBytes(f) == 0) {
      if (line && delivered > 0) break;
      // A long binary read goes to the file directly.
      const int32_t rest = capacity - delivered;
      if (f->mode == kFileBinary && !line && rest >= kReadAheadBytes) {
        const int64_t got = ReadFull(f->handle, f->waits != 0, buffer + delivered, rest);
        return got < 0 ? -1 : delivered + got;
      }
      const ssize_t got = FillAhead(f);
      if (got < 0 && got != kReadStopped) return -1;
      if (got <= 0) break;
    }
    delivered += TakeAhead(f, buffer + delivered, capacity - delivered, line, &ended);
  }
  // A line read takes its whole line end; so does any text read of a file
  // that is not a pipe, whose LF is there to be read at once.
  const bool afterCr = f->mode == kFileBinary ? line && ended && buffer[delivered - 1] == '\r'
                                              : f->crFlag != 0 && delivered > 0;
  if (afterCr) TakeLineFeedAfterCr(f, line || f->waits == 0);
  return delivered;
}

// The end test of a pipe or terminal, which has no size: the end is there
// when nothing is left ahead and a read finds no more (it waits, and stops
// for the break key). An LF left of a CR LF is no data.
Status PipeEndTest(OpenFile* f, int32_t* value) {
  for (;;) {
    if (f->mode != kFileBinary && f->crFlag != 0) TakeLineFeedAfterCr(f, false);
    if (AheadBytes(f) > 0) {
      *value = 0;
      return kOk;
    }
    const ssize_t got = FillAhead(f);
    if (got < 0 && got != kReadStopped) return kErrIoErr;
    if (got <= 0) {
      *value = got == 0 ? 1 : 0;
      return kOk;
    }
  }
}

// The descriptor's position as the program sees it (the read-ahead not yet
// delivered lies after it); -1 on an error.
off_t LogicalPosition(OpenFile* f) {
  const off_t position = ::lseek(f->handle, 0, SEEK_CUR);
  return position < 0 ? -1 : position - AheadBytes(f);
}

// Writes the buffered output and closes; *failed (optional) is set when
// either fails.
void CloseEntry(OpenFile* entry, bool* failed) {
  if (entry->handle >= 0) {
    const bool flushed = FlushOut(entry) && entry->outError == 0;
    const bool closed = ::close(entry->handle) == 0 || errno == EINTR;
    if ((!flushed || !closed) && failed != nullptr) *failed = true;
  }
  *entry = OpenFile{};
}

// Mode text of fopen: the open flags, whether to start at the end, and the
// text mode; false for an unknown first letter.
bool ParseMode(const char16_t* mode, int32_t length, int* flags, bool* toEnd, uint16_t* textMode) {
  *flags = O_RDONLY;
  *toEnd = false;
  *textMode = kFileBinary;
  if (length == 0 || mode[0] == u'r') {
    // read only
  } else if (mode[0] == u'a') {
    *flags = O_RDWR;  // the file must exist
    *toEnd = true;
  } else if (mode[0] == u'w') {
    *flags = O_RDWR | O_CREAT | O_TRUNC;
  } else {
    return false;
  }
  if (length >= 2) {
    if (mode[1] == u't' || mode[1] == u'T') *textMode = kFileText;
    if (mode[1] == u'q') *textMode = kFileTextQ;
  }
  return true;
}

// Opens path as fopen asks: a handle, or -1 when it cannot be opened (a
// folder is no file).
int OpenForTable(const char* path, int flags, bool toEnd) {
  const int handle = OpenRetrying(path, flags);
  if (handle < 0) return -1;
  struct stat info {};
  if (::fstat(handle, &info) != 0 || S_ISDIR(info.st_mode) ||
      (toEnd && ::lseek(handle, 0, SEEK_END) < 0)) {
    ::close(handle);
    return -1;
  }
  return handle;
}

// The "+readlib" record: the path reader of libpath.h with this library's
// file reader as its user data.
BuiltinRecord LibraryReaderRecord() {
  BuiltinRecord r = TableMarker("+readlib");
  r.handler.function = HookAsHandler(&ReadLibraryFromPath);
  r.userData = reinterpret_cast<void*>(&ReadLibraryCallback);
  return r;
}

// --- UTF-16 to UTF-8 ---------------------------------------------------------------------

bool IsHighSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLowSurrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// The code point at text[*i] (a pair counts as one), advancing *i.
uint32_t NextCodePoint(const char16_t* text, int64_t length, int64_t* i) {
  const char16_t u = text[(*i)++];
  if (IsHighSurrogate(u) && *i < length && IsLowSurrogate(text[*i])) {
    const char16_t low = text[(*i)++];
    return 0x10000 + ((uint32_t{u} - 0xD800) << 10) + (uint32_t{low} - 0xDC00);
  }
  if (IsHighSurrogate(u) || IsLowSurrogate(u)) return kReplacementChar;
  return u;
}

int64_t Utf16Length(const char16_t* text, int64_t length) {
  if (text == nullptr) return 0;
  if (length >= 0) return length;
  int64_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}

}  // namespace

// --- the table ---------------------------------------------------------------------------------

void BuildFileLibraryTable(FileLibrary* library) {
  BuiltinRecord* t = library->table;
  t[0] = TableMarker("@ZPA");
  t[1] = TableMarker("=fileio");
  t[2] = TableRecord("fopen", &fopen, library, 1, 2, 0, 1);
  t[3] = MakeReadHookRecord(&FileReadHook, library, false);
  t[4] = MakeWriteHookRecord(&FileWriteHook, library, kLineEndLF);
  t[5] = MakeCloseHookRecord(&FileCloseHook, library);
  t[6] = MakeControlHookRecord(&FileControlHook, library);
  t[7] = LibraryReaderRecord();
  t[8] = BuiltinRecord{};
}

Status InstallFileLibrary(InterpreterContext* ctx, FileLibrary* library) {
  BuildFileLibraryTable(library);
  return InstallBuiltinLibrary(ctx, library->table);
}

FileLibrary* ProcessFileLibrary() {
  static FileLibrary library;
  // Output still buffered when the program ends reaches its file (a
  // failure then has no one left to tell: programs flush before they end).
  static const bool flushedAtExit = std::atexit([] { (void)FlushProcessFiles(); }) == 0;
  (void)flushedAtExit;
  return &library;
}

int FlushProcessFiles() { return FlushAllFiles(ProcessFileLibrary()); }

int FlushAllFiles(FileLibrary* library) {
  int error = 0;
  for (OpenFile& entry : library->files) {
    if (entry.handle < 0) continue;
    (void)FlushOut(&entry);  // a failure is noted in the entry
    if (error == 0) error = entry.outError;
  }
  return error;
}

Status InstallFileLibrary(InterpreterContext* ctx) {
  return InstallFileLibrary(ctx, ProcessFileLibrary());
}

void CloseAllFiles(FileLibrary* library) {
  for (OpenFile& entry : library->files) CloseEntry(&entry, nullptr);
}

// --- fopen ------------------------------------------------------------------------------------

Status fopen(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  FileLibrary* library = LibraryOf(userData);
  if (library == nullptr) return kErrIllegal;
  if (nargin < 1) return kErrTooFewArgin;
  if (nargin > 2) return kErrTooManyArgin;
  Status status = CheckArgTypes(ctx, nargin, "S[S");
  if (status != 0) return status;
  if (library->base < 0) library->base = ReserveFileDescriptors(ctx, kFileDescriptorBlock);
  // The file may be open for writing already, under this name or another.
  // A failed write is the written file's loss, which its fclose reports.
  (void)FlushAllFiles(library);

  char16_t* name = nullptr;
  int32_t nameLength = 0;
  const Args a = ArgsOf(ctx, nargin);
  status = GetWideStringArg(ctx, a.At(0), &name, &nameLength);
  char16_t* mode = nullptr;
  int32_t modeLength = 0;
  if (status == 0 && nargin == 2) status = GetWideStringArg(ctx, a.At(1), &mode, &modeLength);
  if (status != 0) return status;
  int flags = 0;
  bool toEnd = false;
  uint16_t textMode = kFileBinary;
  const bool knownMode = ParseMode(mode, modeLength, &flags, &toEnd, &textMode);
  // The name as the file system takes it; a name with a NUL or longer than
  // any path cannot be opened.
  char path[PATH_MAX];
  const int64_t pathLength = EncodeCStringAsUtf8(name, nameLength, path, sizeof path - 1);
  const bool openable = pathLength <= static_cast<int64_t>(sizeof path) - 1 &&
                        std::memchr(path, 0, static_cast<size_t>(pathLength)) == nullptr;
  if (openable) path[pathLength] = 0;
  PopValues(ctx, nargin);

  double result = -1;
  if (nameLength > 0) {
    int slot = -1;
    for (int i = 0; i < kFileTableEntries && slot < 0; ++i) {
      if (library->files[i].handle < 0) slot = i;
    }
    if (slot < 0) return kErrTooManyOpenFiles;
    if (!knownMode) return kErrUnknownOpt;
    const int handle = openable ? OpenForTable(path, flags, toEnd) : -1;
    if (handle >= 0) {
      if ((flags & O_ACCMODE) != O_RDONLY) ++library->writeOpens;
      struct stat info {};
      const bool regular = ::fstat(handle, &info) == 0 && S_ISREG(info.st_mode);
      OpenFile& entry = library->files[slot];
      entry = OpenFile{};
      entry.handle = handle;
      entry.mode = textMode;
      entry.waits = regular ? 0 : 1;
      entry.writable = (flags & O_ACCMODE) != O_RDONLY ? 1 : 0;
      result = library->base + slot;
    }
  }
  return nargout == 0 ? kOk : PushRealScalar(ctx, result);
}

// --- hooks ----------------------------------------------------------------------------------

Status FileWriteHook(InterpreterContext*, FileDescriptor fd, const char* bytes, int32_t count,
                     void* userData) {
  FileLibrary* library = LibraryOf(userData);
  // A failure report on standard error comes after the bytes the program
  // wrote before it. A failed write does not keep the report from showing:
  // the written file's fclose reports it.
  if (fd == kStderrDescriptor && library != nullptr) {
    (void)FlushAllFiles(library);  // its fclose reports a failed write
    return kCtlHookNotMine;
  }
  OpenFile* f = EntryOf(library, fd);
  if (f == nullptr) return kCtlHookNotMine;
  if (count <= 0) return kOk;
  if (f->writable == 0) return kErrIoErr;
  // The bytes go where the program's reads have come to.
  if (AheadBytes(f) > 0 && ::lseek(f->handle, -off_t{AheadBytes(f)}, SEEK_CUR) >= 0) {
    DropAhead(f);
  }
  ++library->writes;
  const bool written =
      f->mode == kFileBinary ? WriteBinary(f, bytes, count) : WriteText(f, bytes, count);
  // A pipe, terminal or device gets each write at once: a reader at its
  // other end may be waiting for it.
  return written && (f->waits == 0 || FlushOut(f)) ? kOk : kErrIoErr;
}

Status FileReadHook(InterpreterContext*, FileDescriptor fd, char* buffer, int32_t capacity,
                    int32_t* delivered, void* userData) {
  OpenFile* f = EntryOf(LibraryOf(userData), fd);
  if (f == nullptr) return kCtlHookNotMine;
  *delivered = 0;
  if (capacity <= 0) return kOk;
  if (!FlushOut(f)) return kErrIoErr;
  const int64_t got = ReadThroughAhead(f, buffer, capacity);
  if (got < 0) return kErrIoErr;
  if (got == 0) return kErrEof;
  *delivered = static_cast<int32_t>(got);
  return kOk;
}

Status FileCloseHook(InterpreterContext*, FileDescriptor fd, void* userData) {
  FileLibrary* library = LibraryOf(userData);
  if (library == nullptr || library->base < 0) return kCtlHookNotMine;
  bool failed = false;
  if (fd == kAllDescriptors) {
    // The other libraries close theirs too: no failure stops them.
    for (OpenFile& entry : library->files) CloseEntry(&entry, nullptr);
    return kOk;
  }
  OpenFile* f = EntryOf(library, fd);
  if (f == nullptr) return kCtlHookNotMine;
  CloseEntry(f, &failed);
  return failed ? kErrIoErr : kOk;
}

namespace {

// IocEof, IocTell and IocBytesAvailable of a regular file. While the
// read-ahead holds bytes the end is not reached: no need to ask the file.
Status AnswerFromPosition(OpenFile* f, int32_t request, int32_t* value) {
  if (request == IocEof && AheadBytes(f) > 0) {
    *value = 0;
    return kOk;
  }
  const off_t position = LogicalPosition(f);
  if (position < 0) return kErrIoErr;
  if (request == IocTell) {
    if (position > INT32_MAX) return kErrIoErr;
    *value = static_cast<int32_t>(position);
    return kOk;
  }
  struct stat info {};
  if (::fstat(f->handle, &info) != 0) return kErrIoErr;
  if (request == IocEof) {
    *value = position >= info.st_size ? 1 : 0;
  } else {
    const off_t left = info.st_size > position ? info.st_size - position : 0;
    *value = left > INT32_MAX ? INT32_MAX : static_cast<int32_t>(left);
  }
  return kOk;
}

}  // namespace

Status FileControlHook(InterpreterContext*, FileDescriptor fd, int32_t request, int32_t* value,
                       void* userData) {
  OpenFile* f = EntryOf(LibraryOf(userData), fd);
  if (f == nullptr) return kCtlHookNotMine;
  // Every request finds the buffered output in the file (IocFlush asks for
  // no more than that).
  if (!FlushOut(f)) return kErrIoErr;
  const int whence[] = {SEEK_SET, SEEK_SET, SEEK_CUR, SEEK_END};
  switch (request) {
    case IocSeekBegin:
    case IocSeekCurrent:
    case IocSeekEnd: {
      // A move from the current position starts where the program's reads
      // have come to.
      const off_t offset = request == IocSeekCurrent ? off_t{*value} - AheadBytes(f) : *value;
      if (::lseek(f->handle, offset, whence[request]) < 0) return kErrIoErr;
      DropAhead(f);
      f->crFlag = 0;
      return kOk;
    }
    case IocFlush: return kOk;
    case IocBeforeLineRead:
      f->lineRead = 1;
      *value = kLineReadArmed;
      return kOk;
    case IocEof:
      if (f->waits != 0) return PipeEndTest(f, value);
      [[fallthrough]];
    case IocTell:
    case IocBytesAvailable: return AnswerFromPosition(f, request, value);
    default:
      return kErrIllegal;
  }
}

// --- library files ----------------------------------------------------------------------------

const void* OpenMappedFile(const char* name, MappedFile* mapped) {
  *mapped = MappedFile{};
  if (name == nullptr) return nullptr;
  const int handle = OpenRetrying(name, O_RDONLY | O_NONBLOCK);
  if (handle < 0) return nullptr;
  struct stat info {};
  if (::fstat(handle, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0) {
    ::close(handle);
    return nullptr;
  }
  void* view =
      ::mmap(nullptr, static_cast<size_t>(info.st_size), PROT_READ, MAP_PRIVATE, handle, 0);
  if (view == MAP_FAILED) {
    ::close(handle);
    return nullptr;
  }
  mapped->handle = handle;
  mapped->view = view;
  mapped->size = info.st_size;
  return view;
}

void CloseMappedFile(MappedFile* mapped) {
  if (mapped->view != nullptr) ::munmap(mapped->view, static_cast<size_t>(mapped->size));
  if (mapped->handle >= 0) ::close(mapped->handle);
  *mapped = MappedFile{};
}

Status ReadLibraryCallback(const char* name, int isUrl, char* buffer, int32_t capacity,
                           int32_t* length, int32_t offset) {
  if (length) *length = 0;
  if (isUrl != 0 || offset < 0 || capacity < 0 || length == nullptr) return kErrFileNotFound;
  MappedFile mapped;
  const void* view = OpenMappedFile(name, &mapped);
  if (view == nullptr) return kErrFileNotFound;
  int64_t rest = 0;
  if (buffer != nullptr) {
    rest = mapped.size > offset ? mapped.size - offset : 0;
    const int64_t copied = rest < capacity ? rest : capacity;
    if (copied > 0)
      std::memcpy(buffer, static_cast<const char*>(view) + offset, static_cast<size_t>(copied));
  }
  CloseMappedFile(&mapped);
  if (rest > INT32_MAX) return kErrDataOverflow;
  *length = static_cast<int32_t>(rest);
  return rest > capacity ? kErrDataOverflow : kOk;
}

// --- text conversions -----------------------------------------------------------------------

std::u16string Utf8ToCString(const char* text, int64_t length) {
  std::u16string out;
  if (text == nullptr) return out;
  if (length < 0) length = static_cast<int64_t>(std::strlen(text));
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(text);
  // The decoder counts in int: longer texts go in slices that end on a
  // character boundary.
  constexpr int64_t kSlice = int64_t{1} << 30;
  out.reserve(static_cast<size_t>(length));
  for (int64_t start = 0; start < length;) {
    int64_t end = length - start > kSlice ? start + kSlice : length;
    while (end < length && end > start && (bytes[end] & 0xC0) == 0x80) --end;
    const int sliceLength = static_cast<int>(end - start);
    int position = 0;
    while (position < sliceLength) {
      char16_t units[2];
      const int n = DecodeUtf8Char(sliceLength, bytes + start, units, &position);
      out.append(units, static_cast<size_t>(n));
    }
    start = end;
  }
  return out;
}

std::u16string Utf8ToCString(const char* text) { return Utf8ToCString(text, -1); }

int64_t EncodeCStringAsUtf8(const char16_t* text, int64_t length, char* dest, int64_t capacity) {
  length = Utf16Length(text, length);
  int64_t needed = 0;
  bool fits = dest != nullptr;
  for (int64_t i = 0; i < length;) {
    uint8_t bytes[4];
    const int n = EncodeUtf8CodePoint(NextCodePoint(text, length, &i), bytes);
    fits = fits && needed + n <= capacity;
    if (fits) std::memcpy(dest + needed, bytes, static_cast<size_t>(n));
    needed += n;
  }
  return needed;
}

int64_t Utf8LengthOfCString(const char16_t* text, int64_t length) {
  return EncodeCStringAsUtf8(text, length, nullptr, 0);
}

std::string CStringToUtf8(const char16_t* text, int64_t length) {
  std::string out(static_cast<size_t>(Utf8LengthOfCString(text, length)), '\0');
  EncodeCStringAsUtf8(text, length, out.data(), static_cast<int64_t>(out.size()));
  return out;
}

std::string CStringToUtf8(const char16_t* text) { return CStringToUtf8(text, -1); }

}  // namespace kx::platform
