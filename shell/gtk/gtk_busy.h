// Whether the GTK shell is inside something that its timers must not
// interrupt: a modal dialog's nested main loop, or a view event whose
// handler runs (a handler may open a dialog, whose loop would otherwise
// deliver timer ticks into the middle of it).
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

}  // namespace kx
