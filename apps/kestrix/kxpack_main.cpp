// The packer: builds a program (the runtime with an application's dump) or
// a dump file from an application file and an event script.
#include "shell/runtime/headless.h"
#include "shell/drawing/cairo_table.h"

int main(int argc, char** argv) {
  kx::PackOptions options;
  if (int status = kx::ParsePackOptions(argc, argv, &options)) return status;
  const int status = kx::RunPacker(options);
  kx::ReleaseDrawingResources();  // the script may have drawn markers
  return status;
}
