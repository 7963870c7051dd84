// The packer: builds a program (the runtime with an application's dump) or
// a dump file from an application file and an event script.
#include <cstdio>
#include <cstring>

#include "engine/machine/vm.h"
#include "shell/runtime/headless.h"
#include "shell/drawing/cairo_table.h"

namespace {

const char kUsage[] =
    "usage: kxpack APP.kx -o OUT [--events SCRIPT] [--runtime PATH] [-M MAX] [--dump-only]\n"
    "Loads APP.kx as kestrix --headless does, runs the event script and writes OUT:\n"
    "the runtime followed by the dump of the application's memory, executable.\n"
    "An application that cannot be loaded, whose first draw fails or whose events fail,\n"
    "a run that Ctrl+C stops and a runtime that is none are refused (exit 1).\n"
    "  -o OUT          the program (or dump file) to write\n"
    "  --events SCRIPT run this event script before packing (- for standard input)\n"
    "  --runtime PATH  the runtime to pack (default: kestrix beside kxpack)\n"
    "  -M MAX          the memory block's growth limit\n"
    "  --dump-only     write the dump file alone\n"
    "  --help          show this text\n";

}  // namespace

int main(int argc, char** argv) {
  // From the start: a Ctrl+C while the packer loads or waits for events
  // stops it, and nothing is written.
  kx::InstallBreakSignalHandler();
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
  }
  kx::PackOptions options;
  if (int status = kx::ParsePackOptions(argc, argv, &options)) return status;
  const int status = kx::RunPacker(options);
  kx::ReleaseDrawingResources();  // the script may have drawn markers
  return status;
}
