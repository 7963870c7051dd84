// The invariants of the machine's stacks and call frames, checked at the
// points that move them (pushes, pops, frame entry and exit) when the build
// checks invariants (engine/values/invariant.h); free otherwise.
#pragma once

#include <cstdint>

#include "engine/machine_tables/context_record.h"
#include "engine/values/frame_record.h"
#include "engine/values/invariant.h"

namespace kx {

// Both stack pointers lie within their regions, and the current frame,
// when there is one, lies whole below the descriptor top.
inline void CheckStackBounds(const InterpreterContext* ctx) {
  KX_INVARIANT(ctx->descTop >= 0 && ctx->descTop <= ctx->descCapacity);
  KX_INVARIANT(ctx->dataTop >= 0 && ctx->dataTop <= ctx->dataCapacity);
  KX_INVARIANT(ctx->frameIndex == -1 ||
               (ctx->frameIndex >= 0 && ctx->frameIndex + kFrameHeaderInts <= ctx->descTop));
}

// Stack bounds, and the values end at or above the current frame's end: a
// pop never reaches into the frame's words or variable slots.
inline void CheckValueStack(InterpreterContext* ctx) {
  CheckStackBounds(ctx);
  KX_INVARIANT(ctx->frameIndex < 0 ||
               ctx->descTop >= ctx->frameIndex + FrameInts(CurrentFrame(ctx)));
}

// The frame at `index` lies whole below the descriptor top and links to a
// caller that lies whole below it, or to none (-1).
inline bool FrameLinkHolds(InterpreterContext* ctx, int32_t index) {
  if (index < 0 || index + kFrameHeaderInts > ctx->descTop) return false;
  if (index + FrameInts(FrameAt(ctx, index)) > ctx->descTop) return false;
  const int32_t link = FrameAt(ctx, index)->link;
  if (link == -1) return true;
  if (link <= 0 || link > index) return false;
  return index - link + FrameInts(FrameAt(ctx, index - link)) <= index;
}
inline void CheckFrameLink(InterpreterContext* ctx, int32_t index) {
  KX_INVARIANT(FrameLinkHolds(ctx, index));
}

}  // namespace kx
