// The runtime program. The window mode comes with the GTK shell; headless
// mode runs an application with an event script (see headless.h).
#include "apps/kestrix/headless.h"
#include "shell/drawing/cairo_table.h"

int main(int argc, char** argv) {
  kx::HeadlessOptions options;
  if (int status = kx::ParseHeadlessOptions(argc, argv, &options)) return status;
  const int status = kx::RunHeadless(options);
  kx::ReleaseDrawingResources();
  return status;
}
