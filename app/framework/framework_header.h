// The framework memory's header and the host record beside it.
//
// The block starts with the 1192-byte FrameworkHeader, followed by five
// regions whose sizes S0..S4 are the header's first words: the interpreter
// region (the InterpreterContext and its areas), the plot region (the
// display-list heap growing up, window records stacked down from its end),
// the record region, the name region and the state region. Region addresses
// are computed from the sizes every time, never stored.
//
// The header's stored fields keep their byte offsets (little-endian, read
// through the typed fields below with ReadHeader and WriteHeader). The slots
// that would hold addresses, callbacks and their data (72, 92-140, 176-196,
// 204, 1056, 1184-1188) stay 0: those live in the FrameworkHostRecord,
// outside the block, which the interpreter context reaches through its host
// words. A builtin finds the header at its context - 1192.
//
// Nothing here keeps a pointer into the block across a call that may grow
// it: callers hold the host record and derive the header again.
#pragma once

#include <cstdint>
#include <string>

#include "app/framework/framework_block.h"
#include "engine/machine_tables/context_fwd.h"
#include "engine/core/machine_state.h"
#include "engine/values/record_field.h"
#include "engine/status/status.h"
#include "lib/figure_records/style_records.h"

namespace kx {

struct FrameworkHeader;  // the block start; read through the accessors
struct DrawingFunctionTable;

constexpr int32_t kFrameworkHeaderBytes = 1192;
// The header and the guard that the region split keeps free at the end.
constexpr int32_t kFrameworkOverheadBytes = 1200;
constexpr int32_t kRegionGranule = 2048;
constexpr int kRegionCount = 5;

enum FrameworkRegion : int {
  kInterpreterRegion = 0,
  kPlotRegion = 1,
  kRecordRegion = 2,
  kNameRegion = 3,
  kStateRegion = 4,
};

// The header's stored fields at their byte offsets.
inline constexpr RecordArray<int32_t, kRegionCount> kHdrRegionSizes{0};
inline constexpr RecordField<int32_t> kHdrRecordWordsUsed{20};
inline constexpr RecordField<uint8_t> kHdrHandlerRunning{24};
inline constexpr RecordField<int32_t> kHdrThirdArgument{28};
inline constexpr RecordField<int32_t> kHdrLineEndingMode{32};
inline constexpr RecordField<uint8_t> kHdrSingleWindow{36};
inline constexpr RecordField<int32_t> kHdrWindowCount{40};
inline constexpr RecordField<int32_t> kHdrNextWindowId{44};
inline constexpr RecordField<int32_t> kHdrCurrentWindow{48};
inline constexpr RecordField<int32_t> kHdrOpenBlockWindow{52};
inline constexpr RecordField<int32_t> kHdrOpenBlockPosition{56};
inline constexpr RecordField<int32_t> kHdrOpenBlockSize{60};
inline constexpr RecordField<int32_t> kHdrOpenBlockUsed{64};
inline constexpr RecordField<int32_t> kHdrRunningSubplot{68};
inline constexpr RecordBytes kHdrPlotContextSlot{72, 16};  // 0: the record is host-side
inline constexpr RecordField<int32_t> kHdrLastChosenSubplot{88};
inline constexpr RecordField<double> kHdrNextProgressTime{144};
inline constexpr RecordField<double> kHdrNextDragTime{152};
inline constexpr RecordField<double> kHdrMouseRateInterval{160};
inline constexpr RecordField<double> kHdrMinIdleDelay{168};
inline constexpr RecordField<int32_t> kHdrTimerStride{192};
inline constexpr RecordField<int32_t> kHdrInputStream{200};
inline constexpr RecordField<int32_t> kHdrInputRemaining{208};
inline constexpr RecordField<uint8_t> kHdrSandboxDefault{212};
inline constexpr RecordField<int32_t> kHdrManipulationMode{216};
inline constexpr RecordBytes kHdrDefaultFigureStyle{224, kFigureStyleBytes};
inline constexpr RecordField<uint8_t> kHdrInteractiveHilight{848};
inline constexpr RecordField<int32_t> kHdrDragState{852};
inline constexpr RecordField<int32_t> kHdrHitResult{856};
// The event record of the running handler starts here (its first word).
inline constexpr RecordField<int32_t> kHdrParamSubplot{864};
inline constexpr RecordField<int32_t> kHdrRunningHandlerKind{868};
inline constexpr RecordField<double> kHdrEventX{888};
inline constexpr RecordField<double> kHdrEventY{896};
inline constexpr RecordField<double> kHdrEventX0{904};
inline constexpr RecordField<double> kHdrEventY0{912};
inline constexpr RecordField<double> kHdrEventZ0{920};
inline constexpr RecordField<double> kHdrEventX1{944};
inline constexpr RecordField<double> kHdrEventY1{952};
inline constexpr RecordField<double> kHdrEventZ1{960};
inline constexpr RecordField<double> kHdrEventDx{968};
inline constexpr RecordField<double> kHdrEventDy{976};
inline constexpr RecordArray<double, 2> kHdrEventQ{984};  // real, imaginary
inline constexpr RecordField<int32_t> kHdrEventId{1000};
inline constexpr RecordField<int32_t> kHdrEventNb{1004};
inline constexpr RecordField<int32_t> kHdrEventIx{1008};
inline constexpr RecordField<uint8_t> kHdrEventAltScale{1012};
inline constexpr RecordField<uint16_t> kHdrKeyCode{1014};
inline constexpr RecordField<int32_t> kHdrHandlerStream{1016};
inline constexpr RecordField<int32_t> kHdrExchangeLength{1060};
inline constexpr RecordField<int32_t> kHdrEventFlags{1064};
inline constexpr RecordField<uint8_t> kHdrCursorFlag{1072};
inline constexpr RecordField<int32_t> kHdrTakenHitResult{1076};
inline constexpr RecordField<int32_t> kHdrDragHoverState{1080};  // first word of .. 1123
inline constexpr RecordField<uint8_t> kHdrPaintingHint{1124};
inline constexpr RecordField<uint8_t> kHdrCancelledFlag{1125};
inline constexpr RecordField<int32_t> kHdrInteractionState{1128};  // first word of .. 1180

static_assert(kHdrDefaultFigureStyle.End() == kHdrInteractiveHilight.offset);
static_assert(kFrameworkHeaderBytes % 8 == 0);
static_assert(FieldsLaidOut(
    kFrameworkHeaderBytes, kHdrRegionSizes, kHdrRecordWordsUsed, kHdrHandlerRunning,
    kHdrThirdArgument, kHdrLineEndingMode, kHdrSingleWindow, kHdrWindowCount, kHdrNextWindowId,
    kHdrCurrentWindow, kHdrOpenBlockWindow, kHdrOpenBlockPosition, kHdrOpenBlockSize,
    kHdrOpenBlockUsed, kHdrRunningSubplot, kHdrPlotContextSlot, kHdrLastChosenSubplot,
    kHdrNextProgressTime, kHdrNextDragTime, kHdrMouseRateInterval, kHdrMinIdleDelay,
    kHdrTimerStride, kHdrInputStream, kHdrInputRemaining, kHdrSandboxDefault, kHdrManipulationMode,
    kHdrDefaultFigureStyle, kHdrInteractiveHilight, kHdrDragState, kHdrHitResult, kHdrParamSubplot,
    kHdrRunningHandlerKind, kHdrEventX, kHdrEventY, kHdrEventX0, kHdrEventY0, kHdrEventZ0,
    kHdrEventX1, kHdrEventY1, kHdrEventZ1, kHdrEventDx, kHdrEventDy, kHdrEventQ, kHdrEventId,
    kHdrEventNb, kHdrEventIx, kHdrEventAltScale, kHdrKeyCode, kHdrHandlerStream, kHdrExchangeLength,
    kHdrEventFlags, kHdrCursorFlag, kHdrTakenHitResult, kHdrDragHoverState, kHdrPaintingHint,
    kHdrCancelledFlag, kHdrInteractionState));

// The user data of every builtin of the framework's tables.
struct PlotBuiltinContext {
  FrameworkHeader* memory;  // rewritten whenever the block moves
  int32_t windowId;         // the window plot commands address, -1 none
  uint8_t freePlotting;
  int32_t reserved;
};

// Host callbacks (the shell's side of the framework).
using FrameworkBreakTestFn = bool (*)(void* data);
using CreateWindowFn = bool (*)(FrameworkHeader* memory, int32_t windowId, uint32_t* hostHandle,
                                void* data);
using WindowCommandFn = bool (*)(FrameworkHeader* memory, int32_t windowId, int32_t command,
                                 void* argument, uint32_t hostHandle, void* data);
using StatusTextFn = void (*)(FrameworkHeader* memory, int32_t windowId, const char* text,
                              void* data);
// What a dialog asks the host: its texts (not NUL-terminated), the answer
// edited in place (no buffer: a message box) and its buttons.
struct DialogRequest {
  const char* title = "";
  int32_t titleLength = 0;
  const char* prompt = "";
  int32_t promptLength = 0;
  char* buffer = nullptr;     // the answer's bytes, edited in place
  int32_t capacity = 0;       // the bytes the buffer holds
  int32_t* length = nullptr;  // the answer's length, given and edited
  bool cancelButton = false;  // OK and Cancel, else OK alone
  bool okDefault = true;      // OK is the default button
};
using DialogFn = bool (*)(const DialogRequest& request, void* data);
using ProgressFn = void (*)(bool active, double elapsed, double fraction, void* data);
// Answers a control request (IoControlRequest) of the host's standard
// input, descriptor 0 outside the dialogs of handlers: the "+iocontrol"
// protocol's answers (kCtlHookNotMine when the host has none).
using StandardInputControlFn = Status (*)(int32_t request, int32_t* value, void* data);
// Told when the handler of an event has failed, after its error has been
// written on stream 2: the error's message line with its place and the
// line that names the handler that failed ("in keydown handler (app.kx,
// line 7)", "in draw handler of figure "F" (line 9)", ...).
using HandlerErrorFn = void (*)(FrameworkHeader* h, int32_t windowId, const char* message,
                                const char* place, void* data);
// Grows the block to the size the growth rule gives for `requested` (0:
// one and a half times *size); updates the pointer the handle reaches and
// *size. False when the rule or the allocation refuses (the block is then
// unchanged).
using GrowMemoryFn = bool (*)(FrameworkBlock block, int64_t* size, int64_t requested, void* data);
// Whether the growth rule would still give the block more room (called
// with the growth callback's data).
using GrowthPossibleFn = bool (*)(const uint8_t* block, void* data);
// Told (with the growth data) when a repartition has placed the regions
// and the interpreter's areas anew.
using AreasPlacedFn = void (*)(uint8_t* block, void* data);
// A handler that may run again after growth: kHandlerRunStarts before its
// first attempt; kHandlerRunAsked whether it could run again now (true:
// not); kHandlerRunFailed after an attempt failed for memory (true: it
// must not run again, and the host has reported why and the size it would
// have needed); kHandlerRunEnds when it is over.
enum HandlerRunPhase : int32_t {
  kHandlerRunStarts = 0,
  kHandlerRunAsked = 1,
  kHandlerRunFailed = 2,
  kHandlerRunEnds = 3,
};
using HandlerRunGuardFn = bool (*)(int32_t phase, void* data);
// Installs the builtin tables of a new framework memory's interpreter (the
// host chooses them; InstallFrameworkBuiltinTables, framework_tables.h,
// installs the core tables and the framework's main table).
using InstallTablesFn = Status (*)(InterpreterContext* ctx);
using VariablesChangedFn = void (*)(FrameworkBlock block, int32_t windowId, void* data);
// Told by the application compiler of each "extension" section it reads
// (the name, not terminated): 0 when the extension is in place already;
// kStatusExtensionInstalled after installing it, which ends the compile,
// since code compiled before it numbers the builtins without its table
// (the caller compiles the text again); another status fails the compile.
using ExtensionNamedFn = Status (*)(InterpreterContext* ctx, const char* name, int32_t length,
                                    void* data);

constexpr int kHeaderTimerSlots = 8;

// Where the standard input of a running handler stands.
enum StandardInputState : int32_t {
  kInputArmed = 0,    // the next read asks the host for a line (kCtlNeedInput)
  kInputAsked = 1,    // the host is to ask the user
  kInputLine = 2,     // the typed line is being read
  kInputEnded = 3,    // the user declined: the next read finds the end
};

// An embedded data file opened with efopen: read in place from the record
// stream of the instance that opened it. Lives outside the block and is
// never dumped.
struct EmbeddedFileDescriptor {
  uint8_t open;
  uint8_t base64;
  uint8_t end;          // base64: the last group has been decoded
  uint8_t waitingCount;
  uint8_t waiting[3];   // decoded bytes not yet delivered
  uint8_t lineRead;     // the next read ends after its first line end
  int32_t instance;     // the window id whose records hold the data
  int32_t dataOffset;   // word offset of the data from the header record
  int32_t position;     // data bytes consumed
  int32_t length;       // data bytes
  int64_t delivered;    // bytes handed to readers
};
constexpr int kEmbeddedFileDescriptors = 32;

// Everything of the header that is an address, a callback or callback data.
// Owned by the host; lives as long as the block.
// Public handlers of other instances that may run one inside another.
constexpr int32_t kNestedInstanceCalls = 32;

// The figure that plot commands address, as trusted code had it when it
// started a sandbox or called a function value of untrusted code (see
// KeepTrustedPlotTarget): one save for each (the sandbox's may lie above
// the other's).
constexpr int32_t kTrustedPlotTargetSaves = 2;
struct SavedPlotTarget {
  bool saved = false;
  int32_t windowId = -1;
  uint8_t freePlotting = 0;
  int32_t currentWindow = -1;
  int32_t openBlockWindow = -1;
  int32_t runningSubplot = -1;
  int32_t lastChosenSubplot = 0;
};

struct FrameworkHostRecord {
  uint8_t* block = nullptr;  // where the block is now
  int64_t blockBytes = 0;    // its size as the host allocated it
  PlotBuiltinContext plotContext{};
  SavedPlotTarget trustedPlotTargets[kTrustedPlotTargetSaves]{};
  // The tables CreateFrameworkMemory installs; the core tables alone when null.
  InstallTablesFn installTables = nullptr;
  FrameworkBreakTestFn breakTest = nullptr;
  void* breakTestData = nullptr;
  const DrawingFunctionTable* drawingTable = nullptr;
  void* drawingContext = nullptr;
  CreateWindowFn createWindow = nullptr;
  WindowCommandFn windowCommand = nullptr;
  void* windowData = nullptr;
  StatusTextFn statusText = nullptr;
  void* statusData = nullptr;
  DialogFn dialog = nullptr;
  void* dialogData = nullptr;
  StandardInputControlFn standardInputControl = nullptr;  // null: the host has none
  void* standardInputControlData = nullptr;
  ProgressFn progress = nullptr;
  void* progressData = nullptr;
  GrowMemoryFn growMemory = nullptr;
  void* growData = nullptr;
  GrowthPossibleFn growthPossible = nullptr;  // null: no growth
  // Set by a host whose block is a zero-filled mapping: what growth adds,
  // and whatever lies past the regions, reads zero until written.
  bool grownBytesReadZero = false;
  AreasPlacedFn areasPlaced = nullptr;  // null: not told
  // What a handler did outside the block decides whether it runs again
  // after growth (null: it always may). See HandlerRunPhase.
  HandlerRunGuardFn handlerRunGuard = nullptr;
  void* handlerRunGuardData = nullptr;
  // Dialogs shown and lines asked of the user, counted by the builtins
  // that ask: an answer given once cannot be asked for again.
  int64_t dialogsShown = 0;
  // Set while a handler's outputs are stored and a failure for room would
  // make the block grow and the handler run again: the store then keeps
  // its undo levels instead of dropping the oldest for room.
  bool storesWaitForGrowth = false;
  // For each room kind (RoomKind) that ran short in the run going on, the
  // bytes it needed then (its size, when the need was not known): a
  // re-split of the block never takes it below that, so that two short
  // kinds cannot trade room back and forth.
  int64_t keptRoom[8] = {};
  int32_t resplits = 0;  // re-splits in the run going on
  // The last shortage of running code, taken before its frames went: the
  // status, the need the interpreter noted (its area and the need in the
  // area's units) and what the areas held then; the doubles a display
  // list lacked (0: none).
  Status shortStatus = kOk;
  Status shortArea = kOk;  // the overflow code of the area
  int64_t shortNeed = 0;
  ContextAreaSizes shortHeld{};
  int64_t shortListDoubles = 0;
  int64_t shortStoreUnits = 0;  // units the state store lacked, 0: none
  int64_t shortStoreBytes = 0;  // bytes the state region needs in all, 0: not known, -1: too many
  // Whether a shortage of the run going on came while untrusted code ran,
  // and whether that code had spent its processor budget by then.
  bool shortInUntrustedCode = false;
  bool shortAfterBudget = false;
  // Set when a handler's shortage passed its catches (see InvokeHandler).
  bool shortagePassed = false;
  ClockFn clock = nullptr;
  void* clockData = nullptr;
  double headerTimerSlots[kHeaderTimerSlots] = {};       // header slot k at k x 8
  double interpreterTimerSlots[kHeaderTimerSlots] = {};  // the context's own
  const char* inputText = nullptr;     // the input handler's text outside the block
  const char* exchangeText = nullptr;  // given to the running import handler
  int32_t exchangeLength = 0;
  // The text an input handler reads through its stream: the data record of
  // the instance (region and byte offset, resolved at each read) or a text
  // outside the block (region -1).
  int32_t inputRegion = -1;
  int64_t inputOffset = 0;
  int32_t inputLength = -1;  // -1: no input text
  int32_t inputPosition = 0;
  bool inputLineRead = false;  // the next read ends after its first line end
  // Standard input of a running handler: the line the host was asked for
  // when a read found none, handed out over the reads that follow.
  std::string typedLine;
  int32_t typedPosition = 0;
  int32_t typedState = 0;  // StandardInputState
  // While a handler reports progress: its window, and the interpreter's
  // own break check, which the engine's check calls after reporting.
  int32_t progressWindow = -1;
  BreakCheckFn savedBreakCheck = nullptr;
  void* savedBreakCheckArg = nullptr;
  VariablesChangedFn variablesChanged = nullptr;
  void* variablesChangedData = nullptr;
  // Null: a failed handler is reported on stream 2 alone.
  HandlerErrorFn handlerError = nullptr;
  void* handlerErrorData = nullptr;
  // The error of the handler that failed last (its message line and the
  // line that names the handler and its place), kept for handlerError.
  std::string failedHandlerMessage;
  std::string failedHandlerPlace;
  // The file the host compiled the application of window sourceFileWindow
  // from, named in the place of its handlers (-1: none).
  int32_t sourceFileWindow = -1;
  std::string sourceFile;
  // Null: the compiler only records the extension names.
  ExtensionNamedFn extensionNamed = nullptr;
  void* extensionNamedData = nullptr;
  // Stream numbers of the embedded-file descriptors: base + index; 0 until
  // efopen first reserves them.
  int32_t embeddedFileBase = 0;
  EmbeddedFileDescriptor embeddedFiles[kEmbeddedFileDescriptors] = {};
  // The public handlers kxcall runs now, innermost last: the handler's
  // frame index and the caller's id, given back when the handler returns
  // or an error unwinds it.
  int32_t callFrames[kNestedInstanceCalls] = {};
  int32_t callCallers[kNestedInstanceCalls] = {};
  int32_t callDepth = 0;
};

// --- header fields -----------------------------------------------------------------

inline uint8_t* HeaderBytes(FrameworkHeader* h) { return reinterpret_cast<uint8_t*>(h); }
inline const uint8_t* HeaderBytes(const FrameworkHeader* h) {
  return reinterpret_cast<const uint8_t*>(h);
}
// Typed header fields.
template <typename T>
inline T ReadHeader(const FrameworkHeader* h, RecordField<T> field) {
  return ReadField(HeaderBytes(h), field);
}
template <typename T>
inline void WriteHeader(FrameworkHeader* h, RecordField<T> field, std::type_identity_t<T> value) {
  WriteField(HeaderBytes(h), field, value);
}

// --- regions ---------------------------------------------------------------------

inline int32_t RegionSize(const FrameworkHeader* h, int region) {
  return ReadHeader(h, kHdrRegionSizes[region]);
}
inline void SetRegionSize(FrameworkHeader* h, int region, int32_t size) {
  WriteHeader(h, kHdrRegionSizes[region], size);
}
// Sum of the five sizes plus the record words used: what growth hands the host.
int64_t FrameworkMemoryInUse(const FrameworkHeader* h);
// Inline: record and store accessors derive it on every word they read.
inline uint8_t* RegionStart(FrameworkHeader* h, int region) {
  int64_t offset = kFrameworkHeaderBytes;
  for (int k = 0; k < region; ++k) offset += RegionSize(h, k);
  return HeaderBytes(h) + offset;
}

inline InterpreterContext* FrameworkContext(FrameworkHeader* h) {
  return reinterpret_cast<InterpreterContext*>(HeaderBytes(h) + kFrameworkHeaderBytes);
}
inline double* DisplayListHeapOf(FrameworkHeader* h) {
  return reinterpret_cast<double*>(RegionStart(h, kPlotRegion));
}

// --- host record -------------------------------------------------------------------

// The host record of a context that lives in a framework memory (null for
// any other context), kept in the context's host words.
FrameworkHostRecord* FrameworkHostOf(const InterpreterContext* ctx);
void SetFrameworkHost(InterpreterContext* ctx, FrameworkHostRecord* host);

// The header of a context inside a framework memory (context - 1192), or
// null when the context is not one.
FrameworkHeader* FrameworkHeaderOf(InterpreterContext* ctx);

FrameworkHostRecord* HeaderHost(FrameworkHeader* h);

// The handle of the block the host record keeps.
inline FrameworkBlock HostBlock(FrameworkHostRecord* host) { return FrameworkBlock{&host->block}; }

// The user data of the framework's builtins, or null for a context that is
// not inside a framework memory.
PlotBuiltinContext* PlotContextOf(InterpreterContext* ctx);

}  // namespace kx
