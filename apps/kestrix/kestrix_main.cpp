// The runtime program: kestrix [console|--console] [FILE] opens a window
// when a display is available (and the GTK shell is built in), else runs
// headless; kestrix --headless ... is the event-script runner (see
// headless.h). A packed program is this program with a dump behind it: it
// speaks under its own name.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/machine/vm.h"
#include "shell/document/runtime_document.h"
#include "shell/host/runtime_host.h"
#include "shell/runtime/gui_entry.h"
#include "shell/runtime/headless.h"
#include "shell/drawing/cairo_table.h"

namespace {

// The usage text under the name the program was called by. A packed
// program says that it carries an application and that a FILE runs instead.
void PrintUsage(const std::string& name, bool packed) {
  const std::string pad(name.size(), ' ');
  std::string text =
      "usage: " + name + " [console|--console] [FILE]\n"
      "       " + name + " --headless [APP.kx|DUMP|PROGRAM] [--events SCRIPT|-] [--echo]\n"
      "       " + pad + "            [--size WxH] [-m SIZE] [-M SIZE] [--records] [--metrics fixed]\n";
  if (packed) {
    text +=
        "Runs the application packed into this program (by kxpack): in a window when a\n"
        "display is available, else headless. A FILE (an application file, a dump file\n"
        "or a packed program) is run instead of the packed application.\n";
  } else {
    text += "Runs an application: in a window when a display is available, else headless.\n";
  }
  text +=
      "  console, --console  application output on standard output\n"
      "  --headless          never a window: run the event script and print the transcript\n"
      "  --events SCRIPT     the event script (- for standard input; from a pipe or a\n"
      "                      FIFO each line runs as it arrives)\n"
      "  --echo              print each event before it runs\n"
      "  --size WxH          the view's size (default: the application's, else 640x480)\n"
      "  -m SIZE, -M SIZE    first memory block and its growth limit\n"
      "  --records           list the compiled application records\n"
      "  --metrics fixed     measure texts with fixed numbers (layouts equal everywhere)\n"
      "  --help              show this text\n"
      "Exit status: 0, 1 when the application cannot be loaded, an event failed or\n"
      "Ctrl+C stopped the run, 2 for bad options or script lines, 3 without an\n"
      "application.\n";
  std::fputs(text.c_str(), stdout);
}

// The mark by which the packer knows the runtime (HoldsRuntimeMark).
[[gnu::used]] const char kRuntimeMark[] = KX_RUNTIME_MARK_HEAD KX_RUNTIME_MARK_TAIL;

bool HelpAsked(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) return true;
  }
  return false;
}

}  // namespace

#ifdef KX_HAVE_GTK_SHELL
namespace {

// The display the environment names (X11 first), or null.
const char* DisplayGiven() {
  const char* x11 = std::getenv("DISPLAY");
  if (x11 != nullptr && x11[0] != '\0') return x11;
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return wayland != nullptr && wayland[0] != '\0' ? wayland : nullptr;
}

}  // namespace
#endif

int main(int argc, char** argv) {
  // From the start, so that a Ctrl+C while the program loads or waits for
  // its first event ends the run (headless) like one during a handler.
  kx::InstallBreakSignalHandler();
  if (HelpAsked(argc, argv)) {
    PrintUsage(kx::ProgramName(argc > 0 ? argv[0] : ""),
               kx::HasDumpTrailer(kx::RunningProgramPath().c_str()));
    return 0;
  }
  kx::HeadlessOptions options;
  if (int status = kx::ParseHeadlessOptions(argc, argv, &options)) return status;
  kx::ApplyFileRule(&options);
#ifdef KX_HAVE_GTK_SHELL
  const char* display = DisplayGiven();
  if (!options.headless && display != nullptr) {
    const int status = kx::RunGtkShell(options);
    if (status != kx::kGuiNoDisplay) {
      kx::ReleaseDrawingResources();
      return status;
    }
    // A window was asked for: the run goes on without one, but says so.
    std::fprintf(stderr, "%s: cannot open display %s; running without a window\n",
                 kx::ProgramName(argc > 0 ? argv[0] : "").c_str(), display);
  }
#endif
  const int status = kx::RunHeadless(options);
  kx::ReleaseDrawingResources();
  return status;
}
