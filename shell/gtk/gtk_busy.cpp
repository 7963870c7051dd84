// The GTK shell's busy depth (see gtk_busy.h). GUI thread only.
#include "shell/gtk/gtk_busy.h"

namespace kx {

namespace {
int gBusyDepth = 0;
}

GtkBusyScope::GtkBusyScope() { ++gBusyDepth; }
GtkBusyScope::~GtkBusyScope() { --gBusyDepth; }
bool GtkShellBusy() { return gBusyDepth > 0; }

}  // namespace kx
