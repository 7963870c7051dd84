// The interpreter context's record: the record at the start of the
// interpreter's one memory block, the records it holds, the sizes that
// follow from it and the inline views of the block and of the value stacks
// that read its fields.
//
// Owns: the record's layout. Every library of the engine from the code
// format's tables up reads the record through this header; the functions
// that lay the block out, grow and relocate it are the machine's
// (engine/machine/context.h), those that note an area's shortage the
// heap's (engine/values/area_shortage.h).
//
// Everything the interpreter keeps lives inside the block; the record's
// pointers point into it (or to static data) and are turned into offsets
// while the host moves the block. Nothing inside the areas ever holds an
// address: values, frames, heap blocks and code refer to each other by
// offsets, indices and key ids.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/machine_tables/context_fwd.h"
#include "engine/machine_tables/host_callbacks.h"
#include "engine/machine_tables/service_slots.h"
#include "engine/machine_tables/untrusted_spending.h"
#include "engine/machine_tables/value.h"
#include "engine/status/status.h"

namespace kx {

static_assert(sizeof(double) == 8 && sizeof(int32_t) == 4, "cell layout");
static_assert(static_cast<uint16_t>(0x0102) == 0x0102, "");
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "the interpreter block is laid out little-endian"
#endif

// Where code lies: area, safe flag and byte offset within the area.
enum CodeArea : int32_t {
  kAreaNone = 0,
  kAreaCode = 1,        // compiled functions in the code area
  kAreaDataStack = 3,   // compiled strings, generated fragments
  kAreaHeap = 4,        // inline functions kept in variables
  kAreaStatic = 5,      // precompiled code in the program's data
  kAreaTopLevelEnd = 6  // end marker of the top-level frame
};

struct CodeLocation {
  int32_t area;
  uint8_t safe;  // set only by the safe-code check
  uint8_t pad[3];
  int32_t offset;  // bytes from the area's base
};
static_assert(sizeof(CodeLocation) == 12);

// Number display settings (saved with a context image).
struct DisplayFormat {
  int32_t digits;    // precision handed to the number formatters
  uint8_t type;      // type letter: f e g n F d b o u x / +
  uint8_t imagUnit;  // 'i' or 'j'
  uint8_t loose;     // blank lines around displayed values
  uint8_t pad;
  int32_t intSetting;  // carried, not used by the display (24)
  int32_t flagWord;    // carried, not used by the display (-1)
};
static_assert(sizeof(DisplayFormat) == 16);

// Saved registers of one cooperative execution state. This is a stored
// format: thread states live in variable-heap blocks and travel in context
// images, so the offsets are fixed (checked below) and base pointers are
// byte offsets from the context start.
struct ExecutionStateRecord {
  int32_t descBaseOffset;  // 0
  int32_t descCapacity;    // 4
  int32_t descTop;         // 8
  int32_t frameIndex;      // 12
  int32_t dataBaseOffset;  // 16
  int32_t dataCapacity;    // 20
  int32_t dataTop;         // 24
  int32_t rng[5];          // 28: method, four state words
  int32_t locArea;         // 48
  uint8_t locSafe;         // 52
  uint8_t pad53[3];
  int32_t locOffset;      // 56
  int32_t errorCode;      // 60
  int32_t errorFunction;  // 64
  int32_t errorLine;      // 68
  uint8_t errorFlag;      // 72
  char errorName[32];     // 73
  uint8_t unused105[39];  // 105
  int32_t nextState;      // 144
  uint8_t unused148[4];   // 148
  double sliceTime;       // 152
  double totalTime;       // 160
  int32_t counter;        // 168
  int32_t increment;      // 172
  int32_t timerOffset;    // 176
  uint8_t unused180[4];   // 180
  double wakeTime;        // 184
};
static_assert(sizeof(ExecutionStateRecord) == 192);
static_assert(offsetof(ExecutionStateRecord, locArea) == 48);
static_assert(offsetof(ExecutionStateRecord, errorName) == 73);
static_assert(offsetof(ExecutionStateRecord, nextState) == 144);
static_assert(offsetof(ExecutionStateRecord, wakeTime) == 184);
// The heap cells of a thread-state block.
constexpr int32_t kStateCells = static_cast<int32_t>(sizeof(ExecutionStateRecord) / 8);

struct BuiltinLibrary;
struct BuiltinRecord;

using NativeCallFn = void (*)(InterpreterContext*, void*);

struct PendingCall {
  NativeCallFn function;  // null: a value call, argument is an export buffer
  void* argument;
};

constexpr int kPendingCallCapacity = 16;

// Text codec callbacks the host may install (null: none).
using BomLengthFn = int (*)(const uint8_t* text, int length);
using CharDecoderFn = int (*)(const uint8_t* bytes, char16_t* dest, int* bytePos, int byteLength);
using CharEncoderFn = int (*)(const char16_t* src, int unitsLeft, uint8_t* dest, int* bytePos,
                              int destCapacity);

// Host callbacks (the others are in host_callbacks.h).
using YieldFn = bool (*)(InterpreterContext*, int32_t arg);
// The slot type of the compile hook: the slot holds a CompileEventFn
// (functable.h), cast back to it for every call; both answer a Status.
using CompileHookFn = Status (*)(InterpreterContext*, int event, void* data);

struct CaptureBuffer {
  char* data;          // null: capture off
  int32_t capacity;    // bytes
  int32_t* usedBytes;  // bytes already captured
};

constexpr int kServiceSlots = 132;

// A call site's key resolved in a library scope to a user function entry.
struct CallTargetCacheEntry {
  int32_t key;         // KeyId of the called name; 0 for an empty entry
  int32_t scope;       // library scope the name was resolved in
  int32_t entry;       // FunctionTable index found
  int32_t generation;  // functionTableGeneration when it was found
  // The override flag (revealHidden) then in the low byte, and
  // kCalleeHeaderSound once the function's compiled header was found
  // sound: any change of the code advances the generation, so while the
  // entry holds the header is not checked again.
  int32_t reveal;
};
constexpr int kCallTargetCacheEntries = 16;
constexpr int32_t kCalleeRevealBits = 0xFF;
constexpr int32_t kCalleeHeaderSound = 0x100;

// A call by name (a free-list call, feval of a name) resolved to a builtin
// record or an inline builtin, for calls without object arguments.
constexpr int kCachedCallNameBytes = 32;
struct BuiltinCallCacheEntry {
  char name[kCachedCallNameBytes];
  int32_t length;      // of the name; 0 for an empty entry
  int32_t scope;       // library scope the name was resolved in
  int32_t nargin;      // the record chosen depends on the input count
  int32_t wants;       // what the lookup looked for
  int32_t generation;  // functionTableGeneration when it was found
  int32_t reveal;      // the override flag (revealHidden) then
  int32_t opcode;      // 360 + builtin number, or 0 for an inline builtin
  int32_t inlineRow;   // row of the inline builtin table, or -1
};
constexpr int kBuiltinCallCacheEntries = 32;
// Named call sites of compiled code, each pointing at the builtin call
// entry its name was last found in.
constexpr int kNamedCallSites = 64;

// A global or persistent declaration resolved to its variable entry: the
// declaring frame's name table and slot, the declaration's scope, and the
// name's key (0 for an empty entry). An entry is checked before it serves:
// the entry must still be the variable of that key and scope, and the
// slot's name still the key's. Every change of the function table or the
// code drops the entries, so a name table in code (names > 0) still holds
// the name an entry read from it; one on the data stack is read again.
struct GlobalEntryCacheEntry {
  int32_t names;  // CallFrame::names of the declaring frame
  int32_t slot;   // the variable's slot in it
  int32_t scope;  // -1 for a global, the owner of a persistent
  int32_t key;
  int32_t entry;  // FunctionTable index of the variable entry
};
constexpr int kGlobalEntryCacheEntries = 16;

// The place of a container whose element index is kept (see
// element_index.h).
struct ElementIndexSlot {
  int64_t serial;  // the table's serial; 0 for an empty slot
  int32_t block;   // variable block
  int32_t offset;  // cell offset of the container's record in the block
  int32_t cells;   // the container's data cells when indexed
  int32_t aux;     // its kind then
};
constexpr int kElementIndexSlots = 16;

// The records of the stream hooks, by kind ("+write", "+read", ...), in the
// order a scan of the builtin libraries finds them (streams.cpp).
constexpr int kStreamHookKinds = 5;
constexpr int kStreamHooksPerKind = 8;
struct StreamHookList {
  // -1: more hooks than the list holds (or one beyond what a place
  // holds), found by a scan at each use.
  int32_t count;
  // Where the records lie: record index * 256 + library index, in the
  // libraries installed when the list was found.
  int32_t places[kStreamHooksPerKind];
};
struct StreamHookIndex {
  int32_t generation;    // functionTableGeneration when the lists were found
  int32_t libraryCount;  // the libraries installed then
  uint32_t known;        // one bit a kind: its list is found; and kLineEndKnown
  // While kLineEndKnown is set (its bit follows the kinds'): the position
  // in the write hooks' list of the one that takes standard output, -1 none.
  int32_t lineEnding;
  StreamHookList lists[kStreamHookKinds];
};

// The room a value that grows keeps inside its variable block (see
// value_room.h): a gap behind an element of a container, a gap between the
// parts of a complex array, or room behind the rows of a matrix grown by
// columns. A slot whose kind is kRoomNone and whose block is set holds no
// room, only what the value's last room taught: the writes to make
// without one.
struct ValueRoom {
  int32_t block;     // the variable block; 0: the slot is free
  int32_t kind;      // RoomKind (value_room.h)
  int32_t owner;     // a gap's container: its record's offset in the block
  // Each room kind reads only its own name of the two words below; a
  // slot's kinds come and go in turn, never together. The gaps' names come
  // first, so a cleared slot holds them at 0.
  union {
    int32_t lastRecord;  // kRoomElements: the number of the record written last
    int32_t imagAt;      // kRoomImag: the imaginary part's first cell
  };
  int32_t cells;  // a gap's cells
  union {
    int32_t scattered;  // kRoomElements: 1 once a write landed away from the
                        // record written before it
    int32_t stride;     // kRoomColumns: elements each row of a matrix takes
                        // in the block
  };
  int32_t writes;    // writes the open room took
  int32_t skips;     // writes to make without room before one opens again
  int32_t lastSkip;  // the skips set when the room last closed too soon
  uint32_t used;     // the room clock at the slot's last use
};
constexpr int kValueRooms = 16;

// What a write reference on a value stack created in its variable as it
// moved, so that the statement, should it fail, leaves the variable as it
// was (see created_records.h).
struct CreatedRecord {
  uint32_t serial;   // also in the reference's spare word; 0 for an empty slot
  int32_t state;     // the execution state whose value stack holds the reference
  int32_t at;        // the reference's descriptor index on that stack
  int32_t data;      // and the cell of its words on that data stack
  int32_t depth;     // the container's depth below the variable's value
  int32_t variable;  // 1: the variable itself is new
  int32_t kind;      // the container's kind before
  int32_t ndims;     // its size before
  int32_t dims[kMaxDims];
  int32_t fields;  // its structures' fields (a structure's records) before
};
constexpr int kCreatedRecordSlots = 8;

struct InterpreterContext {
  // 1: the service table comes first, so a context pointer is also a
  // pointer to the table through which builtins and extensions reach us.
  ServiceTable services;
  // 2-5: descriptor stack
  int32_t* descBase;
  int32_t descCapacity;  // ints
  int32_t descTop;       // ints in use
  int32_t frameIndex;    // current call frame, -1 none
  // 6-8: data stack
  double* dataBase;
  int32_t dataCapacity;  // cells
  int32_t dataTop;       // cells in use
  // 9-10: variable heap
  double* heapBase;
  int32_t heapSize;  // cells
  // 11-16: code area
  uint16_t* codeBase;
  int32_t codeSize;           // words
  int32_t funcTableCapacity;  // entries
  int32_t funcTableUsed;      // entries
  int32_t codeEnd;            // first free word from the code base
  int32_t symbolExtent;       // bytes, <= 0, back from the code-area end
  // The area the last overflow was in (its overflow code, 1-6; 0: none)
  // and the size the area would have needed for what it held then and what
  // was asked for, in its own units (cells, ints or words; 0: not known;
  // INT32_MAX: more than any block). Set where an area refuses room, read
  // by a host that makes room (not stored in images).
  Status shortArea;
  int32_t shortAreaNeed;
  // 19-20: installed libraries (newest first)
  BuiltinLibrary* libraries;
  int32_t libraryCount;
  // 21-22: builtin call state
  ClassId currentClass;
  void* defaultUserData;
  // 23-27: copied builtin records and named data blocks
  uint8_t copyRecords;
  // The numbering of the installed libraries' builtins as a process table
  // (builtins.cpp), set wherever the list changes; 0: none, the list is
  // walked. Not stored in images.
  uint16_t libraryLayout;
  BuiltinRecord* copiedRecords;
  int32_t copiedRecordCount;
  double* namedBlocks;
  int32_t namedBlockCells;
  // 28-29: compile hook
  CompileHookFn compileHook;
  void* compileHookData;
  // 30-33: clock callback
  ClockFn clock;
  double* timerSlots;
  int32_t timerSlotStride;  // bytes from the first slot to the profiler slot
  void* clockData;
  // 34-35: call-queue host
  CallQueueResolverFn callQueueResolver;
  void* callQueueData;
  // 36: deferred calls
  PendingCall pendingCalls[kPendingCallCapacity];
  int32_t pendingCallCount;
  int32_t pendingCallLock;  // spin word guarding the queue against other threads
  // 37-39: cooperative threads
  ExecutionStateRecord mainState;
  int32_t runningState;  // 0: the main state
  int32_t stateListHead;
  // 40: carried by the context image
  int32_t imageWord40;
  // 1 while no slot reference lies on the running stack: a walk found none
  // and none was pushed since (record moves then need not walk). Any push,
  // switch of stacks or relocation clears it. Lies in the padding word.
  int32_t slotReferencesAbsent;
  // 41-42: time slices
  double mainSliceTime;
  double sliceLength;
  // 43-44: yield callback or, without one, the yield-request word
  YieldFn yieldCallback;
  int32_t yieldArg;
  // 45-47: carried by the context image
  int32_t imageWords45[3];
  // 48-50: source markers of the statement collector
  char sourceMarker1[8];
  char sourceMarker2[8];
  char sourceMarker3[4];
  // 51: random generator: method, four state words
  int32_t rngMethod;
  uint32_t rngWords[4];
  // 52-53: where the machine runs
  CodeLocation location;
  uint8_t running;
  // 54-58: error location
  Status errorCode;
  int32_t errorFunction;  // -1 none, -2 inline code
  int32_t errorLine;
  uint8_t errorFlag;  // throw-as-caller
  char errorName[72];
  // 59-60: error slots (variable-heap block indices, -1 none)
  int32_t lastErrorSlot;
  int32_t currentErrorSlot;
  // 61-65: compiler settings
  uint8_t stmtInfo;
  uint8_t wideStrings;
  int32_t optimizationLevel;
  uint8_t assertFlag;
  uint8_t revealHidden;
  // 66-67: break check
  BreakCheckFn breakCheck;
  void* breakCheckArg;
  // 68-70: text codecs
  BomLengthFn bomLength;
  CharDecoderFn charDecoder;
  CharEncoderFn charEncoder;
  // 71: display settings
  DisplayFormat display;
  // 72-77: streams
  int32_t nextFileDescriptor;
  int32_t stdoutTarget;
  int32_t stderrTarget;
  uint8_t stdoutCopy;
  uint8_t stderrCopy;
  CaptureBuffer capture;
  // 78-79: file extensions
  const char* libraryExtension;
  const char* helpExtension;
  // 80-86: fixed keys
  KeyId keyDim, keyFd, keyId, keyTol, keyType, keySubs, keyThrowAsCaller;
  // 87-90: debugger
  int32_t breakpointBlock;
  int32_t breakpointCount;
  uint8_t breakIntoDebugger;
  uint8_t breakAlternation;
  // 91-96: profiler
  int32_t profiledFunction;
  int32_t profiledFirstLine;
  uint8_t profilerActive;
  int32_t profileBlock;
  int32_t profileLines;
  int32_t profileCurrentLine;
  // 97-98: line tracing
  int32_t tracedFunction;  // -1 none, -2 every function
  int32_t traceDescriptor;
  // Interpreter-host words not stored in images: the break flag that the
  // host's break check reads is kept by the host, not here.
  int32_t hostReserved[2];
  // Sandbox limits, not stored in images: the instruction budget of a
  // sandbox (a setting; 0 or less takes the default of sandbox.h), and what
  // the running sandbox has left of it and of the unknown error identifiers
  // it may intern.
  int32_t sandboxInstructionBudget;
  int32_t sandboxInstructionsLeft;
  int32_t sandboxIdentifiersLeft;
  // The processor-time budget of untrusted code, in milliseconds (a
  // setting; 0 or less takes the default of sandbox.h), and the running
  // stretch of untrusted code's account (not stored in images): whether it
  // is open, whether a budget is spent, the process's processor time when
  // it opened and the monotonic time of the next reading of that clock.
  int32_t sandboxTimeBudgetMs;
  // Streams that restricted code may read, position and close besides the
  // standard ones (not stored in images): the host's read-only data of
  // the application itself, such as its embedded files. Count 0: none.
  int32_t readOnlyStreamFirst;
  int32_t readOnlyStreamCount;
  uint8_t untrustedOpen;
  uint8_t untrustedSpent;
  int64_t untrustedCpuStartNs;
  int64_t untrustedCheckAfterNs;
  // The processor time the running stretch had spent at its last reading.
  // The stretches of a run of a command or handler are numbered as they
  // open (untrustedStretches opened so far); the open one's clock checks
  // are counted, and it runs out of time at check untrustedLastCheck (0:
  // by its clock alone), which its number's note in untrustedSpending
  // sets; those notes are what the stretches of the runs so far spent out
  // of time, which a run again gives no more (not stored in images).
  int64_t untrustedUsedNs;
  int32_t untrustedStretches;
  int64_t untrustedChecks;
  int64_t untrustedLastCheck;
  // What the open stretch starts with spent: in a run again, the checks
  // made and the time spent where an earlier run ran short of room inside it.
  int64_t untrustedCarriedChecks;
  int64_t untrustedCarriedNs;
  int32_t untrustedSpentFrom;  // fullFrom of the notes carried in
  UntrustedSpending untrustedSpending;
  // Processor time and instructions the running stretch has beyond the
  // budget because it reads a data text that trusted code handed over (see
  // AllowForReadingText; not stored in images).
  int64_t untrustedReadAllowanceNs;
  int64_t untrustedReadAllowanceInstructions;
  // What the running stretch may still add to the symbol table and write to
  // the standard streams, in bytes; and whether text that cannot be
  // trusted is being compiled (see BeginUntrustedCompile), whose new keys
  // count like those of untrusted code.
  int32_t untrustedSymbolBytesLeft;
  int64_t untrustedOutputBytesLeft;
  int32_t untrustedCompile;
  // Set while the open account is that of text about to be compiled and
  // run restricted (see OpenStretchForText): the frame that runs it keeps
  // the account, so that the compile is charged to its stretch.
  uint8_t untrustedTextStretch;
  // The trusted code's state that sandboxed code must not change for it,
  // saved when a sandbox starts outside every sandbox and put back when
  // that sandbox's frame goes (not stored in images): the frame (-1 while
  // no sandbox runs), the display format and the random generator. Every
  // such sandbox gets a new serial; the last error carries the serial of
  // the sandbox it was raised in (0 outside), so that sandboxed code sees
  // only its own errors.
  int32_t sandboxFrame;
  int32_t sandboxSerial;
  int32_t lastErrorSandbox;
  DisplayFormat sandboxSavedDisplay;
  int32_t sandboxSavedRngMethod;
  uint32_t sandboxSavedRngWords[4];
  // The same for every other stretch of untrusted code that trusted code
  // hands over to (a sandboxed window's handler, exchange text, a function
  // value that untrusted code made), not stored in images: the display
  // format, saved when the stretch's first restricted frame is entered and
  // put back when that frame goes (untrustedFrame, -1 while none runs).
  int32_t untrustedFrame;
  DisplayFormat untrustedSavedDisplay;
  int32_t untrustedSavedRngMethod;
  uint32_t untrustedSavedRngWords[4];
  // Whether the host's part (see SetTrustedHostStateHook) was kept for it.
  uint8_t untrustedKeptHost;
  // Untrusted code draws from a generator of its own while the trusted
  // one is saved: every save seeds it anew from this count (not stored in
  // images), never from the trusted words.
  uint32_t untrustedRngSerial;
  // The last error that trusted code reads while the last error is one
  // that untrusted code raised and caught (lastErrorUntrusted): a
  // variable-heap block as lastErrorSlot is, -1 none (not stored in
  // images).
  int32_t trustedLastErrorSlot;
  uint8_t lastErrorUntrusted;
  // The serial of the last origin token handed out (see NewOriginToken in
  // sandbox.h), not stored in images.
  int32_t untrustedOriginSerial;
  // Variable-heap allocation hint, not stored in images: every block whose
  // header cell lies below this index is in use, so a first-fit walk may
  // start here. 0 is always correct; whatever rewrites the heap other than
  // through the allocator and FreeVarBlock resets it.
  int32_t heapScanStart;
  // A second hint of the allocator, not stored in images (0: none): the
  // blocks from heapScanStart to heapFitStart are whole, each free one is
  // at most heapFitLongest cells long and followed by a block in use (a
  // walk merges nothing there), and the last free one ends at
  // heapFitLastFreeEnd (0: none is free). A request for more cells than
  // that starts its walk at heapFitStart and still takes the first fit.
  int32_t heapFitStart;
  int32_t heapFitLongest;
  int32_t heapFitLastFreeEnd;
  // Calls by key resolved to user functions, not stored in images (see
  // CallFunctionByKey). An entry holds while the generation it was made in
  // is current: whatever changes what a function lookup finds (entries,
  // their library and private bits, use lists) advances the generation.
  int32_t functionTableGeneration;
  CallTargetCacheEntry callTargetCache[kCallTargetCacheEntries];
  // Calls by name resolved to builtins, not stored in images (see
  // CallFunctionByName); they hold while their generation is current, which
  // the installation of a builtin library advances too.
  BuiltinCallCacheEntry builtinCallCache[kBuiltinCallCacheEntries];
  // For a named call site (picked by where its code lies), 1 + the entry
  // above its name was found in, 0 none; not stored in images (see
  // CallNamedAtOnce). The entry is checked before it serves.
  uint8_t namedCallSites[kNamedCallSites];
  // Declarations resolved to variable entries, not stored in images (see
  // DeclareGlobal).
  GlobalEntryCacheEntry globalEntryCache[kGlobalEntryCacheEntries];
  // Set by a host that makes room and runs the code again when it lacks
  // room (not stored in images): asked at every error before a catch is
  // looked for, true when the error is such a shortage. The error then
  // passes every catch and ends the run without being shown, so that code
  // behaves the same with and without try.
  RoomShortageFn roomShortagePasses;
  void* roomShortageData;
  // The scope of the current frame's callers (not stored in images): the
  // index of the nearest frame with variable slots below frame
  // scopeCacheFrame, -1 none. Kept as frames are entered and left, so that
  // a frame without slots finds the variables it addresses at once; valid
  // while scopeCacheFrame is the current frame (kNoScopeCache: unknown).
  int32_t scopeCacheFrame;
  int32_t scopeCacheScope;
  // Containers of variable blocks whose element offsets are tabled outside
  // the block (not stored in images; see element_index.h), and the slot the
  // next table takes.
  ElementIndexSlot elementIndexSlots[kElementIndexSlots];
  int32_t elementIndexNext;
  // 0 while no slot holds a table, so that the drop that every block
  // allocation and release asks for is one test (not stored in images).
  int32_t elementIndexesHeld;
  // Shared values on the value stacks (the main one and the threads'),
  // not stored in images (see shares.h): while it is 0 no operation needs
  // to look for one among its inputs.
  int32_t sharedOnStacks;
  // What the write references on the value stacks created in variables
  // (not stored in images; see created_records.h), and the serial the
  // next one takes.
  CreatedRecord createdRecords[kCreatedRecordSlots];
  uint32_t createdRecordSerial;
  // The room kept inside values that grow (value_room.h), one slot a value,
  // not stored in images: how many slots hold an open room, and the clock
  // that tells the least recently used slot.
  ValueRoom rooms[kValueRooms];
  int32_t roomsOpen;
  uint32_t roomClock;
  // The serial of the index of the symbol table's names (keys.cpp), kept
  // outside the block and not stored in images: 0 for none.
  int64_t keyIndexSerial;
  // The stream hooks among the builtin records, found once for every
  // installation of a library, not stored in images.
  StreamHookIndex streamHooks;
};

constexpr int32_t kNoScopeCache = -2;

// The data cells after the record must stay 16-byte aligned.
constexpr size_t kContextRecordBytes = (sizeof(InterpreterContext) + 15) / 16 * 16;

// The smallest block: the record plus room for the four areas to hold the
// top-level frame, a few values and an empty function table.
constexpr size_t kMinimumAreaBytes = 7168;
constexpr size_t kMinimumBlockBytes = kContextRecordBytes + kMinimumAreaBytes;

// Top-level frame: 22 words, one slot, 16 names of 9 words each.
constexpr int kFrameHeaderInts = 22;
constexpr int kTopLevelNames = 16;
constexpr int kTopLevelFrameInts = kFrameHeaderInts + 9 * kTopLevelNames;

constexpr const char* kVersionText = "ZPA 7.1";

// Called by whatever changes what a lookup of a function by name can find:
// drops every remembered call target and declaration.
inline void NoteFunctionTableChange(InterpreterContext* ctx) {
  ctx->functionTableGeneration =
      static_cast<int32_t>(static_cast<uint32_t>(ctx->functionTableGeneration) + 1);
  for (GlobalEntryCacheEntry& c : ctx->globalEntryCache) c.key = 0;
}

// Called by whatever writes compiled code, moves it or gives it up: what
// was read from the code area (a callee's header found sound, the names of
// a table in code) is remembered under the generation too.
inline void NoteCodeChange(InterpreterContext* ctx) { NoteFunctionTableChange(ctx); }

// Block start of a context (the record is at the block's start).
inline uint8_t* ContextBlockStart(InterpreterContext* ctx) {
  return reinterpret_cast<uint8_t*>(ctx);
}

// The end of the code area (the symbol table grows down from here).
inline uint8_t* CodeAreaEnd(InterpreterContext* ctx) {
  return reinterpret_cast<uint8_t*>(ctx->codeBase + ctx->codeSize);
}

// --- the machine's view of the two value stacks ------------------------------
// Inline for the machine's own paths; builtins of the libraries read their
// arguments through args.h (ArgDescriptor, ArgData) instead.

// Descriptor of the value at a position (0 = top).
inline ValueDescriptor* DescAt(InterpreterContext* ctx, int position) {
  return reinterpret_cast<ValueDescriptor*>(ctx->descBase + ctx->descTop -
                                            kDescWords * (position + 1));
}

// First data cell of the value at a position: the data top less the cells of
// the values from the top down to and including that position.
inline double* DataAt(InterpreterContext* ctx, int position) {
  int64_t sum = 0;
  const int32_t* d = ctx->descBase + ctx->descTop;
  for (int k = 0; k <= position; ++k) {
    d -= 3;
    sum += d[1];
  }
  return ctx->dataBase + (ctx->dataTop - sum);
}

inline double* DataTopPtr(InterpreterContext* ctx) { return ctx->dataBase + ctx->dataTop; }
inline int32_t FreeDescriptorInts(const InterpreterContext* ctx) {
  return ctx->descCapacity - ctx->descTop;
}
inline int32_t FreeDataCells(const InterpreterContext* ctx) {
  return ctx->dataCapacity - ctx->dataTop;
}

}  // namespace kx
