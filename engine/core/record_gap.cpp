// The gap of a list or cell array written element by element: making it,
// moving it behind the element that grows, closing it, and the instructions
// the machine runs with the gap open; the gap between the parts of a complex
// array grown at its end.
#include "engine/core/record_gap.h"

#include <cstring>

#include "engine/core/builtins.h"
#include "engine/core/bytecode.h"
#include "engine/core/column_room.h"
#include "engine/core/containers.h"
#include "engine/core/element_index.h"
#include "engine/core/frames.h"
#include "engine/core/heap.h"
#include "engine/core/ref.h"
#include "engine/core/subscript.h"
#include "engine/core/value.h"
#include "engine/core/vars.h"

namespace kx {

namespace {

// Containers of fewer data cells, or with fewer cells behind the element
// that grows, move what is behind it: the move is short.
constexpr int32_t kGapMinContainerCells = 512;
constexpr int32_t kGapMinTailCells = 256;
// A gap that an instruction closes after one write moved the elements
// behind it twice for that write: the next writes move them once, without
// a gap, twice as many each time up to this many, before a gap opens again.
constexpr int32_t kGapMostSkips = 4096;
// Complex arrays whose parts are shorter move the imaginary part at every
// growth: the move is short.
constexpr int64_t kImagGapMinBytes = 2048;

// The records of block in the cells [from, to) moved by delta: the element
// indexes and the references on the stack follow them.
void NoteMove(InterpreterContext* ctx, int32_t block, int32_t from, int32_t to, int32_t delta) {
  NoteRecordsMoved(ctx, block, from, to, delta);
  WalkStack(
      CurrentStack(ctx), [](int32_t) {},
      [&](const int32_t* d, double* data) {
        if (d[0] != kFlagVariableReference || d[1] != kReferenceCells) return;
        auto* words = reinterpret_cast<uint8_t*>(data);
        if (LoadI32(words + 4 * kRefTag) != kRefTagSlot ||
            LoadI32(words + 4 * kRefBlock) != block) {
          return;
        }
        const int32_t offset = LoadI32(words + 4 * kRefOffset);
        if (offset >= from && offset < to) StoreI32(words + 4 * kRefOffset, offset + delta);
      });
}

// The cells of the block's value: its root record, the gap left out.
int32_t ValueCells(InterpreterContext* ctx, int32_t block) {
  return kElementHeaderCells + ReadRecordHeader(ctx->heapBase + block).cells;
}

void SetCells(double* record, int32_t cells) {
  ElementHeader h = ReadRecordHeader(record);
  h.cells = cells;
  WriteRecordHeader(record, h);
}

// Moves the open gap of block to start at `end`, the end of the record at
// *offset (which follows its record).
void MoveGapBehind(InterpreterContext* ctx, int32_t block, int32_t* offset, int32_t end) {
  double* base = ctx->heapBase + block;
  const int32_t at = ctx->gapAt, gap = ctx->gapCells;
  if (at == end) return;
  if (*offset >= at + gap) {
    // The record lies behind the gap: it and those between come down.
    std::memmove(base + at, base + at + gap, static_cast<size_t>(end - at - gap) * 8);
    NoteMove(ctx, block, at + gap, end, -gap);
    *offset -= gap;
    ctx->gapAt = end - gap;
  } else {
    // The records between the record and the gap go up.
    std::memmove(base + end + gap, base + end, static_cast<size_t>(at - end) * 8);
    NoteMove(ctx, block, end, at, gap);
    ctx->gapAt = end;
  }
}

// Grows block for `need` cells, its value kept, *holder and *block naming
// the block it moved to. False when the heap has no room: no shortage then.
bool GrowForGap(InterpreterContext* ctx, int32_t* holder, int32_t* block, int64_t need) {
  if (need > kHeapLengthMask) return false;
  if (need <= HeapBlockLength(ctx, *block)) return true;
  int32_t grown = *block;
  const Status shortArea = ctx->shortArea;
  const int32_t shortAreaNeed = ctx->shortAreaNeed;
  if (GrowVarBlock(ctx, &grown, ValueCells(ctx, *block), static_cast<int32_t>(need)) != 0) {
    ctx->shortArea = shortArea;
    ctx->shortAreaNeed = shortAreaNeed;
    return false;
  }
  *holder = grown;
  *block = grown;
  return true;
}

// Opens a gap of at least `least` cells behind the record of block ending
// at `end`, the block grown for it when it must (*holder and *block then
// naming the new one). False when the heap has no room for it.
bool OpenGap(InterpreterContext* ctx, int32_t* holder, int32_t* block, int32_t end, int32_t least) {
  const int32_t used = ValueCells(ctx, *block);
  const int64_t cells = int64_t{least} + used / 2;
  // No room for a gap is no shortage: the record grows the usual way.
  if (!GrowForGap(ctx, holder, block, int64_t{used} + cells)) return false;
  double* base = ctx->heapBase + *block;
  std::memmove(base + end + cells, base + end, static_cast<size_t>(used - end) * 8);
  NoteMove(ctx, *block, end, used, static_cast<int32_t>(cells));
  ctx->gapBlock = *block;
  ctx->gapImag = 0;
  ctx->gapAt = end;
  ctx->gapCells = static_cast<int32_t>(cells);
  ctx->gapWrites = 0;
  return true;
}

uint8_t* BlockBytes(InterpreterContext* ctx, int32_t block) {
  return reinterpret_cast<uint8_t*>(ctx->heapBase + block);
}

// Whether the open gap of the complex array of block has room for g.numel
// elements in both parts.
bool ImagGapHolds(InterpreterContext* ctx, int32_t block, const ComplexGrowth& g) {
  const int64_t length = HeapBlockLength(ctx, block);
  const int64_t realRoom = (int64_t{ctx->gapAt} - g.dataAt) * 8 / g.elementBytes;
  const int64_t imagRoom = (length - ctx->gapAt) * 8 / g.elementBytes;
  return g.numel <= realRoom && g.numel <= imagRoom;
}

// Opens the gap of the complex array of block (laid out end to end): the
// block grows for twice the new elements in each part, and the imaginary
// part moves to the middle of the room behind the real part.
bool OpenImagGap(InterpreterContext* ctx, int32_t* holder, int32_t* block, const ComplexGrowth& g) {
  const int64_t partCells = (2 * g.numel * g.elementBytes + 7) / 8;
  if (!GrowForGap(ctx, holder, block, g.dataAt + 2 * partCells)) return false;
  const int32_t length = HeapBlockLength(ctx, *block);
  const int32_t at = g.dataAt + (length - g.dataAt) / 2;
  uint8_t* base = BlockBytes(ctx, *block);
  const int64_t part = g.oldNumel * g.elementBytes;
  std::memmove(base + int64_t{at} * 8, base + int64_t{g.dataAt} * 8 + part,
               static_cast<size_t>(part));
  ctx->gapBlock = *block;
  ctx->gapImag = 1;
  ctx->gapAt = at;
  ctx->gapCells = 0;
  ctx->gapWrites = 0;
  return true;
}

// The imaginary part of the complex array of the gap's block moves back
// behind its real part.
void CloseImagGap(InterpreterContext* ctx) {
  const int32_t block = ctx->gapBlock;
  ctx->gapBlock = 0;
  double* base = ctx->heapBase + block;
  const ElementHeader h = ReadRecordHeader(base);
  ArrayLayout v;
  if (ReadArrayLayout(ValueDescriptor{h.flags, h.cells, h.aux}, base + kElementHeaderCells, &v) !=
          0 ||
      v.im == nullptr) {
    return;  // the value was replaced whole: nothing lies apart
  }
  std::memmove(v.im, BlockBytes(ctx, block) + int64_t{ctx->gapAt} * 8,
               static_cast<size_t>(v.numel * v.elementBytes));
}

// Whether the record at offset of block is an element of the list or cell
// array that is the block's value, and one a gap is worth keeping for.
bool IsGapElement(InterpreterContext* ctx, int32_t block, int32_t offset, int32_t end) {
  const ElementHeader root = ReadRecordHeader(ctx->heapBase + block);
  if (root.flags != kFlagContainer ||
      (root.aux != kContList && root.aux != kContCell && root.aux != kContStructArray) ||
      root.cells < kGapMinContainerCells) {
    return false;
  }
  ElementIndex index;
  if (!FindElementIndex(ctx, block, 0, true, &index)) return false;
  const int32_t k = RecordAtOrBefore(index, offset - kElementHeaderCells);
  if (k < 0 || index.offsets[k] != offset - kElementHeaderCells) return false;
  // The value's cells behind the record, the gap's left out.
  const int32_t gap = GapCellsWithin(ctx, block, 0);
  int64_t behind = int64_t{ValueCells(ctx, block)} + gap - end;
  if (gap > 0 && ctx->gapAt >= end) behind -= gap;
  return behind >= kGapMinTailCells || (gap > 0 && ctx->gapAt == end);
}

// Whether the instruction leaves the gap open: it reads and writes values
// on the stack alone, a variable other than the gap's, or the gap's through
// the element assignment's references; or it calls a user function or
// returns from one that holds no part of it.
bool KeepsGap(InterpreterContext* ctx, int32_t op, const uint16_t* instr) {
  if (ctx->stateListHead != 0) return false;
  if (ctx->gapImag != 0) {
    // An indexed assignment reads the array's size and writes it through
    // ReadArrayRecord; a whole value stored or a brace write does not.
    switch (op) {
      case kOpGetExprBeg:
      case kOpGetExprEnd:
      case kOpSetVarIndFromRef: return true;
      case kOpExtractListEl:
      case kOpExtractStructArrayEl:
      case kOpSetVarFromRef: return false;
      default: break;
    }
  }
  if (MovesNoValue(op)) return true;
  switch (op) {
    case kOpGetVar:
    case kOpSetVar:
    case kOpInc:
    case kOpDec: return SlotSparesBlock(ctx, CodeWordValue(instr[1]), ctx->gapBlock);
    case kOpRet: return ReturnSparesBlock(ctx, ctx->gapBlock);
    case kOpHorzCat:
    case kOpVertCat:
      // A join reads the stack alone, but one stored at once may append
      // onto the variable's block in place (vm.cpp).
      return CodeWordValue(instr[2]) != kOpSetVar ||
             SlotSparesBlock(ctx, CodeWordValue(instr[3]), ctx->gapBlock);
    case kOpPushVarRefSet:
    case kOpExtractListEl:
    case kOpExtractStructArrayEl:
    case kOpSetVarFromRef:
    case kOpSetVarIndFromRef:  // closes it but for x(k) = {v} (assign.cpp)
    case kOpSprintf: return true;
    case kOpPushVarRefGet:
    case kOpGetVarFromRef:
    case kOpGetVarIndFromRef:
    case kOpGetExprBeg:
    case kOpGetExprEnd:
    case kOpVar2Struct:
    case kOpSubsRef:
    case kOpSubsAsgn:
    case kOpExtractField:
    case kOpExtractIndField:
    case kOpExtractMat:
    case kOpExtractStructArrayElInd:
    case kOpStmtInfo:
    case kOpInfo: return false;
    default: return LeavesVariablesAlone(ctx, op);
  }
}

}  // namespace

void CloseRecordGap(InterpreterContext* ctx) {
  CloseColumnRoom(ctx);
  if (ctx->gapBlock <= 0) return;
  if (ctx->gapImag != 0) {
    CloseImagGap(ctx);
    return;
  }
  const int32_t block = ctx->gapBlock, at = ctx->gapAt, gap = ctx->gapCells;
  ctx->gapBlock = 0;
  const int32_t used = ValueCells(ctx, block);
  double* base = ctx->heapBase + block;
  std::memmove(base + at, base + at + gap, static_cast<size_t>(used - at) * 8);
  NoteMove(ctx, block, at + gap, used + gap, -gap);
}

void CloseRecordGapOf(InterpreterContext* ctx, int32_t block, int32_t* offset) {
  if (!HasRecordGap(ctx) || ctx->gapBlock != block) return;
  if (*offset >= ctx->gapAt + ctx->gapCells) *offset -= ctx->gapCells;
  CloseRecordGap(ctx);
}

void ForgetRecordGap(InterpreterContext* ctx, int32_t block) {
  ForgetColumnRoom(ctx, block);
  if (block == kAllBlocks || ctx->gapBlock == block) ctx->gapBlock = 0;
}

Status ResizeRecordInGap(InterpreterContext* ctx, int32_t* holder, int32_t* block, int32_t* offset,
                         int32_t oldCells, int32_t delta, bool* done) {
  *done = false;
  if (HasRecordGap(ctx) && (ctx->gapBlock != *block || ctx->gapImag != 0)) CloseRecordGap(ctx);
  int32_t end = *offset + kElementHeaderCells + oldCells;
  if (delta == 0 || *offset <= 0 || ctx->stateListHead != 0 || !IsFrameSlot(ctx, holder) ||
      *holder != *block || !IsGapElement(ctx, *block, *offset, end)) {
    CloseRecordGapOf(ctx, *block, offset);
    return kOk;
  }
  if (HasRecordGap(ctx)) {
    MoveGapBehind(ctx, *block, offset, end);
    end = *offset + kElementHeaderCells + oldCells;
    if (ctx->gapCells < delta) CloseRecordGap(ctx);  // the record lies before it
  }
  if (!HasRecordGap(ctx) && ctx->gapSkips > 0) {
    --ctx->gapSkips;
    return kOk;
  }
  if (!HasRecordGap(ctx) && delta < 0) {
    // A record that shrinks leaves its cells as the gap.
    ctx->gapBlock = *block;
    ctx->gapImag = 0;
    ctx->gapAt = end;
    ctx->gapCells = 0;
    ctx->gapWrites = 0;
  }
  if (!HasRecordGap(ctx) && !OpenGap(ctx, holder, block, end, delta)) return kOk;
  double* base = ctx->heapBase + *block;
  if (delta > 0) std::memset(base + end, 0, static_cast<size_t>(delta) * 8);
  ctx->gapAt += delta;
  ctx->gapCells -= delta;
  ++ctx->gapWrites;
  if (ctx->gapCells == 0) ctx->gapBlock = 0;
  // The record's own indexes describe what it held; its container's holds.
  DropElementIndexesWithin(ctx, *block, *offset, oldCells);
  SetCells(base + *offset, oldCells + delta);
  SetCells(base, ReadRecordHeader(base).cells + delta);
  NoteContainerGrewInGap(ctx, *block, 0, delta);
  *done = true;
  return kOk;
}

Status GrowComplexInGap(InterpreterContext* ctx, int32_t* holder, int32_t* block, int32_t offset,
                        const ComplexGrowth& g, bool* done) {
  *done = false;
  if (!IsImagGapRecord(ctx, *block, offset) || !ImagGapHolds(ctx, *block, g)) {
    CloseRecordGap(ctx);  // one block at most holds a gap
    if (offset != 0 || ctx->stateListHead != 0 || !IsFrameSlot(ctx, holder) || *holder != *block ||
        g.numel * g.elementBytes < kImagGapMinBytes) {
      return kOk;
    }
    if (ctx->gapSkips > 0) {
      --ctx->gapSkips;
      return kOk;
    }
    if (!OpenImagGap(ctx, holder, block, g)) return kOk;
  }
  uint8_t* real = BlockBytes(ctx, *block) + int64_t{g.dataAt} * 8;
  uint8_t* imag = BlockBytes(ctx, *block) + int64_t{ctx->gapAt} * 8;
  const int64_t kept = g.oldNumel * g.elementBytes;
  const auto added = static_cast<size_t>((g.numel - g.oldNumel) * g.elementBytes);
  std::memset(real + kept, 0, added);
  std::memset(imag + kept, 0, added);
  SetCells(ctx->heapBase + *block, g.cells);
  ++ctx->gapWrites;
  *done = true;
  return kOk;
}

bool IsFrameSlot(InterpreterContext* ctx, const int32_t* holder) {
  return holder >= ctx->descBase && holder < ctx->descBase + ctx->descTop;
}

bool SlotSparesBlock(InterpreterContext* ctx, int32_t variable, int32_t block) {
  CallFrame* frame = ScopeFrame(ctx);
  if (frame == nullptr || variable < 0 || variable >= FrameSlotCount(frame)) return false;
  return FrameSlots(frame)[variable] != block;
}

bool ReturnSparesBlock(InterpreterContext* ctx, int32_t block) {
  const CallFrame* frame = CurrentFrame(ctx);
  if (frame == nullptr || FrameSlotCount(frame) == 0) return false;
  const int32_t* slots = FrameSlots(frame);
  for (int32_t k = 0, n = FrameSlotCount(frame); k < n; ++k) {
    if (slots[k] == block) return false;
  }
  return true;
}

bool MovesNoValue(int32_t op) {
  switch (op) {
    case kOpCall:
    case kOpGetCount:
    case kOpDiscardCount:
    case kOpJump:
    case kOpJumpIfTrue:
    case kOpJumpIfFalse:
    case kOpJumpOr:
    case kOpJumpAnd:
    case kOpJumpIfDiff: return true;
    default: return false;
  }
}

bool LeavesVariablesAlone(InterpreterContext* ctx, int32_t op) {
  if (op >= kFirstBuiltinOpcode) {
    const BuiltinRecord* record = BuiltinRecordByNumber(ctx, op - kFirstBuiltinOpcode);
    return record != nullptr && record->handler.function != nullptr &&
           ScalarArithmeticFormOf(record->handler.function) != kScalarFormNone;
  }
  // The random generators change the generator's state, which is no variable.
  if (op == kOpRand || op == kOpRandn || op == kOpRandi) return true;
  const OpcodeInfo* info = FindOpcodeInfo(op);
  return info != nullptr && (info->flags & kNoSideEffect) != 0;
}

void CloseRecordGapBefore(InterpreterContext* ctx, int32_t op, const uint16_t* instr) {
  if (HasColumnRoom(ctx)) {
    if (!KeepsColumnRoom(ctx, op, instr)) CloseColumnRoom(ctx);
    return;
  }
  if (KeepsGap(ctx, op, instr)) return;
  if (ctx->gapWrites <= 1) {
    const int32_t last = ctx->gapLastSkip;
    ctx->gapLastSkip = last < 1 ? 1 : (last >= kGapMostSkips / 2 ? kGapMostSkips : 2 * last);
    ctx->gapSkips = ctx->gapLastSkip;
  } else {
    ctx->gapLastSkip = 0;
  }
  CloseRecordGap(ctx);
}

}  // namespace kx
