// The instance builtins. kxcall calls back into the interpreter: its first
// entry prepares the call of the target's public handler and returns, the
// interpreter enters it again with the results. The caller's instance is
// kept on the stack below the call and in the host's list of running
// calls: the second entry restores it, and so does an error that unwinds
// the handler, also when a try/catch of the caller catches it.
#include "app/framework/instance_builtins.h"

#include <cstring>
#include <string>

#include "app/framework/app_builtins.h"
#include "app/framework/app_records.h"
#include "app/framework/event_variables.h"
#include "app/framework/figure_model.h"
#include "app/framework/framework_errors.h"
#include "app/framework/handler_engine.h"
#include "app/framework/name_table.h"
#include "app/framework/record_lookups.h"
#include "app/framework/window_records.h"
#include "engine/machine/args.h"
#include "engine/machine/errors.h"
#include "engine/machine/frames.h"
#include "engine/core/machine_state.h"
#include "engine/machine/sandbox.h"
#include "engine/text_kernels/numconv.h"
#include "engine/values/push.h"
#include "engine/machine/stack.h"
#include "engine/status/status.h"
#include "engine/machine/text.h"
#include "engine/machine/calls/lookup.h"
#include "engine/streams/streams.h"
#include "engine/machine/array/array_ops.h"

namespace kx {

namespace {


FrameworkHeader* HeaderOf(InterpreterContext* ctx) { return FrameworkHeaderOf(ctx); }

int32_t RunningId(InterpreterContext* ctx) {
  PlotBuiltinContext* plot = PlotContextOf(ctx);
  return plot != nullptr ? plot->windowId : -1;
}

bool IdArg(InterpreterContext* ctx, int position, int32_t* id) {
  double x = 0;
  return !IsCharArg(ctx, position) && GetRealScalarArg(ctx, position, &x) == 0 &&
         DoubleToInt32Exact(x, id);
}

// Gives back the caller of every kxcall handler from the unwound frame on.
void RestoreCallerOnUnwind(InterpreterContext* ctx, int32_t frameIndex) {
  FrameworkHeader* h = FrameworkHeaderOf(ctx);
  FrameworkHostRecord* host = h != nullptr ? HeaderHost(h) : nullptr;
  if (host == nullptr) return;
  while (host->callDepth > 0 && host->callFrames[host->callDepth - 1] >= frameIndex) {
    --host->callDepth;
    PlotContextOf(ctx)->windowId = host->callCallers[host->callDepth];
  }
}

// The values kxcall keeps on the stack for its second entry, under the
// handler's function value: the target's id, the caller's id and the
// handler's stream index. The target is kept too: the handler may have
// chosen another window for plotting, which made that one the running one.
constexpr int kKeptCallValues = 4;

// The second entry of kxcall: results on top, then the kept values.
Status FinishCall(InterpreterContext* ctx, int results, int nargout) {
  FrameworkHeader* h = HeaderOf(ctx);
  double position = 0;
  double caller = 0;
  double called = 0;
  (void)GetRealScalarArg(ctx, results + 1, &position);  // scalars the first entry pushed
  (void)GetRealScalarArg(ctx, results + 2, &caller);    // as above
  (void)GetRealScalarArg(ctx, results + 3, &called);    // as above
  int32_t callerId = -1;
  DoubleToInt32Exact(caller, &callerId);
  int32_t target = -1;
  DoubleToInt32Exact(called, &target);
  // The handler's frame is gone: its entry (and any left above) too.
  RestoreCallerOnUnwind(ctx, CurrentFrameIndex(ctx) + 1);
  PlotContextOf(ctx)->windowId = callerId;
  int32_t header = 0;
  HandlerCodes c;
  int32_t payload = 0;
  DoubleToInt32Exact(position, &payload);
  Status status = FindApplicationHeader(h, target, &header);
  if (status == 0 && !ReadHandlerCodes(h, header, payload - header, &c)) status = kKxUndefinedElement;
  if (status == 0 && results < c.nOut) status = kErrTooFewArgout;
  int xdataDepth = -1;
  for (int32_t k = 0; status == 0 && k < c.nOut; ++k) {
    const int32_t code = HandlerOutput(h, c, k);
    if (code == kVarXdata) {
      xdataDepth = k;
      continue;
    }
    status = SetApplicationVariable(h, target, 0, code, k);
  }
  if (status == 0 && c.nOut > 0) {
    if (uint8_t* w = FindWindowRecord(target, h)) AddWindowFlags(w, kUpdateDraw);
  }
  if (status != 0) {
    PopValues(ctx, results + kKeptCallValues);
    return status;
  }
  if (nargout == 0) {
    PopValues(ctx, results + kKeptCallValues);
    return kOk;
  }
  if (xdataDepth >= 0) {
    status = PickValues(ctx, xdataDepth, 1);
  } else {
    status = PushEmptyMatrix(ctx);
  }
  if (status != 0) return status;
  return DropBelowResults(ctx, 1, results + kKeptCallValues);
}

}  // namespace

void InstallKxcallUnwindHook() { SetCallbackUnwind(&RestoreCallerOnUnwind); }

Status FindPublicHandler(FrameworkHeader* h, int32_t id, const char* name, int32_t length,
                         int32_t* offset) {
  int32_t header = 0;
  if (Status status = FindApplicationHeader(h, id, &header)) return status;
  int32_t position = -1;
  while (FindHandlerRecord(h, id, &position, kRecordPublicHandler) == 0) {
    const char* text = nullptr;
    int32_t n = 0;
    if (!ReadStringField(h, position + kRecordPayloadWord, position + RecordLengthAt(h, position),
                         &text, &n)) {
      continue;
    }
    if (n != length || std::memcmp(text, name, static_cast<size_t>(n)) != 0) continue;
    *offset = HandlerOffsetOfRecord(h, header, position);
    if (*offset < 0) continue;
    return kOk;
  }
  return kKxUndefinedElement;
}

Status kxcall(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)userData;
  if (nargin < 0) return FinishCall(ctx, -1 - nargin, nargout);
  FrameworkHeader* h = HeaderOf(ctx);
  if (h == nullptr) return kErrBadContext;
  // kxcall(id, name, ...)
  const Args args = ArgsOf(ctx, nargin);
  int32_t target = -1;
  if (!IdArg(ctx, args.At(0), &target)) return kErrWrongArgType;
  if (Status status = CheckWindowAccess(ctx, target)) return status;
  int32_t header = 0;
  if (FindApplicationHeader(h, target, &header) != 0 || ApplicationModuleWord(h, target) == 0) {
    return kKxInvalidFigureId;
  }
  if (!args.IsChar(1)) return kErrWrongArgType;
  std::string name;
  if (Status status = CharArgText(ctx, args.At(1), &name)) return status;
  int32_t offset = 0;
  if (Status status =
          FindPublicHandler(h, target, name.data(), static_cast<int32_t>(name.size()), &offset)) {
    return status;
  }
  if (nargin < 3 && PushEmptyMatrix(ctx) != 0) return kErrStackOverflow;
  if (Status status = SetApplicationVariable(h, target, -1, kVarXdata, 0)) return status;
  PopValues(ctx, 3);
  HandlerCodes c;
  if (!ReadHandlerCodes(h, header, offset, &c)) return kKxUndefinedElement;
  const int32_t valueIndex = static_cast<int32_t>(c.payload + HandlerValueWord(c.nIn, c.nOut));
  if (valueIndex + kValueRecordHeaderWords > RecordWordsUsed(h)) return kKxUndefinedElement;
  Status status = PushRealScalar(ctx, target);
  if (status == 0) status = PushRealScalar(ctx, RunningId(ctx));
  if (status == 0) status = PushRealScalar(ctx, header + offset);
  if (status == 0) {
    status = PushValueRecord(ctx, reinterpret_cast<const double*>(RecordWordAddress(h, valueIndex)));
  }
  if (status != 0) return status;
  FrameworkHostRecord* host = HeaderHost(h);
  if (host == nullptr) return kErrBadContext;
  if (host->callDepth >= kNestedInstanceCalls) return kErrStackOverflow;
  const MachineMark before = MarkMachine(ctx);
  const int32_t caller = RunningId(ctx);
  PlotContextOf(ctx)->windowId = target;
  // The handler runs in its own application's function context.
  status = PrepareFunctionArgCallInScope(ctx, 0, 0, c.nOut, false,
                                         ApplicationModuleWord(h, target));
  if (status != 0) {
    PlotContextOf(ctx)->windowId = caller;
    return status;
  }
  if (HasFramesAboveMark(ctx, before)) {
    host->callFrames[host->callDepth] = CurrentFrameIndex(ctx);
    host->callCallers[host->callDepth] = caller;
    ++host->callDepth;
  }
  // A sandboxed target's handler runs restricted, whoever calls it.
  if (IsWindowSandboxed(target, h) && HasFramesAboveMark(ctx, before)) {
    RestrictCurrentFrameFor(ctx, target);
  }
  return kOk;
}

Status kxcurrentinstance(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)nargin;
  (void)nargout;
  (void)userData;
  return PushRealScalar(ctx, RunningId(ctx));
}

Status kxinstances(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)nargin;
  (void)nargout;
  (void)userData;
  FrameworkHeader* h = HeaderOf(ctx);
  const int32_t n = h != nullptr ? WindowCount(h) : 0;
  double* re = nullptr;
  if (Status status = AllocMatrix(ctx, n > 0 ? 1 : 0, n, &re, nullptr)) return status;
  for (int32_t i = 0; i < n; ++i) re[i] = WindowIdOf(WindowRecordAt(h, i));
  return kOk;
}

Status kxinstancetitle(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)nargin;
  (void)nargout;
  (void)userData;
  FrameworkHeader* h = HeaderOf(ctx);
  if (h == nullptr) return kErrBadContext;
  if (IsCharArg(ctx, 0)) return kErrWrongArgType;
  int32_t id = -1;
  if (!IdArg(ctx, 0, &id)) return kErrWrongArgType;
  if (Status status = CheckWindowAccess(ctx, id)) return status;
  PopValues(ctx, 1);
  Status status =
      FindWindowRecord(id, h) == nullptr ? kKxNonexistentInstance : GetApplicationText('t', h, id);
  if (status == 0) return kOk;
  if (status == kKxNonexistentInstance) {
    return RaiseErrorWithIdentifier(ctx, "kx:badInstanceId", -1, "Bad KX instance ID", -1);
  }
  return RaiseErrorWithIdentifier(ctx, "kx:title", -1, "Cannot get title of KX instance", -1);
}

namespace {

// Whether a command sets the mouse mode ("action/zoom" and the rest),
// which the framework header keeps for all windows.
bool IsMouseModeCommand(const std::string& command) {
  constexpr char kPrefix[] = "action/";
  constexpr size_t kLength = sizeof kPrefix - 1;
  if (command.size() < kLength) return false;
  for (size_t i = 0; i < kLength; ++i) {
    if ((command[i] | 0x20) != kPrefix[i]) return false;
  }
  return true;
}

}  // namespace

Status RunGuiCommand(FrameworkHeader* h, int32_t id, const char* name, int32_t length, char query,
                     bool* enabled, bool* checked) {
  *enabled = false;
  *checked = false;
  const int32_t code = Figures().lookupGuiCommand(name, length);
  if (code == 0) return kErrUnknownOpt;
  if (query == 0) {
    // The command may redraw the window: the header is read again after it.
    FrameworkHostRecord* host = HeaderHost(h);
    const Status status = Figures().executeGuiCommand(code, h, id);
    h = HeaderOf(HostBlock(host));
    if (status != 0) return status;
  }
  bool mixed = false;
  *enabled = Figures().guiCommandEnabled(code, id, h);
  *checked = Figures().guiCommandChecked(&mixed, h, code, id);
  return kOk;
}

Status kxguicmd(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)userData;
  FrameworkHeader* h = HeaderOf(ctx);
  if (h == nullptr) return kErrBadContext;
  // kxguicmd(command[, id][, option])
  const Args args = ArgsOf(ctx, nargin);
  if (!args.IsChar(0)) return kErrWrongArgType;
  std::string command;
  if (Status status = CharArgText(ctx, args.At(0), &command)) return status;
  int32_t id = RunningId(ctx);
  int next = 1;
  if (next < nargin && !args.IsChar(next)) {
    if (!IdArg(ctx, args.At(next), &id)) return kErrWrongArgType;
    ++next;
  }
  // Without an id the command is for the running window, which restricted
  // code may address only when it is its own.
  if (Status status = CheckWindowAccess(ctx, id)) return status;
  char query = 0;
  if (next < nargin) {
    std::string option;
    if (Status status = CharArgText(ctx, args.At(next), &option)) return status;
    const char first = option.empty() ? 0 : static_cast<char>(option[0] | 0x20);
    if (first != 'e' && first != 'c') return kErrUnknownOpt;
    query = first;
  }
  // The mouse mode is every window's: restricted code may ask for it but
  // not set it.
  if (query == 0 && IsRunningRestricted(ctx) && IsMouseModeCommand(command)) {
    return kErrSecViolation;
  }
  bool enabled = false;
  bool checked = false;
  Status status = kOk;
  const bool sandboxCommand =
      (command.size() == 7 && (command == "sandbox" || command == "Sandbox")) ||
      Figures().lookupGuiCommand(command.data(), static_cast<int32_t>(command.size())) == Figures().sandboxCommand;
  if (sandboxCommand) {
    // The sandbox switch, under either name and in any letter case: one way,
    // and only for an instance with an application. Code never takes a
    // window out of its sandbox; only the user's menu command does.
    const bool sandboxed = IsWindowSandboxed(id, h);
    if (query == 0 && !sandboxed && HasApplicationRecords(h, id)) SetWindowSandbox(id, h, true);
    enabled = !IsWindowSandboxed(id, h);
    checked = IsWindowSandboxed(id, h);
  } else {
    status = RunGuiCommand(h, id, command.data(), static_cast<int32_t>(command.size()), query,
                           &enabled, &checked);
    if (status != 0) return status;
  }
  PopValues(ctx, nargin);
  if (nargout == 0 || (nargout < 0 && query == 0)) return nargout < 0 ? PushVoid(ctx) : kOk;
  if (nargout >= 2 && (status = PushLogicalScalar(ctx, checked)) != 0) return status;
  return PushLogicalScalar(ctx, query == 'c' ? checked : enabled);
}

Status kxselect(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)userData;
  FrameworkHeader* h = HeaderOf(ctx);
  const int32_t id = RunningId(ctx);
  uint8_t* w = h != nullptr ? FindWindowRecord(id, h) : nullptr;
  if (w == nullptr) return kErrBadContext;
  if (Status status = CheckWindowAccess(ctx, id)) return status;
  const int32_t cells = ReadField(w, kWinRows) * ReadField(w, kWinColumns);
  if (nargin == 1) {
    int32_t rows = 0;
    int32_t cols = 0;
    double* re = nullptr;
    double* im = nullptr;
    if (IsCharArg(ctx, 0) || GetMatrixArg(ctx, 0, &rows, &cols, &re, &im) != 0) return kErrWrongArgType;
    uint32_t mask = 0;
    for (int64_t k = 0; k < int64_t{rows} * cols; ++k) {
      int32_t n = 0;
      if (!DoubleToInt32Exact(re[k], &n)) return kErrWrongArgType;
      if (n < 1 || n > cells || n > kSubplotCapacity) return kErrOutOfRangeArg;
      mask |= 1u << (n - 1);
    }
    WriteField(w, kWinSelection, static_cast<int32_t>(mask));
    AddWindowFlags(w, kUpdateRepaint | kUpdateEvent);
    PopValues(ctx, 1);
    if (nargout == 0) return kOk;
    if (nargout < 0) return PushVoid(ctx);
  }
  const auto mask = static_cast<uint32_t>(ReadField(w, kWinSelection));
  int32_t count = 0;
  for (int32_t k = 0; k < kSubplotCapacity; ++k) count += (mask >> k) & 1;
  double* re = nullptr;
  if (Status status = AllocMatrix(ctx, count > 0 ? 1 : 0, count, &re, nullptr)) return status;
  for (int32_t k = 0, j = 0; k < kSubplotCapacity; ++k) {
    if ((mask >> k) & 1) re[j++] = k + 1;
  }
  return kOk;
}

Status findstr(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)nargin;
  (void)nargout;
  (void)userData;
  // Best effort: a warning on the error stream.
  (void)StreamWrite(ctx, 2, "Warning: call to obsolete function findstr, replaced by strfind", -1);
  (void)StreamWriteNewline(ctx, 2);  // as above
  return strfind(ctx);
}

}  // namespace kx
