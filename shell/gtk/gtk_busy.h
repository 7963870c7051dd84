// Whether the GTK shell is inside something that its timers must not
// interrupt: a modal dialog's nested main loop, or a view event whose
// handler runs (a handler may open a dialog, whose loop would otherwise
// deliver timer ticks into the middle of it).
//
// A handler run (a menu command, a key, a mouse event, a timer tick) is
// marked as well: while it runs, the platform layer keeps the window alive
// from inside it (see gtk_ui_layer.h), and the end of the outermost run
// calls the hook that takes that feedback down again.
#pragma once

namespace kx {

class GtkBusyScope {
 public:
  GtkBusyScope();
  ~GtkBusyScope();
  GtkBusyScope(const GtkBusyScope&) = delete;
  GtkBusyScope& operator=(const GtkBusyScope&) = delete;
};

bool GtkShellBusy();

// A handler run: busy as GtkBusyScope, and marked as a run.
class GtkHandlerRunScope {
 public:
  GtkHandlerRunScope();
  ~GtkHandlerRunScope();
  GtkHandlerRunScope(const GtkHandlerRunScope&) = delete;
  GtkHandlerRunScope& operator=(const GtkHandlerRunScope&) = delete;

 private:
  GtkBusyScope busy_;
};

bool GtkHandlerRunning();
// When the outermost run began (g_get_monotonic_time's microseconds).
long long GtkHandlerRunStartedAt();

// Called when the outermost handler run ends; null: nothing.
void SetHandlerRunEndedHook(void (*hook)());

// Set while the shell dispatches window events from inside a handler run:
// what draws then must not call into the running memory.
class GtkInsideRunScope {
 public:
  GtkInsideRunScope();
  ~GtkInsideRunScope();
  GtkInsideRunScope(const GtkInsideRunScope&) = delete;
  GtkInsideRunScope& operator=(const GtkInsideRunScope&) = delete;
};

bool GtkDispatchingInsideRun();

}  // namespace kx
