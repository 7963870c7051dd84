// Embedded data files: the descriptors live in the host record; the data
// is found again in the record stream on every read (the region moves when
// the block grows), never through a kept address.
#include "app/framework/embedded_files.h"

#include <cstring>

#include "app/framework/app_menus.h"
#include "app/framework/app_records.h"
#include "app/framework/framework_errors.h"
#include "app/framework/record_lookups.h"
#include "app/framework/window_records.h"
#include "engine/machine/args.h"
#include "engine/core/machine_state.h"
#include "engine/values/push.h"
#include "engine/status/status.h"
#include "engine/machine/text.h"
#include "engine/text_kernels/basen.h"

namespace kx {

namespace {

// Skipped bytes go through a small stack buffer of this size.
constexpr int32_t kDiscardChunk = 16;

FrameworkHostRecord* HostOf(InterpreterContext* ctx) { return FrameworkHostOf(ctx); }

EmbeddedFileDescriptor* DescriptorOf(FrameworkHostRecord* host, FileDescriptor fd) {
  // A base of 0 means no descriptor range has been reserved yet, so no number can belong here.
  if (host == nullptr || host->embeddedFileBase == 0) return nullptr;
  // The subtraction is done in 64 bits so that an extreme descriptor number cannot wrap into the
  // valid range. With a base of 1024, descriptor 1026 is slot 2. The slot is returned whether open
  // or not; callers that need an open one test it.
  const int64_t index = int64_t{fd} - host->embeddedFileBase;
  if (index < 0 || index >= kEmbeddedFileDescriptors) return nullptr;
  return &host->embeddedFiles[index];
}

// The data bytes of a descriptor, when its instance is the running one and
// its range still lies inside that application's records.
Status LocateData(InterpreterContext* ctx, const EmbeddedFileDescriptor& d, const char** data) {
  FrameworkHeader* h = FrameworkHeaderOf(ctx);
  PlotBuiltinContext* plot = PlotContextOf(ctx);
  // The header search below goes by the descriptor's own instance, so a file opened by another
  // window's application is turned away first.
  if (h == nullptr || plot == nullptr || plot->windowId != d.instance) {
    return kKxNonexistentInstance;
  }
  int32_t header = 0;
  if (Status status = FindApplicationHeader(h, d.instance, &header)) return status;
  // The stored offset counts from the application's header, so it stays right when the region
  // moves. With the header at word 100 and an offset of 20, the data starts at word 120; 10 bytes
  // take 3 words, so at least 123 words must be in use.
  const int64_t first = int64_t{header} + d.dataOffset;
  const int64_t words = (int64_t{d.length} + 3) / 4;
  if (d.dataOffset <= 0 || first + words > RecordWordsUsed(h)) return kKxNonexistentInstance;
  *data = reinterpret_cast<const char*>(RecordWordAddress(h, static_cast<int32_t>(first)));
  return kOk;
}

bool IsLineEnd(char ch) { return ch == '\n' || ch == '\r'; }

// Decodes the next group, skipping characters outside the alphabet.
void DecodeNextGroup(EmbeddedFileDescriptor* d, const char* data) {
  int position = d->position;
  int count = 0;
  uint8_t bytes[3];
  while (position < d->length) {
    // A nonzero result means the character at the current position does not belong to a group. It
    // is stepped over and the group starts afresh with no bytes.
    if (Base64DecodeGroup(position, data, d->length, bytes, count) == 0) break;
    ++position;  // a character outside the alphabet
    count = 0;
  }
  d->position = position;
  // A group of fewer than three bytes is the last one: "QUJD" decodes to "ABC" and more may
  // follow, while "QQ==" gives only "A" and sets the end.
  if (count < 3) d->end = 1;
  std::memcpy(d->waiting, bytes, static_cast<size_t>(count));
  d->waitingCount = static_cast<uint8_t>(count);
}

// Makes the next decoded byte wait, when there is one; false at the end.
bool NextDecodedByte(EmbeddedFileDescriptor* d, const char* data) {
  // A new group is decoded only when no byte waits, because DecodeNextGroup overwrites the waiting
  // bytes.
  if (d->waitingCount == 0 && !d->end && d->position < d->length) DecodeNextGroup(d, data);
  return d->waitingCount > 0;
}

// Call this only after NextDecodedByte has returned true: it neither checks for a waiting byte nor
// decodes one. The remaining bytes move down, so the next one is again at index 0.
uint8_t TakeDecodedByte(EmbeddedFileDescriptor* d) {
  const uint8_t b = d->waiting[0];
  std::memmove(d->waiting, d->waiting + 1, 2);
  --d->waitingCount;
  return b;
}

// Decoded bytes as they are. A line read stops after its first CR or LF
// and takes the LF of a CR LF with it (counted as consumed, not delivered).
int ReadBase64(EmbeddedFileDescriptor* d, const char* data, char* buffer, int32_t capacity,
               bool lineRead) {
  int32_t n = 0;
  while (n < capacity && NextDecodedByte(d, data)) {
    const char ch = static_cast<char>(TakeDecodedByte(d));
    buffer[n++] = ch;
    if (!lineRead || !IsLineEnd(ch)) continue;
    // The LF may lie in the next group, so a byte is made to wait and is looked at before it is
    // taken. Anything other than LF stays waiting for the next read.
    if (ch == '\r' && NextDecodedByte(d, data) && d->waiting[0] == '\n') {
      TakeDecodedByte(d);
      // Keeps the count in decoded bytes: a line read of "ab\r\n" returns three bytes, which
      // ReadDescriptor adds, and the swallowed LF makes it four.
      ++d->delivered;
    }
    break;
  }
  return n;
}

// For base64 a false answer is no promise of another byte, since the characters left may all lie
// outside the alphabet. The reading code and IocEof therefore decode before they decide.
bool NothingLeft(const EmbeddedFileDescriptor& d) {
  if (d.base64) return d.waitingCount == 0 && (d.end || d.position >= d.length);
  return d.position >= d.length;
}

Status ReadDescriptor(InterpreterContext* ctx, EmbeddedFileDescriptor* d, char* buffer,
                      int32_t capacity, int32_t* delivered, bool lineRead = false) {
  *delivered = 0;
  // The end is tested before the data is located, so a file read to its end keeps reporting that
  // even when its instance is no longer the running one.
  if (NothingLeft(*d)) return kErrEof;
  const char* data = nullptr;
  if (Status status = LocateData(ctx, *d, &data)) return status;
  const int32_t n =
      d->base64 ? ReadBase64(d, data, buffer, capacity, lineRead)
                : TakeTextWithLineFeeds(data, d->length, &d->position, buffer, capacity, lineRead);
  // Covers base64 data whose remaining characters decoded to nothing.
  if (n == 0) return kErrEof;
  d->delivered += n;
  *delivered = n;
  return kOk;
}

// Reads and drops up to `count` bytes; the status of the last read.
Status Discard(InterpreterContext* ctx, EmbeddedFileDescriptor* d, int64_t count) {
  // Base64 seeks are built on this: 40 bytes are read as 16, 16 and 8. A count of zero or less
  // reads nothing and returns kOk, while running out of data first returns kErrEof.
  char chunk[kDiscardChunk];
  Status status = kOk;
  while (count > 0) {
    int32_t got = 0;
    status = ReadDescriptor(ctx, d, chunk, count < kDiscardChunk ? static_cast<int32_t>(count)
                                                                 : kDiscardChunk, &got);
    if (status != 0) return status;
    count -= got;
  }
  return status;
}

// The waiting bytes and the end mark must be cleared with the position. Otherwise bytes decoded
// before the restart would come out first, or the file would still count as finished.
void Restart(EmbeddedFileDescriptor* d) {
  d->position = 0;
  d->waitingCount = 0;
  d->end = 0;
  d->delivered = 0;
}

// Takes a 64-bit position so that callers can add an offset without overflow. For a length of 100,
// -5 becomes 0 and 130 becomes 100, which is the end of the file.
int32_t ClampedPosition(int64_t p, int32_t length) {
  if (p < 0) return 0;
  return p > length ? length : static_cast<int32_t>(p);
}

}  // namespace

Status efopen(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)nargout;
  (void)userData;
  FrameworkHostRecord* host = HostOf(ctx);
  FrameworkHeader* h = FrameworkHeaderOf(ctx);
  if (host == nullptr || h == nullptr) return kErrBadContext;
  // The range is reserved once, at the first open, and kept in the host record for later opens.
  if (host->embeddedFileBase == 0) {
    host->embeddedFileBase = ReserveFileDescriptors(ctx, 1024);
  }
  // The application's own read-only data: restricted code may read it.
  SetReadOnlyStreams(ctx, host->embeddedFileBase, kEmbeddedFileDescriptors);
  bool base64 = false;
  if (nargin == 2) {
    char mode[8];
    int32_t n = 0;
    // With two arguments the mode is on top of the stack. The buffer needs to hold only "base64"
    // or "text", and a mode that cannot be read into it is reported as an unknown option.
    if (!IsCharArg(ctx, 0) || GetStringArgToBuffer(ctx, 0, mode, sizeof mode, &n) != 0) {
      return IsCharArg(ctx, 0) ? kErrUnknownOpt : kErrWrongArgType;
    }
    if (n == 6 && std::memcmp(mode, "base64", 6) == 0) {
      base64 = true;
    } else if (!(n == 4 && std::memcmp(mode, "text", 4) == 0)) {
      return kErrUnknownOpt;
    }
  }
  const Args args = ArgsOf(ctx, nargin);
  if (!args.IsChar(0)) return kErrWrongArgType;
  char name[256];
  int32_t nameLength = 0;
  // The name is addressed through the argument list because its stack position depends on whether
  // a mode was given. A name that cannot be read into the buffer is reported as a file not found.
  if (GetStringArgToBuffer(ctx, args.At(0), name, sizeof name, &nameLength) != 0) {
    return kErrFileNotFound;
  }
  const int32_t id = PlotContextOf(ctx)->windowId;
  int32_t header = 0;
  if (FindApplicationHeader(h, id, &header) != 0) return kErrBadContext;
  // The files are the running application's, read by its own code.
  if (Status status = CheckWindowAccess(ctx, id)) return status;
  int32_t position = -1;
  int32_t found = -1;
  // The search resumes from position after each record that does not match and ends when no
  // further embedded-file record is found. The first match wins.
  while (found < 0 && FindHandlerRecord(h, id, &position, kRecordEmbeddedFile) == 0) {
    const int32_t end = position + RecordLengthAt(h, position);
    const char* stored = nullptr;
    int32_t storedLength = 0;
    // The lengths are compared before the bytes, so a name that is only a prefix of the stored one
    // does not match. The comparison is exact, including case.
    if (ReadStringField(h, position + kRecordPayloadWord, end, &stored, &storedLength) &&
        storedLength == nameLength &&
        std::memcmp(stored, name, static_cast<size_t>(nameLength)) == 0) {
      found = position;
    }
  }
  if (found < 0) return kErrFileNotFound;
  // The record's end bounds the read of the data field. That field starts after the frame and the
  // name: with the record at word 200 and a name of 8 bytes, the name field takes 1 + (12 >> 2) =
  // 4 words and the data field is at word 206.
  const int32_t end = found + RecordLengthAt(h, found);
  // The file's name, then its data.
  const int32_t dataField = found + kRecordPayloadWord + StringFieldWords(nameLength);
  const char* data = nullptr;
  int32_t dataLength = 0;
  if (!ReadStringField(h, dataField, end, &data, &dataLength)) return kErrFileNotFound;
  for (int k = 0; k < kEmbeddedFileDescriptors; ++k) {
    EmbeddedFileDescriptor& d = host->embeddedFiles[k];
    if (d.open) continue;
    // The slot is cleared before use, so a position, waiting byte or end mark from the file it
    // held before does not carry over.
    d = EmbeddedFileDescriptor{};
    d.open = 1;
    d.base64 = base64 ? 1 : 0;
    d.instance = id;
    // Skips the field's byte count and is kept relative to the header: a data field at word 206
    // under a header at word 100 gives 107, the form LocateData expects.
    d.dataOffset = dataField + kStringFieldTextWord - header;
    d.length = dataLength;
    PopValues(ctx, nargin);
    return PushRealScalar(ctx, host->embeddedFileBase + k);
  }
  return kErrTooManyOpenFiles;
}

Status EmbeddedFileWrite(InterpreterContext* ctx, FileDescriptor fd, const char* bytes,
                         int32_t count, void* userData) {
  (void)bytes;
  (void)count;
  (void)userData;
  // Writing to any number in the reserved range is an error, whether or not a file is open there.
  // Other descriptors are passed on for someone else to handle.
  if (DescriptorOf(HostOf(ctx), fd) == nullptr) return kCtlHookNotMine;
  return kErrIoErr;
}

Status EmbeddedFileRead(InterpreterContext* ctx, FileDescriptor fd, char* buffer, int32_t capacity,
                        int32_t* delivered, void* userData) {
  (void)userData;
  // The input handler's stream is served by the same hook.
  FrameworkHeader* h = FrameworkHeaderOf(ctx);
  if (h != nullptr && fd == ReadHeader(h, kHdrInputStream)) {
    return ReadInputText(ctx, buffer, capacity, delivered);
  }
  EmbeddedFileDescriptor* d = DescriptorOf(HostOf(ctx), fd);
  if (d == nullptr || !d->open) return kCtlHookNotMine;
  // The line-read mark holds for one read only. It is cleared before reading, so it does not
  // linger even when the read fails.
  const bool lineRead = d->lineRead != 0;
  d->lineRead = 0;
  return ReadDescriptor(ctx, d, buffer, capacity, delivered, lineRead);
}

Status EmbeddedFileClose(InterpreterContext* ctx, FileDescriptor fd, void* userData) {
  (void)userData;
  FrameworkHostRecord* host = HostOf(ctx);
  if (fd == kAllDescriptors) {
    // An id of -1 closes the files of every instance. The result is kOk even when there is no host
    // record, since then nothing is open.
    if (host != nullptr) CloseEmbeddedFiles(host, -1);
    return kOk;
  }
  EmbeddedFileDescriptor* d = DescriptorOf(host, fd);
  if (d == nullptr || !d->open) return kCtlHookNotMine;
  // Only the mark is dropped; the other fields stay until efopen clears the slot for its next
  // file.
  d->open = 0;
  return kOk;
}

Status EmbeddedFileControl(InterpreterContext* ctx, FileDescriptor fd, int32_t request,
                           int32_t* value, void* userData) {
  (void)userData;
  // The input handler's stream and standard input are served here too.
  FrameworkHeader* h = FrameworkHeaderOf(ctx);
  if (h != nullptr && fd == ReadHeader(h, kHdrInputStream)) {
    return InputStreamControl(ctx, request, value);
  }
  if (fd == kStdinDescriptor) return StandardInputControl(ctx, request, value);
  EmbeddedFileDescriptor* d = DescriptorOf(HostOf(ctx), fd);
  if (d == nullptr || !d->open) return kCtlHookNotMine;
  // value serves both ways: it brings in the seek offset and carries out the answer. A missing
  // pointer counts as offset 0.
  const int32_t in = value != nullptr ? *value : 0;
  switch (request) {
    case IocEof: {
      // Base64 data may end in characters that decode to nothing: the end
      // is there when no decoded byte is left.
      const char* data = nullptr;
      if (d->base64 && d->waitingCount == 0 && !NothingLeft(*d)) {
        if (Status status = LocateData(ctx, *d, &data)) return status;
        // The decoded byte stays waiting, so this look ahead takes nothing away from the next
        // read.
        NextDecodedByte(d, data);
      }
      if (value != nullptr) *value = NothingLeft(*d) ? 1 : 0;
      return kOk;
    }
    case IocSeekBegin:
      // Text is addressed by its stored bytes, so a seek only sets the position. IocTell returns
      // that same stored position, in which a CR LF counts as two.
      if (!d->base64) {
        d->position = ClampedPosition(in, d->length);
        return kOk;
      }
      // A position in decoded bytes cannot be turned into a character position, because skipped
      // characters may lie anywhere. The file is decoded again from its start.
      Restart(d);
      return Discard(ctx, d, in);
    case IocSeekCurrent:
      if (!d->base64) {
        d->position = ClampedPosition(int64_t{d->position} + in, d->length);
        return kOk;
      }
      return Discard(ctx, d, in);
    case IocSeekEnd: {
      if (!d->base64) {
        d->position = ClampedPosition(int64_t{d->length} + in, d->length);
        return kOk;
      }
      Restart(d);
      // The first pass runs to the end just to learn the decoded length, so kErrEof is its
      // expected outcome. The second pass then stops at the target: with 10 decoded bytes and an
      // offset of -4 it skips 6.
      const Status status = Discard(ctx, d, INT64_MAX);
      if (status != 0 && status != kErrEof) return status;
      const int64_t decoded = d->delivered;
      Restart(d);
      return Discard(ctx, d, decoded + in);
    }
    case IocTell:
      // For base64 the answer is the count of decoded bytes, held at INT32_MAX if it would not fit
      // the 32-bit result.
      if (value != nullptr) {
        *value = d->base64 ? static_cast<int32_t>(d->delivered > INT32_MAX ? INT32_MAX : d->delivered)
                           : d->position;
      }
      return kOk;
    case IocFlush: return kOk;
    case IocBeforeLineRead:
      // Arms line mode for the next read, which EmbeddedFileRead then uses up.
      d->lineRead = 1;
      if (value != nullptr) *value = kLineReadArmed;
      return kOk;
    default: return kErrNotSupported;  // IocBytesAvailable among them
  }
}

void CloseEmbeddedFiles(FrameworkHostRecord* host, int32_t id) {
  for (EmbeddedFileDescriptor& d : host->embeddedFiles) {
    if (id == -1 || d.instance == id) d.open = 0;
  }
}

// Gives each CR, LF or CR LF as a single LF. The position counts stored bytes and the result
// counts delivered ones, so "a\r\nb" moves the position by 4 and returns 3.
int32_t TakeTextWithLineFeeds(const char* data, int32_t length, int32_t* position, char* buffer,
                              int32_t capacity, bool lineRead) {
  int32_t n = 0;
  int32_t at = *position;
  while (n < capacity && at < length) {
    const char ch = data[at++];
    buffer[n++] = IsLineEnd(ch) ? '\n' : ch;
    // The LF of a pair is stepped over in the same turn as its CR, even when the buffer is now
    // full. Left behind, it would show up as an extra empty line in the next read.
    if (ch == '\r' && at < length && data[at] == '\n') ++at;
    if (lineRead && IsLineEnd(ch)) break;
  }
  *position = at;
  return n;
}

}  // namespace kx
