// The GTK shell's busy depth and handler runs (see gtk_busy.h). GUI
// thread only.
#include "shell/gtk/gtk_busy.h"

#include <glib.h>

namespace kx {

namespace {
// Counts how deeply scopes of each kind are nested: constructors raise a depth and destructors
// lower it, so a state holds until its outermost scope ends.
int gBusyDepth = 0;
int gRunDepth = 0;
int gInsideRunDepth = 0;
void (*gRunEnded)() = nullptr;
long long gRunStartedAt = 0;
}  // namespace

GtkBusyScope::GtkBusyScope() { ++gBusyDepth; }
GtkBusyScope::~GtkBusyScope() { --gBusyDepth; }
bool GtkShellBusy() { return gBusyDepth > 0; }

GtkHandlerRunScope::GtkHandlerRunScope() {
  // A nested run finds the depth above 0 and keeps the outer start time.
  if (gRunDepth++ == 0) gRunStartedAt = g_get_monotonic_time();
}
GtkHandlerRunScope::~GtkHandlerRunScope() {
  // The hook runs before the member busy_ is destroyed, so GtkShellBusy() is still true in it
  // while GtkHandlerRunning() is already false.
  if (--gRunDepth == 0 && gRunEnded != nullptr) gRunEnded();
}
bool GtkHandlerRunning() { return gRunDepth > 0; }
long long GtkHandlerRunStartedAt() { return gRunStartedAt; }
void SetHandlerRunEndedHook(void (*hook)()) { gRunEnded = hook; }

GtkInsideRunScope::GtkInsideRunScope() { ++gInsideRunDepth; }
GtkInsideRunScope::~GtkInsideRunScope() { --gInsideRunDepth; }
bool GtkDispatchingInsideRun() { return gInsideRunDepth > 0; }

}  // namespace kx
