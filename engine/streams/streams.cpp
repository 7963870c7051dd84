// Stream dispatch through hook records, standard-stream redirection, the
// capture descriptor and the builtin redirect.
#include "engine/streams/streams.h"

#include <cstring>

#include "engine/machine/args.h"
#include "engine/machine/builtins.h"
#include "engine/machine/context.h"
#include "engine/machine/errors.h"
#include "engine/values/push.h"
#include "engine/machine/sandbox.h"
#include "engine/status/status.h"
#include "engine/machine/text.h"
#include "engine/machine_tables/value.h"
#include "engine/text_kernels/numfmt.h"
#include "engine/text_kernels/strutil.h"

namespace kx {

namespace {

// --- hook records -------------------------------------------------------------

template <typename Hook>
BuiltinRecord MakeHookRecord(const char* name, Hook hook, void* userData, uint8_t flagByte) {
  BuiltinRecord r{};
  r.handler.function = HookAsHandler(hook);
  r.userData = userData;
  r.kind = 0;
  CopyTextBounded(-1, name, r.name, kBuiltinNameBytes);
  r.minIn = flagByte;
  return r;
}

// Every stream operation runs through the hooks of a kind: the context
// keeps where their records lie, found by one scan of the builtin records
// after each installation of a library, instead of a scan at each use.
constexpr const char* kStreamHookNames[kStreamHookKinds] = {
    kWriteHookName, kReadHookName, kCloseHookName, kControlHookName, kBufferingHookName};

// The kinds, as places in kStreamHookNames.
constexpr int kWriteHooks = 0;
constexpr int kReadHooks = 1;
constexpr int kCloseHooks = 2;
constexpr int kControlHooks = 3;
constexpr int kBufferingHooks = 4;

// The index of the stream hooks, emptied when the libraries or the
// function table changed since it was filled.
StreamHookIndex& CurrentStreamHookIndex(InterpreterContext* ctx) {
  StreamHookIndex& index = ctx->streamHooks;
  if (index.generation != ctx->functionTableGeneration || index.libraryCount != ctx->libraryCount) {
    index.generation = ctx->functionTableGeneration;
    index.libraryCount = ctx->libraryCount;
    index.known = 0;
  }
  return index;
}

constexpr uint32_t kLineEndKnown = 1u << kStreamHookKinds;
// A place of a hook list holds a library index below this.
constexpr uint32_t kPlaceLibraries = 256;

// The scan that fills the list of a kind, kept apart from the look-up
// that every stream operation makes.
[[gnu::noinline]] void FindStreamHooks(InterpreterContext* ctx, StreamHookIndex& index, int kind) {
  StreamHookList& list = index.lists[kind];
  const char* name = kStreamHookNames[kind];
  list.count = 0;
  int32_t number = 0;
  for (const BuiltinRecord* r = FindBuiltinRecord(ctx, name, nullptr, 0, &number); r != nullptr;
       r = FindBuiltinRecord(ctx, name, r, 0, &number)) {
    int32_t library = 0, record = 0;
    if (list.count == kStreamHooksPerKind || !LocateBuiltin(ctx, number, &library, &record) ||
        static_cast<uint32_t>(library) >= kPlaceLibraries ||
        static_cast<uint32_t>(record) > INT32_MAX / kPlaceLibraries) {
      list.count = -1;
      break;
    }
    list.places[list.count++] = static_cast<int32_t>(
        static_cast<uint32_t>(record) * kPlaceLibraries + static_cast<uint32_t>(library));
  }
  index.known |= 1u << kind;
}

// The list of the hooks of a kind; null when there are more of them than a
// list holds.
const StreamHookList* StreamHooksOf(InterpreterContext* ctx, int kind) {
  StreamHookIndex& index = CurrentStreamHookIndex(ctx);
  if ((index.known & (1u << kind)) == 0) FindStreamHooks(ctx, index, kind);
  const StreamHookList& list = index.lists[kind];
  return list.count < 0 ? nullptr : &list;
}

// The record at a place of a hook list: derived again at each use, since
// copied records move with the block.
const BuiltinRecord* HookAt(const InterpreterContext* ctx, int32_t place) {
  const auto p = static_cast<uint32_t>(place);
  return ctx->libraries[p % kPlaceLibraries].records + p / kPlaceLibraries;
}

// The first hook of a kind, newest library first. The list is asked again
// at each step: a hook may install or remove a library while it runs.
const BuiltinRecord* FirstHook(InterpreterContext* ctx, int kind) {
  const StreamHookList* list = StreamHooksOf(ctx, kind);
  if (list == nullptr) return FindBuiltinRecord(ctx, kStreamHookNames[kind], nullptr, 0, nullptr);
  return list->count > 0 ? HookAt(ctx, list->places[0]) : nullptr;
}

const BuiltinRecord* NextHook(InterpreterContext* ctx, int kind, const BuiltinRecord* after) {
  const StreamHookList* list = StreamHooksOf(ctx, kind);
  if (list == nullptr) return FindBuiltinRecord(ctx, kStreamHookNames[kind], after, 0, nullptr);
  for (int32_t k = 0; k + 1 < list->count; ++k) {
    if (HookAt(ctx, list->places[k]) == after) return HookAt(ctx, list->places[k + 1]);
  }
  return nullptr;
}

// --- redirection -----------------------------------------------------------------

bool IsStandardOutput(FileDescriptor fd) {
  return fd == kStdoutDescriptor || fd == kStderrDescriptor;
}

int32_t RedirectTarget(const InterpreterContext* ctx, FileDescriptor fd) {
  return fd == kStdoutDescriptor ? ctx->stdoutTarget : ctx->stderrTarget;
}
bool RedirectCopies(const InterpreterContext* ctx, FileDescriptor fd) {
  return (fd == kStdoutDescriptor ? ctx->stdoutCopy : ctx->stderrCopy) != 0;
}

// Runs op on the destinations of fd: a stream redirected without copy goes
// to its target alone; one in copy mode goes to itself and then, after a
// success or a 302, to its target, unless that target is a standard stream
// in copy mode itself. A copy happens only from a stream with its copy flag
// set to one whose flag is clear, so op runs at most twice.
template <typename Op>
Status Routed(InterpreterContext* ctx, FileDescriptor fd, Op op) {
  if (IsStandardOutput(fd)) {
    int32_t t = RedirectTarget(ctx, fd);
    if (t == fd || !RedirectCopies(ctx, fd)) fd = t;
  }
  for (;;) {
    Status status = op(fd);
    if (status != 0 && status != kCtlHookNotMine) return status;
    if (!IsStandardOutput(fd)) return status;
    int32_t t = RedirectTarget(ctx, fd);
    if (t == fd || !RedirectCopies(ctx, fd)) return status;
    if (IsStandardOutput(t) && RedirectCopies(ctx, t)) return status;
    fd = t;
  }
}

// --- capture -----------------------------------------------------------------------

Status CaptureBytes(InterpreterContext* ctx, const char* bytes, int32_t count) {
  const CaptureBuffer& c = ctx->capture;
  if (c.data == nullptr) return kOk;  // capture off: the bytes are dropped
  if (c.usedBytes == nullptr) return kErrDataOverflow;
  const int32_t used = *c.usedBytes;
  if (used < 0 || c.capacity < 0 || used > c.capacity) return kErrDataOverflow;
  if (int64_t{used} + count > c.capacity) return kErrDataOverflow;
  if (count > 0) std::memcpy(c.data + used, bytes, static_cast<size_t>(count));
  *c.usedBytes = used + count;
  return kOk;
}

// --- one destination -------------------------------------------------------------------

Status WriteToDestination(InterpreterContext* ctx, FileDescriptor fd, const char* bytes,
                          int32_t count) {
  if (fd == kCaptureDescriptor) return CaptureBytes(ctx, bytes, count);
  const BuiltinRecord* r = FirstHook(ctx, kWriteHooks);
  if (r == nullptr) {
    return fd >= kStdoutDescriptor && fd <= kConsole3Descriptor ? kOk : kErrBadFileID;
  }
  for (; r != nullptr; r = NextHook(ctx, kWriteHooks, r)) {
    if (r->handler.function == nullptr) continue;
    Status status =
        HookOfRecord<StreamWriteHook>(r)(ctx, fd, bytes, count, BuiltinUserData(ctx, r));
    if (status != kCtlHookNotMine) return status;
  }
  return kErrBadFileID;
}

// The line end of a "+write" record: CR, LF or CR LF; returns its length.
int LineEndingBytes(uint8_t mode, char* text) {
  if (mode == kLineEndLF) {
    text[0] = '\n';
    return 1;
  }
  if (mode == kLineEndCRLF) {
    text[0] = '\r';
    text[1] = '\n';
    return 2;
  }
  text[0] = '\r';
  return 1;
}

Status NewlineToDestination(InterpreterContext* ctx, FileDescriptor fd) {
  if (fd == kCaptureDescriptor) return CaptureBytes(ctx, "\n", 1);
  const BuiltinRecord* r = FirstHook(ctx, kWriteHooks);
  if (r == nullptr) {
    return fd >= kStdoutDescriptor && fd <= kConsole3Descriptor ? kOk : kErrBadFileID;
  }
  for (; r != nullptr; r = NextHook(ctx, kWriteHooks, r)) {
    if (r->handler.function == nullptr) continue;
    char ending[2];
    int n = LineEndingBytes(r->minIn, ending);
    Status status = HookOfRecord<StreamWriteHook>(r)(ctx, fd, ending, n, BuiltinUserData(ctx, r));
    if (status != kCtlHookNotMine) return status;
  }
  return kErrBadFileID;
}

Status BufferingToDestination(InterpreterContext* ctx, FileDescriptor fd, int32_t flag) {
  if (fd == kCaptureDescriptor) return kOk;
  for (const BuiltinRecord* r = FirstHook(ctx, kBufferingHooks); r != nullptr;
       r = NextHook(ctx, kBufferingHooks, r)) {
    if (r->handler.function == nullptr) continue;
    Status status = HookOfRecord<StreamBufferingHook>(r)(ctx, fd, flag, BuiltinUserData(ctx, r));
    if (status != kCtlHookNotMine) return status;
  }
  return kErrBadFileID;
}

// Line-mode read through a hook that delivers one byte per call.
Status ReadLineByteByByte(InterpreterContext* ctx, const BuiltinRecord* r, FileDescriptor fd,
                          char* buffer, int32_t capacity, int32_t* count) {
  StreamReadHook hook = HookOfRecord<StreamReadHook>(r);
  void* userData = BuiltinUserData(ctx, r);
  *count = 0;
  while (*count < capacity) {
    int32_t got = 0;
    Status status = hook(ctx, fd, buffer + *count, 1, &got, userData);
    if (status == kErrEof) return *count > 0 ? kOk : kErrEof;
    if (status != 0) return status;  // kErrBadFileID included: the caller moves on
    if (got <= 0) return kCtlRetryLater;
    char c = buffer[*count];
    ++*count;
    if (c == '\n' || c == '\r') {
      buffer[*count - 1] = '\n';
      return kOk;
    }
  }
  return kOk;
}

}  // namespace

// --- record builders ----------------------------------------------------------------

BuiltinRecord MakeWriteHookRecord(StreamWriteHook hook, void* userData, uint8_t lineEnding) {
  return MakeHookRecord(kWriteHookName, hook, userData, lineEnding);
}
BuiltinRecord MakeReadHookRecord(StreamReadHook hook, void* userData, bool deliversLines) {
  return MakeHookRecord(kReadHookName, hook, userData, deliversLines ? 1 : 0);
}
BuiltinRecord MakeCloseHookRecord(StreamCloseHook hook, void* userData) {
  return MakeHookRecord(kCloseHookName, hook, userData, 0);
}
BuiltinRecord MakeControlHookRecord(StreamControlHook hook, void* userData) {
  return MakeHookRecord(kControlHookName, hook, userData, 0);
}
BuiltinRecord MakeBufferingHookRecord(StreamBufferingHook hook, void* userData) {
  return MakeHookRecord(kBufferingHookName, hook, userData, 0);
}

// --- dispatchers --------------------------------------------------------------------------

Status StreamWrite(InterpreterContext* ctx, FileDescriptor fd, const char* bytes, int32_t count) {
  if (Status status = CheckRestrictedStreamUse(ctx, fd, true)) return status;
  if (bytes == nullptr) {
    bytes = "";
    count = 0;
  }
  if (count < 0) count = TextLength(bytes);
  if (Status status = ChargeUntrustedOutput(ctx, count)) return status;
  return Routed(ctx, fd,
                [&](FileDescriptor d) { return WriteToDestination(ctx, d, bytes, count); });
}

Status StreamWriteNewline(InterpreterContext* ctx, FileDescriptor fd) {
  if (Status status = CheckRestrictedStreamUse(ctx, fd, true)) return status;
  if (Status status = ChargeUntrustedOutput(ctx, 1)) return status;
  return Routed(ctx, fd, [&](FileDescriptor d) { return NewlineToDestination(ctx, d); });
}

Status StreamSetBuffering(InterpreterContext* ctx, FileDescriptor fd, int32_t flag) {
  if (Status status = CheckRestrictedStreamUse(ctx, fd, true)) return status;
  if (fd == kCaptureDescriptor) return kOk;
  return Routed(ctx, fd, [&](FileDescriptor d) { return BufferingToDestination(ctx, d, flag); });
}

Status OpenOutputBlock(InterpreterContext* ctx, FileDescriptor fd) {
  const Status status = StreamSetBuffering(ctx, fd, 1);
  return status == kCtlHookNotMine ? kOk : status;
}

Status CloseOutputBlock(InterpreterContext* ctx, FileDescriptor fd, Status sofar) {
  const Status closed = StreamSetBuffering(ctx, fd, 0);
  if (sofar != 0) return sofar;
  return closed == kCtlHookNotMine ? kOk : closed;
}

Status StreamWriteWide(InterpreterContext* ctx, FileDescriptor fd, const char16_t* text,
                       int32_t length) {
  if (text == nullptr) {
    text = u"";
    length = 0;
  }
  Status status = PushStringFromWide(ctx, length < 0 ? -1 : length, text);
  if (status != 0) return status;
  uint8_t* bytes = nullptr;
  int32_t n = 0;
  status = GetNativeStringArg(ctx, 0, false, &bytes, &n);
  if (status != 0) {
    (void)DropBelowResults(ctx, 0, 1);  // the call fails with `status` already
    return status;
  }
  status = StreamWrite(ctx, fd, reinterpret_cast<const char*>(bytes), n);
  const Status dropped = DropBelowResults(ctx, 0, 1);
  return status != 0 ? status : dropped;
}

Status StreamWriteNumber(InterpreterContext* ctx, FileDescriptor fd, double x) {
  constexpr int kNumberBytes = 78;
  char text[kNumberBytes];
  int position = 0;
  FormatDouble(text, position, kNumberBytes,
               NumberFormat{.conversion = 'g', .precision = ctx->display.digits}, x);
  return StreamWrite(ctx, fd, text, position);
}

namespace {

// The control hooks for a request, after the check of the stream's use:
// the first that takes the descriptor answers in *value.
Status ControlThroughHooks(InterpreterContext* ctx, FileDescriptor fd, int32_t request,
                           int32_t* value) {
  Status status = kErrBadFileID;
  for (const BuiltinRecord* r = FirstHook(ctx, kControlHooks); r != nullptr;
       r = NextHook(ctx, kControlHooks, r)) {
    if (r->handler.function == nullptr) continue;
    status = HookOfRecord<StreamControlHook>(r)(ctx, fd, request, value, BuiltinUserData(ctx, r));
    if (status != kCtlHookNotMine) break;
  }
  return status;
}

// The read hooks, after the check of the stream's use.
Status ReadThroughHooks(InterpreterContext* ctx, FileDescriptor fd, char* buffer, int32_t capacity,
                        bool lineMode, int32_t* count) {
  if (capacity < 0 || (buffer == nullptr && capacity > 0)) return kErrBadArg;
  for (const BuiltinRecord* r = FirstHook(ctx, kReadHooks); r != nullptr;
       r = NextHook(ctx, kReadHooks, r)) {
    if (r->handler.function == nullptr) continue;
    Status status;
    if (r->minIn == 0 && lineMode) {
      status = ReadLineByteByByte(ctx, r, fd, buffer, capacity, count);
    } else {
      status = HookOfRecord<StreamReadHook>(r)(ctx, fd, buffer, capacity, count,
                                               BuiltinUserData(ctx, r));
      // A hook's count is not trusted beyond the buffer it was given.
      if (*count < 0) *count = 0;
      if (*count > capacity) *count = capacity;
    }
    if (status != kCtlHookNotMine) return status;
    *count = 0;
  }
  return fd == kStdinDescriptor ? kErrEof : kErrBadFileID;
}

}  // namespace

Status StreamControl(InterpreterContext* ctx, FileDescriptor fd, int32_t request, int32_t value,
                     int32_t* intAnswer, bool* boolAnswer) {
  if (Status status = CheckRestrictedStreamUse(ctx, fd, false)) return status;
  int32_t local = value;
  const Status status = ControlThroughHooks(ctx, fd, request, &local);
  if (request == IocEof && boolAnswer != nullptr) *boolAnswer = local != 0;
  if ((request == IocTell || request == IocBytesAvailable || request == IocBeforeLineRead) &&
      intAnswer != nullptr) {
    *intAnswer = local;
  }
  return status;
}

Status StreamRead(InterpreterContext* ctx, FileDescriptor fd, char* buffer, int32_t capacity,
                  bool lineMode, int32_t* count) {
  int32_t localCount = 0;
  if (count == nullptr) count = &localCount;
  *count = 0;
  if (Status status = CheckRestrictedStreamUse(ctx, fd, false)) return status;
  return ReadThroughHooks(ctx, fd, buffer, capacity, lineMode, count);
}

Status StreamReadLinePiece(InterpreterContext* ctx, FileDescriptor fd, char* buffer,
                           int32_t capacity, int32_t* count, bool* wholeLineEnd) {
  *count = 0;
  *wholeLineEnd = false;
  // One check of the stream's use for both requests: they go to the same
  // descriptor one right after the other.
  if (Status status = CheckRestrictedStreamUse(ctx, fd, false)) return status;
  // A status of 0 alone promises nothing: hooks may answer 0 to requests
  // they do not know. Only the armed answer lets a read run past one byte.
  int32_t answer = 0;
  *wholeLineEnd = capacity > 1 && ControlThroughHooks(ctx, fd, IocBeforeLineRead, &answer) == 0 &&
                  answer == kLineReadArmed;
  const int32_t asked = *wholeLineEnd || capacity < 1 ? capacity : 1;
  return ReadThroughHooks(ctx, fd, buffer, asked, false, count);
}

Status StreamClose(InterpreterContext* ctx, FileDescriptor fd) {
  if (Status status = CheckRestrictedStreamUse(ctx, fd, false)) return status;
  Status status = kErrBadFileID;
  for (const BuiltinRecord* r = FirstHook(ctx, kCloseHooks); r != nullptr;
       r = NextHook(ctx, kCloseHooks, r)) {
    if (r->handler.function == nullptr) continue;
    status = HookOfRecord<StreamCloseHook>(r)(ctx, fd, BuiltinUserData(ctx, r));
    if (status == kCtlHookNotMine) continue;
    if (status != 0 || fd != kAllDescriptors) return status;
  }
  return status;
}

namespace {

// The line end of the first write hook that takes standard output.
uint8_t AskStandardOutputLineEnding(InterpreterContext* ctx) {
  for (const BuiltinRecord* r = FirstHook(ctx, kWriteHooks); r != nullptr;
       r = NextHook(ctx, kWriteHooks, r)) {
    if (r->handler.function == nullptr) continue;
    Status status =
        HookOfRecord<StreamWriteHook>(r)(ctx, kStdoutDescriptor, "", 0, BuiltinUserData(ctx, r));
    if (status == 0) return r->minIn;
    if (status != kCtlHookNotMine) break;
  }
  return kLineEndLF;
}

// Which of the write hooks takes standard output, as its position in their
// list (-1: none, the line end is LF), found once while the hooks stay the
// same. The line end is read from the record at each use: a host may
// change it in its table.
bool StandardOutputHook(InterpreterContext* ctx, const StreamHookList** list, int32_t* position) {
  *list = StreamHooksOf(ctx, kWriteHooks);
  if (*list == nullptr) return false;
  StreamHookIndex& index = CurrentStreamHookIndex(ctx);
  if ((index.known & kLineEndKnown) != 0) {
    *position = index.lineEnding;
    return true;
  }
  const int32_t generation = index.generation;
  const int32_t libraries = index.libraryCount;
  int32_t found = -1;
  for (int32_t k = 0; k < (*list)->count; ++k) {
    const BuiltinRecord* r = HookAt(ctx, (*list)->places[k]);
    if (r->handler.function == nullptr) continue;
    const Status status =
        HookOfRecord<StreamWriteHook>(r)(ctx, kStdoutDescriptor, "", 0, BuiltinUserData(ctx, r));
    if (status == 0) found = k;
    if (status != kCtlHookNotMine) break;
  }
  // A hook that installed a library meanwhile leaves the answer unknown.
  StreamHookIndex& after = CurrentStreamHookIndex(ctx);
  if (after.generation != generation || after.libraryCount != libraries) return false;
  after.lineEnding = found;
  after.known |= kLineEndKnown;
  *position = found;
  return true;
}

}  // namespace

void GetStreamLineEnding(InterpreterContext* ctx, char* buffer) {
  const StreamHookList* list = nullptr;
  int32_t position = -1;
  uint8_t mode = kLineEndLF;
  if (!StandardOutputHook(ctx, &list, &position)) {
    mode = AskStandardOutputLineEnding(ctx);
  } else if (position >= 0) {
    mode = HookAt(ctx, list->places[position])->minIn;
  }
  int n = LineEndingBytes(mode, buffer);
  buffer[n] = 0;
}

int32_t ReserveFileDescriptors(InterpreterContext* ctx, int32_t count) {
  // Numbers are never given back or handed out twice: a negative count
  // reserves nothing and the counter stops at the largest int.
  const int32_t first = ctx->nextFileDescriptor;
  if (count > 0) {
    const int64_t next = int64_t{first} + count;
    ctx->nextFileDescriptor = next > INT32_MAX ? INT32_MAX : static_cast<int32_t>(next);
  }
  return first;
}

// --- redirect -------------------------------------------------------------------------------

namespace {

void SetRedirection(InterpreterContext* ctx, FileDescriptor fd, int32_t target, bool copy) {
  if (fd == kStdoutDescriptor) {
    ctx->stdoutTarget = target;
    ctx->stdoutCopy = copy ? 1 : 0;
  } else {
    ctx->stderrTarget = target;
    ctx->stderrCopy = copy ? 1 : 0;
  }
}

Status WriteRedirectionLine(InterpreterContext* ctx, FileDescriptor fd) {
  Status status =
      StreamWrite(ctx, kStdoutDescriptor, fd == kStdoutDescriptor ? "stdout" : "stderr", -1);
  if (status == 0) status = StreamWrite(ctx, kStdoutDescriptor, " (fd=", -1);
  if (status == 0) status = StreamWriteNumber(ctx, kStdoutDescriptor, fd);
  if (status == 0) status = StreamWrite(ctx, kStdoutDescriptor, ") -> fd=", -1);
  if (status == 0) status = StreamWriteNumber(ctx, kStdoutDescriptor, RedirectTarget(ctx, fd));
  if (status == 0 && RedirectCopies(ctx, fd))
    status = StreamWrite(ctx, kStdoutDescriptor, " copy", -1);
  if (status == 0) status = StreamWriteNewline(ctx, kStdoutDescriptor);
  return status;
}

Status PushRedirectionMatrix(InterpreterContext* ctx, FileDescriptor fd) {
  double* re = nullptr;
  if (fd != 0) {
    Status status = AllocMatrix(ctx, 1, 2, &re, nullptr);
    if (status != 0) return status;
    re[0] = RedirectTarget(ctx, fd);
    re[1] = RedirectCopies(ctx, fd) ? 1 : 0;
    return kOk;
  }
  Status status = AllocMatrix(ctx, 2, 2, &re, nullptr);
  if (status != 0) return status;
  re[0] = ctx->stdoutTarget;
  re[1] = ctx->stdoutCopy ? 1 : 0;
  re[2] = ctx->stderrTarget;
  re[3] = ctx->stderrCopy ? 1 : 0;
  return kOk;
}

}  // namespace

Status redirect(InterpreterContext* ctx, int nargin, int nargout) {
  // Restricted code leaves the standard streams where they are.
  if (IsRunningRestricted(ctx)) return kErrSecViolation;
  if (nargin > 3) return kErrTooManyArgin;
  if (nargin < 0) return kErrBadArg;
  Status status = CheckArgTypes(ctx, nargin, "[ii*");
  if (status != 0) return status;
  bool copy = false;
  int32_t target = 0;
  FileDescriptor fd = 0;  // 0: both streams
  if (nargin == 3 && (status = PopBoolean(ctx, &copy)) != 0) return status;
  if (nargin >= 2 && (status = PopInteger(ctx, false, &target)) != 0) return status;
  if (nargin >= 1) {
    if ((status = PopInteger(ctx, false, &fd)) != 0) return status;
    if (!IsStandardOutput(fd)) return kErrBadFileID;
  }
  if (nargin >= 2) {
    if (int64_t{fd} + target == 3 && RedirectTarget(ctx, target) == fd) {
      return RaiseErrorWithIdentifier(ctx, "ZPA:redirectLoop", -1,
                                      "stdout <-> stderr redirection loop", -1);
    }
    SetRedirection(ctx, fd, target, copy);
  }
  if (nargout > 0) {
    status = PushRedirectionMatrix(ctx, fd);
    if (status != 0) return status;
  } else if (nargin < 2) {
    if (fd != kStderrDescriptor) status = WriteRedirectionLine(ctx, kStdoutDescriptor);
    if (status == 0 && fd != kStdoutDescriptor)
      status = WriteRedirectionLine(ctx, kStderrDescriptor);
    if (status != 0) return status;
  }
  if (nargout < 0) return PushVoid(ctx);
  return kOk;
}

}  // namespace kx
