// Expression frames placed below values already on the stack, and code
// words pushed as values.
#include "engine/machine/calls/call_frames.h"

#include <algorithm>
#include <cstring>

#include "engine/machine/frames.h"
#include "engine/status/status.h"
#include "engine/machine_tables/value.h"

namespace kx {

int32_t FrameValueCount(InterpreterContext* ctx, int32_t index) {
  if (index < 0) return 0;
  CallFrame* frame = FrameAt(ctx, index);
  int32_t end = ctx->descTop;
  // The values of a frame end where the next frame above it begins.
  for (int32_t f = ctx->frameIndex; f > index;) {
    end = f;
    CallFrame* above = FrameAt(ctx, f);
    if (above->link <= 0) break;
    f -= above->link;
  }
  const int32_t values = end - index - FrameInts(frame);
  return values > 0 ? values / 3 : 0;
}

namespace {

// Values that SinkCurrentFrame moves through a buffer rather than by a
// rotation of the whole stretch.
constexpr int kSinkBufferValues = 8;

}  // namespace

Status SinkCurrentFrame(InterpreterContext* ctx, int k) {
  if (k <= 0) return kOk;
  CallFrame* frame = CurrentFrame(ctx);
  if (frame == nullptr) return kErrIllegal;
  const int32_t index = ctx->frameIndex;
  const int32_t ints = FrameInts(frame);
  if (ctx->descTop != index + ints) return kErrIllegal;  // its own stack must be empty
  const int32_t link = frame->link;
  if (link <= 0) return kErrIllegal;
  const int32_t caller = index - link;
  if (FrameValueCount(ctx, caller) < k) return kErrIllegal;
  // The frame's words move down over the values, which go above it. A few
  // values (an inline function's own value is one) go through a buffer:
  // this runs on every call of an inline function.
  int32_t* first = ctx->descBase + index - kDescWords * k;
  if (k <= kSinkBufferValues) {
    int32_t values[3 * kSinkBufferValues];
    const size_t valueBytes = static_cast<size_t>(k) * 12;
    std::memcpy(values, first, valueBytes);
    std::memmove(first, first + 3 * k, static_cast<size_t>(ints) * 4);
    std::memcpy(first + ints, values, valueBytes);
  } else {
    std::rotate(first, first + 3 * k, first + 3 * k + ints);
  }
  ctx->frameIndex = index - 3 * k;
  FrameAt(ctx, ctx->frameIndex)->link = link - 3 * k;
  // The frames below stay where they were.
  if (ctx->scopeCacheFrame == index) ctx->scopeCacheFrame = ctx->frameIndex;
  return kOk;
}

Status EnterExpressionFrame(InterpreterContext* ctx, const CodeLocation* returnLocation,
                            int32_t scope, int nargout, int nargin) {
  if (nargin < 0) return kErrIllegal;
  if (FrameValueCount(ctx, ctx->frameIndex) < nargin && ctx->frameIndex >= 0) return kErrIllegal;
  Status status =
      EnterFunction(ctx, {.returnLocation = returnLocation, .scope = scope, .nargout = nargout});
  if (status != 0) return status;
  status = SinkCurrentFrame(ctx, nargin);
  if (status != 0) return status;
  CallFrame* frame = CurrentFrame(ctx);
  frame->inputs = nargin;
  frame->expression = 1;
  return kOk;
}

Status PushCodeWords(InterpreterContext* ctx, const uint16_t* words, int32_t count) {
  if (count < 0) return kErrIllegal;
  const int64_t cells = (int64_t{count} * 2 + 7) / 8;
  if (FreeDescriptorInts(ctx) < 3) return kErrStackOverflow;
  if (FreeDataCells(ctx) < cells) return kErrDataOverflow;
  double* data = ctx->dataBase + ctx->dataTop;
  if (cells > 0) data[cells - 1] = 0;
  std::memmove(data, words, static_cast<size_t>(count) * 2);
  int32_t* d = ctx->descBase + ctx->descTop;
  d[0] = kFlagPlain;
  d[1] = static_cast<int32_t>(cells);
  d[2] = static_cast<int32_t>(cells);
  ctx->descTop += kDescWords;
  ctx->dataTop += static_cast<int32_t>(cells);
  return kOk;
}

void SetDataStackLocation(InterpreterContext* ctx, const void* word) {
  ctx->location.area = kAreaDataStack;
  ctx->location.safe = 0;
  ctx->location.offset = static_cast<int32_t>(static_cast<const uint8_t*>(word) -
                                              reinterpret_cast<const uint8_t*>(ctx->dataBase));
}

}  // namespace kx
