// Application menus, import, export and exchange text.
#include "app/framework/app_menus.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/framework/app_builtins.h"
#include "app/framework/app_records.h"
#include "app/framework/embedded_files.h"
#include "app/framework/figure_model.h"
#include "app/framework/framework_memory.h"
#include "app/framework/framework_errors.h"
#include "app/framework/handler_engine.h"
#include "app/framework/instance_events.h"
#include "app/framework/name_table.h"
#include "app/framework/event_variables.h"
#include "app/framework/record_lookups.h"
#include "app/framework/state_store.h"
#include "app/framework/window_records.h"
#include "engine/machine/args.h"
#include "engine/values/containers.h"
#include "engine/machine/frames.h"
#include "engine/values/keys.h"
#include "engine/core/machine_state.h"
#include "engine/machine/sandbox.h"
#include "engine/status/status.h"
#include "engine/values/push.h"
#include "engine/machine/stack.h"
#include "engine/machine/text.h"
#include "engine/machine_tables/value.h"
#include "engine/machine/vm.h"
#include "engine/machine/calls/functable.h"
#include "engine/machine/calls/lookup.h"
#include "engine/compiler/run_source.h"
#include "engine/text/data_text.h"
#include "lib/figure_records/subplot_record.h"

namespace kx {

namespace {

constexpr char kMenuFlagsName[] = "_menuFlags";
constexpr char kXdataHeader[] = "%KX xdata ";
constexpr int32_t kXdataHeaderLength = sizeof kXdataHeader - 1;

// The label field of a menu-like record: after an import's link words, else
// the payload's first.
bool RecordLabel(FrameworkHeader* h, int32_t index, const char** text, int32_t* length) {
  const int32_t kind = RecordWord(h, index + kRecordKindWord);
  const int32_t at = index + (kind == kRecordImport ? kImportLabelWord : kRecordPayloadWord);
  return ReadStringField(h, at, index + RecordLengthAt(h, index), text, length);
}

int32_t RecordKindFor(int32_t what) {
  switch (what) {
    case kMenuEntries: return kRecordMenu;
    case kMenuFigures: return kRecordFigure;
    case kMenuImportEntries:
    case kMenuImportRecords: return kRecordImport;
    case kMenuExportEntries: return kRecordExport;
    default: return -1;
  }
}

// --- the menu structure ----------------------------------------------------------

constexpr char kSettingsTitle[] = "Settings";

// One element of a menu structure as the shell's menu builder reads it:
// an entry, a title, a submenu's start or end, or a separator (null text).
struct MenuElement {
  int32_t position;  // record offset from the header; 0 for the "Settings" title
  const char* text;
  int32_t length;
  uint8_t submenu;
  uint8_t title;
};

// The visible records of the menu structure, in order: up to the next
// application or a header record.
enum class MenuItem { kEntry, kOther, kTitle, kEndMenu, kSubmenu, kEndSubmenu, kSeparator };
struct MenuRecordItem {
  MenuItem item;
  int32_t index;  // word index in the stream
};

MenuItem ClassifyMenuRecord(int32_t kind, int32_t wanted) {
  if (kind == wanted) return MenuItem::kEntry;
  switch (kind) {
    case kRecordBeginMenu: return MenuItem::kTitle;
    case kRecordEndMenu: return MenuItem::kEndMenu;
    case kRecordBeginSubmenu: return MenuItem::kSubmenu;
    case kRecordEndSubmenu: return MenuItem::kEndSubmenu;
    case kRecordSeparator: return MenuItem::kSeparator;
    default: return MenuItem::kOther;
  }
}

Status CollectMenuRecords(FrameworkHeader* h, int32_t id, int32_t what,
                          std::vector<MenuRecordItem>* items) {
  const int32_t wanted = RecordKindFor(what);
  std::vector<int32_t> indices;
  if (Status status = VisibleRecords(h, id, &indices)) return status;
  bool firstImport = true;
  for (int32_t index : indices) {
    const int32_t kind = RecordWord(h, index + kRecordKindWord);
    if (kind == kRecordHeader) break;
    MenuItem item = ClassifyMenuRecord(kind, wanted);
    if (item == MenuItem::kEntry) {
      const char* label = nullptr;
      int32_t labelLength = 0;
      if (!RecordLabel(h, index, &label, &labelLength)) continue;
      // Import entries are the labelled import records, and the first one.
      if (what == kMenuImportEntries && labelLength == 0 && !firstImport) item = MenuItem::kOther;
      if (kind == kRecordImport) firstImport = false;
    }
    if (item != MenuItem::kOther) items->push_back({item, index});
  }
  return kOk;
}

// Whether an entry follows item k before the end of the structure it
// stands in: the end of its menu when titles are wanted, of its submenu
// when submenus are wanted, else the end of the whole structure. Entries
// in nested submenus count.
bool EntryFollows(const std::vector<MenuRecordItem>& items, size_t k, bool submenus,
                  bool titles) {
  int32_t depth = 0;
  for (size_t j = k + 1; j < items.size(); ++j) {
    switch (items[j].item) {
      case MenuItem::kEntry: return true;
      case MenuItem::kTitle:
      case MenuItem::kEndMenu:
        if (titles) return false;
        break;
      case MenuItem::kSubmenu:
        if (submenus) ++depth;
        break;
      case MenuItem::kEndSubmenu:
        if (submenus && depth-- == 0) return false;
        break;
      default:
        break;
    }
  }
  return false;
}

// The index after the endsubmenu that closes the submenu at item k.
size_t SkipSubmenu(const std::vector<MenuRecordItem>& items, size_t k) {
  int32_t depth = 0;
  for (size_t j = k + 1; j < items.size(); ++j) {
    if (items[j].item == MenuItem::kSubmenu) ++depth;
    if (items[j].item == MenuItem::kEndSubmenu && depth-- == 0) return j + 1;
  }
  return items.size();
}

// A title or a submenu's start: the record's text (empty when damaged).
MenuElement NamedElement(FrameworkHeader* h, int32_t index, int32_t header, uint8_t submenu,
                         uint8_t title) {
  MenuElement e{index - header, "", 0, submenu, title};
  if (!ReadStringField(h, index + kRecordPayloadWord, index + RecordLengthAt(h, index), &e.text,
                       &e.length)) {
    e.text = "";
    e.length = 0;
  }
  return e;
}

// The elements of the menu structure for `what` (see NextMenuRecord).
Status ListMenuElements(FrameworkHeader* h, int32_t id, int32_t what, bool submenus, bool titles,
                        std::vector<MenuElement>* out) {
  int32_t header = 0;
  if (Status status = FindApplicationHeader(h, id, &header)) return status;
  std::vector<MenuRecordItem> items;
  if (Status status = CollectMenuRecords(h, id, what, &items)) return status;
  if (what == kMenuImportRecords) {
    // Every import record, for its position only.
    for (const MenuRecordItem& it : items) {
      if (it.item != MenuItem::kEntry) continue;
      MenuElement e{it.index - header, nullptr, 0, 0, 0};
      RecordLabel(h, it.index, &e.text, &e.length);
      out->push_back(e);
    }
    return kOk;
  }
  // No separator opens the structure, a menu or a submenu, and none follows another.
  bool afterSeparator = true;
  bool titleSeen = false;
  auto separator = [&](size_t k, const MenuRecordItem& it) {
    if (afterSeparator || !EntryFollows(items, k, submenus, titles)) return;
    out->push_back({it.index - header, nullptr, 0, 0, 0});
    afterSeparator = true;
  };
  for (size_t k = 0; k < items.size();) {
    const MenuRecordItem& it = items[k];
    switch (it.item) {
      case MenuItem::kEntry: {
        if (titles && !titleSeen) {
          // Entries before every menu stand under a title of their own.
          out->push_back({0, kSettingsTitle, static_cast<int32_t>(sizeof kSettingsTitle - 1), 0, 1});
          titleSeen = true;
        }
        MenuElement e{it.index - header, nullptr, 0, 0, 0};
        RecordLabel(h, it.index, &e.text, &e.length);
        out->push_back(e);
        afterSeparator = false;
        break;
      }
      case MenuItem::kTitle:
      case MenuItem::kEndMenu:
        if (!titles) {
          separator(k, it);
        } else if (it.item == MenuItem::kTitle) {
          out->push_back(NamedElement(h, it.index, header, 0, 1));
          titleSeen = true;
          afterSeparator = true;
        }
        break;
      case MenuItem::kSubmenu:
        if (!submenus) {
          separator(k, it);
        } else if (!EntryFollows(items, k, true, false)) {
          // A submenu without entries of this kind is left out with its content.
          k = SkipSubmenu(items, k);
          continue;
        } else {
          out->push_back(NamedElement(h, it.index, header, 1, 0));
          afterSeparator = true;
        }
        break;
      case MenuItem::kEndSubmenu:
        if (!submenus) {
          separator(k, it);
        } else {
          out->push_back({it.index - header, nullptr, 0, 1, 0});
          afterSeparator = false;
        }
        break;
      case MenuItem::kSeparator:
        separator(k, it);
        break;
      default:
        break;
    }
    ++k;
  }
  return kOk;
}

// The index of the entry at `recordOffset` among the entries of `what`;
// -1 when it is none of them. One walk over the structure: the menu states
// of every entry are looked up through here.
int32_t EntryIndex(FrameworkHeader* h, int32_t id, int32_t what, int32_t recordOffset) {
  // Import entries own the alternative handlers (unlabelled import records)
  // that follow them, which share their index.
  const bool imports = what == kMenuImportEntries;
  std::vector<MenuElement> elements;
  if (ListMenuElements(h, id, imports ? kMenuImportRecords : what, false, false, &elements) != 0) {
    return -1;
  }
  int32_t k = -1;
  for (const MenuElement& e : elements) {
    if (e.text == nullptr) continue;  // a separator
    if (!imports || k < 0 || e.length > 0) ++k;
    if (e.position == recordOffset) return k;
  }
  return -1;
}

// The handler codes of the record at an offset from the header.
bool CodesOfRecord(FrameworkHeader* h, int32_t id, int32_t recordOffset, HandlerCodes* codes) {
  int32_t header = 0;
  if (FindApplicationHeader(h, id, &header) != 0) return false;
  const int32_t offset = HandlerOffsetOfRecord(h, header, header + recordOffset);
  return offset >= 0 && ReadHandlerCodes(h, header, offset, codes);
}

// Reads the result at a stack depth as logical flags (nonzero: true), in
// storage order: doubles, logical and integer arrays.
void ReadFlags(InterpreterContext* ctx, int depth, uint8_t* flags, int32_t capacity, int32_t* count) {
  *count = 0;
  if (IsCharArg(ctx, depth)) return;
  int32_t rows = 0;
  int32_t cols = 0;
  double* re = nullptr;
  double* im = nullptr;
  if (GetMatrixArg(ctx, depth, &rows, &cols, &re, &im) == 0) {
    const int64_t n = int64_t{rows} * cols;
    for (int64_t k = 0; k < n && k < capacity; ++k) flags[k] = re[k] != 0;
    *count = static_cast<int32_t>(n < capacity ? n : capacity);
    return;
  }
  int32_t ndims = 0;
  int32_t dims[kMaxDims];
  int32_t numel = 0;
  int32_t size = 0;
  bool isUnsigned = false;
  void* data = nullptr;
  if (GetIntegerArrayArg(ctx, depth, &ndims, dims, &numel, &size, &isUnsigned, &data) != 0) return;
  const auto* bytes = static_cast<const uint8_t*>(data);
  const int32_t n = numel < capacity ? numel : capacity;
  for (int32_t k = 0; k < n; ++k) {
    bool nonzero = false;
    for (int32_t b = 0; b < size; ++b) nonzero |= bytes[int64_t{k} * size + b] != 0;
    flags[k] = nonzero;
  }
  *count = n;
}

// The enabled state of each import entry from _I, which holds one flag per
// import record: the alternative handlers that follow an entry without a
// label of their own count for it, and it is enabled when any one of them
// is. Records past the flags given count as enabled.
void ImportEntryStates(FrameworkHeader* h, int32_t id, const uint8_t* flags, int32_t count,
                       uint8_t* states) {
  int32_t position = -1;
  const char* label = nullptr;
  int32_t labelLength = 0;
  int32_t entry = -1;
  for (int32_t k = 0; NextMenuEntry(h, id, kMenuImportRecords, &position, &label, &labelLength) == 0;
       ++k) {
    if (entry < 0 || labelLength > 0) {
      if (++entry >= kMenuStateEntries) return;
      states[entry] = 0;
    }
    if (k >= count || flags[k]) states[entry] = kMenuEnabled;
  }
}

// Recomputes the stored menu states of the window.
void ComputeMenuStates(FrameworkHeader* h, int32_t id, const char* text, int32_t length) {
  InterpreterContext* ctx = FrameworkContext(h);
  uint8_t states[3][kMenuStateEntries];
  std::memset(states, kMenuEnabled, sizeof states);
  const MachineMark before = MarkMachine(ctx);
  const Status flagsStatus = CallMenuFlagsFunction(h, id, text, length);
  if (flagsStatus == 0) {
    // _M: an (enabled, checked) pair per menu entry; _I and _E: one flag
    // per import record and export entry.
    uint8_t flags[2 * kMenuStateEntries];
    int32_t count = 0;
    ReadFlags(ctx, 0, flags, 2 * kMenuStateEntries, &count);
    for (int32_t k = 0; 2 * k + 1 < count; ++k) {
      states[0][k] = static_cast<uint8_t>((flags[2 * k] ? kMenuEnabled : 0) |
                                          (flags[2 * k + 1] ? kMenuChecked : 0));
    }
    ReadFlags(ctx, 1, flags, kMenuStateEntries, &count);
    ImportEntryStates(h, id, flags, count, states[1]);
    ReadFlags(ctx, 2, flags, kMenuStateEntries, &count);
    for (int32_t k = 0; k < count; ++k) states[2][k] = flags[k] ? kMenuEnabled : 0;
  }
  PopValuesToMark(ctx, before);
  // Entries that read or write _param need a single selected subplot.
  if (Figures().selectedSubplot(h, id) < 0) {
    const int32_t whats[3] = {kMenuEntries, kMenuImportEntries, kMenuExportEntries};
    for (int r = 0; r < 3; ++r) {
      int32_t position = -1;
      const char* label = nullptr;
      int32_t labelLength = 0;
      for (int32_t k = 0; k < kMenuStateEntries &&
                          NextMenuEntry(h, id, whats[r], &position, &label, &labelLength) == 0;
           ++k) {
        HandlerCodes codes;
        if (CodesOfRecord(h, id, position, &codes) && HandlerUsesCode(h, codes, kVarParam)) {
          states[r][k] = 0;
        }
      }
    }
  }
  uint8_t* w = FindWindowRecord(id, h);
  static_assert(sizeof states == kWinMenuStates.count);
  std::memcpy(FieldAddress(w, kWinMenuStates), states, sizeof states);
}

}  // namespace

uint8_t GetPlotChoiceState(FrameworkHeader* h, int32_t id, int32_t figure) {
  const uint8_t* w = FindWindowRecord(id, h);
  if (w == nullptr) return 0;
  const bool selected = ReadField(w, kWinSelection) != 0;
  const int32_t rows = ReadField(w, kWinRows);
  const int32_t columns = ReadField(w, kWinColumns);
  const bool free = ReadField(w, kWinFreeLayout) != 0;
  const bool room = rows * columns < kSubplotCapacity && figure != -2;
  uint8_t state = 0;
  if (selected || (rows == 1 && columns == 1) || (free && room)) state |= kMenuEnabled;
  if (free && !selected) return state;
  const int32_t single = Figures().selectedSubplot(h, id);
  if (single >= 0 && ReadField(SubplotOf(FindWindowRecord(id, h), single), kSpFigure) == figure) {
    state |= kMenuChecked;
  }
  return state;
}

Status NextMenuRecord(FrameworkHeader* h, int32_t id, int32_t what, int32_t* position,
                      const char** text, int32_t* length, uint8_t* submenuMark,
                      uint8_t* titleMark) {
  if (what == 6) return kErrIllegal;
  if (RecordKindFor(what) < 0) return kKxUndefinedElement;
  std::vector<MenuElement> elements;
  if (Status status =
          ListMenuElements(h, id, what, submenuMark != nullptr, titleMark != nullptr, &elements)) {
    return status;
  }
  for (const MenuElement& e : elements) {
    if (e.position <= *position) continue;
    *position = e.position;
    *text = e.text;
    *length = e.length;
    if (submenuMark != nullptr) *submenuMark = e.submenu;
    if (titleMark != nullptr) *titleMark = e.title;
    return kOk;
  }
  return kKxUndefinedElement;
}

Status NextMenuEntry(FrameworkHeader* h, int32_t id, int32_t what, int32_t* position,
                     const char** text, int32_t* length) {
  // Each round moves to a later element, so the walk ends.
  for (;;) {
    if (Status status = NextMenuRecord(h, id, what, position, text, length, nullptr, nullptr)) {
      return status;
    }
    if (*text != nullptr) return kOk;
  }
}

Status EvaluateSafeText(InterpreterContext* ctx, const char* text, int32_t length, int32_t values) {
  const MachineMark before = MarkMachine(ctx);
  int32_t count = 0;
  // Text from outside: its names count like those of untrusted code, and
  // its compile is charged to the stretch it then runs in.
  const int32_t compiling = BeginUntrustedCompile(ctx, false);
  const bool readForTrustedCode = !IsInsideUntrustedCode(ctx);
  OpenStretchForText(ctx);
  if (readForTrustedCode) AllowForReadingText(ctx, length);
  Status status = CompileForEval(ctx, text, length, &count);
  EndUntrustedCompile(ctx, compiling);
  if (status != 0) {
    DropStretchForText(ctx);
    RestorePlaceOfMark(ctx, before);
    return status;
  }
  if (count != values || !IsSafeCode(ctx)) {
    DropStretchForText(ctx);
    (void)AbandonEvalFrame(ctx);  // cleanup: the evaluation fails already
    RestorePlaceOfMark(ctx, before);
    return count != values ? kErrTooManyArgin : kErrBadArg;
  }
  // The text came from outside (the clipboard, a dialog): it runs
  // restricted, so that function values it builds stay restricted.
  RestrictCurrentFrame(ctx);
  status = RunBytecode(ctx, false);
  RestorePlaceOfMark(ctx, before);
  if (status != 0) {
    if (status != kCtlDebugStop) UnwindFramesAboveMark(ctx, before);
    PopValuesToMark(ctx, before);
  }
  return status;
}

Status ParseXdataText(FrameworkHeader* h, int32_t code, const char* text, int32_t length) {
  InterpreterContext* ctx = FrameworkContext(h);
  if (text == nullptr || length <= 0) return PushStringFromUtf8(ctx, 0, "");
  const bool header = length >= kXdataHeaderLength + 1 &&
                      std::memcmp(text, kXdataHeader, kXdataHeaderLength) == 0 &&
                      text[kXdataHeaderLength] == '"';
  if (!header) {
    if (code == kVarXdatatype) return PushStringFromUtf8(ctx, 4, "text");
    return PushStringFromUtf8(ctx, length, text);
  }
  int32_t p = kXdataHeaderLength + 1;
  const int32_t typeStart = p;
  while (p < length && text[p] != '"' && text[p] != '\r' && text[p] != '\n') ++p;
  if (code == kVarXdatatype) return PushStringFromUtf8(ctx, p - typeStart, text + typeStart);
  if (p < length && text[p] == '"') ++p;
  while (p < length && (text[p] == '\r' || text[p] == '\n')) ++p;
  // The literal arrays of a dump read straight into their value, for
  // trusted code (untrusted code's own budget pays for the compile).
  if (!IsInsideUntrustedCode(ctx)) {
    bool read = false;
    if (Status status = ReadDataText(ctx, text + p, length - p, &read)) return status;
    if (read) return kOk;
  }
  // The text may lie in the block's data stack: evaluate a copy.
  const std::string rest(text + p, static_cast<size_t>(length - p));
  return EvaluateSafeText(ctx, rest.data(), static_cast<int32_t>(rest.size()), 1);
}

Status CallMenuFlagsFunction(FrameworkHeader* h, int32_t id, const char* text, int32_t length) {
  InterpreterContext* ctx = FrameworkContext(h);
  const int32_t library = ApplicationModuleWord(h, id);
  if (library == 0) return kErrUndefFun;
  *PlotContextOf(ctx) = PlotBuiltinContext{h, id, 0, 0};
  const MachineMark before = MarkMachine(ctx);
  Status status = kOk;
  int32_t nargin = 0;
  int32_t code = 0;
  for (int32_t k = 0;
       status == 0 && StateVariableCode(RegionStart(h, kStateRegion), id, k, false, &code) == 0;
       ++k) {
    if (code < kFirstApplicationCode) continue;
    status = PushApplicationVariable(code, 0, h, id);
    ++nargin;
  }
  if (status == 0) {
    status = text != nullptr ? ParseXdataText(h, kVarXdatatype, text, length)
                             : PushStringFromUtf8(ctx, 0, "");
    ++nargin;
  }
  if (status == 0) {
    status = GetSubplotParam(h, Figures().selectedSubplot(h, id), id, 0);
    ++nargin;
  }
  if (status == 0) {
    // Compiled on first use.
    FunctionSignature signature;
    status = GetFunctionSignature(ctx,
                                  {.name = kMenuFlagsName,
                                   .length = sizeof kMenuFlagsName - 1,
                                   .library = library,
                                   .searchUseList = false},
                                  &signature);
    h = FrameworkHeaderOf(ctx);
  }
  if (status == 0) {
    status = RunFunctionByName(ctx, kMenuFlagsName, library, nargin, 3, IsWindowSandboxed(id, h));
  }
  *PlotContextOf(ctx) = PlotBuiltinContext{h, -1, 0, 0};
  if (status != 0) {
    // A failed call leaves its frames behind: every later call would run
    // inside them.
    UnwindFramesAboveMark(ctx, before);
    PopValuesToMark(ctx, before);
  }
  return status;
}

uint8_t UpdateMenuStates(FrameworkHeader* h, int32_t id, int32_t recordOffset, int32_t stamp,
                         const char* text, int32_t length) {
  uint8_t* w = FindWindowRecord(id, h);
  int32_t header = 0;
  if (w == nullptr || FindApplicationHeader(h, id, &header) != 0) return kMenuEnabled;
  const int64_t index = int64_t{header} + recordOffset;
  if (recordOffset < 0 || index >= RecordWordsUsed(h)) return kMenuEnabled;
  // An application whose init failed runs none of its code, its menu flags
  // included: every entry of it is disabled until an init succeeds.
  if (ReadField(w, kWinInitFailed)) return 0;
  const int32_t kind = RecordWord(h, static_cast<int32_t>(index + kRecordKindWord));
  if (kind == kRecordBeginLanguage) {
    return static_cast<uint8_t>(kMenuEnabled |
                                (ReadField(w, kWinLanguage) == recordOffset ? kMenuChecked : 0));
  }
  if ((WindowFlags(w) & kUpdateVariables) || ReadField(w, kWinMenuStamp) != stamp) {
    ComputeMenuStates(h, id, text, length);
    w = FindWindowRecord(id, h);
    ClearWindowFlags(w, kUpdateVariables);
    AddWindowFlags(w, kUpdateEvent);
    WriteField(w, kWinMenuStamp, stamp);
  }
  int32_t row = -1;
  int32_t what = -1;
  if (kind == kRecordMenu) {
    what = kMenuEntries;
    row = 0;
  } else if (kind == kRecordImport) {
    what = kMenuImportEntries;
    row = 1;
  } else if (kind == kRecordExport) {
    what = kMenuExportEntries;
    row = 2;
  }
  if (what < 0) return kMenuEnabled;
  const int32_t k = EntryIndex(h, id, what, recordOffset);
  if (k < 0 || k >= kMenuStateEntries) return kMenuEnabled;
  return ReadField(w, kWinMenuStates[row * kMenuStateEntries + k]);
}

Status RunMenuHandler(int32_t id, FrameworkBlock block, int32_t recordOffset) {
  FrameworkHeader* h = HeaderOf(block);
  HandlerCall call;
  if (Status status = HandlerCallForRecord(h, id, recordOffset, kHandlerMenu, "menu", &call))
    return status;
  call.subplot = Figures().selectedSubplot(h, id);
  const Status status = InvokeWithUndoLevel(block, call);
  if (status != 0) return status == kCtlDeclined ? kOk : status;
  h = HeaderOf(block);
  uint8_t* w = FindWindowRecord(id, h);
  // It shows the errors of the functions itself.
  if (w != nullptr && (WindowFlags(w) & kUpdateCompile)) (void)CompileApplicationFunctions(h, id);
  w = FindWindowRecord(id, h);
  if (w != nullptr && (WindowFlags(w) & kUpdateInit)) {
    // The handlers that follow the menu's report their own errors.
    (void)InitApplication(block, id);
  } else if (w != nullptr && (WindowFlags(w) & kUpdateLanguage)) {
    (void)RunLanguageInitHandlers(block, id);  // as above
  }
  (void)RefreshWindowDrawing(block, id);  // as above
  (void)RunWatchHandlers(block, id);      // as above
  if (uint8_t* again = FindWindowRecord(id, HeaderOf(block))) AddWindowFlags(again, kUpdateEvent);
  return kOk;
}

namespace {

// The first enabled import handler of the entry at `recordOffset` for a
// text: its record offset, or -2.
int32_t FindEnabledImport(const char* text, int32_t length, FrameworkHeader* h, int32_t id,
                          int32_t recordOffset) {
  InterpreterContext* ctx = FrameworkContext(h);
  const MachineMark before = MarkMachine(ctx);
  if (CallMenuFlagsFunction(h, id, text, length) != 0) return -2;
  uint8_t flags[kMenuStateEntries];
  int32_t count = 0;
  ReadFlags(ctx, 1, flags, kMenuStateEntries, &count);
  PopValuesToMark(ctx, before);
  // The import records in order: the entry's handlers follow it without labels.
  int32_t position = -1;
  const char* label = nullptr;
  int32_t labelLength = 0;
  bool inEntry = false;
  const bool single = Figures().selectedSubplot(h, id) >= 0;
  for (int32_t k = 0; NextMenuEntry(h, id, kMenuImportRecords, &position, &label, &labelLength) == 0; ++k) {
    if (position == recordOffset) {
      inEntry = true;
    } else if (inEntry && labelLength > 0) {
      break;
    }
    if (!inEntry) continue;
    const bool enabled = k < count ? flags[k] != 0 : true;
    HandlerCodes codes;
    const bool usesParam = CodesOfRecord(h, id, position, &codes) && HandlerUsesCode(h, codes, kVarParam);
    if (enabled && (single || !usesParam)) return position;
  }
  return -2;
}

// The link line "%KX link ## **" of an exchange text into the import
// record's two link words.
void StoreLinkWords(FrameworkHeader* h, int32_t recordIndex, const char* text, int32_t length) {
  int32_t p = 0;
  while (p < length && text[p] != '\n' && text[p] != '\r') ++p;
  if (p >= length) {
    SetRecordWord(h, recordIndex + kImportLinkWord, -1);
    SetRecordWord(h, recordIndex + kImportLinkWord + 1, -1);
    return;
  }
  while (p < length && (text[p] == '\n' || text[p] == '\r')) ++p;
  static const char kPattern[] = "%KX link ## **";
  int32_t numbers[2] = {-1, -1};
  for (int32_t k = 0; kPattern[k] != 0; ++k) {
    if (p >= length) break;
    const char want = kPattern[k];
    if (want == '#' || want == '*') {
      const int slot = want == '#' ? 0 : 1;
      const char ch = text[p];
      if (ch < '0' || ch > '9') return;
      numbers[slot] = (numbers[slot] < 0 ? 0 : numbers[slot] * 10) + (ch - '0');
      ++p;
      continue;
    }
    if (text[p] != want && !(text[p] >= '0' && text[p] <= '9')) return;
    ++p;
  }
  SetRecordWord(h, recordIndex + kImportLinkWord, numbers[0]);
  SetRecordWord(h, recordIndex + kImportLinkWord + 1, numbers[1]);
}

}  // namespace

Status RunImportHandler(const char* text, FrameworkBlock block, int32_t id, int32_t recordOffset,
                        int32_t length) {
  if (length < 0) length = static_cast<int32_t>(std::strlen(text));
  FrameworkHeader* h = HeaderOf(block);
  int32_t header = 0;
  if (Status status = FindApplicationHeader(h, id, &header)) return status;
  // An entry with alternative handlers chooses one that accepts the text.
  int32_t next = recordOffset;
  const char* label = nullptr;
  int32_t labelLength = 0;
  if (NextMenuEntry(h, id, kMenuImportRecords, &next, &label, &labelLength) == 0 && labelLength == 0) {
    recordOffset = FindEnabledImport(text, length, h, id, recordOffset);
    if (recordOffset < 0) return kKxUndefinedElement;
  }
  HandlerCall call;
  if (Status status = HandlerCallForRecord(h, id, recordOffset, kHandlerImport, "import", &call)) {
    return status;
  }
  call.subplot = Figures().selectedSubplot(h, id);
  call.text = text;
  call.textLength = length;
  if (Status status = InvokeWithUndoLevel(block, call)) return status;
  h = HeaderOf(block);
  if (FindApplicationHeader(h, id, &header) == 0) StoreLinkWords(h, header + recordOffset, text, length);
  // The handlers that follow the import report their own errors.
  (void)RefreshWindowDrawing(block, id);
  (void)RunWatchHandlers(block, id);  // as above
  if (uint8_t* w = FindWindowRecord(id, HeaderOf(block))) AddWindowFlags(w, kUpdateEvent);
  return kOk;
}

Status RunExportHandler(int32_t id, FrameworkBlock block, int32_t recordOffset, std::string* text) {
  text->clear();
  FrameworkHeader* h = HeaderOf(block);
  int32_t header = 0;
  if (Status status = FindApplicationHeader(h, id, &header)) return status;
  ExportTarget target;
  const bool room = MeasureExportTarget(h, &target);
  HandlerCall call;
  if (Status status = HandlerCallForRecord(h, id, recordOffset, kHandlerExport, "export", &call)) {
    return status;
  }
  call.subplot = Figures().selectedSubplot(h, id);
  call.exportTarget = &target;
  if (!room) return kKxExhaustedResources;
  const Status status = InvokeHandler(block, call);
  if (status != 0) return status;
  // The handler may have grown the block: the text lies at the same offset
  // of the heap, copied before anything else uses the heap.
  h = HeaderOf(block);
  const char* heap = reinterpret_cast<const char*>(DisplayListHeapOf(h));
  text->assign(heap + target.heapByte, static_cast<size_t>(target.length));
  return kOk;
}

namespace {

constexpr char kLayoutOutputs[] =
    "_plots,_plotprops,_plot3d,_plotsync,_plotpos,_plotsize,_plotspring,_plotparam,_title,"
    "_version,_help,_winsize";
constexpr int kLayoutOutputCount = 12;
constexpr char kUndefMarker[] = "_undef";

// The dumpable application variables of the instance, in table order.
std::vector<int32_t> DumpableVariables(FrameworkHeader* h, int32_t id) {
  std::vector<int32_t> codes;
  int32_t code = 0;
  for (int32_t k = 0; StateVariableCode(RegionStart(h, kStateRegion), id, k, true, &code) == 0;
       ++k) {
    if (code >= kFirstApplicationCode) codes.push_back(code);
  }
  return codes;
}

// Whether the value on top is the string "_undef"; it is removed then.
bool IsUndefMarker(InterpreterContext* ctx) {
  if (!IsCharArg(ctx, 0)) return false;
  char text[8];
  int32_t n = 0;
  if (GetStringArgToBuffer(ctx, 0, text, sizeof text, &n) != 0 || n != 6 ||
      std::memcmp(text, kUndefMarker, 6) != 0) {
    return false;
  }
  PopValues(ctx, 1);
  return true;
}

// The names of a default input's outputs in order: the dumpable variables,
// then the layout outputs.
Status DefaultInputNames(FrameworkHeader* h, const std::vector<int32_t>& codes,
                         std::vector<std::string>* names) {
  for (int32_t code : codes) {
    const char* name = nullptr;
    int32_t n = 0;
    // Only names (the application's declarations) ever stand in source.
    if (NameOfCode(&name, RegionStart(h, kNameRegion), code, &n) != 0 ||
        !IsPlainVariableName(name, n)) {
      return kKxVariableNotFound;
    }
    names->emplace_back(name, static_cast<size_t>(n));
  }
  const std::string layout = kLayoutOutputs;
  for (size_t start = 0; start <= layout.size();) {
    size_t comma = layout.find(',', start);
    if (comma == std::string::npos) comma = layout.size();
    names->push_back(layout.substr(start, comma - start));
    start = comma + 1;
  }
  return kOk;
}

// The generated function "_d_": every dumpable variable and the layout
// outputs start as "_undef", then the input text assigns what it gives.
Status GenerateDefaultInputSource(FrameworkHeader* h, const char* text, int32_t length,
                                  const std::vector<int32_t>& codes) {
  std::vector<std::string> names;
  if (Status status = DefaultInputNames(h, codes, &names)) return status;
  std::string source = "function (";
  for (size_t k = 0; k < names.size(); ++k) source += (k > 0 ? "," : "") + names[k];
  source += ")=f; ";
  for (size_t k = 0; k < names.size(); ++k) {
    source += names[k] + (k < codes.size() ? "='_undef'; " : "='_undef';");
  }
  source += " ";
  source.append(text, static_cast<size_t>(length));
  // The code of an earlier input gives way to the new one.
  InterpreterContext* ctx = FrameworkContext(h);
  const int32_t earlier = FindFunctionInLibrary(ctx, nullptr, 0, "_d_", 3, 0, false, nullptr);
  if (earlier >= 0) {
    if (Status status = DiscardFunctionCode(ctx, earlier)) return status;
  }
  return CompileDeclarationFunction(ctx, source.data(), static_cast<int32_t>(source.size()));
}

using LayoutSetter = Status (*)(InterpreterContext*, int, int, void*);

// Calls the builtin with the value on top, unless that value is the
// "_undef" marker (then it is only dropped).
Status ApplyUnlessUndef(InterpreterContext* ctx, LayoutSetter setter) {
  if (IsUndefMarker(ctx)) return kOk;
  return setter(ctx, 1, 0, PlotContextOf(ctx));
}

// The eight subplot outputs, _plots on top: the layout, the subplot
// properties with the 3-D rows, the synchronisation, the positions, the
// springs before the sizes, and the parameters. Without _plots the
// layout stays as it is.
Status ApplyLayoutOutputs(InterpreterContext* ctx) {
  constexpr int kSubplotOutputs = 8;
  if (IsUndefMarker(ctx)) {
    PopValues(ctx, kSubplotOutputs - 1);
    return kOk;
  }
  if (Status status = Figures().subplots(ctx, 1, 0, PlotContextOf(ctx))) return status;
  if (IsUndefMarker(ctx)) {
    PopValues(ctx, 1);  // _plot3d goes with _plotprops
  } else {
    RollValues(ctx, 2, 1);  // _plot3d above _plotprops
    const int nargin = IsUndefMarker(ctx) ? 1 : 2;
    if (Status status = Figures().subplotprops(ctx, nargin, 0, PlotContextOf(ctx))) return status;
  }
  if (Status status = ApplyUnlessUndef(ctx, Figures().subplotsync)) return status;
  if (Status status = ApplyUnlessUndef(ctx, Figures().subplotpos)) return status;
  RollValues(ctx, 2, 1);  // _plotspring above _plotsize
  if (Status status = ApplyUnlessUndef(ctx, Figures().subplotspring)) return status;
  if (Status status = ApplyUnlessUndef(ctx, Figures().subplotsize)) return status;
  return ApplyUnlessUndef(ctx, Figures().subplotparam);
}

// Applies the results of a default input (the first output on top, each
// a value or the "_undef" marker): the variables at the current level,
// then the subplot layout, the title, version, help text and window size
// through their builtins. Values applied before a failure stay; the stack
// goes back to `before`.
Status ApplyDefaultInputResults(FrameworkHeader* h, int32_t id, const std::vector<int32_t>& codes,
                                const MachineMark& before) {
  InterpreterContext* ctx = FrameworkContext(h);
  Status status = kOk;
  for (int32_t code : codes) {
    if (IsUndefMarker(ctx)) continue;
    status = SetApplicationVariable(h, id, 0, code, 0);
    PopValues(ctx, 1);
    if (status != 0) break;
  }
  *PlotContextOf(ctx) = PlotBuiltinContext{h, id, 0, 0};
  if (status == 0) status = ApplyLayoutOutputs(ctx);
  const LayoutSetter texts[4] = {&kxtitle, &kxversion, &kxhelp, &kxwindowsize};
  for (int k = 0; status == 0 && k < 4; ++k) status = ApplyUnlessUndef(ctx, texts[k]);
  PopValuesToMark(ctx, before);
  return status;
}

// Runs "_d_" and applies what it assigned.
Status RunDefaultInput(FrameworkHeader* h, int32_t id, const std::vector<int32_t>& codes) {
  InterpreterContext* ctx = FrameworkContext(h);
  const auto outputs = static_cast<int>(codes.size()) + kLayoutOutputCount;
  const MachineMark before = MarkMachine(ctx);
  // It stands in for an input handler: not an interactive event.
  if (uint8_t* w = FindWindowRecord(id, h)) WriteField(w, kWinInteractive, 0);
  Status status = RunFunctionByName(ctx, "_d_", 0, 0, outputs, IsWindowSandboxed(id, h));
  if (status != 0) return status;
  return ApplyDefaultInputResults(h, id, codes, before);
}

// Data given as values (a structure's value record): each output of the
// default input takes the field of its name, or the "_undef" marker when
// there is none, as if "_d_" had assigned them; nothing is compiled, so a
// field's name is only ever compared. Fields that name no output are
// passed over.
Status ApplyDataValues(FrameworkHeader* h, int32_t id, const std::vector<double>& values) {
  InterpreterContext* ctx = FrameworkContext(h);
  const std::vector<int32_t> codes = DumpableVariables(h, id);
  std::vector<std::string> names;
  if (Status status = DefaultInputNames(h, codes, &names)) return status;
  const MachineMark before = MarkMachine(ctx);
  Status status = PushValueRecord(ctx, values.data());
  if (status == 0 && !IsStructArg(ctx, 0)) status = kErrWrongType;
  // The last output goes first, so that the first ends on top.
  for (size_t k = names.size(); status == 0 && k-- > 0;) {
    const int pushed = static_cast<int>(names.size() - 1 - k);
    const KeyId key = LookupKey(ctx, names[k].data(), static_cast<int>(names[k].size()));
    status = key != 0 ? PushStructField(ctx, pushed, key) : kErrUndefField;
    if (status == kErrUndefField) status = PushStringFromUtf8(ctx, 6, kUndefMarker);
  }
  if (status == 0) status = DropBelowResults(ctx, static_cast<int>(names.size()), 1);
  if (status != 0) {
    PopValuesToMark(ctx, before);
    return status;
  }
  if (uint8_t* w = FindWindowRecord(id, h)) WriteField(w, kWinInteractive, 0);
  return ApplyDefaultInputResults(h, id, codes, before);
}

struct StructField {
  int position;
  KeyId key;
};

Status PushStructFieldValue(InterpreterContext* ctx, void* data) {
  const auto* field = static_cast<const StructField*>(data);
  return PushStructField(ctx, field->position, field->key);
}

// The text an input handler reads for data given as values: one
// assignment per field of a plain name, each value written as source text.
// A window that is not sandboxed gets no function value that restricted
// code made: its handler may compile the text with full rights.
Status DataValuesText(InterpreterContext* ctx, const std::vector<double>& values,
                      bool refuseRestricted, std::string* text) {
  const MachineMark before = MarkMachine(ctx);
  Status status = PushValueRecord(ctx, values.data());
  if (status == 0 && !IsStructArg(ctx, 0)) status = kErrWrongType;
  bool beyondBuffer = false;
  for (int32_t field = 1; status == 0; ++field) {
    const char* name = nullptr;
    int length = 0;
    if (GetFieldName(ctx, 0, field, &name, &length) != 0 || name == nullptr) break;
    if (!IsPlainVariableName(name, length)) continue;
    const std::string fieldName(name, static_cast<size_t>(length));
    StructField value{0, 0};
    if (GetFieldKeyId(ctx, 0, field, &value.key) != 0) break;
    status = AppendValueAssignment(ctx, fieldName, &PushStructFieldValue, &value, text,
                                   {refuseRestricted, kLargestReadText, &beyondBuffer});
  }
  // A text beyond the largest buffer is no shortage of the block: more room
  // in it would not help.
  if (status == kErrDataOverflow && beyondBuffer) status = kErrObjTooLarge;
  PopValuesToMark(ctx, before);
  return status;
}

// DataValuesText in a block that grows (or is split again) while the walk
// of a large value lacks room in it; each round gets more room or ends.
Status DataValuesTextWithRoom(FrameworkBlock block, int32_t id, const std::vector<double>& values,
                              std::string* text) {
  constexpr int kMaxRounds = 64;
  for (int round = 0;; ++round) {
    FrameworkHeader* h = HeaderOf(block);
    text->clear();
    const Status status =
        DataValuesText(FrameworkContext(h), values, !IsWindowSandboxed(id, h), text);
    if (status == 0 || round == kMaxRounds || !IsFrameworkMemoryError(status) ||
        !ExpandFrameworkMemory(block, status)) {
      return status;
    }
  }
}

// ApplyDataValues in a block that grows (or is split again) while the
// values lack room in it, as DataValuesTextWithRoom.
Status ApplyDataValuesWithRoom(FrameworkBlock block, int32_t id,
                               const std::vector<double>& values) {
  constexpr int kMaxRounds = 64;
  for (int round = 0;; ++round) {
    const Status status = ApplyDataValues(HeaderOf(block), id, values);
    if (status == 0 || round == kMaxRounds || !IsFrameworkMemoryError(status) ||
        !ExpandFrameworkMemory(block, status)) {
      return status;
    }
  }
}

// Of the `available` bytes at `from`, those a line read delivers into
// `room`: up to and including the first line end, with the LF of a CR LF.
// *taken receives the bytes it consumes, one more than it delivers when
// that LF finds no room.
int32_t LineReadLength(const char* from, int32_t available, int32_t room, int32_t* taken) {
  int32_t n = 0;
  while (n < room && from[n] != '\n' && from[n] != '\r') ++n;
  if (n == room) {
    *taken = n;
    return n;
  }
  ++n;
  const bool crLf = from[n - 1] == '\r' && n < available && from[n] == '\n';
  *taken = crLf ? n + 1 : n;
  return crLf && n < room ? n + 1 : n;
}

}  // namespace

Status ReadInputText(InterpreterContext* ctx, char* buffer, int32_t capacity, int32_t* delivered) {
  FrameworkHeader* h = FrameworkHeaderOf(ctx);
  FrameworkHostRecord* host = h != nullptr ? HeaderHost(h) : nullptr;
  if (host == nullptr || host->inputLength < 0) return kErrEof;
  const char* text = host->inputText;
  if (host->inputRegion >= 0) {
    const int64_t end = host->inputOffset + host->inputLength;
    if (host->inputOffset < 0 || end > RegionSize(h, host->inputRegion)) return kErrEof;
    text = reinterpret_cast<const char*>(RegionStart(h, host->inputRegion)) + host->inputOffset;
  }
  const int32_t left = host->inputLength - host->inputPosition;
  if (text == nullptr || left <= 0) return kErrEof;
  const char* from = text + host->inputPosition;
  int32_t n = capacity < left ? capacity : left;
  int32_t taken = n;
  if (host->inputLineRead) n = LineReadLength(from, left, n, &taken);
  host->inputLineRead = false;
  std::memcpy(buffer, from, static_cast<size_t>(n));
  host->inputPosition += taken;
  *delivered = n;
  return kOk;
}

Status InputStreamControl(InterpreterContext* ctx, int32_t request, int32_t* value) {
  FrameworkHeader* h = FrameworkHeaderOf(ctx);
  FrameworkHostRecord* host = h != nullptr ? HeaderHost(h) : nullptr;
  if (host == nullptr || request != IocBeforeLineRead) return kCtlHookNotMine;
  host->inputLineRead = true;
  if (value != nullptr) *value = kLineReadArmed;
  return kOk;
}

Status ReadStandardInputHook(InterpreterContext* ctx, FileDescriptor fd, char* buffer,
                             int32_t capacity, int32_t* delivered, void* userData) {
  (void)userData;
  *delivered = 0;
  if (fd != kStdinDescriptor) return kCtlHookNotMine;
  FrameworkHeader* h = FrameworkHeaderOf(ctx);
  FrameworkHostRecord* host = h != nullptr ? HeaderHost(h) : nullptr;
  if (host == nullptr) return kErrBadContext;
  // Outside handlers, or without a host that can ask, standard input is
  // the console's.
  if (!ReadHeader(h, kHdrHandlerRunning) || host->dialog == nullptr) return kCtlHookNotMine;
  switch (host->typedState) {
    case kInputLine: {
      *delivered = TakeTextWithLineFeeds(host->typedLine.data(),
                                         static_cast<int32_t>(host->typedLine.size()),
                                         &host->typedPosition, buffer, capacity, false);
      if (host->typedPosition >= static_cast<int32_t>(host->typedLine.size())) {
        host->typedState = kInputArmed;
      }
      return kOk;
    }
    case kInputEnded:
      host->typedState = kInputArmed;
      return kErrEof;
    default:
      host->typedState = kInputAsked;
      return kCtlNeedInput;
  }
}

Status StandardInputControl(InterpreterContext* ctx, int32_t request, int32_t* value) {
  FrameworkHeader* h = FrameworkHeaderOf(ctx);
  FrameworkHostRecord* host = h != nullptr ? HeaderHost(h) : nullptr;
  if (host == nullptr || host->standardInputControl == nullptr) return kCtlHookNotMine;
  if (ReadHeader(h, kHdrHandlerRunning) && host->dialog != nullptr) return kCtlHookNotMine;
  return host->standardInputControl(request, value, host->standardInputControlData);
}

Status RunInputHandler(int32_t id, FrameworkBlock block, const char* text, int32_t length,
                       int32_t recordIndex) {
  FrameworkHeader* h = HeaderOf(block);
  int32_t position = -1;
  if (FindHandlerRecord(h, id, &position, kRecordInput) != 0) {
    // The text may lie in the record region: a copy outlives what the
    // compilation moves.
    const std::string copy(text, static_cast<size_t>(length));
    const std::vector<int32_t> codes = DumpableVariables(h, id);
    // A sandboxed window's input is untrusted text, compiled as such.
    const bool untrusted = IsWindowSandboxed(id, h);
    InterpreterContext* ctx = FrameworkContext(h);
    const int32_t compiling = untrusted ? BeginUntrustedCompile(ctx, false) : 0;
    Status status = GenerateDefaultInputSource(h, copy.data(), length, codes);
    if (untrusted) EndUntrustedCompile(ctx, compiling);
    if (status == 0) status = RunDefaultInput(HeaderOf(block), id, codes);
    return status;
  }
  HandlerCall call;
  int32_t header = 0;
  if (Status status = FindApplicationHeader(h, id, &header)) return status;
  if (Status status =
          HandlerCallForRecord(h, id, position - header, kHandlerInput, "input", &call)) {
    return status;
  }
  call.stream = ReadHeader(h, kHdrInputStream);
  FrameworkHostRecord* host = HeaderHost(h);
  host->inputText = recordIndex >= 0 ? nullptr : text;
  host->inputRegion = recordIndex >= 0 ? kRecordRegion : -1;
  // A data record's text: the bytes of its string field.
  host->inputOffset =
      recordIndex >= 0 ? (int64_t{recordIndex} + kRecordPayloadWord + kStringFieldTextWord) * 4 : 0;
  host->inputLength = length;
  host->inputPosition = 0;
  host->inputLineRead = false;
  const Status status = InvokeHandler(block, call);
  host = HeaderHost(HeaderOf(block));
  host->inputText = nullptr;
  host->inputRegion = -1;
  host->inputLength = -1;
  host->inputPosition = 0;
  host->inputLineRead = false;
  return status;
}

Status RunDataRecordInput(FrameworkBlock block, int32_t id, int32_t recordIndex) {
  FrameworkHeader* h = HeaderOf(block);
  std::vector<double> values;
  if (ReadDataRecordValues(h, recordIndex, &values)) {
    // Values (kxload's data): an input handler reads the text of their
    // assignments, else each variable takes the field of its name.
    int32_t input = -1;
    if (FindHandlerRecord(h, id, &input, kRecordInput) != 0) {
      return ApplyDataValuesWithRoom(block, id, values);
    }
    std::string text;
    if (Status status = DataValuesTextWithRoom(block, id, values, &text)) return status;
    return RunInputHandler(id, block, text.data(), static_cast<int32_t>(text.size()), -1);
  }
  const char* text = nullptr;
  int32_t length = 0;
  if (!ReadStringField(h, recordIndex + kRecordPayloadWord,
                       recordIndex + RecordLengthAt(h, recordIndex), &text, &length)) {
    return kKxUndefinedElement;
  }
  return RunInputHandler(id, block, text, length, recordIndex);
}

int32_t FindLabelledRecord(FrameworkHeader* h, int32_t id, int32_t kind, const std::string& label) {
  const int32_t what = kind == kRecordImport ? kMenuImportEntries
                       : kind == kRecordExport ? kMenuExportEntries
                       : kind == kRecordFigure ? kMenuFigures
                                               : kMenuEntries;
  int32_t position = -1;
  const char* text = nullptr;
  int32_t length = 0;
  while (NextMenuEntry(h, id, what, &position, &text, &length) == 0) {
    if (static_cast<size_t>(length) == label.size() && std::memcmp(text, label.data(), label.size()) == 0) {
      return position;
    }
  }
  return -1;
}

}  // namespace kx
