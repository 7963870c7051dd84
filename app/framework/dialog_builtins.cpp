// dialog and dialogset. The dialog's text is kept in a host-side buffer for
// the call; values are written with the value dump and read back through
// an eval frame in the caller's variables, run only when the code is safe.
#include "app/framework/dialog_builtins.h"

#include <string>
#include <vector>

#include "app/framework/app_builtins.h"
#include "app/framework/app_menus.h"
#include "app/framework/framework_header.h"
#include "app/framework/window_records.h"
#include "engine/machine/args.h"
#include "engine/machine/frames.h"
#include "engine/machine/options.h"
#include "engine/values/push.h"
#include "engine/machine/stack.h"
#include "engine/status/status.h"
#include "engine/machine/text.h"
#include "engine/machine/vm.h"
#include "engine/compiler/run_source.h"
#include "engine/text/dump.h"

namespace kx {

namespace {

// Counted in UTF-16 units, the form the value dump writes, not in the UTF-8 bytes the host edits.
constexpr int32_t kDialogTextUnits = 1 << 16;  // room for the values' text
// With this many units or fewer left, no further value is started.
constexpr int32_t kMoreRoomThreshold = 50;
constexpr int32_t kEllipsisThreshold = 30;

constexpr double kTrue = 1;
// dialogset and dialog share this table, so both accept the same option names. The kOptionEnd
// entry closes it and must stay last.
const OptionDescriptor kDialogOptionTable[] = {
    {"NPrec", kOptionReal, 0, {15}},
    {"Prompt", kOptionChars0, 0, {}},
    {"Title", kOptionChars0, 0, {}},
    {"Format", kOptionChars0, 1, {}},
    {"OKIsDefault", kOptionLogical, 1, {kTrue}},
    {"SingleLine", kOptionLogical, 1, {}},
    {"NoChangeIsCancel", kOptionLogical, 1, {}},
    {"", kOptionEnd, 0, {}},
};

// These initial values apply as they stand when the first argument is plain text, because
// ReadSettings then reads no options. Keep them equal to the defaults in the option table and in
// the ReadSettings calls.
struct DialogSettings {
  double precision = 15;
  bool okIsDefault = true;
  bool singleLine = false;
  bool noChangeIsCancel = false;
  std::string title;
  std::string prompt;
};

Status StringOption(InterpreterContext* ctx, int position, const char* name, std::string* out) {
  if (Status status = PushOptionValue(ctx, position, name, kDialogOptionTable)) return status;
  out->clear();
  // A value that is not text leaves the string empty without an error. The pushed option value is
  // popped on success and failure alike, so the caller's stack position stays right for the next
  // option.
  const Status status = IsCharArg(ctx, 0) ? CharArgText(ctx, 0, out) : kOk;
  PopValues(ctx, 1);
  return status;
}

Status ReadSettings(InterpreterContext* ctx, int position, DialogSettings* s) {
  // Plain text in place of an option set is the prompt itself, and the other settings keep their
  // defaults.
  if (IsCharArg(ctx, position)) return CharArgText(ctx, position, &s->prompt);
  if (Status status =
          GetRealOption(ctx, position, "NPrec", kDialogOptionTable, 15, &s->precision)) {
    return status;
  }
  Status status =
      GetBooleanOption(ctx, position, "OKIsDefault", kDialogOptionTable, true, &s->okIsDefault);
  // Each later option is read only while the status is still 0, so the first failure is the one
  // returned.
  if (status == 0) status = GetBooleanOption(ctx, position, "SingleLine", kDialogOptionTable, false, &s->singleLine);
  if (status == 0) {
    status = GetBooleanOption(ctx, position, "NoChangeIsCancel", kDialogOptionTable, false,
                              &s->noChangeIsCancel);
  }
  if (status == 0) status = StringOption(ctx, position, "Title", &s->title);
  if (status == 0) status = StringOption(ctx, position, "Prompt", &s->prompt);
  return status;
}

// The host's dialog with the window's idle state 2 held at 0 meanwhile.
bool AskHost(InterpreterContext* ctx, const DialogSettings& s, char* buffer, int32_t capacity,
             int32_t* length, bool cancelButton) {
  FrameworkHeader* h = FrameworkHeaderOf(ctx);
  FrameworkHostRecord* host = HeaderHost(h);
  const int32_t id = PlotContextOf(ctx)->windowId;
  uint8_t* w = FindWindowRecord(id, h);
  // Only state 2 is held back, and the flag remembers that it was, so the restore below does not
  // put a window into state 2 that was not in it.
  const bool holdIdle = w != nullptr && ReadField(w, kWinIdleState) == 2;
  if (holdIdle) WriteField(w, kWinIdleState, 0);
  // Counted before the host is called, so the question is on record however it ends.
  ++host->dialogsShown;
  // The request only points at the settings, the buffer and the length, so it is good for the
  // duration of the callback and no longer.
  const DialogRequest request{.title = s.title.data(),
                              .titleLength = static_cast<int32_t>(s.title.size()),
                              .prompt = s.prompt.data(),
                              .promptLength = static_cast<int32_t>(s.prompt.size()),
                              .buffer = buffer,
                              .capacity = capacity,
                              .length = length,
                              .cancelButton = cancelButton,
                              .okDefault = s.okIsDefault};
  const bool ok = host->dialog(request, host->dialogData);
  // The window is looked up again because its record may have moved or gone while the host ran the
  // dialog. A window that is gone gets no restore.
  w = FindWindowRecord(id, FrameworkHeaderOf(ctx));
  if (holdIdle && w != nullptr) WriteField(w, kWinIdleState, 2);
  return ok;
}

// The n values below the top `above` values, as source text.
Status WriteValuesText(InterpreterContext* ctx, int n, const DialogSettings& s, std::string* text) {
  // Several values are joined by commas, so each is dumped on one line even when SingleLine is
  // off.
  const bool oneLine = s.singleLine || n > 1;
  std::u16string units;
  for (int k = 0; k < n; ++k) {
    const int32_t room = kDialogTextUnits - static_cast<int32_t>(units.size());
    if (room <= kMoreRoomThreshold) break;
    if (k > 0) units.push_back(u',');
    // The last argument lies on top, so the index counts down: with three values the turns pick 2,
    // 1 and 0, which writes them in argument order.
    if (Status status = PickValues(ctx, n - 1 - k, 1)) return status;
    std::u16string one(static_cast<size_t>(room), u'\0');
    int32_t written = 0;
    DumpRequest request{ctx, room - 1, &written, -1, 0, oneLine ? 1 : 0,
                        static_cast<int32_t>(s.precision)};
    const Status status = DumpValue(request, nullptr, one.data());
    // An overflow is not a failure here. The part that was written is kept, and the loop ends
    // after adding it.
    if (status != 0 && status != kErrDataOverflow) return status;
    units.append(one.data(), static_cast<size_t>(written));
    if (status == kErrDataOverflow) break;
  }
  // The dots show the user that the text has nearly filled its room.
  if (kDialogTextUnits - static_cast<int32_t>(units.size()) <= kEllipsisThreshold) units += u"...";
  AppendWideAsUtf8(units.data(), static_cast<int32_t>(units.size()), text);
  return kOk;
}

// The cancel results with the arguments already dropped.
Status PushCancelResults(InterpreterContext* ctx, int n, int results) {
  if (results <= 0) return results < 0 ? PushVoid(ctx) : kOk;
  // With exactly as many results as values there is no place for the OK flag, so a cancel is
  // reported through the status instead of through pushed values.
  if (n > 0 && results == n) return kCtlDeclined;
  // For three results this pushes [], [] and then 0. Reversing puts an empty matrix on top as the
  // first result and leaves the 0 as the last one, the OK flag.
  for (int k = 0; k + 1 < results; ++k) {
    if (Status status = PushEmptyMatrix(ctx)) return status;
  }
  if (Status status = PushLogicalScalar(ctx, 0)) return status;
  // The first result ends on top.
  ReverseValues(ctx, results);
  return kOk;
}

}  // namespace

Status dialogset(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)nargout;
  (void)userData;
  return BuildOptionSet(ctx, nargin, kDialogOptionTable);
}

void NoteUserAsked(InterpreterContext* ctx) {
  FrameworkHeader* h = FrameworkHeaderOf(ctx);
  // Raises the same counter as AskHost, for questions that do not go through the dialog callback.
  if (FrameworkHostRecord* host = h != nullptr ? HeaderHost(h) : nullptr) ++host->dialogsShown;
}

Status dialog(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)userData;
  if (CountNamedArgs(ctx, nargin) > 0) {
    // nargin is passed by address, and the counts below use the value it holds afterwards.
    if (Status status = GetOptionSetArg(ctx, &nargin, -1, true, kDialogOptionTable)) return status;
    // The option set, gathered on top, becomes the first argument.
    BuryTopValue(ctx, nargin);
  }
  const int valueCount = nargin - 1;  // the values to edit, after the settings
  int results = nargout;
  // A single value edited without a stated result count is still returned.
  if (results < 0 && nargin == 2) results = 1;
  // The results are the edited values, optionally followed by an OK flag. With settings and two
  // values nargin is 3: two or three results are accepted, one is too few and four are too many.
  if (nargin >= 2 && results < valueCount) return kErrTooFewArgout;
  if (results > nargin && nargin >= 2) return kErrTooManyArgout;
  FrameworkHeader* h = FrameworkHeaderOf(ctx);
  FrameworkHostRecord* host = h != nullptr ? HeaderHost(h) : nullptr;
  // Without a dialog callback the call behaves as if the user had cancelled, and it does so before
  // the settings are read.
  if (host == nullptr || host->dialog == nullptr) {
    PopValues(ctx, nargin);
    return PushCancelResults(ctx, valueCount, results);
  }
  // The dialog is the running window's.
  if (Status status = CheckRunningWindowAccess(ctx)) return status;
  DialogSettings settings;
  if (Status status = ReadSettings(ctx, ArgsOf(ctx, nargin).At(0), &settings)) return status;
  // With nothing to edit this is a plain question. The Cancel button appears only when the caller
  // takes the result, since otherwise the answer would be lost.
  if (valueCount == 0) {
    int32_t length = 0;
    const bool ok = AskHost(ctx, settings, nullptr, 0, &length, results == 1);
    PopValues(ctx, nargin);
    if (results == 1) return PushLogicalScalar(ctx, ok ? 1 : 0);
    return results < 0 ? PushVoid(ctx) : kOk;
  }
  std::string original;
  if (Status status = WriteValuesText(ctx, valueCount, settings, &original)) return status;
  // The host edits in this buffer; its capacity leaves room to type.
  std::vector<char> buffer(original.size() + kDialogTextUnits * 3);
  std::copy(original.begin(), original.end(), buffer.begin());
  int32_t length = static_cast<int32_t>(original.size());
  // Buffer and length live outside the loop, so when the text is rejected the dialog comes back
  // with what the user typed, not with the original.
  for (;;) {
    const bool ok = AskHost(ctx, settings, buffer.data(), static_cast<int32_t>(buffer.size()),
                            &length, true);
    // The host sets the length, so a value outside the buffer is treated as empty text before the
    // string is built from it.
    if (length < 0 || length > static_cast<int32_t>(buffer.size())) length = 0;
    const std::string edited(buffer.data(), static_cast<size_t>(length));
    // Besides Cancel, unchanged text ends the loop when NoChangeIsCancel is set. The comparison is
    // byte by byte, so an added space counts as a change.
    if (!ok || (settings.noChangeIsCancel && edited == original)) break;
    // Text that gives another count of values or runs unsafe code shows
    // the dialog again.
    if (EvaluateSafeText(ctx, edited.data(), static_cast<int32_t>(edited.size()), valueCount) != 0)
      continue;
    // As many results as arguments means the OK flag is wanted. Values v1, v2 plus the flag 1 are
    // reversed to 1, v2, v1, which puts v1 on top as the first result; then the arguments beneath
    // are dropped.
    if (results == nargin) {
      if (Status status = PushLogicalScalar(ctx, 1)) return status;
      ReverseValues(ctx, valueCount + 1);
      return DropBelowResults(ctx, nargin, valueCount + 1);
    }
    ReverseValues(ctx, valueCount);
    return DropBelowResults(ctx, nargin, valueCount);
  }
  PopValues(ctx, nargin);
  // The arguments are already popped here, as PushCancelResults expects.
  return PushCancelResults(ctx, valueCount, results);
}

}  // namespace kx
