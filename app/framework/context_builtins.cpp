// The handler-context builtins: what a handler reads of its event and what
// it asks the framework to do next.
#include "app/framework/context_builtins.h"

#include <cmath>
#include <string>

#include "app/framework/app_builtins.h"
#include "app/framework/app_menus.h"
#include "app/framework/event_variables.h"
#include "app/framework/name_table.h"
#include "app/framework/state_store.h"
#include "app/framework/window_records.h"
#include "engine/machine/args.h"
#include "engine/machine_tables/bytecode.h"
#include "engine/values/containers.h"
#include "engine/machine/frames.h"
#include "engine/values/push.h"
#include "engine/machine/stack.h"
#include "engine/status/status.h"
#include "engine/machine/text.h"
#include "engine/machine/calls/functable.h"

namespace kx {

namespace {

// The running instance's window, or null (*h null outside a framework).
uint8_t* ContextWindow(InterpreterContext* ctx, FrameworkHeader** h, int32_t* id) {
  *h = FrameworkHeaderOf(ctx);
  PlotBuiltinContext* plot = PlotContextOf(ctx);
  // The header comes back through h even when the window is missing, but id is written only once
  // both contexts exist, so callers start it at -1 and test the returned record before using
  // either.
  if (*h == nullptr || plot == nullptr) return nullptr;
  *id = plot->windowId;
  return FindWindowRecord(*id, *h);
}

// The length is passed explicitly from the string's size, so an empty string pushes a text of
// length 0 and no terminator is relied on.
Status PushText(InterpreterContext* ctx, const std::string& text) {
  return PushStringFromUtf8(ctx, static_cast<int32_t>(text.size()), text.data());
}

// The exchange text of the running event.
void ExchangeText(FrameworkHeader* h, const char** text, int32_t* length) {
  // The text is borrowed from the host record, not copied. The length is forced to 0 whenever
  // there is no text, so the parser is not handed a stale length with a null pointer.
  FrameworkHostRecord* host = HeaderHost(h);
  *text = host != nullptr ? host->exchangeText : nullptr;
  *length = host != nullptr && host->exchangeText != nullptr ? host->exchangeLength : 0;
}

}  // namespace

Status PushEventBuiltin(InterpreterContext* ctx, int32_t code) {
  FrameworkHeader* h = nullptr;
  int32_t id = -1;
  const uint8_t* w = ContextWindow(ctx, &h, &id);
  // This test has to come before the access check and the field read below: without a window, id
  // may still be -1 and w is null.
  if (w == nullptr) return code == kVarV ? PushEmptyStruct(ctx) : PushEmptyMatrix(ctx);
  // The event and the variables (_v) of a window that is not its own are
  // not restricted code's to read.
  if (Status status = CheckWindowAccess(ctx, id)) return status;
  // Handlers that run one level back (drags, mouse up) read their inputs there.
  return GetEventVariable(code, h, id, ReadField(w, kWinReadBack) ? 1 : 0);
}

// Reports whether the window's script-due field is set. Without a window the answer is false
// rather than an error, so the call works outside a framework as well.
Status firstrun(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)nargin;
  (void)nargout;
  (void)userData;
  FrameworkHeader* h = nullptr;
  int32_t id = -1;
  const uint8_t* w = ContextWindow(ctx, &h, &id);
  return PushLogicalScalar(ctx, w != nullptr && ReadField(w, kWinScriptDue) != 0);
}

Status EventNameBuiltin(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)nargin;
  (void)nargout;
  (void)userData;
  // Indexed by record kind minus 31, so the order must follow kRecordMouseDown (31) to kRecordDraw
  // (41) without gaps. Kind 38, for example, gives entry 7, "mousescroll". Kind 33, the continued
  // drag, holds its place with an empty name.
  static const char* const kNames[] = {"mousedown", "mousedrag", "", "mouseup", "mousedoubleclick",
                                       "mouseover", "mouseout", "mousescroll", "dragin", "dragout",
                                       "draw"};
  FrameworkHeader* h = nullptr;
  int32_t id = -1;
  const uint8_t* w = ContextWindow(ctx, &h, &id);
  // The window is tested first because the blank flag lives in its record. The flag hides the
  // event's name even while a handler kind is set.
  if (w == nullptr || ReadField(w, kWinScriptEventBlank)) return PushText(ctx, "");
  const int32_t kind = ReadHeader(h, kHdrRunningHandlerKind);
  // Handlers outside the table's range, such as key handlers (45) or idle handlers (46), give
  // empty text instead of reading past the table.
  return PushText(ctx, kind >= 31 && kind <= 41 ? kNames[kind - 31] : "");
}

Status KeyBuiltin(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)nargin;
  (void)nargout;
  (void)userData;
  FrameworkHeader* h = nullptr;
  int32_t id = -1;
  if (ContextWindow(ctx, &h, &id) == nullptr) return PushText(ctx, "");
  const int32_t key = ReadHeader(h, kHdrKeyCode);
  static const char* const kArrows[] = {"up", "down", "left", "right"};
  // The four arrow codes are consecutive and in the table's order, so 0xF702 gives index 2,
  // "left". They are caught here because the conversion below would turn them into private-use
  // characters.
  if (key >= 0xF700 && key <= 0xF703) return PushText(ctx, kArrows[key - 0xF700]);
  // Zero means no key. Without this test the conversion below would be given a NUL character.
  if (key == 0) return PushText(ctx, "");
  // The key is taken as a single UTF-16 unit, so only its low 16 bits count. Code 0xE9 becomes the
  // two UTF-8 bytes of "é".
  const char16_t unit = static_cast<char16_t>(key);
  std::string text;
  AppendWideAsUtf8(&unit, 1, &text);
  return PushText(ctx, text);
}

Status InputDescriptorBuiltin(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)nargin;
  (void)nargout;
  (void)userData;
  FrameworkHeader* h = nullptr;
  int32_t id = -1;
  // Without a window the result is the empty matrix, so a caller can tell a missing stream from a
  // descriptor number.
  if (ContextWindow(ctx, &h, &id) == nullptr) return PushEmptyMatrix(ctx);
  return PushRealScalar(ctx, ReadHeader(h, kHdrHandlerStream));
}

namespace {

// Shared by the width and height builtins. The rectangle holds x0, x1, y0, y1, so the axis only
// picks the starting index, and a missing window gives 0.
Status PlotExtent(InterpreterContext* ctx, bool horizontal) {
  FrameworkHeader* h = nullptr;
  int32_t id = -1;
  const uint8_t* w = ContextWindow(ctx, &h, &id);
  if (w == nullptr) return PushRealScalar(ctx, 0);
  const int at = horizontal ? 0 : 2;  // x0, x1 or y0, y1
  const double extent = ReadField(w, kWinPlotRect[at + 1]) - ReadField(w, kWinPlotRect[at]);
  // The vertical ends may run either way: y0 = 300 and y1 = 20 differ by -280 and give a height of
  // 280. The width keeps the sign of x1 - x0.
  return PushRealScalar(ctx, horizontal ? extent : std::fabs(extent));
}

}  // namespace

Status WidthBuiltin(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)nargin;
  (void)nargout;
  (void)userData;
  return PlotExtent(ctx, true);
}

Status HeightBuiltin(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)nargin;
  (void)nargout;
  (void)userData;
  return PlotExtent(ctx, false);
}

Status XdataBuiltin(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)nargin;
  (void)nargout;
  (void)userData;
  FrameworkHeader* h = nullptr;
  int32_t id = -1;
  if (ContextWindow(ctx, &h, &id) == nullptr) return PushText(ctx, "");
  // A value stored in the window's state wins over the event's exchange text, which is parsed only
  // when none is set. The region's start is fetched at the call because regions move when the
  // block grows.
  if (IsStateValueSet(RegionStart(h, kStateRegion), id, LevelsBack{0}, kVarXdata)) {
    return PushApplicationVariable(kVarXdata, 0, h, id);
  }
  const char* text = nullptr;
  int32_t length = 0;
  ExchangeText(h, &text, &length);
  return ParseXdataText(h, kVarXdata, text, length);
}

Status XdataTypeBuiltin(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)nargin;
  (void)nargout;
  (void)userData;
  FrameworkHeader* h = nullptr;
  int32_t id = -1;
  if (ContextWindow(ctx, &h, &id) == nullptr) return PushText(ctx, "");
  const char* text = nullptr;
  int32_t length = 0;
  ExchangeText(h, &text, &length);
  // The same parser serves both builtins, and the variable code selects what it pushes. The type
  // comes from the exchange text alone, whatever _xdata value the state holds.
  return ParseXdataText(h, kVarXdatatype, text, length);
}

Status AutoBuiltin(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)nargin;
  (void)nargout;
  (void)userData;
  // The statement information of the running code names its function; a
  // definition's frame has no header of its own, so the function table's
  // header tells whether that function is a definition.
  const CallFrame* frame = CurrentFrame(ctx);
  // With no running frame the index is -1, which skips the table lookup and ends in the same error
  // as a function that is not a definition.
  const int32_t function = frame != nullptr ? frame->function : -1;
  const uint16_t* header = function >= 0 ? CompiledFunctionHeaderOf(ctx, function) : nullptr;
  if (header == nullptr || (HeaderFlags(header) & kFnConstantDefinition) == 0) {
    return kErrBadContext;
  }
  return PushRealScalar(ctx, function);
}

Status CursorBuiltin(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)nargin;
  (void)userData;
  bool on = false;
  // Text is refused before the boolean conversion is tried. The argument stays on the stack until
  // each check has passed and is popped only after the flag is written.
  if (IsCharArg(ctx, 0) || GetBooleanArg(ctx, 0, &on) != 0) return kErrWrongArgType;
  FrameworkHeader* h = FrameworkHeaderOf(ctx);
  if (h == nullptr) return kErrBadContext;
  // The cursor, the status line and the idle timing are the running
  // window's: restricted code sets them only for a window of its own.
  if (Status status = CheckRunningWindowAccess(ctx)) return status;
  WriteHeader(h, kHdrCursorFlag, on ? 1 : 0);
  PopValues(ctx, 1);
  // The setters share this convention: a negative nargout gets a void value, and any other count
  // gets nothing pushed.
  return nargout < 0 ? PushVoid(ctx) : kOk;
}

Status MessageBuiltin(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)nargin;
  (void)userData;
  if (!IsCharArg(ctx, 0)) return kErrWrongArgType;
  FrameworkHeader* h = nullptr;
  int32_t id = -1;
  uint8_t* w = ContextWindow(ctx, &h, &id);
  if (w == nullptr) return kErrBadContext;
  if (Status status = CheckRunningWindowAccess(ctx)) return status;
  std::string text;
  if (Status status = CharArgText(ctx, 0, &text)) return status;
  // The status line shows one line, so the text is cut at the first CR or LF: "Saving\nstep 2"
  // shows "Saving".
  const size_t cut = text.find_first_of("\r\n");
  if (cut != std::string::npos) text.resize(cut);
  // The mark is set even when the host has no status callback, so the window record notes the
  // message either way.
  WriteField(w, kWinStatusSet, 1);
  FrameworkHostRecord* host = HeaderHost(h);
  // The text belongs to this call. A callback that needs it later has to copy it before returning.
  if (host != nullptr && host->statusText != nullptr) host->statusText(h, id, text.c_str(), host->statusData);
  PopValues(ctx, 1);
  return nargout < 0 ? PushVoid(ctx) : kOk;
}

namespace {

// Both idle setters end here, _idletime with mode 1 and _idleprop with mode 2. They write the same
// two fields, so the later call replaces the earlier one's number and its mode together.
Status SetIdle(InterpreterContext* ctx, int nargout, int32_t mode) {
  double x = 0;
  if (IsCharArg(ctx, 0) || GetRealScalarArg(ctx, 0, &x) != 0) return kErrWrongArgType;
  FrameworkHeader* h = nullptr;
  int32_t id = -1;
  uint8_t* w = ContextWindow(ctx, &h, &id);
  if (w == nullptr) return kErrBadContext;
  if (Status status = CheckRunningWindowAccess(ctx)) return status;
  // The number and the mode that tells how to read it are written together, after the checks, so a
  // refused call leaves the earlier pair intact.
  WriteField(w, kWinNextIdle, x);
  WriteField(w, kWinIdleMode, mode);
  PopValues(ctx, 1);
  return nargout < 0 ? PushVoid(ctx) : kOk;
}

}  // namespace

Status IdleTimeBuiltin(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)nargin;
  (void)userData;
  return SetIdle(ctx, nargout, 1);
}

Status IdlePropBuiltin(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)nargin;
  (void)userData;
  return SetIdle(ctx, nargout, 2);
}

}  // namespace kx
