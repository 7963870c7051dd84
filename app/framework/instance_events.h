// The framework's entry points for an application instance, as the shell
// and the headless runtime call them: initialising, resetting, terminating
// and closing it; bringing its figure up to date through its draw handlers
// (or its script); keys with their built-in actions; the idle handler with
// its adaptive delay; undo and redo; and the processing of pending window
// updates. Every handler runs through InvokeHandler.
//
// *block is the host's block pointer: any call may grow the block.
#pragma once

#include <cstdint>

#include "app/framework/framework_header.h"
#include "app/framework/window_drawing.h"

namespace kx {

constexpr double kMinimumIdleDelay = 0.001;
constexpr double kMaximumIdleDelay = 10.0;

int InitApplication(uint8_t** block, int32_t id);
int ResetApplication(int32_t id, uint8_t** block);
int RunTerminateHandlers(uint8_t** block, int32_t id);
int CloseApplication(uint8_t** block, int32_t id);
int RunLanguageInitHandlers(uint8_t** block, int32_t id);
int RedrawSubplotsNow(uint8_t** block, int32_t id);
int RunWatchHandlers(uint8_t** block, int32_t id);
int HandleKeyDown(uint8_t** block, int32_t id, int32_t key);
// The key editor of a focused in-figure text field: the figure interaction
// installs it (the framework does not link the interaction); while a
// window's text field has the focus, HandleKeyDown hands every key to it.
using FocusedControlKeyHandler = int (*)(uint8_t** block, int32_t id, uint16_t key);
void SetFocusedControlKeyHandler(FocusedControlKeyHandler handler);
int DefaultKeyAction(int32_t id, uint8_t** block, int32_t key);
int RunIdleHandler(int32_t id, uint8_t** block, bool redraw);
int UndoApplication(int32_t id, uint8_t** block);
int RedoApplication(int32_t id, uint8_t** block);
bool CanUndo(FrameworkHeader* h, int32_t id);
bool CanRedo(FrameworkHeader* h, int32_t id);
// The pending updates of every window (compile, init, resize, language,
// draw).
int HandleResize(uint8_t** block);
int RunScriptApplication(uint8_t** block, int32_t id);

// The idle delay after a handler that used `cpu` seconds, by idle mode
// and the value `_idlerate` / `_idleamount` gave; clamped to the minimum
// and maximum delays.
double IdleDelay(int32_t mode, double cpu, double given);

}  // namespace kx
