// The handler engine: InvokeHandler with its make pass, output processing
// and retry after growth; the make engine (wanted marks, dependence order,
// release of dependents). Never keeps an address into the block across a
// call that may grow it.
#include "app/framework/handler_engine.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/framework/app_builtins.h"
#include "app/framework/event_variables.h"
#include "app/framework/framework_errors.h"
#include "app/framework/framework_memory.h"
#include "app/framework/name_table.h"
#include "app/framework/record_lookups.h"
#include "app/framework/region_split.h"
#include "app/framework/state_store.h"
#include "app/framework/undo_scope.h"
#include "app/framework/window_records.h"
#include "engine/machine/args.h"
#include "engine/machine_tables/bytecode.h"
#include "engine/machine/frames.h"
#include "engine/core/machine_state.h"
#include "engine/machine/sandbox.h"
#include "engine/core/image.h"
#include "engine/values/push.h"
#include "engine/status/status.h"
#include "engine/text_kernels/numconv.h"
#include "engine/machine/stack.h"
#include "engine/machine/traceback.h"
#include "engine/machine_tables/value.h"
#include "engine/machine/vm.h"
#include "engine/machine/calls/lookup.h"
#include "engine/text/dump.h"
#include "engine/streams/streams.h"
#include "lib/figure_records/display_list.h"

namespace kx {

namespace {

bool IsStandard(int32_t code) { return code >= 1 && code <= 44; }
bool IsVariableCode(int32_t code) { return code >= -kCodeLimit && code < kCodeLimit; }

// The interactive byte by kind: set for pointer events and draw, cleared
// for the others the engine knows, kept otherwise.
void SetInteractiveByKind(uint8_t* w, int32_t kind) {
  if ((kind >= 31 && kind <= 33) || (kind >= 36 && kind <= 42)) {
    WriteField(w, kWinInteractive, 1);
  } else if ((kind >= 8 && kind <= 15) || kind == 19 || kind == 20 || kind == 22 || kind == 24 ||
             kind == 34 || kind == 35 || (kind >= 43 && kind <= 46) || kind == 54) {
    WriteField(w, kWinInteractive, 0);
  }
}

// Word index of the value record after the codes, when the record holds it.
bool FunctionValueIndex(FrameworkHeader* h, int32_t header, const HandlerCodes& c,
                        int32_t* index) {
  (void)header;
  const int32_t at = static_cast<int32_t>(c.payload + HandlerValueWord(c.nIn, c.nOut));
  const int32_t used = RecordWordsUsed(h);
  if (at + kValueRecordHeaderWords > used) return false;
  const int32_t cells = RecordWord(h, at + kValueRecordCellsWord);
  if (cells < 0 || int64_t{at} + kValueRecordHeaderWords + int64_t{cells} * 2 > used) return false;
  *index = at;
  return true;
}

// The values a handler's variable outputs had before its first attempt,
// and the outputs an attempt stored. An attempt that fails after storing
// some of its outputs has those put back before the handler runs again
// (so that [n, m] = f(n) applies once and the next attempt reads the
// inputs the first one read); the others were never touched.
struct SavedOutput {
  int32_t code;
  bool set;
  std::vector<double> record;
};

struct RetryNotes {
  bool saved = false;
  std::vector<SavedOutput> outputs;
  std::vector<int32_t> storedCodes;  // by the last attempt
  bool passed = false;  // the last attempt ended in a shortage that passed its catches
};

void SaveOutputs(FrameworkHeader* h, int32_t id, int32_t back, const HandlerCodes& c,
                 std::vector<SavedOutput>* saved) {
  saved->clear();
  const uint8_t* store = RegionStart(h, kStateRegion);
  for (int32_t k = 0; k < c.nOut; ++k) {
    const int32_t code = HandlerOutput(h, c, k);
    if (IsStandard(code) || !IsStateVariable(store, id, code)) continue;
    SavedOutput s{code, IsStateValueSet(store, id, LevelsBack{back}, code), {}};
    int32_t units = 0;
    const double* data = nullptr;
    // A dumped store may hold a value block of no units: nothing to keep.
    if (s.set && GetStateValue(store, id, LevelsBack{back}, code, &units, &data) == 0 &&
        data != nullptr && units > 0) {
      s.record.resize(static_cast<size_t>(units));
      std::memcpy(s.record.data(), data, static_cast<size_t>(units) * 8);
    }
    saved->push_back(std::move(s));
  }
}

// Puts back what the last attempt stored; false when a value found no
// room (without dropping undo levels): the handler must not run again.
bool RestoreOutputs(FrameworkHeader* h, int32_t id, int32_t back, RetryNotes* notes) {
  uint8_t* store = RegionStart(h, kStateRegion);
  bool restored = true;
  for (const SavedOutput& s : notes->outputs) {
    bool stored = false;
    for (int32_t code : notes->storedCodes) stored |= code == s.code;
    if (!stored) continue;
    if (!s.set) {
      // A mark on a variable of the table: a missing level leaves nothing to mark.
      (void)MarkStateChanged(store, id, LevelsBack{back}, s.code);
      continue;
    }
    double* data = nullptr;
    const auto units = static_cast<int32_t>(s.record.size());
    if (SetStateValue(store, id, LevelsBack{back}, s.code, units, &data, false) != 0) {
      restored = false;
    } else if (data != nullptr && units > 0) {
      std::memcpy(data, s.record.data(), s.record.size() * 8);
    }
  }
  notes->storedCodes.clear();
  // Only a missing level fails: it has no marks.
  (void)ClearChangeMarks(store, id, LevelsBack{back});
  return restored;
}

void WriteErrorText(InterpreterContext* ctx, const char* text) {
  // Best effort: a message on the error stream.
  (void)StreamWrite(ctx, 2, text, -1);
  (void)StreamWriteNewline(ctx, 2);  // nowhere to report it
}

// --- export text ---------------------------------------------------------------------

// The display-list block being built, opened again after a growth so that
// it gets the new room of the plot region (its content and the running
// subplot kept).
void ReopenListInGrownRegion(FrameworkHeader* h) {
  const int32_t id = ReadHeader(h, kHdrOpenBlockWindow);
  if (id < 0) return;
  const int32_t subplot = ReadHeader(h, kHdrRunningSubplot);
  if (BeginDisplayListBlock(false, id, h) == 0) WriteHeader(h, kHdrRunningSubplot, subplot);
}

}  // namespace

bool MeasureExportTarget(FrameworkHeader* h, ExportTarget* target) {
  int32_t position = 0;
  int64_t bytes = 0;
  GetFreeDisplayListSpace(h, &position, &bytes);
  target->heapByte = int64_t{position} * 8;
  target->size = static_cast<int32_t>(bytes > INT32_MAX ? INT32_MAX : bytes);
  target->length = 0;
  return position >= 0 && target->size > 0;
}

namespace {

char* ExportBytes(FrameworkHeader* h, const ExportTarget* t) {
  return reinterpret_cast<char*>(DisplayListHeapOf(h)) + t->heapByte;
}

bool AppendExport(FrameworkHeader* h, ExportTarget* t, const char* bytes, int32_t n) {
  if (n > t->size - t->length) return false;
  if (n > 0) std::memcpy(ExportBytes(h, t) + t->length, bytes, static_cast<size_t>(n));
  t->length += n;
  return true;
}

// Text with LF line ends converted to the header's mode.
std::string WithLineEnds(const FrameworkHeader* h, const std::string& text) {
  char end[2];
  const int32_t n = LineEndBytes(h, end);
  std::string out;
  for (char ch : text) {
    if (ch == '\n') {
      out.append(end, static_cast<size_t>(n));
    } else {
      out.push_back(ch);
    }
  }
  return out;
}

// The value at the depth as source text that rebuilds it, in UTF-8. The
// buffer starts small and doubles while the dump fills it, so that the
// dumps it takes cost no more than twice the last; a text beyond the
// largest buffer fails as the block's shortage would.
Status ValueSourceText(InterpreterContext* ctx, int depth, std::string* text) {
  int32_t capacity = 1 << 16;
  for (;;) {
    if (Status status = PickValues(ctx, depth, 1)) return status;
    std::unique_ptr<char16_t[]> buffer(new char16_t[static_cast<size_t>(capacity)]);
    int32_t written = 0;
    DumpRequest request{ctx, capacity, &written, -1, -1, 0, kDefaultDumpPrecision};
    const Status status = DumpValue(request, nullptr, buffer.get());
    // A full buffer, not a stack that lacked room for the walk.
    const bool full = status == kErrDataOverflow && written >= capacity;
    if (status == 0) {
      text->clear();
      AppendWideAsUtf8(buffer.get(), written, text);
      return kOk;
    }
    // The stack's shortage is its own: the block grows for the walk.
    if (!full) return status;
    if (capacity > kLargestReadText / 2) return kKxExhaustedResources;
    capacity *= 2;
  }
}

// The _xdata output at the stack depth: source text, a char value's bytes
// or a real matrix as tab-separated rows.
Status WriteXdata(FrameworkHeader* h, ExportTarget* t, int depth, bool asSource) {
  InterpreterContext* ctx = FrameworkContext(h);
  char end[2];
  const int32_t endLength = LineEndBytes(h, end);
  if (asSource) {
    std::string text;
    if (Status status = ValueSourceText(ctx, depth, &text)) return status;
    text = WithLineEnds(h, text);
    if (text.size() > static_cast<size_t>(t->size - t->length)) {
      // The display list's heap grows for the whole text at once: the
      // handler runs again in the room it needs.
      NoteListShortage(
          h, (int64_t{t->length} + static_cast<int64_t>(text.size()) + 2) / 8 + kBlockHeadDoubles);
      return kKxExhaustedResources;
    }
    if (!AppendExport(h, t, text.data(), static_cast<int32_t>(text.size()))) {
      return kKxExhaustedResources;
    }
    if (t->size - t->length >= 2) AppendExport(h, t, end, endLength);
    return kOk;
  }
  if (IsCharArg(ctx, depth)) {
    std::string text;
    if (Status status = CharArgText(ctx, depth, &text)) return status;
    return AppendExport(h, t, text.data(), static_cast<int32_t>(text.size()))
               ? kOk
               : kKxExhaustedResources;
  }
  int32_t rows = 0;
  int32_t cols = 0;
  double* re = nullptr;
  double* im = nullptr;
  if (GetMatrixArg(ctx, depth, &rows, &cols, &re, &im) != 0) return kErrWrongArgType;
  // The rows hold real numbers only: a complex value is refused as the
  // other values without a plain-number form are, never cut to its real
  // part.
  if (im != nullptr) return kErrWrongArgType;
  for (int32_t r = 0; r < rows; ++r) {
    for (int32_t col = 0; col < cols; ++col) {
      if (t->size - t->length < 50) return kKxExhaustedResources;
      char number[40];
      // Elements are stored row by row.
      const double x = re[int64_t{r} * cols + col];
      int n = std::snprintf(number, sizeof number, "%.15g", x);
      if (col + 1 < cols) number[n++] = '\t';
      AppendExport(h, t, number, n);
    }
    if (!AppendExport(h, t, end, endLength)) return kKxExhaustedResources;
  }
  return kOk;
}

// The _xdatatype output: the header line in front of what the buffer holds.
Status WriteXdataType(FrameworkHeader* h, ExportTarget* t, int depth) {
  InterpreterContext* ctx = FrameworkContext(h);
  if (!IsCharArg(ctx, depth)) return kErrWrongArgType;
  std::string type;
  if (Status status = CharArgText(ctx, depth, &type)) return status;
  for (char& ch : type) {
    if (ch == '"') ch = '\'';
  }
  char end[2];
  const int32_t endLength = LineEndBytes(h, end);
  std::string line = "%KX xdata \"" + type + "\"";
  line.append(end, static_cast<size_t>(endLength));
  const auto n = static_cast<int32_t>(line.size());
  if (n > t->size - t->length) return kKxExhaustedResources;
  char* bytes = ExportBytes(h, t);
  std::memmove(bytes + n, bytes, static_cast<size_t>(t->length));
  std::memcpy(bytes, line.data(), static_cast<size_t>(n));
  t->length += n;
  return kOk;
}

// The units the outputs from k on would take in the state store (those
// that are not stored there counted as well).
int64_t RemainingOutputUnits(FrameworkHeader* h, const HandlerCodes& c, int32_t k) {
  InterpreterContext* ctx = FrameworkContext(h);
  int64_t units = 0;
  for (int32_t j = k; j < c.nOut; ++j) units += 1 + GetValueStorageSize(ctx, j);
  return units;
}

// The outputs of a successful call, the first output on top of the stack.
Status ProcessOutputs(FrameworkHeader* h, const HandlerCall& call, const HandlerCodes& c,
                      int32_t* stored, std::vector<int32_t>* storedCodes) {
  InterpreterContext* ctx = FrameworkContext(h);
  const int32_t back = call.nested && call.readBack ? 1 : 0;
  Status status = kOk;
  for (int32_t k = 0; k < c.nOut && status == 0; ++k) {
    const int depth = k;
    const int32_t code = HandlerOutput(h, c, k);
    switch (code) {
      case kVarParam:
        if (Status s = PickValues(ctx, depth, 1)) {
          status = s;
          break;
        }
        status = SetSubplotParam(h, call.subplot, call.id);
        break;
      case kVarXdata:
        if (call.exportTarget != nullptr) {
          bool typeFollows = false;
          for (int32_t j = k + 1; j < c.nOut; ++j) typeFollows |= HandlerOutput(h, c, j) == kVarXdatatype;
          status = WriteXdata(h, call.exportTarget, depth, call.exportTarget->length > 0 || typeFollows);
        }
        break;
      case kVarXdatatype:
        if (call.exportTarget != nullptr) status = WriteXdataType(h, call.exportTarget, depth);
        break;
      case kVarMsg: {
        std::string text;
        if (IsCharArg(ctx, depth) && CharArgText(ctx, depth, &text) == 0) {
          const size_t cut = text.find_first_of("\r\n");
          if (cut != std::string::npos) text.resize(cut);
          FrameworkHostRecord* host = HeaderHost(h);
          if (host != nullptr && host->statusText != nullptr) {
            host->statusText(h, call.id, text.c_str(), host->statusData);
          }
          if (uint8_t* w = FindWindowRecord(call.id, h)) WriteField(w, kWinStatusSet, 1);
        }
        break;
      }
      case kVarCursor: {
        bool on = false;
        if (GetBooleanArg(ctx, depth, &on) == 0) WriteHeader(h, kHdrCursorFlag, on ? 1 : 0);
        break;
      }
      case kVarIdleRate:
      case kVarIdleAmount: {
        double x = 0;
        int32_t rows = 0, cols = 0;
        double* re = nullptr;
        double* im = nullptr;
        if (GetMatrixArg(ctx, depth, &rows, &cols, &re, &im) == 0 && int64_t{rows} * cols > 0) {
          x = re[0];
        }
        if (uint8_t* w = FindWindowRecord(call.id, h)) {
          WriteField(w, kWinIdleMode, code == kVarIdleRate ? 1 : 2);
          WriteField(w, kWinNextIdle, x);
        }
        break;
      }
      default:
        status = SetApplicationVariable(h, call.id, back, code, depth);
        if (status == 0) {
          ++*stored;
          storedCodes->push_back(code);
        } else if (status == kKxVariableTooLargeForUndo) {
          NoteStoreShortage(h, RemainingOutputUnits(h, c, k));
        }
        break;
    }
  }
  return status;
}

// --- progress reports and standard input -------------------------------------------

constexpr int kProgressTimerSlot = 2;
constexpr double kFirstProgressReport = 0.5;  // seconds after the start
constexpr double kProgressInterval = 0.1;
constexpr char kStandardInputPrompt[] = "Standard input";
constexpr int32_t kTypedLineBytes = 4096;

bool ProgressReportingOn(FrameworkHeader* h) {
  const FrameworkHostRecord* host = HeaderHost(h);
  return host != nullptr && host->progress != nullptr && host->clock != nullptr;
}

void StartProgress(FrameworkHeader* h, int32_t id) {
  HeaderSeconds(h, kProgressTimerSlot, true, true);
  WriteHeader(h, kHdrNextProgressTime, kFirstProgressReport);
  if (uint8_t* w = FindWindowRecord(id, h)) WriteField(w, kWinProgress, -1.0);
}

// Between slices: the active report with the window's fraction, when due.
void ReportProgressWhenDue(FrameworkHeader* h, int32_t id) {
  FrameworkHostRecord* host = HeaderHost(h);
  const double elapsed = HeaderSeconds(h, kProgressTimerSlot, true, false);
  if (!(elapsed >= ReadHeader(h, kHdrNextProgressTime))) return;
  const uint8_t* w = FindWindowRecord(id, h);
  host->progress(true, elapsed, w != nullptr ? ReadField(w, kWinProgress) : -1.0,
                 host->progressData);
  WriteHeader(h, kHdrNextProgressTime, elapsed + kProgressInterval);
}

// After the handler: the host takes its progress display down when a
// report was made.
void EndProgress(FrameworkHeader* h) {
  FrameworkHostRecord* host = HeaderHost(h);
  if (ReadHeader(h, kHdrNextProgressTime) > kFirstProgressReport) {
    host->progress(false, 0.0, -1.0, host->progressData);
  }
  WriteHeader(h, kHdrNextProgressTime, kFirstProgressReport);
}

// A read of standard input asked for a line (kCtlNeedInput): the host asks the user
// through its dialog. A declined request reads as the end of input. False
// when the request did not come from the framework's hook.
bool SupplyStandardInput(FrameworkHeader* h) {
  FrameworkHostRecord* host = HeaderHost(h);
  if (host == nullptr || host->typedState != kInputAsked) return false;
  std::string line(kTypedLineBytes, '\0');
  int32_t length = 0;
  ++host->dialogsShown;
  const DialogRequest request{.prompt = kStandardInputPrompt,
                              .promptLength = static_cast<int32_t>(sizeof kStandardInputPrompt - 1),
                              .buffer = line.data(),
                              .capacity = kTypedLineBytes,
                              .length = &length,
                              .cancelButton = true,
                              .okDefault = true};
  const bool ok = host->dialog != nullptr && host->dialog(request, host->dialogData);
  if (!ok || length < 0 || length > kTypedLineBytes) {
    host->typedState = kInputEnded;
    return true;
  }
  line.resize(static_cast<size_t>(length));
  // What the user typed is one line.
  if (line.empty() || (line.back() != '\n' && line.back() != '\r')) line.push_back('\n');
  host->typedLine = std::move(line);
  host->typedPosition = 0;
  host->typedState = kInputLine;
  return true;
}

// While a handler reports progress, the interpreter's break check goes
// through here: the report due is made between the checks, which the
// interpreter makes every few hundred instructions, so that the run needs
// no slicing.
bool ProgressBreakCheck(void* data) {
  auto* host = static_cast<FrameworkHostRecord*>(data);
  ReportProgressWhenDue(HeaderOf(HostBlock(host)), host->progressWindow);
  return host->savedBreakCheck != nullptr && host->savedBreakCheck(host->savedBreakCheckArg);
}

void RouteBreakCheckThroughProgress(InterpreterContext* ctx, FrameworkHostRecord* host,
                                    int32_t id) {
  host->progressWindow = id;
  const BreakCheckHook outer = BreakCheckOf(ctx);
  host->savedBreakCheck = outer.test;
  host->savedBreakCheckArg = outer.arg;
  SetBreakCheck(ctx, BreakCheckHook{&ProgressBreakCheck, host});
}

void RestoreBreakCheck(InterpreterContext* ctx, FrameworkHostRecord* host) {
  SetBreakCheck(ctx, BreakCheckHook{host->savedBreakCheck, host->savedBreakCheckArg});
  host->savedBreakCheck = nullptr;
  host->savedBreakCheckArg = nullptr;
}

// The figure a figure handler (draw, the mouse handlers, fighandler)
// belongs to: the name of the figure record its own follows. False for
// any other handler.
bool HandlerFigureName(FrameworkHeader* h, int32_t header, int32_t offset, std::string* name) {
  const int64_t payload = int64_t{header} + offset;
  const int32_t used = RecordWordsUsed(h);
  int32_t figure = -1;
  for (int32_t i = header; i < used;) {
    const int32_t length = RecordLengthAt(h, i);
    const int32_t kind = RecordWord(h, i + kRecordKindWord);
    if (length == 0 || (kind == kRecordApplicationHeader && i != header)) return false;
    if (payload >= i && payload < int64_t{i} + length) {
      const char* text = nullptr;
      int32_t n = 0;
      if (kind < kRecordMouseDown || kind > kRecordFigHandler || figure < 0 ||
          !ReadStringField(h, figure + kRecordPayloadWord, figure + RecordLengthAt(h, figure),
                           &text, &n)) {
        return false;
      }
      name->assign(text, static_cast<size_t>(n));
      return true;
    }
    if (kind == kRecordFigure) figure = i;
    i += length;
  }
  return false;
}

// Where a handler is: "in NAME handler", the figure of a figure handler,
// and its place in the application's file (the file's name when the host
// compiled the application from one, and the line of its statement).
std::string HandlerPlaceText(FrameworkHeader* h, const HandlerCall& call) {
  std::string text = std::string("in ") + call.name + " handler";
  int32_t header = 0;
  if (FindApplicationHeader(h, call.id, &header) != 0) return text;
  std::string figure;
  if (HandlerFigureName(h, header, call.offset, &figure)) text += " of figure \"" + figure + "\"";
  const FrameworkHostRecord* host = HeaderHost(h);
  const std::string file =
      host != nullptr && host->sourceFileWindow == call.id ? host->sourceFile : std::string();
  const int32_t line = HandlerSourceLine(h, header, call.offset);
  std::string place = file;
  if (line > 0) place += (file.empty() ? "line " : ", line ") + std::to_string(line);
  if (!place.empty()) text += " (" + place + ")";
  return text;
}

// The line that names the failed handler after its error, and the error
// kept for the host's report of the event.
void WriteHandlerLine(FrameworkHeader* h, const HandlerCall& call, Status status) {
  InterpreterContext* ctx = FrameworkContext(h);
  const std::string place = HandlerPlaceText(h, call);
  WriteErrorText(ctx, place.c_str());
  if (FrameworkHostRecord* host = HeaderHost(h)) {
    host->failedHandlerMessage = ErrorLineText(ctx, status);
    host->failedHandlerPlace = place;
  }
}

// The error of a handler whose run ended well but whose outputs could not
// be stored: shown as the errors of its code are.
void ReportHandlerError(FrameworkHeader* h, const HandlerCall& call, Status status) {
  ShowError(FrameworkContext(h), status, true);
  if (call.name != nullptr) WriteHandlerLine(h, call, status);
}

// An event's handler failed: the host hears of the error shown for it.
void TellHandlerError(FrameworkHeader* h, const HandlerCall& call, Status status) {
  FrameworkHostRecord* host = HeaderHost(h);
  if (call.nested || status == 0 || status == kCtlDeclined || host == nullptr ||
      host->handlerError == nullptr || host->failedHandlerPlace.empty()) {
    return;
  }
  host->handlerError(h, call.id, host->failedHandlerMessage.c_str(),
                     host->failedHandlerPlace.c_str(), host->handlerErrorData);
}

// Runs the prepared call to its end: the status. A run that waits in a
// builtin below the call (its top frame `waitingFrame`) goes on after it.
Status RunPreparedCall(FrameworkBlock block, int32_t id, Status status, bool reporting,
                       int32_t waitingFrame) {
  FrameworkHostRecord* host = HeaderHost(HeaderOf(block));
  const bool routed =
      reporting && FrameworkContext(HeaderOf(block))->breakCheck != &ProgressBreakCheck;
  if (routed) RouteBreakCheckThroughProgress(FrameworkContext(HeaderOf(block)), host, id);
  while (status == kCtlSuspended ||
         (status == kCtlNeedInput && SupplyStandardInput(HeaderOf(block)))) {
    status = RunEnteredCall(FrameworkContext(HeaderOf(block)), false, waitingFrame);
    FrameworkHeader* h = HeaderOf(block);
    if (status != kCtlSuspended) continue;
    if (host != nullptr && host->breakTest != nullptr && host->breakTest(host->breakTestData)) {
      ShowError(FrameworkContext(h), kCtlHalted, true);
      status = kCtlHalted;
    } else if (reporting) {
      ReportProgressWhenDue(h, id);
    }
  }
  if (routed) RestoreBreakCheck(FrameworkContext(HeaderOf(block)), host);
  return status;
}

// A handler stopped for the debugger: handlers cannot be stepped; the
// variables of the frame it stopped in are shown instead.
void ReportDebugStop(InterpreterContext* ctx) {
  WriteErrorText(ctx, "Cannot step in KX handlers.");
  WriteErrorText(ctx, "Local variables:");
  // Best effort: a listing on the error stream.
  (void)DumpFrameVariables(ctx, kDefaultDumpPrecision);
}

// While a handler that may run again in more room runs, a shortage passes
// its catches and goes unshown when the room can be had and nothing the
// handler did outside the block forbids another run.
bool HandlerShortagePasses(InterpreterContext* ctx, Status status, void*) {
  FrameworkHeader* h = FrameworkHeaderOf(ctx);
  if (h == nullptr || !IsFrameworkMemoryError(status)) return false;
  NoteRunShortage(h, status);
  if (!RoomObtainable(h, status) || GuardRun(h, kHandlerRunAsked)) return false;
  HeaderHost(h)->shortagePassed = true;
  return true;
}

// How one attempt of a handler runs.
struct AttemptMode {
  bool reporting;  // progress reports and the break test while it runs
  bool mayGrow;    // a memory error may grow the block for another run
  bool passing;    // a shortage passes the handler's catches (not its last run)
};

// One attempt of InvokeHandler (steps 4.1 to 4.11): the status.
Status AttemptHandler(FrameworkBlock block, const HandlerCall& call, const AttemptMode& mode,
                      int32_t* stored, RetryNotes* notes, bool* outputsFailed) {
  *outputsFailed = false;
  notes->passed = false;
  FrameworkHeader* h = HeaderOf(block);
  InterpreterContext* ctx = FrameworkContext(h);
  int32_t header = 0;
  if (FindApplicationHeader(h, call.id, &header) != 0) return kKxNonexistentInstance;
  HandlerCodes c;
  int32_t valueIndex = 0;
  if (!ReadHandlerCodes(h, header, call.offset, &c) || !FunctionValueIndex(h, header, c, &valueIndex)) {
    return kKxUndefinedElement;
  }
  const int32_t scope = call.id != -1 ? ApplicationModuleWord(h, call.id) : 0;
  FrameworkHostRecord* host = HeaderHost(h);
  *PlotContextOf(ctx) = PlotBuiltinContext{h, call.id, 0, 0};
  WriteHeader(h, kHdrRunningSubplot, call.subplot);
  WriteHeader(h, kHdrParamSubplot, call.subplot);
  WriteHeader(h, kHdrRunningHandlerKind, call.kind);
  WriteHeader(h, kHdrKeyCode, static_cast<uint16_t>(call.key & 0xFFFF));
  WriteHeader(h, kHdrHandlerStream, call.stream);
  if (host != nullptr) {
    host->exchangeText = call.text;
    host->exchangeLength = call.text != nullptr ? call.textLength : 0;
  }
  WriteHeader(h, kHdrExchangeLength, call.exportTarget == nullptr ? call.textLength : 0);
  WriteHeader(h, kHdrCancelledFlag, 0);
  const int32_t back = call.nested && call.readBack ? 1 : 0;
  if (call.retry && !notes->saved) {
    SaveOutputs(h, call.id, back, c, &notes->outputs);
    notes->saved = true;
  }

  const MachineMark before = MarkMachine(ctx);
  if (host != nullptr) host->shortagePassed = false;
  const RoomShortageHook outer = InstallShortageTest(ctx, mode.mayGrow, mode.passing);
  Status status =
      PushValueRecord(ctx, reinterpret_cast<const double*>(RecordWordAddress(h, valueIndex)));
  if (uint8_t* w = FindWindowRecord(call.id, h)) WriteField(w, kWinReadBack, call.readBack ? 1 : 0);
  if (status == 0) {
    status = CallFunctionValue(ctx, 1, false, scope, c.nOut, false);
    // The handler's code is anonymous: its statements name no function,
    // and its frame says so before the first of them has run, so that a
    // break at its very start is not placed in "(inline)".
    if (status == 0 && HasFramesAboveMark(ctx, before)) CurrentFrame(ctx)->function = -1;
    if (status == 0) status = kCtlSuspended;
  }
  if (status == kCtlSuspended && IsWindowSandboxed(call.id, h) && HasFramesAboveMark(ctx, before)) {
    RestrictCurrentFrameFor(ctx, call.id);
  }
  if (status != 0 && status != kCtlSuspended && status != kCtlDeclined &&
      !RoomShortagePasses(ctx, status)) {
    ShowError(ctx, status, true);
  }
  status = RunPreparedCall(block, call.id, status, mode.reporting, before.frameIndex);
  h = HeaderOf(block);
  ctx = FrameworkContext(h);
  SetRoomShortageTest(ctx, outer);
  // A shortage that passed was not shown: the handler runs again, or runs
  // once more with its catches and shows it then.
  notes->passed = host != nullptr && host->shortagePassed && IsFrameworkMemoryError(status);
  if (status == kCtlDebugStop) {
    ReportDebugStop(ctx);
    // The stop is over: the frames go and the interpreter runs again.
    EndDebugStopError(ctx);
  } else if (status != 0 && status != kCtlDeclined && call.name != nullptr && !notes->passed) {
    WriteHandlerLine(h, call, status);
  }
  if (status != 0) {
    UnwindFramesAboveMark(ctx, before);
    CutStacksToMark(ctx, before);
  }
  if (call.hitCopy) WriteHeader(h, kHdrTakenHitResult, ReadHeader(h, kHdrHitResult));
  if (!ReadHandlerCodes(h, header, call.offset, &c)) return kKxUndefinedElement;
  if (status != 0) {
    for (int32_t k = 0; k < c.nOut; ++k) {
      if (HandlerOutput(h, c, k) == kVarCursor) WriteHeader(h, kHdrCursorFlag, 0);
    }
    if (status == kCtlDeclined && ReadHeader(h, kHdrCancelledFlag)) status = kOk;
    return status;
  }
  if (call.exportTarget != nullptr && !MeasureExportTarget(h, call.exportTarget)) {
    status = kKxExhaustedResources;
  } else {
    // While the block can still grow and the handler run again, a value
    // without room fails here rather than costing undo levels.
    if (host != nullptr) {
      host->storesWaitForGrowth = mode.mayGrow && mode.passing &&
                                  RoomObtainable(h, kKxVariableTooLargeForUndo) &&
                                  !GuardRun(h, kHandlerRunAsked);
    }
    const bool waitForGrowth = host != nullptr && host->storesWaitForGrowth;
    status = ProcessOutputs(h, call, c, stored, &notes->storedCodes);
    if (host != nullptr) host->storesWaitForGrowth = false;
    // Outputs that could not be stored are an error of the handler like
    // those of its code, shown now unless a growth is to make room.
    if (status != 0 && status != kCtlDeclined) {
      *outputsFailed = waitForGrowth;
      if (!waitForGrowth) ReportHandlerError(h, call, status);
    }
  }
  // The outputs leave the stack, processed or dropped.
  PopValuesToMark(ctx, before);
  // The marks only steer the make handlers: the call answers the handler's status.
  if (!call.nested && c.nOut > 0) (void)MarkMakeDependents(h, call.id, call.offset);
  if (!call.nested && status == 0 && *stored > 0 && host != nullptr &&
      host->variablesChanged != nullptr) {
    host->variablesChanged(block, call.id, host->variablesChangedData);
  }
  return status;
}

// What a draw handler wrote must be drawable: the renderer takes the room
// to draw each record from the free part of the display-list heap. Short
// of it, the block grows or is split again (the lists keep their records
// as they move); when no room can be had, the draw has failed for want of
// plot memory.
Status MakeDrawingRoom(FrameworkBlock block, const HandlerCall& call, bool mayGrow) {
  // Each round grows the block or gives the plot region more of it; the
  // bound stops a run of re-splits that gain too little.
  constexpr int kMaxRounds = 64;
  for (int round = 0; round < kMaxRounds; ++round) {
    FrameworkHeader* h = HeaderOf(block);
    const int64_t need = LargestDrawingRoom(h);
    if (need <= FreeDrawingRoom(h)) return kOk;
    NoteListShortage(h, need + kBlockHeadDoubles);
    if (!mayGrow || !ExpandFrameworkMemory(block, kKxPlotOverflow)) break;
    ReopenListInGrownRegion(HeaderOf(block));
  }
  ReportHandlerError(HeaderOf(block), call, kKxPlotOverflow);
  return kKxPlotOverflow;
}

void ResetHandlerContext(FrameworkHeader* h) {
  *PlotContextOf(FrameworkContext(h)) = PlotBuiltinContext{h, -1, 0, 0};
  WriteHeader(h, kHdrRunningSubplot, -1);
  WriteHeader(h, kHdrParamSubplot, -1);
  WriteHeader(h, kHdrRunningHandlerKind, kHandlerNone);
  if (FrameworkHostRecord* host = HeaderHost(h)) {
    host->callDepth = 0;
    host->exchangeText = nullptr;
    host->exchangeLength = 0;
  }
}

// What a handler run changes of the context of a run that waits in a
// builtin below it (a command at the console that refreshes a window runs
// the window's init and draw handlers at once): kept before the handler
// and given back after it, so that the waiting run goes on where it was,
// with its own window, subplot, pending calls and error state.
struct WaitingRun {
  WaitingRunMark machine{};
  int32_t windowId = -1;
  uint8_t freePlotting = 0;
  int32_t plotReserved = 0;
  int32_t runningSubplot = -1;
  int32_t paramSubplot = -1;
  int32_t handlerKind = 0;
  uint16_t keyCode = 0;
  int32_t handlerStream = 0;
  int32_t exchangeLength = 0;
  uint8_t cancelled = 0;
  const char* exchangeText = nullptr;
  int32_t exchangeTextLength = 0;
  int32_t callDepth = 0;
  int32_t typedState = 0;
};

WaitingRun KeepWaitingRun(FrameworkHeader* h) {
  WaitingRun w;
  InterpreterContext* ctx = FrameworkContext(h);
  w.machine = MarkWaitingRun(ctx);
  if (!w.machine.present) return w;
  const PlotBuiltinContext* plot = PlotContextOf(ctx);
  w.windowId = plot->windowId;
  w.freePlotting = plot->freePlotting;
  w.plotReserved = plot->reserved;
  w.runningSubplot = ReadHeader(h, kHdrRunningSubplot);
  w.paramSubplot = ReadHeader(h, kHdrParamSubplot);
  w.handlerKind = ReadHeader(h, kHdrRunningHandlerKind);
  w.keyCode = static_cast<uint16_t>(ReadHeader(h, kHdrKeyCode));
  w.handlerStream = ReadHeader(h, kHdrHandlerStream);
  w.exchangeLength = ReadHeader(h, kHdrExchangeLength);
  w.cancelled = static_cast<uint8_t>(ReadHeader(h, kHdrCancelledFlag));
  if (const FrameworkHostRecord* host = HeaderHost(h)) {
    w.exchangeText = host->exchangeText;
    w.exchangeTextLength = host->exchangeLength;
    w.callDepth = host->callDepth;
    w.typedState = host->typedState;
  }
  return w;
}

void GiveBackWaitingRun(FrameworkHeader* h, const WaitingRun& w) {
  if (!w.machine.present) return;
  InterpreterContext* ctx = FrameworkContext(h);
  GiveBackWaitingRun(ctx, w.machine);
  *PlotContextOf(ctx) = PlotBuiltinContext{h, w.windowId, w.freePlotting, w.plotReserved};
  WriteHeader(h, kHdrRunningSubplot, w.runningSubplot);
  WriteHeader(h, kHdrParamSubplot, w.paramSubplot);
  WriteHeader(h, kHdrRunningHandlerKind, w.handlerKind);
  WriteHeader(h, kHdrKeyCode, w.keyCode);
  WriteHeader(h, kHdrHandlerStream, w.handlerStream);
  WriteHeader(h, kHdrExchangeLength, w.exchangeLength);
  WriteHeader(h, kHdrCancelledFlag, w.cancelled);
  if (FrameworkHostRecord* host = HeaderHost(h)) {
    host->exchangeText = w.exchangeText;
    host->exchangeLength = w.exchangeTextLength;
    host->callDepth = w.callDepth;
    host->typedState = w.typedState;
  }
}

// The make handlers of the instance in record order: their record offsets.
std::vector<int32_t> MakeHandlerOffsets(FrameworkHeader* h, int32_t id, int32_t header) {
  std::vector<int32_t> offsets;
  int32_t position = -1;
  while (FindHandlerRecord(h, id, &position, kRecordMake) == 0) {
    const int32_t offset = HandlerOffsetOfRecord(h, header, position);
    if (offset >= 0) offsets.push_back(offset);
  }
  return offsets;
}

bool HasOutput(FrameworkHeader* h, const HandlerCodes& c, int32_t code) {
  for (int32_t k = 0; k < c.nOut; ++k) {
    if (HandlerOutput(h, c, k) == code) return true;
  }
  return false;
}

}  // namespace

int32_t LineEndBytes(const FrameworkHeader* h, char out[2]) {
  const int32_t mode = ReadHeader(h, kHdrLineEndingMode);
  int32_t n = 0;
  if (mode != 1) out[n++] = '\r';
  if (mode != 0) out[n++] = '\n';
  return n;
}

// The file's line of a handler's statement, which the header of its
// compiled call keeps (0 when unknown: a line beyond a code word).
int32_t HandlerSourceLine(FrameworkHeader* h, int32_t header, int32_t offset) {
  HandlerCodes c;
  int32_t at = 0;
  if (!ReadHandlerCodes(h, header, offset, &c) || !FunctionValueIndex(h, header, c, &at)) return 0;
  ElementHeader value;
  std::memcpy(&value, RecordWordAddress(h, at), sizeof value);
  // The inline value's data: its code word count, then the function header.
  uint16_t fields[kHeaderFixedWords];
  if (value.flags != kFlagTypedBlock || value.aux != kBlockInline ||
      int64_t{value.cells} * 8 < 2 + int64_t{sizeof fields}) {
    return 0;
  }
  const auto* data =
      reinterpret_cast<const uint8_t*>(RecordWordAddress(h, at + kValueRecordHeaderWords));
  std::memcpy(fields, data + 2, sizeof fields);
  const int32_t line = HeaderSourceLine(fields);
  return line > 0 ? line : 0;
}

int32_t HandlerPayloadIndex(FrameworkHeader* h, int32_t i) {
  const int32_t length = RecordLengthAt(h, i);
  if (length == 0) return -1;
  const int32_t kind = RecordWord(h, i + kRecordKindWord);
  auto stringWords = [&](int32_t at) {
    return at < i + length ? StringFieldWords(RecordWord(h, at)) : 0;
  };
  // The words between the frame and the handler payload.
  const int32_t payload = i + kRecordPayloadWord;
  int32_t prefix = -1;
  if ((kind >= kRecordInit && kind <= kRecordOutput) || kind == kRecordMake ||
      kind == kRecordMouseOut || (kind >= kRecordDraw && kind <= kRecordResize) ||
      kind == kRecordIdle) {
    prefix = 0;
  } else if (kind == kRecordDocOpen || kind == kRecordDocSave) {
    prefix = stringWords(payload);
    prefix += stringWords(payload + prefix);
  } else if (kind == kRecordImport) {
    prefix = kImportLabelWord - kRecordPayloadWord + stringWords(i + kImportLabelWord);
  } else if (kind == kRecordExport || kind == kRecordPublicHandler || kind == kRecordMenu ||
             kind == kRecordKeyDown) {
    prefix = stringWords(payload);
  } else if ((kind >= kRecordMouseDown && kind <= kRecordMouseOver) ||
             (kind >= kRecordMouseScroll && kind <= kRecordDragOut)) {
    prefix = kElementIdWord + 1 - kRecordPayloadWord;
  } else if (kind == kRecordWatch) {
    const int32_t g = i + kWatchCountWord < i + length ? RecordWord(h, i + kWatchCountWord) : -1;
    prefix = g >= 0 && g < length ? kWatchCodesWord - kRecordPayloadWord + g : -1;
  }
  // The payload holds at least its two counts.
  if (prefix < 0 || prefix > length - kRecordPayloadWord - kHandlerCodesWord) return -1;
  return payload + prefix;
}

bool HandlerValuesAreSound(FrameworkHeader* h) {
  InterpreterContext* ctx = FrameworkContext(h);
  const int32_t used = RecordWordsUsed(h);
  for (int32_t i = 0; i < used;) {
    const int32_t length = RecordLengthAt(h, i);
    if (length == 0) return false;
    const int32_t payload = HandlerPayloadIndex(h, i);
    HandlerCodes c;
    int32_t at = 0;
    if (payload >= 0 && ReadHandlerCodes(h, 0, payload, &c) && FunctionValueIndex(h, 0, c, &at)) {
      // The value is copied to doubles on their own boundary.
      const int64_t cells =
          kValueRecordHeaderWords / 2 + int64_t{RecordWord(h, at + kValueRecordCellsWord)};
      std::vector<double> value(static_cast<size_t>(cells));
      std::memcpy(value.data(), RecordWordAddress(h, at), static_cast<size_t>(cells) * 8);
      if (!IsValueRecordSound(ctx, value.data(), cells)) return false;
    }
    // So are the values of a loaded instance's data.
    std::vector<double> data;
    if (ReadDataRecordValues(h, i, &data) &&
        !IsValueRecordSound(ctx, data.data(), static_cast<int64_t>(data.size()))) {
      return false;
    }
    i += length;
  }
  return true;
}

int32_t HandlerOffsetOfRecord(FrameworkHeader* h, int32_t header, int32_t recordIndex) {
  const int32_t payload = HandlerPayloadIndex(h, recordIndex);
  return payload < 0 ? -1 : payload - header;
}

bool ReadHandlerCodes(FrameworkHeader* h, int32_t header, int32_t offset, HandlerCodes* c) {
  const int64_t payload = int64_t{header} + offset;
  const int32_t used = RecordWordsUsed(h);
  if (offset < 0 || payload + kHandlerCodesWord > used) return false;
  c->payload = static_cast<int32_t>(payload);
  c->nIn = RecordWord(h, c->payload + kHandlerInputCountWord);
  c->nOut = RecordWord(h, c->payload + kHandlerOutputCountWord);
  return c->nIn >= 0 && c->nOut >= 0 && payload + HandlerValueWord(c->nIn, c->nOut) <= used;
}

bool HandlerUsesCode(FrameworkHeader* h, const HandlerCodes& c, int32_t code) {
  for (int32_t k = 0; k < c.nOut + c.nIn; ++k) {
    if (RecordWord(h, c.payload + kHandlerCodesWord + k) == code) return true;
  }
  return false;
}

RoomShortageHook InstallShortageTest(InterpreterContext* ctx, bool mayGrow, bool passing) {
  const RoomShortageHook before = RoomShortageTestOf(ctx);
  if (mayGrow)
    SetRoomShortageTest(ctx, RoomShortageHook{passing ? &HandlerShortagePasses : nullptr, nullptr});
  return before;
}

bool GuardRun(FrameworkHeader* h, int32_t phase) {
  FrameworkHostRecord* host = HeaderHost(h);
  return host != nullptr && host->handlerRunGuard != nullptr &&
         host->handlerRunGuard(phase, host->handlerRunGuardData);
}

bool GrowForAnotherRun(FrameworkBlock block, Status status) {
  FrameworkHeader* h = HeaderOf(block);
  if (!IsFrameworkMemoryError(status) || GuardRun(h, kHandlerRunFailed)) return false;
  // A shortage of untrusted code that did not pass its catches (the block
  // at its ceiling, or the budget spent) has been its error: no run again.
  FrameworkHostRecord* host = HeaderHost(h);
  if (host != nullptr && host->shortInUntrustedCode && !host->shortagePassed) return false;
  // The next run, in more room or with its catches, goes on with what
  // untrusted code has spent: running again hands out no new budget.
  InterpreterContext* ctx = FrameworkContext(h);
  CarryUntrustedSpending(ctx, UntrustedSpendingOfRun(ctx));
  return ExpandFrameworkMemory(block, status);
}

namespace {

// Where a handler's reads of its input text stand.
struct InputPlace {
  int32_t position = 0;
  bool lineRead = false;
};

InputPlace KeepInputPlace(FrameworkHeader* h) {
  const FrameworkHostRecord* host = HeaderHost(h);
  if (host == nullptr) return {};
  return {host->inputPosition, host->inputLineRead};
}

void RestoreInputPlace(FrameworkHeader* h, const InputPlace& place) {
  FrameworkHostRecord* host = HeaderHost(h);
  if (host == nullptr) return;
  host->inputPosition = place.position;
  host->inputLineRead = place.lineRead;
}

// InvokeHandler's run of the handler.
Status InvokeHandlerRun(FrameworkBlock block, const HandlerCall& call) {
  FrameworkHeader* h = HeaderOf(block);
  if (uint8_t* w = FindWindowRecord(call.id, h)) SetInteractiveByKind(w, call.kind);
  // A handler run from inside running code (a builtin that redraws a
  // window) must not grow the block: the code that called the builtin
  // keeps addresses into it. Its memory errors are returned instead.
  const bool mayGrow = call.retry && FrameworkContext(h)->running == 0;
  // A handler refused because another runs leaves that one's reports alone.
  const bool reporting =
      !call.nested && ProgressReportingOn(h) && !ReadHeader(h, kHdrHandlerRunning);
  const bool guarded = mayGrow && !call.nested;
  if (guarded) {
    GuardRun(h, kHandlerRunStarts);
    BeginRoomRun(h);
  }
  if (!call.nested) {
    if (FrameworkHostRecord* host = HeaderHost(h)) host->failedHandlerPlace.clear();
    if (reporting) StartProgress(h, call.id);
    Status status = RunMakeHandlers(block, call.id, call.offset, call.readBack, mayGrow);
    while (mayGrow && GrowForAnotherRun(block, status)) {
      status = RunMakeHandlers(block, call.id, call.offset, call.readBack, mayGrow);
    }
    h = HeaderOf(block);
    if (status == 0 && ReadHeader(h, kHdrHandlerRunning)) status = kCtlDeclined;
    if (status != 0) {
      if (reporting) EndProgress(h);
      if (guarded) {
        GuardRun(h, kHandlerRunEnds);
        ForgetUntrustedSpending(FrameworkContext(h));
      }
      TellHandlerError(h, call, status);
      return status;
    }
    WriteHeader(h, kHdrHandlerRunning, 1);
    // A line typed for an earlier handler is not read by this one.
    if (FrameworkHostRecord* host = HeaderHost(h)) host->typedState = kInputArmed;
  }
  OpenDisplayList list{};
  const bool listOpen = GetOpenDisplayList(h, &list);
  const int32_t usedBefore = list.used;
  RetryNotes notes;
  Status status = kOk;
  bool outputsFailed = false;
  bool passing = mayGrow;
  const InputPlace inputStart = KeepInputPlace(h);
  for (;;) {
    h = HeaderOf(block);
    if (listOpen && GetOpenDisplayList(h, &list)) SetOpenDisplayListUsed(h, usedBefore);
    int32_t stored = 0;
    const AttemptMode mode{.reporting = reporting, .mayGrow = mayGrow, .passing = passing};
    status = AttemptHandler(block, call, mode, &stored, &notes, &outputsFailed);
    if (!mayGrow || !passing) break;
    const bool grown = GrowForAnotherRun(block, status);
    // Room that did not come after all: the shortage that passed the
    // handler's catches reaches them in one more run.
    if (!grown && !notes.passed) break;
    passing = grown;
    h = HeaderOf(block);
    if (grown && listOpen) ReopenListInGrownRegion(h);
    // The next attempt starts from the values the first one read; when
    // they cannot be put back, the handler has failed.
    if (!RestoreOutputs(h, call.id, call.nested && call.readBack ? 1 : 0, &notes)) break;
    // So does its input text, read again from where the first one began.
    RestoreInputPlace(h, inputStart);
  }
  h = HeaderOf(block);
  // Outputs that waited for a growth that did not come.
  if (outputsFailed && status != 0) ReportHandlerError(h, call, status);
  if (status == 0 && call.kind == kHandlerDraw) status = MakeDrawingRoom(block, call, mayGrow);
  h = HeaderOf(block);
  TellHandlerError(h, call, status);
  ResetHandlerContext(h);
  if (!call.nested) WriteHeader(h, kHdrHandlerRunning, 0);
  if (reporting) EndProgress(h);
  if (guarded) {
    GuardRun(h, kHandlerRunEnds);
    ForgetUntrustedSpending(FrameworkContext(h));
  }
  return status;
}

}  // namespace

Status InvokeHandler(FrameworkBlock block, const HandlerCall& call) {
  // Run from inside a builtin, the handler leaves the waiting run's context
  // as it found it (the block cannot grow meanwhile: see mayGrow).
  const WaitingRun waiting = KeepWaitingRun(HeaderOf(block));
  const Status status = InvokeHandlerRun(block, call);
  GiveBackWaitingRun(HeaderOf(block), waiting);
  // An event's handler has ended, its error (or its cancel) shown and told
  // with its line: that line places nothing that comes after, such as an
  // undo with no level left. A nested handler's error belongs to the code
  // around it, which still shows it.
  if (!call.nested) ForgetErrorLine(FrameworkContext(HeaderOf(block)));
  return status;
}

Status HandlerCallForRecord(FrameworkHeader* h, int32_t id, int32_t recordOffset, HandlerKind kind,
                            const char* name, HandlerCall* call) {
  int32_t header = 0;
  if (Status status = FindApplicationHeader(h, id, &header)) return status;
  call->id = id;
  // The offset may come from a dumped window: a record past the stream is none.
  const int64_t index = int64_t{header} + recordOffset;
  call->offset = recordOffset >= 0 && index < RecordWordsUsed(h)
                     ? HandlerOffsetOfRecord(h, header, static_cast<int32_t>(index))
                     : -1;
  call->kind = kind;
  call->name = name;
  return call->offset < 0 ? kKxUndefinedElement : kOk;
}

Status InvokeWithUndoLevel(FrameworkBlock block, const HandlerCall& call) {
  const UndoScope level = FrameworkUndoScope(block, call.id);
  // A window whose store has no levels yet runs the handler without one.
  const bool opened = OpenUndoScope(level) == 0;
  const Status status = InvokeHandler(block, call);
  if (!opened) return status;
  if (status != 0) {
    // The handler's failure is the answer; its level goes with it.
    (void)AbandonUndoScope(level);
    return status;
  }
  CommitUndoScope(level);
  return kOk;
}

bool AnyMakeInputChanged(int32_t id, FrameworkHeader* h, int32_t offset, int32_t back) {
  uint8_t* store = RegionStart(h, kStateRegion);
  int32_t header = 0;
  HandlerCodes c;
  if (FindApplicationHeader(h, id, &header) != 0 || !ReadHandlerCodes(h, header, offset, &c)) {
    return false;
  }
  // Only a missing level fails: it has no marks.
  (void)ClearChangeMarks(store, id, LevelsBack{back});
  bool marked = false;
  for (int32_t k = 0; k < c.nIn; ++k) {
    const int32_t code = HandlerInput(h, c, k);
    if (IsStandard(code) || IsStateValueSet(store, id, LevelsBack{back}, code)) continue;
    // A variable of the table: a missing level leaves nothing to mark.
    if (IsStateVariable(store, id, code)) (void)MarkStateChanged(store, id, LevelsBack{back}, code);
    marked = true;
  }
  if (!marked) return false;
  const std::vector<int32_t> makes = MakeHandlerOffsets(h, id, header);
  for (bool added = true; added;) {
    added = false;
    for (int32_t offsetOfMake : makes) {
      HandlerCodes m;
      if (!ReadHandlerCodes(h, header, offsetOfMake, &m)) continue;
      bool wanted = false;
      for (int32_t k = 0; k < m.nOut && !wanted; ++k) {
        wanted = IsStateValueChanged(store, id, LevelsBack{back}, HandlerOutput(h, m, k));
      }
      if (!wanted) continue;
      for (int32_t k = 0; k < m.nIn; ++k) {
        const int32_t code = HandlerInput(h, m, k);
        if (!IsStateVariable(store, id, code) ||
            IsStateValueSet(store, id, LevelsBack{back}, code) ||
            IsStateValueChanged(store, id, LevelsBack{back}, code)) {
          continue;
        }
        (void)MarkStateChanged(store, id, LevelsBack{back}, code);  // as above
        added = true;
      }
      if (added) break;
    }
  }
  return true;
}

Status RunMakeHandlers(FrameworkBlock block, int32_t id, int32_t offset, bool readBack,
                       bool retry) {
  FrameworkHeader* h = HeaderOf(block);
  int32_t header = 0;
  if (Status status = FindApplicationHeader(h, id, &header)) return status;
  const int32_t back = readBack ? 1 : 0;
  // Each round makes at least one variable: the rounds are bounded by the
  // number of make handlers (a generous multiple guards damaged records).
  size_t rounds = 1;
  for (size_t round = 0; round < rounds; ++round) {
    h = HeaderOf(block);
    if (!AnyMakeInputChanged(id, h, offset, back)) return kOk;
    uint8_t* store = RegionStart(h, kStateRegion);
    int32_t chosen = -1;
    const std::vector<int32_t> makes = MakeHandlerOffsets(h, id, header);
    if (round == 0) rounds = 4 * makes.size() + 4;
    for (int32_t candidate : makes) {
      HandlerCodes m;
      if (!ReadHandlerCodes(h, header, candidate, &m) || m.nOut == 0) continue;
      bool wanted = false;
      for (int32_t k = 0; k < m.nOut && !wanted; ++k) {
        wanted = IsStateValueChanged(store, id, LevelsBack{back}, HandlerOutput(h, m, k));
      }
      bool ready = wanted;
      for (int32_t k = 0; k < m.nIn && ready; ++k) {
        const int32_t code = HandlerInput(h, m, k);
        if (!IsVariableCode(code) || IsStandard(code) || !IsStateVariable(store, id, code))
          continue;
        ready = IsStateValueSet(store, id, LevelsBack{back}, code);
      }
      if (ready) {
        chosen = candidate;
        break;
      }
    }
    if (chosen < 0) return kOk;
    if (Status status = ClearChangeMarks(store, id, LevelsBack{back})) return status;
    HandlerCall make;
    make.id = id;
    make.offset = chosen;
    make.readBack = readBack;
    make.retry = retry;
    make.nested = true;
    make.kind = kHandlerMake;
    make.stream = -1;
    make.name = "make";
    if (Status status = InvokeHandler(block, make)) return status;
  }
  return kOk;
}

Status MarkMakeDependents(FrameworkHeader* h, int32_t id, int32_t offset) {
  uint8_t* store = RegionStart(h, kStateRegion);
  int32_t header = 0;
  HandlerCodes ran;
  if (Status status = FindApplicationHeader(h, id, &header)) return status;
  if (!ReadHandlerCodes(h, header, offset, &ran)) return kKxUndefinedElement;
  const std::vector<int32_t> makes = MakeHandlerOffsets(h, id, header);
  auto markOutputs = [&](const HandlerCodes& m, bool skipRan) {
    bool added = false;
    for (int32_t k = 0; k < m.nOut; ++k) {
      const int32_t code = HandlerOutput(h, m, k);
      if (!IsStateVariable(store, id, code) || IsStateValueChanged(store, id, LevelsBack{0}, code))
        continue;
      if (skipRan && HasOutput(h, ran, code)) continue;
      // A variable of the table, at the newest level.
      (void)MarkStateChanged(store, id, LevelsBack{0}, code);
      added = true;
    }
    return added;
  };
  bool added = false;
  for (int32_t m0 : makes) {
    HandlerCodes m;
    if (!ReadHandlerCodes(h, header, m0, &m) || m.nIn == 0) continue;
    for (int32_t k = 0; k < m.nIn; ++k) {
      if (HasOutput(h, ran, HandlerInput(h, m, k))) {
        added |= markOutputs(m, true);
        break;
      }
    }
  }
  while (added) {
    added = false;
    for (int32_t m0 : makes) {
      HandlerCodes m;
      if (!ReadHandlerCodes(h, header, m0, &m)) continue;
      for (int32_t k = 0; k < m.nIn; ++k) {
        if (IsStateValueChanged(store, id, LevelsBack{0}, HandlerInput(h, m, k))) {
          added |= markOutputs(m, false);
          break;
        }
      }
    }
  }
  return ClearChangeMarks(store, id, LevelsBack{0});
}

Status RunHandlersOfKind(FrameworkBlock block, int32_t id, AppRecordKind recordKind,
                         HandlerKind kind, const char* name, int32_t* ran) {
  int32_t position = -1;
  if (ran != nullptr) *ran = 0;
  for (;;) {
    FrameworkHeader* h = HeaderOf(block);
    if (FindHandlerRecord(h, id, &position, recordKind) != 0) return kOk;
    int32_t header = 0;
    if (Status status = FindApplicationHeader(h, id, &header)) return status;
    HandlerCall call;
    call.id = id;
    call.offset = HandlerOffsetOfRecord(h, header, position);
    call.kind = kind;
    call.name = name;
    if (call.offset < 0) continue;
    if (ran != nullptr) ++*ran;
    if (Status status = InvokeHandler(block, call)) return status;
  }
}

}  // namespace kx
