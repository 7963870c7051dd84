// The framework's entry points for an application instance, as the shell
// and the headless runtime call them: initialising, resetting, terminating
// and closing it; bringing its figure up to date through its draw handlers
// (or its script); keys with their built-in actions; the idle handler with
// its adaptive delay; undo and redo; and the processing of pending window
// updates. Every handler runs through InvokeHandler.
//
// Any call may grow the block: the header is derived from the handle again.
#pragma once

#include <cstdint>

#include "app/framework/framework_header.h"
#include "app/framework/window_drawing.h"
#include "engine/status/status.h"

namespace kx {

constexpr double kMinimumIdleDelay = 0.001;
constexpr double kMaximumIdleDelay = 10.0;

// The subplot a copy of the figure shows alone: the single selected one,
// or the only one of a one-by-one layout, when it has a draw handler; -1
// when the whole window is copied.
int32_t SubplotDrawnAlone(FrameworkHeader* h, int32_t id);

Status InitApplication(FrameworkBlock block, int32_t id);
Status ResetApplication(int32_t id, FrameworkBlock block);
Status RunTerminateHandlers(FrameworkBlock block, int32_t id);
Status CloseApplication(FrameworkBlock block, int32_t id);
Status RunLanguageInitHandlers(FrameworkBlock block, int32_t id);
Status RedrawSubplotsNow(FrameworkBlock block, int32_t id);
Status RunWatchHandlers(FrameworkBlock block, int32_t id);
Status HandleKeyDown(FrameworkBlock block, int32_t id, int32_t key);
// The key editor of a focused in-figure text field, which lies in the
// figure interaction above the framework: the host installs it once, with
// the figure model, before it creates a framework. While a window's focus
// field (kWinFocusedControl) names a text field, HandleKeyDown hands every
// key of that window to it.
using FocusedControlKeyHandler = Status (*)(FrameworkBlock block, int32_t id, uint16_t key);
void SetFocusedControlKeyHandler(FocusedControlKeyHandler handler);
Status DefaultKeyAction(int32_t id, FrameworkBlock block, int32_t key);
Status RunIdleHandler(int32_t id, FrameworkBlock block, bool redraw);
Status UndoApplication(int32_t id, FrameworkBlock block);
Status RedoApplication(int32_t id, FrameworkBlock block);
// The pending updates of every window (compile, init, resize, language,
// draw); a window whose init failed is passed over until it is reset.
Status HandleResize(FrameworkBlock block);
// Whether the shell's timers have work waiting: a window with pending
// updates or changed menus (one whose init failed aside), or an idle
// handler that runs.
bool TimedWorkPending(FrameworkHeader* h);
Status RunScriptApplication(FrameworkBlock block, int32_t id);

// The idle delay after a handler that used `cpu` seconds, by idle mode
// and the value `_idlerate` / `_idleamount` gave; clamped to the minimum
// and maximum delays.
double IdleDelay(int32_t mode, double cpu, double given);

}  // namespace kx
