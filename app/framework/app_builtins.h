// The framework builtins of the application layer (main table, group
// "!Kestrix"): cancel, progress, kxtitle, kxversion, kxhelp, kxwindowsize,
// idlestate, kxcurrentlanguage and the hook "+genericFun0"; and the figure
// table's kxload and kxvariables. Their user data is the PlotBuiltinContext.
#pragma once

#include <cstdint>
#include <string>

#include "engine/machine_tables/context_fwd.h"
#include "engine/status/status.h"

namespace kx {

Status cancel(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status progress(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status kxtitle(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status kxversion(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status kxhelp(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status kxwindowsize(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status idlestate(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status kxcurrentlanguage(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status kxload(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status kxvariables(InterpreterContext* ctx, int nargin, int nargout, void* userData);

// "+genericFun0": at compile time (mode 0) claims the application variables
// of the instance whose handler is being compiled and adds them to its
// inputs; at run time (mode 1) replaces the name by the variable's value.
// An int, as the hook type it is called through answers: 0 claims the name,
// anything else is a status.
int GenericVariableHook(InterpreterContext* ctx, const char* name, int length, int32_t library,
                        int mode, int nargin, int nargout, void* userData);

// 16-bit text appended as UTF-8 (the host encoding), and a char argument
// read that way.
void AppendWideAsUtf8(const char16_t* units, int32_t length, std::string* text);
Status CharArgText(InterpreterContext* ctx, int position, std::string* text);

// The assignment "name = <value as source text>;" and a line end, appended
// to *text in UTF-8. The dump takes the value off the stack, so `push`
// pushes it again for each attempt, into a buffer that grows until the text
// fits, up to largestUnits units. 0, push's error, or the dump's
// (kErrObjTooLarge, "Object too large", for a value nested too deep to
// write; kErrDataOverflow for a text beyond the largest buffer, or for a
// stack without room to walk the value). With
// refuseRestricted a function value that restricted code made is refused
// (the security violation): for text that is compiled again as trusted
// code.
// Whether text is a plain name (a letter or "_", then letters, digits and
// "_", at most the 32 bytes of a name): what kxload's data may name, and
// the only names written as the target of an assignment.
bool IsPlainVariableName(const char* name, int length);

using PushValueFn = Status (*)(InterpreterContext* ctx, void* data);
// The largest buffer of a text to be shown (2^26 units), and of a text to
// be read back (2^30 units: the text of any value a block of at most 2 GB
// holds).
constexpr int32_t kLargestShownText = 1 << 26;
constexpr int32_t kLargestReadText = 1 << 30;
struct AssignmentTextOptions {
  bool refuseRestricted = false;
  int32_t largestUnits = kLargestShownText;
  // Set when the answer kErrDataOverflow is a text beyond the largest
  // buffer, clear when it is the stack's shortage for the walk of a value.
  bool* beyondBuffer = nullptr;
};
Status AppendValueAssignment(InterpreterContext* ctx, const std::string& name, PushValueFn push,
                             void* data, std::string* text,
                             const AssignmentTextOptions& options = {});

}  // namespace kx
