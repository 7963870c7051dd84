// Variables as handlers read and write them: the event variables computed
// from the interaction state in the header, the application texts of a
// window (_title, _version, _help, _kxpath, _kxdpath), the subplot
// parameters in _ppl, and the generic read and write of an application
// variable in the window's state table.
//
// Values go through the interpreter's stack: readers push, writers take
// the value at a stack depth. Nothing here keeps an address of the store
// across a push.
#pragma once

#include <cstdint>

#include "app/framework/framework_header.h"
#include "engine/status/status.h"

namespace kx {

// Event flags of the header (which event values are valid).
enum EventFlags : int32_t {
  kEventX = 0x1,
  kEventX0 = 0x2,
  kEventX1 = 0x4,
  kEventY = 0x8,
  kEventY0 = 0x10,
  kEventY1 = 0x20,
  kEventZ0 = 0x40,
  kEventZ1 = 0x80,
  kEventQ = 0x100,
  kEventQPair = 0x200,
  kEventM = 0x400,
  kEventId = 0x800,
  kEventNb = 0x1000,
  kEventIx = 0x2000,
  kEventExplicitD = 0x4000,
};

// Pushes the value of an event variable (2 .. 32); other codes and values
// whose flags are missing push [].
Status GetEventVariable(int32_t code, FrameworkHeader* h, int32_t id, int32_t levelsBack);

// Letters t, v, h, s, d: _title, _version, _help, _kxpath, _kxdpath; any
// other letter is 12.
Status GetApplicationText(char letter, FrameworkHeader* h, int32_t id);
// Stores the UTF-8 text (null: []) into the window variable at the current
// level.
Status SetApplicationText(const char* text, FrameworkHeader* h, int32_t id, int32_t length,
                          char letter);

Status GetSubplotParam(FrameworkHeader* h, int32_t subplot, int32_t id, int32_t levelsBack);
// Takes the value on top: stored as element subplot + 1 of _ppl (subplot <
// 0 only drops it).
Status SetSubplotParam(FrameworkHeader* h, int32_t subplot, int32_t id);

// Stores the value at the stack depth into the variable and marks the
// window's variables changed.
Status SetApplicationVariable(FrameworkHeader* h, int32_t id, int32_t levelsBack, int32_t code,
                              int depth);
// Pushes the variable's value ([] without one); a code outside
// -2^30 .. 2^30 - 1 pushes the number it stands for. On failure the
// variable's name goes to the interpreter's error name.
Status PushApplicationVariable(int32_t code, int32_t levelsBack, FrameworkHeader* h, int32_t id);

}  // namespace kx
