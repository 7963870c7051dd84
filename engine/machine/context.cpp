// The interpreter context and its memory areas: creation, relocation when the
// host moves or grows the block, the growth rule, the reset of the stacks.
//
// Never keeps an address inside the areas: only the record's base pointers
// point into the block, and MakeContextRelocatable turns them into offsets
// before the host moves the bytes.
#include "engine/machine/context.h"

#include <cstring>
#include <iterator>
#include <utility>
#include <vector>

#include "engine/machine/context_areas.h"
#include "engine/machine/builtin_records.h"
#include "engine/machine/frames.h"
#include "engine/values/function_entry.h"
#include "engine/values/heap.h"
#include "engine/values/boxes.h"
#include "engine/values/shares.h"
#include "engine/values/keys.h"
#include "engine/machine_tables/ordered_moves.h"
#include "engine/machine/sandbox.h"
#include "engine/status/status.h"
#include "engine/machine_tables/value.h"
#include "engine/machine_tables/bytecode.h"
#include "engine/machine_tables/random.h"
#include "engine/machine/value_room.h"
#include "engine/values/value_hooks.h"
#include "engine/machine/value_hooks_table.h"

namespace kx {

namespace {

int32_t RoundDown8(int64_t v) { return static_cast<int32_t>(v / 8 * 8); }

int32_t FunctionTableCapacityFor(int32_t codeWords) {
  int32_t cap = codeWords / 256;
  if (cap < 100) cap = codeWords / 128;
  return cap;
}

template <typename T>
T* Rebase(uint8_t* block, T* offsetAsPointer) {
  if (offsetAsPointer == nullptr) return nullptr;
  return reinterpret_cast<T*>(block + reinterpret_cast<uintptr_t>(offsetAsPointer));
}

template <typename T>
T* ToOffset(uint8_t* block, T* pointer) {
  if (pointer == nullptr) return nullptr;
  return reinterpret_cast<T*>(reinterpret_cast<uint8_t*>(pointer) - block);
}

void InitRecord(InterpreterContext* ctx) {
  std::memset(static_cast<void*>(ctx), 0, kContextRecordBytes);
  ctx->frameIndex = -1;
  ForgetScopeCache(ctx);
  ctx->sandboxFrame = -1;
  ctx->untrustedFrame = -1;
  ctx->trustedLastErrorSlot = -1;
  ctx->funcTableUsed = 1;
  ctx->imageWord40 = 1;
  ctx->sliceLength = 0.05;
  ctx->imageWords45[0] = -1;
  ctx->errorFunction = -1;
  ctx->errorLine = -1;
  ctx->lastErrorSlot = -1;
  ctx->currentErrorSlot = -1;
  ctx->optimizationLevel = 1;
  ctx->display = DisplayFormat{4, 'g', 'j', 0, 0, 24, -1};
  ctx->nextFileDescriptor = 1024;
  ctx->stdoutTarget = 1;
  ctx->stderrTarget = 2;
  ctx->libraryExtension = "zpl";
  ctx->helpExtension = "hlp";
  ctx->breakpointBlock = -1;
  ctx->profiledFunction = -1;
  ctx->profileBlock = -1;
  ctx->tracedFunction = -1;
  ctx->traceDescriptor = 2;
}

// Initial split of the areas: each stack about 1/8 of the block, the heap
// 3/8 and the code area the rest.
ContextAreaSizes CreationSizes(int64_t a) {
  int64_t t = a / 8;
  int32_t D = RoundDown8(t / 8);
  int32_t H = RoundDown8((3 * a / 8) / 8);
  int32_t Q = RoundDown8(t / 4);
  int32_t W = RoundDown8((a - 4 * int64_t{Q} - 8 * int64_t{D} - 8 * int64_t{H}) / 2);
  return ContextAreaSizes{D, H, Q, W};
}

void LayoutAreas(InterpreterContext* ctx, int64_t a) {
  const ContextAreaSizes s = CreationSizes(a);
  const auto D = static_cast<int32_t>(s.D);
  const auto H = static_cast<int32_t>(s.H);
  const auto Q = static_cast<int32_t>(s.Q);
  const auto W = static_cast<int32_t>(s.W);
  uint8_t* start = ContextBlockStart(ctx) + kContextRecordBytes;
  ctx->dataBase = reinterpret_cast<double*>(start);
  ctx->dataCapacity = D;
  ctx->heapBase = ctx->dataBase + D;
  ctx->heapSize = H;
  ctx->descBase = reinterpret_cast<int32_t*>(ctx->heapBase + H);
  ctx->descCapacity = Q;
  ctx->codeBase = reinterpret_cast<uint16_t*>(ctx->descBase + Q);
  ctx->codeSize = W;
  InitVariableHeap(ctx->heapBase, H);
  ResetHeapScanStart(ctx);
  ctx->funcTableCapacity = FunctionTableCapacityFor(W);
  ctx->codeEnd = ctx->funcTableCapacity * kFunctionEntryWords;
  std::memset(ctx->codeBase, 0, kFunctionEntryWords * 2);  // entry 0
}

Status InternFixedKeys(InterpreterContext* ctx) {
  struct FixedKey {
    const char* name;
    KeyId InterpreterContext::*slot;
  };
  static const FixedKey kFixedKeys[] = {
      {"dim", &InterpreterContext::keyDim},   {"fd", &InterpreterContext::keyFd},
      {"id", &InterpreterContext::keyId},     {"tol", &InterpreterContext::keyTol},
      {"type", &InterpreterContext::keyType}, {"subs", &InterpreterContext::keySubs},
      {"throwAsCaller", &InterpreterContext::keyThrowAsCaller},
  };
  for (const FixedKey& k : kFixedKeys) {
    int len = static_cast<int>(std::strlen(k.name));
    Status status = InternKey(ctx, k.name, len, len, &(ctx->*k.slot));
    if (status != 0) return status;
  }
  return InternErrorStructKeys(ctx);
}

// New sizes for a grown block: the area named by the overflow code takes
// all the new room; the others keep their size. B: the bottom area's cells.
ContextAreaSizes GrownSizes(const ContextAreaSizes& old, int64_t B, int64_t a,
                            Status overflowCode) {
  ContextAreaSizes s = old;
  switch (overflowCode.code()) {
    case kErrStackOverflow.code():
    case kErrStackOverflowVar.code(): s.Q = (a - 2 * s.W - 8 * (B + s.H + s.D)) / 4; break;
    case kErrDataOverflow.code():
    case kErrDataOverflowVar.code(): s.D = (a - 2 * s.W - 4 * s.Q - 8 * (B + s.H)) / 8; break;
    case kErrVarOverflow.code(): s.H = (a - 2 * s.W - 4 * s.Q - 8 * (B + s.D)) / 8; break;
    case kErrCodeOverflow.code(): s.W = (a - 4 * s.Q - 8 * (B + s.H + s.D)) / 2; break;
    default:
      s.D = a / 64;
      s.H = 3 * a / 64;
      s.Q = a / 32;
      s.W = (a - 4 * s.Q - 8 * (B + s.H + s.D)) / 2;
      break;
  }
  // Keep every area start on an 8-byte boundary and the code area's words
  // a multiple of 8 (compiled functions begin on 4-word boundaries and
  // double operands rely on the code base being 8-byte aligned).
  s.D = s.D / 2 * 2;
  s.H = s.H / 2 * 2;
  s.Q = s.Q / 4 * 4;
  s.W = s.W / 8 * 8;
  return s;
}

ContextAreaSizes RepartitionSizes(const InterpreterContext* ctx, int64_t a, Status overflowCode) {
  return GrownSizes(ContextAreasNow(ctx), BottomAreaCells(ctx), a, overflowCode);
}

bool FitsInt32(int64_t v) { return v >= 0 && v <= INT32_MAX; }

// The bytes of the block known never to have been written: [start, end).
struct FreshBytes {
  const uint8_t* start;
  const uint8_t* end;
};

// The code of the functions moved behind a function table grown by
// growWords: their entries' code offsets follow.
void ShiftEntryOffsets(InterpreterContext* ctx, int32_t growWords) {
  if (growWords == 0) return;
  for (int32_t e = 0; e < ctx->funcTableUsed && e < ctx->funcTableCapacity; ++e) {
    uint8_t* entry = FunctionTableEntry(ctx->codeBase, e);
    if (IsVariableEntry(entry)) continue;
    const int32_t offset = ReadField(entry, kEntryPlace);
    if (offset > 0) WriteField(entry, kEntryPlace, offset + growWords);
  }
}

// Moves the code area to its new base and size: symbol table to the new
// end first, then the code after the function table, then the table, which
// may grow by k entries. Entries past the ones in use read zero; where the
// table's new place lies in fresh bytes, only the entries in use are copied.
void MoveCodeArea(InterpreterContext* ctx, uint16_t* newBase, int32_t newWords,
                  const FreshBytes& fresh) {
  uint8_t* oldEnd = CodeAreaEnd(ctx);
  uint8_t* newEnd = reinterpret_cast<uint8_t*>(newBase + newWords);
  int32_t symbolBytes = -ctx->symbolExtent;
  std::memmove(newEnd - symbolBytes, oldEnd - symbolBytes, symbolBytes);

  int32_t oldCap = ctx->funcTableCapacity;
  int32_t newCap = FunctionTableCapacityFor(newWords);
  if (newCap < oldCap) newCap = oldCap;
  int32_t growWords = (newCap - oldCap) * kFunctionEntryWords;
  int32_t tableWords = oldCap * kFunctionEntryWords;
  int32_t codeWords = ctx->codeEnd - tableWords;
  std::memmove(newBase + tableWords + growWords, ctx->codeBase + tableWords, codeWords * 2);
  const uint8_t* tableStart = reinterpret_cast<const uint8_t*>(newBase);
  const bool overFresh = fresh.start != nullptr && tableStart >= fresh.start &&
                         tableStart + int64_t{tableWords} * 2 <= fresh.end;
  const int32_t usedEntries = ctx->funcTableUsed < 0        ? 0
                              : ctx->funcTableUsed < oldCap ? ctx->funcTableUsed
                                                            : oldCap;
  const int32_t copiedWords = overFresh ? usedEntries * kFunctionEntryWords : tableWords;
  std::memmove(newBase, ctx->codeBase, copiedWords * 2);
  // New entries read zero; in fresh bytes they do already, and clearing
  // them would only touch pages nothing uses yet.
  const uint8_t* grownStart = reinterpret_cast<const uint8_t*>(newBase + tableWords);
  const bool grownFresh = fresh.start != nullptr && grownStart >= fresh.start &&
                          grownStart + int64_t{growWords} * 2 <= fresh.end;
  if (!grownFresh) std::memset(newBase + tableWords, 0, growWords * 2);
  ctx->codeBase = newBase;
  ctx->codeSize = newWords;
  ctx->funcTableCapacity = newCap;
  ctx->codeEnd += growWords;
  ShiftEntryOffsets(ctx, growWords);
  NoteCodeChange(ctx);
}

}  // namespace

// Cells taken at the bottom of the data-stack area by the library list, the
// copied builtin records and the named data blocks, in that order.
int64_t LibraryListCells(const InterpreterContext* ctx) {
  return (static_cast<int64_t>(ctx->libraryCount) * sizeof(BuiltinLibrary) + 7) / 8;
}
int64_t CopiedRecordCells(const InterpreterContext* ctx) {
  return (static_cast<int64_t>(ctx->copiedRecordCount) * sizeof(BuiltinRecord) + 7) / 8;
}
int64_t BottomAreaCells(const InterpreterContext* ctx) {
  return LibraryListCells(ctx) + CopiedRecordCells(ctx) + ctx->namedBlockCells;
}

const char* GetVersionText() { return kVersionText; }

Status MakeInterpreterContext(size_t blockBytes, void* block, InterpreterContext** out) {
  auto* ctx = static_cast<InterpreterContext*>(block);
  if (out) *out = ctx;
  if (block == nullptr || blockBytes < kMinimumBlockBytes ||
      blockBytes > static_cast<size_t>(INT32_MAX) ||
      reinterpret_cast<uintptr_t>(block) % 16 != 0) {
    return kErrInit;
  }
  if (CheckOpcodeTables() != 0) return kErrInit;
  InstallValueHooks(MachineValueHooks());
  InitRecord(ctx);
  LayoutAreas(ctx, static_cast<int64_t>(blockBytes) - static_cast<int64_t>(kContextRecordBytes));
  uint32_t zeroSeed = 0;
  RngSetSeed(ctx, 1, 1, &zeroSeed);
  Status status = InternFixedKeys(ctx);
  if (status != 0) return status;
  FillServiceTable(ctx);
  return kOk;
}

void MakeContextRelocatable(InterpreterContext* ctx) {
  uint8_t* block = ContextBlockStart(ctx);
  for (int32_t i = 0; i < ctx->libraryCount; ++i) {
    BuiltinLibrary& lib = ctx->libraries[i];
    if (lib.copied) {
      lib.records = reinterpret_cast<BuiltinRecord*>(reinterpret_cast<uint8_t*>(lib.records) -
                                                     reinterpret_cast<uint8_t*>(ctx->libraries));
    }
  }
  ctx->descBase = ToOffset(block, ctx->descBase);
  ctx->dataBase = ToOffset(block, ctx->dataBase);
  ctx->heapBase = ToOffset(block, ctx->heapBase);
  ctx->codeBase = ToOffset(block, ctx->codeBase);
  ctx->libraries = ToOffset(block, ctx->libraries);
  ctx->copiedRecords = ToOffset(block, ctx->copiedRecords);
  ctx->namedBlocks = ToOffset(block, ctx->namedBlocks);
}

namespace {

Status Relocate(InterpreterContext* ctx, int64_t newSize, Status overflowCode,
                const FreshBytes& fresh) {
  uint8_t* block = ContextBlockStart(ctx);
  ctx->descBase = Rebase(block, ctx->descBase);
  ctx->slotReferencesAbsent = 0;  // a stack brought by a copied block is walked first
  ctx->dataBase = Rebase(block, ctx->dataBase);
  ctx->heapBase = Rebase(block, ctx->heapBase);
  ctx->codeBase = Rebase(block, ctx->codeBase);
  ctx->libraries = Rebase(block, ctx->libraries);
  ctx->copiedRecords = Rebase(block, ctx->copiedRecords);
  ctx->namedBlocks = Rebase(block, ctx->namedBlocks);
  for (int32_t i = 0; i < ctx->libraryCount; ++i) {
    BuiltinLibrary& lib = ctx->libraries[i];
    if (lib.copied) {
      lib.records = reinterpret_cast<BuiltinRecord*>(reinterpret_cast<uint8_t*>(ctx->libraries) +
                                                     reinterpret_cast<uintptr_t>(lib.records));
    }
  }
  if (newSize <= 0) return kOk;

  int64_t a = newSize - static_cast<int64_t>(kContextRecordBytes);
  if (a <= 0 || newSize > INT32_MAX) return kErrOutOfMem;
  ContextAreaSizes s = RepartitionSizes(ctx, a, overflowCode);
  if (!FitsInt32(s.D) || !FitsInt32(s.H) || !FitsInt32(s.Q) || !FitsInt32(s.W) ||
      s.D < ctx->dataCapacity || s.H < ctx->heapSize || s.Q < ctx->descCapacity ||
      s.W < ctx->codeSize) {
    return kErrOutOfMem;  // nothing can move: growing again would not help
  }

  // The bottom area (library list, copied records, named blocks) keeps its
  // place right after the record; the four areas above it move up, the
  // highest first, so that no area is overwritten before it has moved.
  double* dataBase = reinterpret_cast<double*>(block + kContextRecordBytes) + BottomAreaCells(ctx);
  double* heapBase = dataBase + s.D;
  int32_t* descBase = reinterpret_cast<int32_t*>(heapBase + s.H);
  uint16_t* codeBase = reinterpret_cast<uint16_t*>(descBase + s.Q);

  MoveCodeArea(ctx, codeBase, static_cast<int32_t>(s.W), fresh);
  std::memmove(descBase, ctx->descBase, static_cast<size_t>(ctx->descTop) * 4);
  ctx->descBase = descBase;
  ctx->descCapacity = static_cast<int32_t>(s.Q);
  RelocateVariableHeap(ctx->heapBase, ctx->heapSize, heapBase, static_cast<int32_t>(s.H));
  ctx->heapBase = heapBase;
  ctx->heapSize = static_cast<int32_t>(s.H);
  std::memmove(dataBase, ctx->dataBase, static_cast<size_t>(ctx->dataTop) * 8);
  ctx->dataBase = dataBase;
  ctx->dataCapacity = static_cast<int32_t>(s.D);
  return kOk;
}

}  // namespace

Status RelocateContext(InterpreterContext* ctx, int64_t newSize, Status overflowCode) {
  return Relocate(ctx, newSize, overflowCode, FreshBytes{nullptr, nullptr});
}

Status RelocateContextOverFreshBytes(InterpreterContext* ctx, int64_t newSize, Status overflowCode,
                                     const uint8_t* freshStart, const uint8_t* freshEnd) {
  const bool known = freshStart != nullptr && freshEnd != nullptr && freshStart < freshEnd;
  return Relocate(ctx, newSize, overflowCode,
                  known ? FreshBytes{freshStart, freshEnd} : FreshBytes{nullptr, nullptr});
}

ContextAreaSizes ContextAreasNow(const InterpreterContext* ctx) {
  return ContextAreaSizes{ctx->dataCapacity, ctx->heapSize, ctx->descCapacity, ctx->codeSize};
}

ContextAreaSizes ContextAreasInUse(const InterpreterContext* ctx) {
  const int64_t symbolWords = (-int64_t{ctx->symbolExtent} + 1) / 2;
  // The room a grown value keeps for growing is given back before the
  // areas move (ResizeContextAreas): it is not in use.
  return ContextAreaSizes{ctx->dataTop,
                          HeapCellsInUseWithoutSpare(ctx->heapBase, ctx->heapSize, true),
                          ctx->descTop, int64_t{ctx->codeEnd} + symbolWords};
}

int64_t ContextRegionBytes(const InterpreterContext* ctx, const ContextAreaSizes& s) {
  return static_cast<int64_t>(kContextRecordBytes) + 8 * (BottomAreaCells(ctx) + s.D + s.H) +
         4 * s.Q + 2 * s.W;
}

namespace {

bool AreaSizesAligned(const ContextAreaSizes& s) {
  return s.D % 2 == 0 && s.H % 2 == 0 && s.Q % 4 == 0 && s.W % 8 == 0 && FitsInt32(s.D) &&
         FitsInt32(s.H) && FitsInt32(s.Q) && FitsInt32(s.W);
}

}  // namespace

namespace {

// The function-table capacity of a code area of W words: never less than
// the table has.
int32_t TableCapacityAfter(const InterpreterContext* ctx, int64_t W) {
  const int32_t cap = W <= INT32_MAX ? FunctionTableCapacityFor(static_cast<int32_t>(W)) : 0;
  return cap > ctx->funcTableCapacity ? cap : ctx->funcTableCapacity;
}

}  // namespace

bool ContextAreasFit(const InterpreterContext* ctx, int64_t regionBytes,
                     const ContextAreaSizes& s) {
  const ContextAreaSizes used = ContextAreasInUse(ctx);
  const int64_t growWords =
      int64_t{TableCapacityAfter(ctx, s.W) - ctx->funcTableCapacity} * kFunctionEntryWords;
  // Threads keep copies of the stack registers: their areas stay as they are.
  return AreaSizesAligned(s) && ContextRegionBytes(ctx, s) <= regionBytes &&
         ctx->runningState == 0 && ctx->stateListHead == 0 && s.D > used.D && s.H >= used.H &&
         s.Q >= used.Q + 3 && s.W >= used.W + growWords;
}

Status ResizeContextAreas(InterpreterContext* ctx, int64_t regionBytes, const ContextAreaSizes& s) {
  if (!ContextAreasFit(ctx, regionBytes, s)) return kErrOutOfMem;
  (void)ReleaseSpareRoom(ctx);  // the heap is cut behind its last value
  const ContextAreaSizes used = ContextAreasInUse(ctx);
  const int32_t oldCap = ctx->funcTableCapacity;
  const int32_t newCap = TableCapacityAfter(ctx, s.W);
  const int64_t growWords = int64_t{newCap - oldCap} * kFunctionEntryWords;
  const int32_t symbolBytes = -ctx->symbolExtent;
  const int32_t tableWords = oldCap * kFunctionEntryWords;
  const int32_t codeWords = ctx->codeEnd - tableWords;
  double* heapBase = ctx->dataBase + s.D;
  int32_t* descBase = reinterpret_cast<int32_t*>(heapBase + s.H);
  uint16_t* codeBase = reinterpret_cast<uint16_t*>(descBase + s.Q);
  uint8_t* codeEnd = reinterpret_cast<uint8_t*>(codeBase + s.W);
  auto bytesOf = [](const void* p) { return static_cast<const uint8_t*>(p); };
  const MovedPiece pieces[] = {
      {bytesOf(ctx->heapBase), reinterpret_cast<uint8_t*>(heapBase),
       static_cast<size_t>(used.H) * 8},
      {bytesOf(ctx->descBase), reinterpret_cast<uint8_t*>(descBase),
       static_cast<size_t>(ctx->descTop) * 4},
      {bytesOf(ctx->codeBase), reinterpret_cast<uint8_t*>(codeBase),
       static_cast<size_t>(tableWords) * 2},
      {bytesOf(ctx->codeBase + tableWords),
       reinterpret_cast<uint8_t*>(codeBase + tableWords + growWords),
       static_cast<size_t>(codeWords) * 2},
      {CodeAreaEnd(ctx) - symbolBytes, codeEnd - symbolBytes, static_cast<size_t>(symbolBytes)},
  };
  MoveOrderedPieces(pieces, static_cast<int>(std::size(pieces)));
  ctx->heapBase = heapBase;
  ctx->heapSize = static_cast<int32_t>(s.H);
  if (s.H > used.H) InitVariableHeap(heapBase + used.H, static_cast<int32_t>(s.H - used.H));
  ResetHeapScanStart(ctx);
  ctx->descBase = descBase;
  ctx->descCapacity = static_cast<int32_t>(s.Q);
  ctx->dataCapacity = static_cast<int32_t>(s.D);
  std::memset(codeBase + tableWords, 0, static_cast<size_t>(growWords) * 2);
  ctx->codeBase = codeBase;
  ctx->codeSize = static_cast<int32_t>(s.W);
  ctx->funcTableCapacity = newCap;
  ctx->codeEnd += static_cast<int32_t>(growWords);
  ShiftEntryOffsets(ctx, static_cast<int32_t>(growWords));
  NoteCodeChange(ctx);
  return kOk;
}

ContextAreaSizes PlanContextAreas(int64_t createdBytes, const int64_t* grownBytes,
                                  const Status* codes, int steps, int64_t bottomCells) {
  const int64_t record = static_cast<int64_t>(kContextRecordBytes);
  ContextAreaSizes s = CreationSizes(createdBytes - record);
  s.D -= bottomCells;
  for (int k = 0; k < steps; ++k) {
    if (grownBytes[k] <= createdBytes) continue;
    s = GrownSizes(s, bottomCells, grownBytes[k] - record, codes[k]);
    createdBytes = grownBytes[k];
  }
  return s;
}

bool NextMemorySize(int64_t limit, int64_t* newSize, int64_t requested, int64_t current) {
  if (requested >= 1 && current >= requested) {
    *newSize = current;
    return true;
  }
  if (limit == 0) limit = 2147483647;
  if (current >= limit - limit / 16) return false;
  int64_t size;
  if (requested >= 1) {
    size = requested;
  } else if (current > 1073741824) {
    size = 2147483647;
  } else {
    size = current + current / 2;
  }
  if (size > limit) size = limit;
  *newSize = size;
  return true;
}

namespace {

// Marks, with the globals' blocks already marked, the blocks their boxes
// name, and those the boxes of these name in turn (a work list): a box
// holds its block as a global does. `starts` tells a block's start.
void MarkBoxTargets(InterpreterContext* ctx, std::vector<int32_t> work, const uint64_t* starts,
                    int32_t lastStart) {
  double* heap = ctx->heapBase;
  while (!work.empty()) {
    const int32_t block = work.back();
    work.pop_back();
    if (!BlockHoldsBoxes(ctx, block)) continue;
    ForEachBoxOfRecord(ctx, ValuePlace{block, 0}, [&](const double* box) {
      const int32_t target = BoxTarget(box);
      if (target < 1 || target > lastStart || !(starts[target / 64] >> (target % 64) & 1)) return;
      if (HeapHeaderWord(heap, target) & kHeapMarkBit) return;
      HeapHeaderWord(heap, target) |= kHeapMarkBit;
      work.push_back(target);
    });
  }
}

}  // namespace

void ClearExecutionStacks(InterpreterContext* ctx) {
  CloseRoomOf(ctx, kAllBlocks);  // while the references on the stack are there to follow them
  // A sandbox whose frames go with the stacks has ended.
  ctx->frameIndex = -1;
  LeaveEndedSandbox(ctx);
  LeaveEndedUntrustedRun(ctx);
  // Threads live in heap blocks: unlink them before the sweep frees blocks.
  ctx->runningState = 0;
  ctx->stateListHead = 0;
  ctx->frameIndex = -1;
  ForgetScopeCache(ctx);
  ctx->lastErrorSlot = -1;
  ctx->currentErrorSlot = -1;
  ctx->trustedLastErrorSlot = -1;
  ctx->lastErrorUntrusted = 0;
  ctx->breakpointBlock = -1;
  ctx->profileBlock = -1;
  ctx->profiledFunction = -1;
  ctx->tracedFunction = -1;
  ctx->descTop = 0;
  ctx->dataTop = 0;
  ctx->breakpointCount = 0;
  ctx->breakIntoDebugger = 0;
  ResetHeapScanStart(ctx);

  // Mark sweep: clear every mark, mark the blocks held by global variables,
  // free the rest. The block starts are recorded in a bitmap in the (now
  // empty) data stack so that a stray global index can never mark the
  // middle of a block.
  double* heap = ctx->heapBase;
  const int32_t size = ctx->heapSize;
  // The bitmap covers the heap up to its last block start only: a large
  // heap that is mostly one free block costs no more than a small one.
  int32_t lastStart = 0;
  for (int32_t h = 0; h < size;) {
    uint32_t* header = reinterpret_cast<uint32_t*>(heap + h);
    *header &= ~kHeapMarkBit;
    lastStart = h + 1;
    int64_t next = int64_t{h} + (*header & kHeapLengthMask) + 1;
    if (next > size) break;
    h = static_cast<int32_t>(next);
  }
  uint64_t* starts = reinterpret_cast<uint64_t*>(ctx->dataBase);
  const int64_t bitmapWords = (static_cast<int64_t>(lastStart) + 64) / 64;
  const bool haveBitmap = bitmapWords <= ctx->dataCapacity;
  if (haveBitmap) std::memset(starts, 0, static_cast<size_t>(bitmapWords) * 8);
  for (int32_t h = 0; haveBitmap && h < size;) {
    starts[(h + 1) / 64] |= uint64_t{1} << ((h + 1) % 64);
    int64_t next = int64_t{h} + (HeapHeaderWord(heap, h + 1) & kHeapLengthMask) + 1;
    if (next > size) break;
    h = static_cast<int32_t>(next);
  }
  std::vector<int32_t> held;
  for (int32_t e = 1; e < ctx->funcTableUsed && e < ctx->funcTableCapacity; ++e) {
    const uint8_t* entry = FunctionTableEntry(ctx->codeBase, e);
    if (!IsVariableEntry(entry)) continue;
    const int32_t index = ReadField(entry, kGlobalBlock);
    if (index < 1 || index > lastStart) continue;
    if (!haveBitmap || !(starts[index / 64] >> (index % 64) & 1)) continue;
    HeapHeaderWord(heap, index) |= kHeapMarkBit;
    held.push_back(index);
  }
  if (haveBitmap) MarkBoxTargets(ctx, std::move(held), starts, lastStart);
  for (int32_t h = 0; h < size;) {
    uint32_t* header = reinterpret_cast<uint32_t*>(heap + h);
    if (!(*header & kHeapMarkBit)) *header &= kHeapLengthMask;
    int64_t next = int64_t{h} + (*header & kHeapLengthMask) + 1;
    if (next > size) break;
    h = static_cast<int32_t>(next);
  }
  if (haveBitmap) std::memset(starts, 0, static_cast<size_t>(bitmapWords) * 8);
  // The globals are what holds blocks now: two of them may share one.
  RecountShares(ctx);
}

void ResetInterpreterContext(InterpreterContext* ctx) {
  ClearExecutionStacks(ctx);
  CallFrame* f = FrameAt(ctx, 0);
  *f = CallFrame{
      .returnArea = kAreaTopLevelEnd,  // return location: the end marker
      .returnOffset = 0,
      .link = -1,
      .catchArea = 0,
      .catchOffset = 0,
      .catchKeep = 0,
      .expression = 0,
      .debugArea = 0,
      .debugOffset = 0,
      .scope = -1,  // library scope
      .classContext = 0,
      .varCount = 1,  // variable slots counted
      .outputsRequested = 0,
      .inputs = 0,
      .outputsToReturn = 0,
      .namedVarCount = kTopLevelNames,
      .callback = 0,
      .restricted = 0,
      .line = -1,
      .function = -1,  // function index
      .debugMode = 0,
      .names = 0,  // names kept in the frame
  };
  // The slots and the names after the header start zeroed.
  std::memset(ctx->descBase + kFrameHeaderInts, 0,
              static_cast<size_t>(kTopLevelFrameInts - kFrameHeaderInts) * 4);
  int32_t* slots = FrameSlots(f);
  for (int i = 0; i < kTopLevelNames; ++i) slots[i] = -1;
  char* names = reinterpret_cast<char*>(slots + kTopLevelNames);
  std::memcpy(names, "ans", 3);
  // The stack begins right after the frame's names: no descriptor word is
  // exposed that nothing wrote.
  ctx->descTop = kTopLevelFrameInts;
  ctx->frameIndex = 0;
  ForgetScopeCache(ctx);
}

Status AllocateHeapBytes(InterpreterContext* ctx, int32_t* blockIndex, int64_t* byteCount) {
  if (*byteCount == -1 || *byteCount == -2) {
    int64_t largest = int64_t{LargestFreeVarBlock(ctx)} * 8;
    *byteCount = *byteCount == -1 ? largest : largest / 2;
  }
  if (*byteCount <= 0) {
    *blockIndex = 0;
    return kOk;
  }
  int64_t cells = (*byteCount + 7) / 8;
  if (cells > INT32_MAX) return kErrVarOverflow;
  return AllocVarBlock(ctx, static_cast<int32_t>(cells), false, blockIndex);
}

}  // namespace kx
