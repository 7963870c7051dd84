// Application menus, import, export and exchange text: walking the
// menu-like records, the enabled and checked states of the entries through
// the generated function `_menuFlags`, the menu, import, export and input
// handlers, and the reading of exchange text ("%KX xdata" header line,
// optional link line, source text of the value).
//
// Exchange and input texts are never kept as addresses into the block:
// texts from outside stay where the caller holds them, the data record is
// found again by its offset at each read.
#pragma once

#include <cstdint>
#include <string>

#include "app/framework/framework_header.h"
#include "engine/status/status.h"
#include "engine/streams/streams.h"

namespace kx {

constexpr int32_t kMenuStateEntries = 64;

enum MenuRecordWhat : int32_t {
  kMenuEntries = 0,
  kMenuFigures = 1,
  kMenuImportEntries = 2,
  kMenuImportRecords = 3,
  kMenuExportEntries = 4,
};

enum MenuStateBits : uint8_t { kMenuEnabled = 1, kMenuChecked = 2 };

// The next element of the menu structure of `what` after *position (a
// word offset from the application header; -1 starts): 0 with its text;
// kKxUndefinedElement at the end (at once for what = 5); 12 for what = 6. The structure
// ends at the next application or a header record. Elements:
// - the records of the wanted kind with their labels (import entries: the
//   labelled import records and the first one; what = 3 every import
//   record, for its position only, without the elements below);
// - with titleMark: each beginmenu with its text and the mark set, and a
//   title "Settings" at position 0 before an entry that precedes every
//   beginmenu (null: titles are left out);
// - with submenuMark: a beginsubmenu with its text and the mark, when an
//   entry follows before its endsubmenu (else it is left out with its
//   content), and its endsubmenu with null text and the mark (null:
//   submenus are flattened);
// - separators, and the records of titles and submenus left out, as null
//   text: only when an entry follows before the end of the menu (or
//   submenu, or structure) and the element before is no separator, title
//   or submenu start.
Status NextMenuRecord(FrameworkHeader* h, int32_t id, int32_t what, int32_t* position,
                      const char** text, int32_t* length, uint8_t* submenuMark = nullptr,
                      uint8_t* titleMark = nullptr);
// The next entry (element with text) of `what`, flattened: no titles,
// submenus or separators.
Status NextMenuEntry(FrameworkHeader* h, int32_t id, int32_t what, int32_t* position,
                     const char** text, int32_t* length);

// Runs `_menuFlags` with the instance's variables, the type of the text
// and the selected subplot's parameter: the three results stay on the
// stack (_M deepest). kErrUndefFun without the function.
Status CallMenuFlagsFunction(FrameworkHeader* h, int32_t id, const char* text, int32_t length);

// State byte (kMenuEnabled | kMenuChecked) of the entry whose record lies
// at `recordOffset` (from the application header).
uint8_t UpdateMenuStates(FrameworkHeader* h, int32_t id, int32_t recordOffset, int32_t stamp,
                         const char* text, int32_t length);

// State bits (kMenuEnabled | kMenuChecked) of the plot choice of the
// figure record at `figure` (from the application header; -3 the entry
// that removes the choice, -2 an unknown figure).
uint8_t GetPlotChoiceState(FrameworkHeader* h, int32_t id, int32_t figure);

Status RunMenuHandler(int32_t id, FrameworkBlock block, int32_t recordOffset);
// The import entry's record offset; length < 0: NUL-terminated text.
Status RunImportHandler(const char* text, FrameworkBlock block, int32_t id, int32_t recordOffset,
                        int32_t length);
// The text the export handler wrote, copied out of the heap.
Status RunExportHandler(int32_t id, FrameworkBlock block, int32_t recordOffset, std::string* text);
// Input text given to the instance's input handler, which reads it from
// its input stream, or without one evaluated as the default input: the
// text assigns the instance's dumpable variables and the standard layout
// outputs (the subplot layout, _title, _version, _help, _winsize).
// recordIndex: the data record holding the text, or -1 for a text
// outside the block.
Status RunInputHandler(int32_t id, FrameworkBlock block, const char* text, int32_t length,
                       int32_t recordIndex);
// The instance's data record (at a stream index) as its input.
Status RunDataRecordInput(FrameworkBlock block, int32_t id, int32_t recordIndex);
// The "+read" of the input stream: the next bytes of the input text (a
// line read ends after its first line end and takes a CR LF whole); kErrEof
// when nothing is left.
Status ReadInputText(InterpreterContext* ctx, char* buffer, int32_t capacity, int32_t* delivered);
// The "+iocontrol" of the input stream: it arms line reads
// (IocBeforeLineRead); every other request is left to the other hooks
// (kCtlHookNotMine): the stream has no position and no end test.
Status InputStreamControl(InterpreterContext* ctx, int32_t request, int32_t* value);

// "+read" of standard input (descriptor 0) while a handler runs and the
// host can ask the user (its dialog callback): the first read answers kCtlNeedInput,
// on which the handler engine has the host ask for a line; the reads that
// follow hand that line out (CR LF and CR read as LF) up to its end, and the next
// one asks again. A declined request reads as the end of input (kErrEof).
// Other descriptors, and reads outside handlers, are left to the other
// hooks (kCtlHookNotMine); kErrBadContext outside a framework memory.
Status ReadStandardInputHook(InterpreterContext* ctx, FileDescriptor fd, char* buffer,
                             int32_t capacity, int32_t* delivered, void* userData);

// The "+iocontrol" of standard input (descriptor 0): the host's answer
// (its standardInputControl callback); left to the other hooks (kCtlHookNotMine) while
// a handler reads its input through the host's dialog, and in a host
// without the callback.
Status StandardInputControl(InterpreterContext* ctx, int32_t request, int32_t* value);

// Pushes the value (code 38) or the type name (code 39) of an exchange text.
Status ParseXdataText(FrameworkHeader* h, int32_t code, const char* text, int32_t length);

// Evaluates text that must give exactly `values` values from safe code
// only: 0 with them on the stack; kErrTooManyArgin for another count, kErrBadArg for unsafe
// code (nothing evaluated), else the evaluation's error.
Status EvaluateSafeText(InterpreterContext* ctx, const char* text, int32_t length, int32_t values);

// The first import (code 19) or export (20) or menu (24) record whose label
// equals the text: its record offset, or -1.
int32_t FindLabelledRecord(FrameworkHeader* h, int32_t id, int32_t kind, const std::string& label);

}  // namespace kx
