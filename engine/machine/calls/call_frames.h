// Frames for code that lies on the data stack as a value: a builtin called
// by name through a fragment, compiled text, an inline function. Such a
// frame owns the code value (it lies on the frame's own value stack, below
// the arguments), so that the frame's return or an unwinding to a catch
// drops it with the frame.
//
// Owns: the placing of those frames below values already on the stack and
// the pushing of code words as a value.
#pragma once

#include <cstdint>

#include "engine/machine/context.h"
#include "engine/status/status.h"

namespace kx {

// Enters a frame without a function header, below the nargin values on top
// (they stay on the frame's value stack, unbound). returnLocation null: the
// frame returns to the host.
Status EnterExpressionFrame(InterpreterContext* ctx, const CodeLocation* returnLocation,
                            int32_t scope, int nargout, int nargin);

// Moves the current frame, whose value stack is empty, below the k values
// under it (the caller's), which become the first values of its own stack.
Status SinkCurrentFrame(InterpreterContext* ctx, int k);

// Pushes `count` code words as a plain row of doubles (the words fill the
// cells, the rest of the last cell is zero). kErrStackOverflow or
// kErrDataOverflow when it does not fit.
Status PushCodeWords(InterpreterContext* ctx, const uint16_t* words, int32_t count);

// Points the code location at a word on the data stack (safe flag 0).
void SetDataStackLocation(InterpreterContext* ctx, const void* word);

// Values on the value stack of frame `index` (the current one: see
// FrameStackDepth).
int32_t FrameValueCount(InterpreterContext* ctx, int32_t index);

}  // namespace kx
