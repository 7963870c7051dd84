// The runtime program: a window (shell/gtk) unless --headless is given or
// no display can be opened; headless mode runs an application with an
// event script (see headless.h).
#include <cstring>

#include "apps/kestrix/headless.h"
#include "shell/drawing/cairo_table.h"
#include "shell/gtk/gtk_shell.h"

namespace {

bool HeadlessAsked(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--headless") == 0) return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (!HeadlessAsked(argc, argv) && kx::OpenGtkDisplay(&argc, &argv)) {
    return kx::RunGtkShell(argc, argv);
  }
  kx::HeadlessOptions options;
  if (int status = kx::ParseHeadlessOptions(argc, argv, &options)) return status;
  const int status = kx::RunHeadless(options);
  kx::ReleaseDrawingResources();
  return status;
}
