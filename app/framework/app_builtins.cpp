// The framework builtins that talk to the running instance and its host:
// decline a handler, report progress, the application's title, version,
// help text and window size, idle processing, the interface language, the
// application variables reached by name ("+genericFun0"), and loading an
// application at run time (`kxload`) with the reading of an instance's
// variables (`kxvariables`).
//
// Every builtin reads the instance from the PlotBuiltinContext of its
// context; addresses into the block are derived again after any push.
#include "app/framework/app_builtins.h"

#include <cstring>
#include <string>
#include <vector>

#include "app/framework/app_compiler.h"
#include "app/framework/event_variables.h"
#include "app/framework/framework_errors.h"
#include "app/framework/name_table.h"
#include "app/framework/record_lookups.h"
#include "app/framework/state_store.h"
#include "app/framework/window_records.h"
#include "engine/machine/args.h"
#include "engine/values/containers.h"
#include "engine/values/keys.h"
#include "engine/text_kernels/numconv.h"
#include "engine/values/push.h"
#include "engine/machine/sandbox.h"
#include "engine/machine/stack.h"
#include "engine/status/status.h"
#include "engine/machine/text.h"
#include "engine/machine_tables/value.h"
#include "engine/text/dump.h"
#include "engine/text_kernels/unicode.h"

namespace kx {

void AppendWideAsUtf8(const char16_t* units, int32_t length, std::string* text) {
  int32_t i = 0;
  while (i < length) {
    uint8_t bytes[8];
    int n = 0;
    const int used = EncodeUtf16CharAsUtf8(&n, bytes, units + i, length - i, sizeof bytes);
    text->append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(n));
    i += used > 0 ? used : 1;
  }
}

Status CharArgText(InterpreterContext* ctx, int position, std::string* text) {
  char16_t* units = nullptr;
  int32_t length = 0;
  if (Status status = GetWideStringArg(ctx, position, &units, &length)) return status;
  text->clear();
  AppendWideAsUtf8(units, length, text);
  return kOk;
}

namespace {

// The window of the instance whose handler runs: 0, kErrBadContext when
// there is none, or the security violation for restricted code whose
// window it is not.
Status OpenRunningWindow(InterpreterContext* ctx, FrameworkHeader** h, int32_t* id, uint8_t** w) {
  *w = nullptr;
  *h = FrameworkHeaderOf(ctx);
  PlotBuiltinContext* plot = PlotContextOf(ctx);
  if (*h == nullptr || plot == nullptr) return kErrBadContext;
  *id = plot->windowId;
  *w = FindWindowRecord(*id, *h);
  if (*w == nullptr) return kErrBadContext;
  return CheckWindowAccess(ctx, *id);
}

// kxtitle, kxversion, kxhelp: set (a string), clear (another array), read.
Status ApplicationTextBuiltin(InterpreterContext* ctx, int nargin, int nargout, char letter) {
  FrameworkHeader* h = nullptr;
  int32_t id = -1;
  uint8_t* w = nullptr;
  if (Status status = OpenRunningWindow(ctx, &h, &id, &w)) return status;
  if (nargin == 1) {
    Status status = kOk;
    if (IsCharArg(ctx, 0)) {
      std::string text;
      status = CharArgText(ctx, 0, &text);
      if (status == 0) {
        status = SetApplicationText(text.data(), h, id, static_cast<int32_t>(text.size()), letter);
      }
    } else {
      status = SetApplicationText(nullptr, h, id, 0, letter);
    }
    if (status != 0) return status;
    PopValues(ctx, 1);
  }
  if (nargout == 0) return kOk;
  if (nargout < 0 && nargin == 1) return PushVoid(ctx);
  return GetApplicationText(letter, h, id);
}

// A host window command for the window; false without a callback.
bool SendWindowCommand(FrameworkHeader* h, const uint8_t* window, int32_t command, void* argument) {
  FrameworkHostRecord* host = HeaderHost(h);
  if (host == nullptr || host->windowCommand == nullptr) return false;
  return host->windowCommand(h, WindowIdOf(window), command, argument,
                             static_cast<uint32_t>(ReadField(window, kWinHostHandle)),
                             host->windowData);
}

}  // namespace

bool IsPlainVariableName(const char* name, int length) {
  const auto start = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
  };
  if (name == nullptr || length < 1 || length > kNameLimit || !start(name[0])) return false;
  for (int k = 1; k < length; ++k) {
    if (!start(name[k]) && (name[k] < '0' || name[k] > '9')) return false;
  }
  return true;
}

Status AppendValueAssignment(InterpreterContext* ctx, const std::string& name, PushValueFn push,
                             void* data, std::string* text, const AssignmentTextOptions& options) {
  std::u16string buffer;
  int32_t written = 0;
  Status status = kErrDataOverflow;
  bool full = true;
  // The buffer grows while the dump fills it; a stack that lacks room for
  // the walk of a container is the block's shortage, which a larger
  // buffer would not end.
  for (int32_t capacity = 4096; full && capacity <= options.largestUnits; capacity *= 4) {
    if (Status pushed = push(ctx, data)) return pushed;
    buffer.assign(static_cast<size_t>(capacity), u'\0');
    DumpRequest request{ctx, capacity, &written, -1, static_cast<int32_t>(name.size()), 0,
                        kDefaultDumpPrecision};
    request.refuseRestricted = options.refuseRestricted;
    status = DumpValue(request, name.c_str(), buffer.data());
    full = status == kErrDataOverflow && written >= capacity;
  }
  if (options.beyondBuffer != nullptr) *options.beyondBuffer = full;
  if (full) return kErrDataOverflow;
  if (status != 0) return status;
  AppendWideAsUtf8(buffer.data(), written, text);
  return kOk;
}

Status cancel(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)nargout;
  (void)userData;
  // Declining is the running window's handler's to do.
  if (Status status = CheckRunningWindowAccess(ctx)) return status;
  if (nargin == 1) {
    bool proceed = true;
    if (!IsLogicalArg(ctx, 0) || GetBooleanArg(ctx, 0, &proceed) != 0) return kErrWrongArgType;
    PopValues(ctx, 1);
    FrameworkHeader* h = FrameworkHeaderOf(ctx);
    if (!proceed && h != nullptr) WriteHeader(h, kHdrCancelledFlag, 1);
  }
  return kCtlDeclined;
}

Status progress(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)nargin;
  (void)userData;
  double x = 0;
  if (GetRealScalarArg(ctx, 0, &x) != 0) return kErrWrongArgType;
  FrameworkHeader* h = nullptr;
  int32_t id = -1;
  uint8_t* w = nullptr;
  if (Status status = OpenRunningWindow(ctx, &h, &id, &w)) return status;
  WriteField(w, kWinProgress, x < 0 ? -1.0 : x > 1 ? 1.0 : x);
  PopValues(ctx, 1);
  return nargout < 0 ? PushVoid(ctx) : kOk;
}

Status kxtitle(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)userData;
  return ApplicationTextBuiltin(ctx, nargin, nargout, 't');
}
Status kxversion(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)userData;
  return ApplicationTextBuiltin(ctx, nargin, nargout, 'v');
}
Status kxhelp(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)userData;
  return ApplicationTextBuiltin(ctx, nargin, nargout, 'h');
}

Status kxwindowsize(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)userData;
  FrameworkHeader* h = nullptr;
  int32_t id = -1;
  uint8_t* w = nullptr;
  if (Status status = OpenRunningWindow(ctx, &h, &id, &w)) return status;
  if (nargin == 1) {
    int32_t rows = 0;
    int32_t cols = 0;
    double* re = nullptr;
    double* im = nullptr;
    if (IsCharArg(ctx, 0) || GetMatrixArg(ctx, 0, &rows, &cols, &re, &im) != 0) {
      return kErrWrongArgType;
    }
    const int64_t n = int64_t{rows} * cols;
    if (n != 0 && n != 2) return kErrBadSize;
    if (n == 2) {
      int32_t size[2] = {DoubleToInt32Wrap(re[0]), DoubleToInt32Wrap(re[1])};
      if (!ReadField(w, kWinSizeHold) && SendWindowCommand(h, w, 'S', size)) {
        // The size the application asked for is the one it opens at from
        // a dump or a packed program, as a size set by the layout is.
        w = FindWindowRecord(id, h);
        if (w != nullptr) {
          WriteField(w, kWinRequestedSize[0], size[0]);
          WriteField(w, kWinRequestedSize[1], size[1]);
        }
      }
    }
    if (w != nullptr) WriteField(w, kWinSizeHold, 0);
    PopValues(ctx, 1);
  }
  if (nargout == 0 || (nargout < 0 && nargin == 1)) return nargout < 0 ? PushVoid(ctx) : kOk;
  int32_t size[2] = {0, 0};
  w = FindWindowRecord(id, h);
  if (!SendWindowCommand(h, w, 's', size)) return PushEmptyMatrix(ctx);
  double* re = nullptr;
  if (Status status = AllocMatrix(ctx, 1, 2, &re, nullptr)) return status;
  re[0] = size[0];
  re[1] = size[1];
  return kOk;
}

Status idlestate(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)userData;
  FrameworkHeader* h = nullptr;
  int32_t id = -1;
  uint8_t* w = nullptr;
  if (Status status = OpenRunningWindow(ctx, &h, &id, &w)) return status;
  if (nargin == 1) {
    bool on = false;
    if (GetBooleanArg(ctx, 0, &on) != 0) return kErrWrongArgType;
    WriteField(w, kWinIdleEnabled, on ? 1 : 0);
    PopValues(ctx, 1);
  }
  if (nargout > 0 || (nargout < 0 && nargin == 0))
    return PushLogicalScalar(ctx, ReadField(w, kWinIdleEnabled) != 0);
  return nargout < 0 ? PushVoid(ctx) : kOk;
}

Status kxcurrentlanguage(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)userData;
  FrameworkHeader* h = nullptr;
  int32_t id = -1;
  uint8_t* w = nullptr;
  if (Status status = OpenRunningWindow(ctx, &h, &id, &w)) return status;
  if (nargin == 1) {
    if (!IsCharArg(ctx, 0)) return kErrWrongArgType;
    std::string text;
    if (Status status = CharArgText(ctx, 0, &text)) return status;
    // An unknown language leaves the current one.
    (void)SelectLanguageByName(static_cast<int32_t>(text.size()), id, h, text.data());
    PopValues(ctx, 1);
  }
  if (nargout == 0) return kOk;
  if (nargout < 0 && nargin == 1) return PushVoid(ctx);
  LanguageText language;
  if (GetCurrentLanguageText(h, id, &language) != 0) language = LanguageText{};
  // Copies: pushing may not move the block, but keep no address across it.
  const std::string code(language.code, static_cast<size_t>(language.codeLength));
  const std::string name(language.codeLength > 0 && language.nameLength > 0 ? language.name : "",
                         static_cast<size_t>(language.codeLength > 0 ? language.nameLength : 0));
  if (nargout >= 2) {
    if (Status status = PushStringFromUtf8(ctx, static_cast<int32_t>(name.size()), name.data())) {
      return status;
    }
  }
  return PushStringFromUtf8(ctx, static_cast<int32_t>(code.size()), code.data());
}

int GenericVariableHook(InterpreterContext* ctx, const char* name, int length, int32_t library,
                        int mode, int nargin, int nargout, void* userData) {
  (void)nargout;
  (void)userData;
  FrameworkHeader* h = nullptr;
  int32_t id = -1;
  if (mode == 0) {
    h = FrameworkHeaderOf(ctx);
    PlotBuiltinContext* plot = PlotContextOf(ctx);
    // The hook answers its status as a number.
    if (h == nullptr || plot == nullptr) return kKxVariableNotFound.code();
    if (Status status = CheckWindowAccess(ctx, plot->windowId)) return status.code();
    return AddHandlerInputByName(h, plot->windowId, name, length, library).code();
  }
  uint8_t* w = nullptr;
  if (Status status = OpenRunningWindow(ctx, &h, &id, &w)) return status.code();
  char text[kNameBytes + 1];
  int32_t n = 0;
  if (GetStringArgToBuffer(ctx, ArgsOf(ctx, nargin).At(0), text, sizeof text, &n) != 0) {
    return kKxVariableNotFound.code();
  }
  int32_t code = 0;
  if (Status status = LookupName(text, RegionStart(h, kNameRegion), n, &code)) {
    return status.code();
  }
  if (code < kFirstApplicationCode || !IsStateVariable(RegionStart(h, kStateRegion), id, code)) {
    return kKxVariableNotFound.code();
  }
  const int32_t levelsBack = ReadField(w, kWinReadBack) ? 1 : 0;
  PopValues(ctx, nargin);
  return PushApplicationVariable(code, levelsBack, h, id).code();
}

namespace {

// The structure kxload's data must be: a plain name for every field, and,
// from trusted code, no function value that restricted code made (the
// window it goes to runs with full rights; untrusted code makes only
// sandboxed windows).
Status CheckLoadedValues(InterpreterContext* ctx, int position) {
  ContainerLayout layout;
  // A structure, not an array of them (whose layout has dimensions).
  if (!IsStructArg(ctx, position) ||
      GetContainerInfoArg(ctx, position, kFamilyStruct, &layout) != 0 || layout.ndims != 1) {
    return kErrWrongArgType;
  }
  for (int32_t field = 1;; ++field) {
    const char* name = nullptr;
    int length = 0;
    if (GetFieldName(ctx, position, field, &name, &length) != 0 || name == nullptr) break;
    if (!IsPlainVariableName(name, length)) return kErrBadArg;
  }
  if (!IsUntrustedCodeRunning(ctx) && HoldsRestrictedFunctionArg(ctx, position)) {
    return kErrSecViolation;
  }
  return kOk;
}

}  // namespace

Status kxload(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)userData;
  FrameworkHeader* h = FrameworkHeaderOf(ctx);
  FrameworkHostRecord* host = h != nullptr ? HeaderHost(h) : nullptr;
  if (host == nullptr || host->createWindow == nullptr) return kKxCreateFigureUnsupported;
  const Args args = ArgsOf(ctx, nargin);
  if (!args.IsChar(0)) return kErrWrongArgType;
  std::string source;
  if (Status status = CharArgText(ctx, args.At(0), &source)) return status;
  // The data goes to the new window as values, never as text it compiles:
  // a copy of the structure replaces the application's data section.
  std::vector<double> values;
  const bool withData = nargin == 2;
  if (withData) {
    if (Status status = CheckLoadedValues(ctx, 0)) return status;
    values.resize(static_cast<size_t>(GetValueStorageSize(ctx, 0)));
    CopyValueOut(ctx, 0, values.data());
  }
  int32_t id = -1;
  const DataValues data{values.data(), static_cast<int64_t>(values.size())};
  Status status =
      CompileApplicationSource(h, &id, source.data(), static_cast<int32_t>(source.size()),
                               withData ? "" : nullptr, 0, withData ? &data : nullptr);
  h = FrameworkHeaderOf(ctx);
  if (status != 0) return status;
  uint8_t* w = FindWindowRecord(id, h);
  AddWindowFlags(w, kUpdateSuspended);
  uint32_t handle = 0;
  if (!host->createWindow(h, id, &handle, host->windowData)) {
    RemoveApplicationRecords(id, h);
    DeleteWindowRecord(h, id);
    return kKxCannotCreateFigure;
  }
  SetWindowHostData(id, h, handle);
  if (host->windowCommand != nullptr) {
    const char* title = nullptr;
    int32_t length = 0;
    if (FindSectionRecord(id, h, kRecordTitle, &title, &length) == 0) {
      const std::string text(title, static_cast<size_t>(length));
      host->windowCommand(h, id, 't', const_cast<char*>(text.c_str()), handle, host->windowData);
    }
  }
  w = FindWindowRecord(id, h);
  WriteField(w, kWinUpdateFlags, kUpdateCompile | kUpdateInit);
  WriteField(w, kWinInitFailed, 0);
  PopValues(ctx, nargin);
  if (nargout > 0 || nargout < 0) return PushRealScalar(ctx, id);
  return kOk;
}

Status kxvariables(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)nargin;
  (void)nargout;
  (void)userData;
  FrameworkHeader* h = FrameworkHeaderOf(ctx);
  if (h == nullptr) return kErrBadContext;
  double x = 0;
  if (IsCharArg(ctx, 0) || GetRealScalarArg(ctx, 0, &x) != 0) return kErrWrongArgType;
  // A number that can be no window's id names none: its variables are none.
  const bool named = IsIntegralDouble(x) && x >= 0 && x <= INT32_MAX;
  const int32_t id = named ? static_cast<int32_t>(x) : -1;
  if (named) {
    if (Status status = CheckWindowAccess(ctx, id)) return status;
  }
  PopValues(ctx, 1);
  if (Status status = PushEmptyStruct(ctx)) return status;
  if (!named || FindWindowRecord(id, h) == nullptr) return kOk;
  int32_t code = 0;
  for (int32_t k = 0; StateVariableCode(RegionStart(h, kStateRegion), id, k, true, &code) == 0;
       ++k) {
    if (code < kFirstApplicationCode) continue;
    if (!IsStateValueSet(RegionStart(h, kStateRegion), id, LevelsBack{0}, code)) continue;
    const char* name = nullptr;
    int32_t length = 0;
    if (NameOfCode(&name, RegionStart(h, kNameRegion), code, &length) != 0) continue;
    KeyId key = 0;
    if (Status status = InternKey(ctx, name, length, length, &key)) return status;
    if (Status status = PushApplicationVariable(code, 0, h, id)) return status;
    if (Status status = AddStructField(ctx, key)) return status;
  }
  return kOk;
}

}  // namespace kx
