// Call frames: the 22-word records on the descriptor stack that every call of
// compiled code runs in, with one variable slot per variable after them.
// Entry binds the arguments to variables, the returns hand results back,
// unwinding pops frames to a catch target, to a given frame or all of them.
//
// A frame is found by its index in the descriptor stack; frames never hold
// addresses, only code locations (area and offset) and heap block indices.
#pragma once

#include <cstdint>

#include "engine/core/context.h"
#include "engine/core/status.h"

namespace kx {

// Words of a CallFrame.
enum FrameWord : int {
  kFrReturnArea = 0,
  kFrReturnOffset = 1,
  kFrLink = 2,  // this frame's index minus the index of the frame below
  kFrCatchArea = 3,
  kFrCatchOffset = 4,
  kFrCatchKeep = 5,  // values of enclosing constructs kept on a catch
  kFrExpression = 6,
  kFrDebugArea = 7,
  kFrDebugOffset = 8,
  kFrScope = 9,  // library scope: FunctionTable index, -1 top level
  kFrClass = 10,
  kFrVarCount = 11,
  kFrOutputsRequested = 12,  // n >= 0; -1 unspecified with outputs; -2 without
  kFrInputs = 13,
  kFrOutputsToReturn = 14,
  kFrNamedVarCount = 15,  // names of 32 bytes kept in the frame after the slots
  kFrCallback = 16,
  kFrRestricted = 17,
  kFrLine = 18,
  kFrFunction = 19,  // -1 none, -2 inline code
  kFrDebugMode = 20,
  kFrNames = 21,  // >0 word offset in the code area, 0 in the frame, -1 none,
                  // < -1 negated byte offset from the data-stack base
};

inline int32_t* FrameAt(InterpreterContext* ctx, int32_t index) { return ctx->descBase + index; }
inline int32_t* CurrentFrame(InterpreterContext* ctx) {
  return ctx->frameIndex < 0 ? nullptr : ctx->descBase + ctx->frameIndex;
}
// Number of variable slots of a frame.
inline int32_t FrameSlotCount(const int32_t* frame) {
  return frame[kFrNamedVarCount] > 0 ? frame[kFrNamedVarCount] : frame[kFrVarCount];
}
// Ints the frame occupies, slots and kept names included.
inline int32_t FrameInts(const int32_t* frame) {
  return frame[kFrNamedVarCount] > 0 ? kFrameHeaderInts + 9 * frame[kFrNamedVarCount]
                                     : kFrameHeaderInts + frame[kFrVarCount];
}
inline int32_t* FrameSlots(int32_t* frame) { return frame + kFrameHeaderInts; }

// The scope of the callers of the current frame (see the context's
// scopeCacheFrame): kept when a frame is entered over `callerIndex`, handed
// down when the current frame is left for the frame at `callerIndex`, and
// forgotten whenever the frames change otherwise (a thread switch, a
// restored image, emptied stacks).
void NoteFrameEntered(InterpreterContext* ctx, int32_t callerIndex);
void NoteFrameLeft(InterpreterContext* ctx, int32_t leftIndex, int32_t callerIndex);
inline void ForgetScopeCache(InterpreterContext* ctx) { ctx->scopeCacheFrame = kNoScopeCache; }

// Where code lies.
const uint16_t* CodeLocationPointer(InterpreterContext* ctx);
const uint16_t* CodeLocationPointerOf(InterpreterContext* ctx, int32_t area, int32_t offset);
// The first word past the code of an area (null for an area without code).
const uint16_t* CodeAreaEnd(InterpreterContext* ctx, int32_t area);
// Stores pointer - base as the current location's offset (areas 1, 3, 4, 5).
void SaveCodeOffset(InterpreterContext* ctx, const uint16_t* pointer);
// Byte offset of a pointer in an area; -1 when it lies outside.
int32_t CodeOffsetInArea(InterpreterContext* ctx, int32_t area, const uint16_t* pointer);
void GetCodeLocation(InterpreterContext* ctx, CodeLocation* location);
void SetCodeLocation(InterpreterContext* ctx, const CodeLocation* location);
void GetDescriptorTop(InterpreterContext* ctx, int32_t* top);

// Enters compiled code: the nargin arguments are on top of the stack; with
// the expression flag the callee, an inline function value, lies just below
// them and header may be null. returnLocation null: entered by the host.
KX_MUST_USE
int EnterFunction(InterpreterContext* ctx, const CodeLocation* returnLocation,
                  const uint16_t* header, int32_t scope, int32_t classContext, int nargout,
                  int nargin, bool expression, bool namedVariables, bool callback);

// The two returns (opcodes ret and retexpr). A callback frame calls its
// builtin again through the hook below.
KX_MUST_USE int ReturnFromFunction(InterpreterContext* ctx);
int ReturnFromExpression(InterpreterContext* ctx);

// Told of each callback frame an unwind pops (an error passing through the
// builtin that made the call), before the frame goes: its index. The host
// installs it (the framework's kxcall gives back its caller).
using CallbackUnwindFn = void (*)(InterpreterContext* ctx, int32_t frameIndex);
void SetCallbackUnwind(CallbackUnwindFn fn);

bool UnwindToCatch(InterpreterContext* ctx, bool restricted, CodeLocation* location);
int UnwindFrames(InterpreterContext* ctx, int32_t target);
// Values on the current frame's value stack (0 without a frame).
inline int32_t FrameStackDepth(InterpreterContext* ctx) {
  const int32_t* frame = CurrentFrame(ctx);
  if (frame == nullptr) return 0;
  return (ctx->descTop - ctx->frameIndex - FrameInts(frame)) / 3;
}
bool IsInsideFunction(InterpreterContext* ctx);
bool IsInHiddenFunction(InterpreterContext* ctx);
// The 32-byte name of a variable slot of the scope's frame, or null.
const char* VariableNameOfSlot(InterpreterContext* ctx, int32_t slot);
// Frees the heap blocks of every slot of a frame.
void FreeFrameVariables(InterpreterContext* ctx, int32_t* frame);

}  // namespace kx
