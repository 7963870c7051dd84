// Call frames: the 22-word records (CallFrame, laid out in
// engine/values/frame_record.h) on the descriptor stack that every call of
// compiled code runs in, with one variable slot per variable after them.
// Entry binds the arguments to variables, the returns hand results back,
// unwinding pops frames to a catch target, to a given frame or all of them.
//
// A frame is found by its index in the descriptor stack; frames never hold
// addresses, only code locations (area and offset) and heap block indices.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/machine/context.h"
#include "engine/values/frame_record.h"
#include "engine/status/status.h"

namespace kx {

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

// What EnterFunction enters, built at the call with designated initialisers
// (EnterRequest{.header = h, .nargin = 1}); what is not named stays as here.
struct EnterRequest {
  const CodeLocation* returnLocation = nullptr;  // null: entered by the host
  const uint16_t* header = nullptr;              // the compiled function; null: a frame without one
  int32_t scope = 0;                             // the library whose names the code sees
  int32_t classContext = 0;                      // the class a method runs in, 0 for none
  int nargin = 0;
  int nargout = 0;
  bool expression = false;      // the callee, an inline function value, lies below the arguments
  bool namedVariables = false;  // the one argument, a structure, gives the frame its variables
  bool callback = false;        // a builtin's callback: returning calls the builtin again
};

// Enters compiled code: the nargin arguments are on top of the stack; with
// the expression flag the callee, an inline function value, lies just below
// them and header may be null.
Status EnterFunction(InterpreterContext* ctx, const EnterRequest& request);

// The two returns (opcodes ret and retexpr). A callback frame calls its
// builtin again through the hook below.
Status ReturnFromFunction(InterpreterContext* ctx);
Status ReturnFromExpression(InterpreterContext* ctx);

// Told of each callback frame an unwind pops (an error passing through the
// builtin that made the call), before the frame goes: its index. The host
// installs it (the framework's kxcall gives back its caller).
using CallbackUnwindFn = void (*)(InterpreterContext* ctx, int32_t frameIndex);
void SetCallbackUnwind(CallbackUnwindFn fn);

bool UnwindToCatch(InterpreterContext* ctx, bool restricted, CodeLocation* location);
// The descriptor index from which an error takes the values off the stack:
// those above the values that the frame whose catch takes it keeps (frames
// above it included), or, when no catch takes it (or `catches` is false),
// every value of the run.
int32_t ValuesAnErrorDiscards(InterpreterContext* ctx, bool catches, bool restricted);
// Pops frames, freeing their variables: those at frame index `target` and
// above (target > 0); with -1 down to a frame of the debugger; with 0 all,
// leaving no code location. The frame of a top-level run always stays. It cannot fail.
void UnwindFrames(InterpreterContext* ctx, int32_t target);
// UnwindFrames as its service slot gives it to extensions, whose interface
// answers a status: always kOk.
Status UnwindFramesService(InterpreterContext* ctx, int32_t target);
bool IsInsideFunction(InterpreterContext* ctx);
bool IsInHiddenFunction(InterpreterContext* ctx);
// The 32-byte name of a variable slot of the scope's frame, or null.
const char* VariableNameOfSlot(InterpreterContext* ctx, int32_t slot);
// Frees the heap blocks of every slot of a frame.
void FreeFrameVariables(InterpreterContext* ctx, CallFrame* frame);


}  // namespace kx
