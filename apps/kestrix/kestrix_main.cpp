// The runtime program: kestrix [console|--console] [FILE] opens a window
// when a display is available (and the GTK shell is built in), else runs
// headless; kestrix --headless ... is the event-script runner (see
// headless.h).
#include <cstdlib>

#include "shell/runtime/gui_entry.h"
#include "shell/runtime/headless.h"
#include "shell/drawing/cairo_table.h"

#ifdef KX_HAVE_GTK_SHELL
namespace {

bool DisplayGiven() {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x11 != nullptr && x11[0] != '\0') || (wayland != nullptr && wayland[0] != '\0');
}

}  // namespace
#endif

int main(int argc, char** argv) {
  kx::HeadlessOptions options;
  if (int status = kx::ParseHeadlessOptions(argc, argv, &options)) return status;
  kx::ApplyFileRule(&options);
#ifdef KX_HAVE_GTK_SHELL
  if (!options.headless && DisplayGiven()) {
    const int status = kx::RunGtkShell(options);
    if (status != kx::kGuiNoDisplay) {
      kx::ReleaseDrawingResources();
      return status;
    }
  }
#endif
  const int status = kx::RunHeadless(options);
  kx::ReleaseDrawingResources();
  return status;
}
