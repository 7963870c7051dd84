// The call frame's record: the 22-word header (CallFrame) on the descriptor
// stack that every call of compiled code runs in, with one variable slot per
// variable after it, and the inline reads of frames and of the values
// between them. The machine enters, returns and unwinds frames (frames.h);
// the values below it walk them (the shares' release) and check them (the
// invariants of pushes and pops).
//
// A frame is found by its index in the descriptor stack; frames never hold
// addresses, only code locations (area and offset) and heap block indices.
#pragma once

#include <cstdint>

#include "engine/machine_tables/context_record.h"

namespace kx {

// Words of a CallFrame, as stored: images and dumps keep the descriptor
// stack as words, so these numbers are part of the stored format.
enum FrameWord : int {
  kFrReturnArea = 0,
  kFrReturnOffset = 1,
  kFrLink = 2,
  kFrCatchArea = 3,
  kFrCatchOffset = 4,
  kFrCatchKeep = 5,
  kFrExpression = 6,
  kFrDebugArea = 7,
  kFrDebugOffset = 8,
  kFrScope = 9,
  kFrClass = 10,
  kFrVarCount = 11,
  kFrOutputsRequested = 12,
  kFrInputs = 13,
  kFrOutputsToReturn = 14,
  kFrNamedVarCount = 15,
  kFrCallback = 16,
  kFrRestricted = 17,
  kFrLine = 18,
  kFrFunction = 19,
  kFrDebugMode = 20,
  kFrNames = 21,
};

// The header of a frame: 22 words on the descriptor stack, then the
// variable slots (FrameSlots) and, with named variables, their names.
//
// The descriptor stack is an int32_t array; a frame is read and written
// through a CallFrame* over it, values through ValueDescriptor* and plain
// words through int32_t*. Compilers may assume that a CallFrame and a
// ValueDescriptor never share memory, so a function uses one view of a
// given stretch of the stack between calls that move words (memmove,
// std::rotate, a push or a pop): it never writes a frame's words through
// one view and reads them back through another.
struct CallFrame {
  int32_t returnArea;
  int32_t returnOffset;
  int32_t link;  // this frame's index minus the index of the frame below
  int32_t catchArea;
  int32_t catchOffset;
  int32_t catchKeep;  // values of enclosing constructs kept on a catch
  int32_t expression;
  int32_t debugArea;
  int32_t debugOffset;
  int32_t scope;  // library scope: FunctionTable index, -1 top level
  int32_t classContext;
  int32_t varCount;
  int32_t outputsRequested;  // n >= 0; -1 unspecified with outputs; -2 without
  int32_t inputs;
  int32_t outputsToReturn;
  int32_t namedVarCount;  // names of 32 bytes kept in the frame after the slots
  int32_t callback;
  int32_t restricted;
  int32_t line;
  int32_t function;  // -1 none, -2 inline code
  int32_t debugMode;
  int32_t names;  // >0 word offset in the code area, 0 in the frame, -1 none,
                  // < -1 negated byte offset from the data-stack base
};

static_assert(sizeof(CallFrame) == kFrameHeaderInts * sizeof(int32_t));
static_assert(alignof(CallFrame) == alignof(int32_t));
#define KX_FRAME_WORD(field, word) \
  static_assert(offsetof(CallFrame, field) == (word) * sizeof(int32_t))
KX_FRAME_WORD(returnArea, kFrReturnArea);
KX_FRAME_WORD(returnOffset, kFrReturnOffset);
KX_FRAME_WORD(link, kFrLink);
KX_FRAME_WORD(catchArea, kFrCatchArea);
KX_FRAME_WORD(catchOffset, kFrCatchOffset);
KX_FRAME_WORD(catchKeep, kFrCatchKeep);
KX_FRAME_WORD(expression, kFrExpression);
KX_FRAME_WORD(debugArea, kFrDebugArea);
KX_FRAME_WORD(debugOffset, kFrDebugOffset);
KX_FRAME_WORD(scope, kFrScope);
KX_FRAME_WORD(classContext, kFrClass);
KX_FRAME_WORD(varCount, kFrVarCount);
KX_FRAME_WORD(outputsRequested, kFrOutputsRequested);
KX_FRAME_WORD(inputs, kFrInputs);
KX_FRAME_WORD(outputsToReturn, kFrOutputsToReturn);
KX_FRAME_WORD(namedVarCount, kFrNamedVarCount);
KX_FRAME_WORD(callback, kFrCallback);
KX_FRAME_WORD(restricted, kFrRestricted);
KX_FRAME_WORD(line, kFrLine);
KX_FRAME_WORD(function, kFrFunction);
KX_FRAME_WORD(debugMode, kFrDebugMode);
KX_FRAME_WORD(names, kFrNames);
#undef KX_FRAME_WORD

// The frame whose header starts at a word of a descriptor stack (the
// context's own or a copy of one in an image).
inline CallFrame* FrameOfWords(int32_t* words) { return reinterpret_cast<CallFrame*>(words); }
inline const CallFrame* FrameOfWords(const int32_t* words) {
  return reinterpret_cast<const CallFrame*>(words);
}
inline CallFrame* FrameAt(InterpreterContext* ctx, int32_t index) {
  return FrameOfWords(ctx->descBase + index);
}
inline CallFrame* CurrentFrame(InterpreterContext* ctx) {
  return ctx->frameIndex < 0 ? nullptr : FrameAt(ctx, ctx->frameIndex);
}
// Number of variable slots of a frame.
inline int32_t FrameSlotCount(const CallFrame* frame) {
  return frame->namedVarCount > 0 ? frame->namedVarCount : frame->varCount;
}
// Ints the frame occupies, slots and kept names included.
inline int32_t FrameInts(const CallFrame* frame) {
  return frame->namedVarCount > 0 ? kFrameHeaderInts + 9 * frame->namedVarCount
                                  : kFrameHeaderInts + frame->varCount;
}
// The variable slots after the header: words.
inline int32_t* FrameSlots(CallFrame* frame) {
  return reinterpret_cast<int32_t*>(frame) + kFrameHeaderInts;
}
inline const int32_t* FrameSlots(const CallFrame* frame) {
  return reinterpret_cast<const int32_t*>(frame) + kFrameHeaderInts;
}

// Values on the current frame's value stack (0 without a frame).
inline int32_t FrameStackDepth(InterpreterContext* ctx) {
  const CallFrame* frame = CurrentFrame(ctx);
  if (frame == nullptr) return 0;
  return (ctx->descTop - ctx->frameIndex - FrameInts(frame)) / kDescWords;
}
// True when at least `count` values lie on the current frame's value stack
// (operands are never taken from below the frame). A negative count, which
// only code brought by a dump or an image can carry, names no values.
inline bool HasStackValues(InterpreterContext* ctx, int count) {
  if (count < 0) return false;
  if (ctx->frameIndex < 0) return int64_t{kDescWords} * count <= ctx->descTop;  // 3 ints a value
  return FrameStackDepth(ctx) >= count;
}

// A value stack to walk, with its frames: the current registers, a saved
// execution state's or a stored image's. Its words and cells are read as
// hostile where they come from an image.
struct StackView {
  int32_t* desc;
  int32_t descTop;
  int32_t frameIndex;
  double* data;
  int32_t dataTop;
};

inline StackView CurrentStack(InterpreterContext* ctx) {
  return StackView{ctx->descBase, ctx->descTop, ctx->frameIndex, ctx->dataBase, ctx->dataTop};
}

// Calls value(descriptor, data) for every value on a stack, the values
// between frames included, from the top down, and slot(holderValue) for
// every slot of its frames. A frame or descriptor that does not fit the
// stack ends the walk.
template <typename Slot, typename Value>
void WalkStack(const StackView& v, Slot&& slot, Value&& value) {
  int64_t dataEnd = v.dataTop;
  int32_t upper = v.descTop, index = v.frameIndex;
  auto values = [&](int32_t lower) {
    for (int32_t q = upper - kDescWords; q >= lower && q >= 0; q -= kDescWords) {
      const int32_t* d = v.desc + q;
      if (d[1] < 0 || d[1] > dataEnd) return false;
      dataEnd -= d[1];
      value(d, v.data + dataEnd);
    }
    return true;
  };
  for (int guard = 0; guard <= v.descTop; ++guard) {
    if (index < 0) {
      values(0);
      return;
    }
    if (int64_t{index} + kFrameHeaderInts > upper) return;
    CallFrame* f = FrameOfWords(v.desc + index);
    const int32_t ints = FrameInts(f);
    if (ints < kFrameHeaderInts || int64_t{index} + ints > upper) return;
    if (!values(index + ints)) return;
    const int32_t* slots = FrameSlots(f);
    for (int32_t k = 0, n = FrameSlotCount(f); k < n; ++k) slot(slots[k]);
    upper = index;
    if (f->link <= 0) return;
    index -= f->link;
  }
}

}  // namespace kx
