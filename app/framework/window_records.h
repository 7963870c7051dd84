// Window records: the 31000-byte stored record of each figure window
// (instance life cycle and idle state, figure style, layout and 25 subplot
// records, update flags, menu states, host handle), stacked down from the
// end of the plot region in creation order; their creation and deletion,
// lookups, update flags and the window's open display-list block.
//
// Records are bytes: fields are read and written at their fixed offsets
// through the typed fields below (ReadField, WriteField). Lookups return addresses that stay
// valid until the plot region moves or a record is created or deleted.
#pragma once

#include <cstdint>

#include "app/framework/framework_header.h"
#include "engine/values/record_field.h"
#include "engine/status/status.h"
#include "lib/figure_records/subplot_record.h"

namespace kx {

constexpr int32_t kWindowRecordBytes = 31000;
constexpr int32_t kSubplotCapacity = 25;
constexpr int32_t kSpringBytes = 48;

// The record's fields at their stored offsets.
inline constexpr RecordField<int32_t> kWinId{0};
inline constexpr RecordField<int32_t> kWinKind{4};
inline constexpr RecordField<uint8_t> kWinInitialised{8};
inline constexpr RecordField<uint8_t> kWinInteractive{9};
inline constexpr RecordField<uint8_t> kWinSizeHold{10};
// Record-region word offset of the payload being compiled, -1 none.
inline constexpr RecordField<int32_t> kWinPendingHandler{12};
inline constexpr RecordField<uint8_t> kWinReadBack{16};
inline constexpr RecordField<uint8_t> kWinFigureOpen{17};
inline constexpr RecordField<uint8_t> kWinSandbox{18};
// 1 when restricted code made the window: it belongs to the instance in
// kWinMaker (-1 for code that ran outside every instance).
inline constexpr RecordField<uint8_t> kWinUntrustedMade{19};
inline constexpr RecordField<int32_t> kWinIdleState{20};
inline constexpr RecordField<uint8_t> kWinIdleEnabled{24};
inline constexpr RecordField<int32_t> kWinIdleMode{28};
inline constexpr RecordField<double> kWinNextIdle{32};
inline constexpr RecordField<double> kWinLastIdle{40};
inline constexpr RecordField<int32_t> kWinUiOptions{48};
inline constexpr RecordField<uint8_t> kWinCenteredLabels{52};
inline constexpr RecordBytes kWinFigureStyle{56, kFigureStyleBytes};
inline constexpr RecordField<int32_t> kWinSubplotCapacity{680};
inline constexpr RecordField<int32_t> kWinRows{684};
inline constexpr RecordField<int32_t> kWinColumns{688};
inline constexpr RecordField<int32_t> kWinSelection{692};
inline constexpr RecordField<uint8_t> kWinFreeLayout{696};
inline constexpr RecordField<int32_t> kWinMaker{700};
inline constexpr RecordArray<double, 4> kWinPlotRect{704};
inline constexpr RecordArray<double, 2> kWinRequestedSize{736};
inline constexpr RecordField<uint8_t> kWinStatusSet{752};
inline constexpr RecordField<int32_t> kWinHoveredSubplot{756};
inline constexpr RecordField<int32_t> kWinFocusedControl{760};
inline constexpr RecordField<int32_t> kWinListPosition{764};
inline constexpr RecordArray<int32_t, 2> kWinTextSelection{768};  // start, end
inline constexpr RecordField<double> kWinProgress{776};
inline constexpr RecordBytes kWinSubplots{784, kSubplotCapacity* kSubplotRecordBytes};
inline constexpr RecordBytes kWinSprings{29584, kSubplotCapacity* kSpringBytes};
inline constexpr RecordField<int32_t> kWinUpdateFlags{30784};
inline constexpr RecordField<uint8_t> kWinInitFailed{30788};
// The menu states were built for the variables of this stamp.
inline constexpr RecordField<int32_t> kWinMenuStamp{30792};
inline constexpr RecordArray<uint8_t, 192> kWinMenuStates{30796};  // 3 rows of 64
inline constexpr RecordField<int32_t> kWinLanguage{30988};
inline constexpr RecordField<int32_t> kWinHostHandle{30992};  // 32-bit host handle, 0 none
inline constexpr RecordField<uint8_t> kWinScriptDue{30996};
inline constexpr RecordField<uint8_t> kWinScriptRunning{30997};
inline constexpr RecordField<uint8_t> kWinScriptEventBlank{30998};

// The stored layout: subplots, springs and the words after them fill the
// record exactly where they are placed.
static_assert(kWinSubplots.offset % 8 == 0 && kWindowRecordBytes % 8 == 0);
static_assert(kWinSprings.offset == kWinSubplots.End());
static_assert(kWinUpdateFlags.offset == kWinSprings.End());
static_assert(FieldsLaidOut(
    kWindowRecordBytes, kWinId, kWinKind, kWinInitialised, kWinInteractive, kWinSizeHold,
    kWinPendingHandler, kWinReadBack, kWinFigureOpen, kWinSandbox, kWinUntrustedMade, kWinIdleState,
    kWinIdleEnabled, kWinIdleMode, kWinNextIdle, kWinLastIdle, kWinUiOptions, kWinCenteredLabels,
    kWinFigureStyle, kWinSubplotCapacity, kWinRows, kWinColumns, kWinSelection, kWinFreeLayout,
    kWinMaker, kWinPlotRect, kWinRequestedSize, kWinStatusSet, kWinHoveredSubplot,
    kWinFocusedControl, kWinListPosition, kWinTextSelection, kWinProgress, kWinSubplots,
    kWinSprings, kWinUpdateFlags, kWinInitFailed, kWinMenuStamp, kWinMenuStates, kWinLanguage,
    kWinHostHandle, kWinScriptDue, kWinScriptRunning, kWinScriptEventBlank));

enum WindowUpdateFlags : int32_t {
  kUpdateRepaint = 0x1,
  kUpdateDraw = 0x2,
  kUpdateResize = 0x4,
  kUpdateVariables = 0x8,
  kUpdateInit = 0x10,
  kUpdateCompile = 0x20,
  kUpdateLanguage = 0x40,
  kUpdateMenus = 0x80,
  kUpdateEvent = 0x100,
  kUpdateSuspended = 0x200,
};

// UI option bits of the application's userinterface section.
enum WindowUiOptions : int32_t {
  kUiNoPlotChoice = 0x2,
  kUiNoSelectAll = 0x8,
};

int32_t WindowCount(const FrameworkHeader* h);
// Record i in creation order (0 = the first created).
uint8_t* WindowRecordAt(FrameworkHeader* h, int32_t index);
int32_t WindowIdOf(const uint8_t* record);
uint8_t* SubplotOf(uint8_t* record, int32_t index);
uint8_t* SpringOf(uint8_t* record, int32_t index);

int32_t WindowFlags(const uint8_t* record);
void AddWindowFlags(uint8_t* record, int32_t bits);
void ClearWindowFlags(uint8_t* record, int32_t bits);

// Windows that restricted code may have open at once, those of every
// instance together; past it creating one fails with kKxCannotCreateFigure.
constexpr int32_t kUntrustedWindowQuota = 16;

// 0 with the new id; kKxExhaustedResources when the heap cannot make room, the store's
// kKxTooManyVariablesForUndo or kKxVariableExists; kKxCannotCreateFigure past the quota
// of restricted code. Nothing is added on failure.
Status CreateWindowRecord(FrameworkHeader* h, int32_t* id);
void DeleteWindowRecord(FrameworkHeader* h, int32_t id);
uint8_t* FindWindowRecord(int32_t id, FrameworkHeader* h);
// The address of the window's flags word (kWinUpdateFlags), or null.
uint8_t* GetWindowUpdateFlags(int32_t id, FrameworkHeader* h);
void MarkAllWindowsUpdated(FrameworkHeader* h);
int32_t NextWindowToRepaint(int32_t id, FrameworkHeader* h);
bool WindowNeedsRepaint(int32_t id, FrameworkHeader* h);

// Id -1 stands for the current window; with the single-window flag set
// and one window, any id stands for it. Both return the header's current
// window id, or -1 (and 0 data) when the window does not exist.
int32_t SetWindowHostData(int32_t id, FrameworkHeader* h, uint32_t data);
int32_t GetWindowHostData(int32_t id, FrameworkHeader* h, uint32_t* data);

void SetWindowSandbox(int32_t id, FrameworkHeader* h, bool sandboxed);
bool IsWindowSandboxed(int32_t id, FrameworkHeader* h);

// Whether window `target` belongs to `owner`: it is the owner, or
// restricted code of the owner made it, or of a window made so, however
// deep. The owner is an instance or the origin token of untrusted code
// that came from no window (see sandbox.h); makers of -1 (restricted code
// whose run has ended, as read from a dump) belong to no one.
bool WindowBelongsTo(FrameworkHeader* h, int32_t target, int32_t owner);
// Whether the running code may address window `target` (read or set its
// variables, call its handlers, run its commands, choose it for plotting):
// trusted code any window; restricted code only the windows that belong
// to its origin, whichever window runs it. 0, or kErrSecViolation.
Status CheckWindowAccess(InterpreterContext* ctx, int32_t target);
// The same for the window the running code addresses without an id (the
// running instance, the figure that plot commands address); 0 when there
// is none.
Status CheckRunningWindowAccess(InterpreterContext* ctx);

// The hook of SetTrustedHostStateHook (sandbox.h): the figure commands of
// a sandbox, or of a function value of untrusted code that trusted code
// calls, choose figures of their own, and the figure that trusted code
// addressed (the console's current figure, a handler's window) is its
// again when that code ends. `save` names the save (kTrustedStateOf...).
void KeepTrustedPlotTarget(InterpreterContext* ctx, int32_t save, bool putBack);

// Opens the window's display-list block: afresh (its list dropped, the
// largest free block taken) or to append to its list. kKxPlotOverflow when there is
// no room. A block open before is committed first.
Status BeginDisplayListBlock(bool fresh, int32_t id, FrameworkHeader* h);
// Commits the open block (a block with nothing in it leaves the window
// without a list) and marks no block open.
void EndDisplayListBlock(FrameworkHeader* h);

// The open block as builders use it; false when none is open. The data
// address holds until the next operation that may move the heap.
struct OpenDisplayList {
  int32_t windowId;
  double* data;
  int32_t capacity;
  int32_t used;
};
bool GetOpenDisplayList(FrameworkHeader* h, OpenDisplayList* list);
void SetOpenDisplayListUsed(FrameworkHeader* h, int32_t used);

void ResetWindowLayout(FrameworkHeader* h, int32_t id, bool resetRectangle);

// The room the renderer takes from the heap's free part to draw one record
// (RecordDrawingDoubles): the most any record of the windows' lists takes
// in a 2-D subplot, in doubles (3-D subplots draw through a buffer of
// their own).
int64_t LargestDrawingRoom(FrameworkHeader* h);
// The free part of the heap the renderer can take it from once the open
// block is committed, in doubles.
int64_t FreeDrawingRoom(FrameworkHeader* h);

// The largest free block of the display-list heap (compacting when the
// heap is fragmented): its data position in doubles from the heap start and
// its size in bytes.
void GetFreeDisplayListSpace(FrameworkHeader* h, int32_t* position, int64_t* bytes);

}  // namespace kx
