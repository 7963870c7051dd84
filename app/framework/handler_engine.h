// The handler engine: the single entry through which every handler of an
// application runs (init, draw, keys, menus, import, export, make, ...).
// Around the call it makes the derived variables the handler needs, sets
// the handler context the event builtins read, runs the interpreter,
// reports errors with the handler's name, figure and line, takes the
// outputs apart (state variables, exchange text, status text, idle timing,
// cursor, subplot parameter), releases derived variables that depend on
// what changed, runs the handler again after the framework memory grew,
// and keeps the room to draw what a draw handler wrote.
//
// A handler is addressed by its record offset: the word offset of its
// payload {nIn, nOut, outputs, inputs, function value} from the
// application's header record. Nothing here keeps an address into the
// block across a call that may grow it: the block is found again through
// its handle.
#pragma once

#include <cstdint>

#include "app/framework/app_records.h"
#include "app/framework/framework_header.h"
#include "engine/core/machine_state.h"

namespace kx {

// HandlerKind: the record kind of the handler's section, named by the
// record kinds themselves so that the two cannot drift apart. It is the type
// of every kind a handler call takes (a number or a record kind is refused);
// it becomes a number only in the header's running-kind field.
enum HandlerKind : int32_t {
  kHandlerNone = 0,  // no handler runs
  kHandlerInit = kRecordInit,
  kHandlerRestore = kRecordRestore,
  kHandlerBeforeDump = kRecordBeforeDump,
  kHandlerTerminate = kRecordTerminate,
  kHandlerInput = kRecordInput,
  kHandlerImport = kRecordImport,
  kHandlerExport = kRecordExport,
  kHandlerMake = kRecordMake,
  kHandlerPublic = kRecordPublicHandler,
  kHandlerMenu = kRecordMenu,
  kHandlerDraw = kRecordDraw,
  kHandlerResize = kRecordResize,
  kHandlerWatch = kRecordWatch,
  kHandlerKeyDown = kRecordKeyDown,
  kHandlerIdle = kRecordIdle,
  kHandlerMouseDown = kRecordMouseDown,
  kHandlerMouseDrag = kRecordMouseDrag,
  kHandlerMouseDragCont = kRecordMouseDragCont,
  kHandlerMouseUp = kRecordMouseUp,
  kHandlerMouseDoubleClick = kRecordMouseDoubleClick,
  kHandlerMouseOver = kRecordMouseOver,
  kHandlerMouseOut = kRecordMouseOut,
  kHandlerMouseScroll = kRecordMouseScroll,
  kHandlerDragIn = kRecordDragIn,
  kHandlerDragOut = kRecordDragOut,
  kHandlerLanguageInit = kSearchLanguageInit,
};

// Where an export handler's text goes: a byte range of the display-list
// heap kept as an offset (the heap moves when the block grows), and the
// bytes written so far.
struct ExportTarget {
  int64_t heapByte = 0;  // from the heap start
  int32_t size = 0;
  int32_t length = 0;
};

// Points the target at the largest free block of the display-list heap as
// it is now, empty. False when the heap has no free room. Measured again
// before each run's outputs are written: a growth after an overflowing
// export gives the next run the new room.
bool MeasureExportTarget(FrameworkHeader* h, ExportTarget* target);

struct HandlerCall {
  int32_t id = -1;
  int32_t offset = -1;     // payload offset from the application header
  bool readBack = false;   // inputs (and a nested call's outputs) one level back
  bool retry = true;       // grow and run again after a memory error
  bool nested = false;     // a make handler run by the engine itself
  int32_t subplot = -1;
  HandlerKind kind = kHandlerNone;
  bool hitCopy = false;
  int32_t key = 0;
  int32_t stream = 1;
  const char* text = nullptr;  // import: the exchange text (outside the block)
  int32_t textLength = 0;
  ExportTarget* exportTarget = nullptr;
  const char* name = nullptr;  // for error messages: "in NAME handler" and its place
};

// The word index of a handler record's payload in the record stream, or
// -1 when the record has none or is malformed.
int32_t HandlerPayloadIndex(FrameworkHeader* h, int32_t recordIndex);
// Whether the function value of every handler record in the stream, and
// the values of every data record that holds values, is a sound value for
// the interpreter (what a dump brings is checked so before any handler
// runs).
bool HandlerValuesAreSound(FrameworkHeader* h);
// The record offset (payload offset from the header) of the record at a
// stream index, or -1.
int32_t HandlerOffsetOfRecord(FrameworkHeader* h, int32_t header, int32_t recordIndex);

// The file's line of the statement of the handler at `offset` (its payload
// from the header), which its compiled call keeps; 0 when unknown.
int32_t HandlerSourceLine(FrameworkHeader* h, int32_t header, int32_t offset);

// A handler's output and input codes; false for a malformed payload.
struct HandlerCodes {
  int32_t payload = 0;  // word index
  int32_t nIn = 0;
  int32_t nOut = 0;
};
bool ReadHandlerCodes(FrameworkHeader* h, int32_t header, int32_t offset, HandlerCodes* codes);
inline int32_t HandlerOutput(FrameworkHeader* h, const HandlerCodes& c, int32_t k);
inline int32_t HandlerInput(FrameworkHeader* h, const HandlerCodes& c, int32_t k);
// Whether the handler reads or writes a code.
bool HandlerUsesCode(FrameworkHeader* h, const HandlerCodes& c, int32_t code);

// Tells the host's guard of handler runs (see HandlerRunPhase); true when
// a failed run must not run again.
bool GuardRun(FrameworkHeader* h, int32_t phase);
// The shortage test of a run of handler code (a handler, a script
// application): the engine's own while the run may be made again in more
// room (passing: a shortage passes its catches unshown), none for its last
// run (whose catches see the shortage); a run from inside running code
// keeps the test of the code around it, which runs again as a whole. The
// test it replaced is returned, to be put back.
RoomShortageHook InstallShortageTest(InterpreterContext* ctx, bool mayGrow, bool passing);
// After a failure for memory: whether the block grew and the run is to be
// made again. A run that did something outside the block is not repeated
// (the host has then reported why).
bool GrowForAnotherRun(FrameworkBlock block, Status status);

Status InvokeHandler(FrameworkBlock block, const HandlerCall& call);

// A call of the handler whose record lies at `recordOffset` (from the
// application header), with retry: 0; kKxNonexistentInstance without the application;
// kKxUndefinedElement for a record without a handler.
Status HandlerCallForRecord(FrameworkHeader* h, int32_t id, int32_t recordOffset, HandlerKind kind,
                            const char* name, HandlerCall* call);
// Runs a user event's handler on a new undo level, dropped again when the
// handler fails.
Status InvokeWithUndoLevel(FrameworkBlock block, const HandlerCall& call);

// Runs the make handlers the handler at `offset` needs, in dependence order.
Status RunMakeHandlers(FrameworkBlock block, int32_t id, int32_t offset, bool readBack, bool retry);
bool AnyMakeInputChanged(int32_t id, FrameworkHeader* h, int32_t offset, int32_t back);
Status MarkMakeDependents(FrameworkHeader* h, int32_t id, int32_t offset);

// Runs every handler of a kind in record order until one fails: 0 when all
// ran (or none exists), else the failure. *ran counts those that ran.
Status RunHandlersOfKind(FrameworkBlock block, int32_t id, AppRecordKind recordKind,
                         HandlerKind kind, const char* name, int32_t* ran);

// Writes the line end of the header's LineEndingMode into out; its length.
int32_t LineEndBytes(const FrameworkHeader* h, char out[2]);

// --- inline accessors --------------------------------------------------------------

}  // namespace kx

#include "engine/status/status.h"

namespace kx {

inline int32_t HandlerOutput(FrameworkHeader* h, const HandlerCodes& c, int32_t k) {
  return RecordWord(h, c.payload + kHandlerCodesWord + k);
}
inline int32_t HandlerInput(FrameworkHeader* h, const HandlerCodes& c, int32_t k) {
  return RecordWord(h, static_cast<int32_t>(c.payload + HandlerInputCodesWord(c.nOut) + k));
}

}  // namespace kx
