// The hand-over of a variable to the call whose result is stored back into
// it. x is unset from the call until its store, so the hand-over is made
// only where nothing can read x in between, nor after a failure of the
// call:
// - the running frame is a function's, entered by a call from running code
//   (not the base workspace, a host's handler, a script's or an expression
//   frame with named variables, a callback of a builtin), trusted, with no
//   catch set: an error that leaves the callee also leaves this frame, and
//   its variables go with it;
// - no debugger, breakpoint, profiler, trace, host's yield or other
//   execution state could stop the run and show the frame meanwhile;
// - the callee is a compiled user function that binds its arguments as they
//   come (no varargin, no named arguments) and returns exactly one result,
//   so a result that is missing is an error rather than a void value that
//   leaves x as it was;
// - x is a local variable holding a block of its own value (not a view, a
//   global's or persistent's link) and that block's only other holder is
//   one argument that names the whole value: no other variable, captured
//   value, argument or pending value shares it.
#include "engine/machine/calls/handover.h"

#include "engine/machine/context.h"
#include "engine/machine/frames.h"
#include "engine/machine/stack.h"
#include "engine/machine_tables/bytecode.h"
#include "engine/values/shares.h"

namespace kx {

namespace {

bool RunMayStopAndShowFrames(InterpreterContext* ctx) {
  return ctx->breakpointCount > 0 || ctx->profilerActive != 0 || ctx->tracedFunction != -1 ||
         ctx->breakIntoDebugger != 0 || ctx->yieldCallback != nullptr || ctx->stateListHead != 0;
}

// Whether an error that leaves the callee leaves the frame too, taking its
// variables with it.
bool FrameGoesWithCallee(const CallFrame* frame) {
  return frame->link > 0 && frame->expression == 0 && frame->namedVarCount == 0 &&
         frame->callback == 0 && frame->restricted == 0 && frame->debugMode == 0 &&
         frame->catchArea == kAreaNone &&
         (frame->returnArea == kAreaCode || frame->returnArea == kAreaDataStack);
}

bool CalleeBindsOneToOne(const uint16_t* header) {
  const int32_t flags = HeaderFlags(header);
  return (flags & (kFnVarargin | kFnNamedargin | kFnVarargout | kFnRestricted |
                   kFnConstantDefinition)) == 0 &&
         HeaderOutputCount(header) >= 1;
}

// The local variable that the instruction after the call stores into, or -1.
int32_t StoredBackVariable(InterpreterContext* ctx, const CallFrame* frame) {
  if (ctx->location.area != kAreaCode) return -1;
  const uint16_t* next = CodeLocationPointer(ctx);
  if (next == nullptr || InstructionOpcode(next) != kOpSetVar) return -1;
  const int32_t v = WordOperand(next, 0);
  return v >= 0 && v < FrameSlotCount(frame) ? v : -1;
}

// Whether exactly one of the top nargin values is a shared value of the
// block, and it names the whole value.
bool OneArgumentNamesBlock(InterpreterContext* ctx, int nargin, int32_t block) {
  int named = 0;
  bool whole = false;
  for (int p = 0; p < nargin; ++p) {
    if (!IsSharedValueAt(ctx, p)) continue;
    const ValuePlace place = SharedValuePlace(DataAt(ctx, p));
    if (place.block != block) continue;
    ++named;
    whole = place.offset == 0;
  }
  return named == 1 && whole;
}

}  // namespace

void HandOverStoredBackArgument(InterpreterContext* ctx, const uint16_t* header, int nargin,
                                int nargout) {
  if (nargout != 1 || nargin < 1 || ctx->sharedOnStacks == 0) return;
  CallFrame* frame = CurrentFrame(ctx);
  if (frame == nullptr || !FrameGoesWithCallee(frame) || RunMayStopAndShowFrames(ctx)) return;
  if (!CalleeBindsOneToOne(header)) return;
  const int32_t v = StoredBackVariable(ctx, frame);
  if (v < 0) return;
  int32_t* slot = FrameSlots(frame) + v;
  const int32_t block = *slot;
  if (block < 0 || IsViewBlock(ctx, block) || IsGlobalLinkBlock(ctx, block)) return;
  const ValuePlace held = HolderPlace(ctx, block);
  if (held.block != block || held.offset != 0) return;
  if (!IsBlockPrivateButOne(ctx, block) || !OneArgumentNamesBlock(ctx, nargin, block)) return;
  // The argument's hold stays; the slot's goes (the block is not freed:
  // the argument still holds it).
  *slot = -1;
  DropHolder(ctx, block);
}

}  // namespace kx
