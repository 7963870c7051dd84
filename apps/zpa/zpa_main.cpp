// zpa: the ZPA console. Runs a source file or a text given with -e as one
// command line, or reads statements from standard input.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/machine/context.h"
#include "engine/status/status.h"
#include "engine/machine/traceback.h"
#include "engine/machine/vm.h"
#include "shell/host/console_host.h"
#include "shell/host/console_prompt.h"
#include "shell/platform/atomic_file.h"
#include "shell/platform/file_library.h"

namespace {

// Turns the command line into host options and at most one source, a file or an -e text, then
// opens a console host and runs that source, or hands over to the console input loop when neither
// was given. A file is read whole before the host is opened. After the run, standard output is
// finished and the open files are flushed before the host is closed. Exit code 2 means that the
// arguments, the file or the host kept the run from starting, 1 a failed source or lost output;
// console input supplies its own code.
const char kUsage[] =
    "usage: zpa [options] [FILE | -e TEXT]\n"
    "Runs ZPA source: a file, a text given with -e, or statements read from\n"
    "standard input.\n"
    "options:\n"
    "  -e TEXT      run TEXT\n"
    "  -L DIR       add DIR to the library search path (repeatable)\n"
    "  -O LEVEL     code optimisation level 0 to 4 (default 1)\n"
    "  -m SIZE      first size of the interpreter's memory block (default: the\n"
    "               limit; pages cost memory only once they are used)\n"
    "  -M SIZE      the block grows up to SIZE when a command needs more\n"
    "               (default: half the physical memory, at most 2047M, the\n"
    "               most that 32-bit offsets reach); sizes in bytes or with a\n"
    "               suffix K, M or G\n"
    "  -X DIR       load every extension library (.so) of DIR (default: none;\n"
    "               a library beside the program is never loaded unasked)\n"
    "  --no-lapack  leave the library lapack out: the core linear-algebra\n"
    "               builtins answer\n"
    "  --help       show this text\n"
    "  --version    show the language version\n";

}  // namespace

int main(int argc, char** argv) {
  // From the start, so that a Ctrl+C while the program loads or reads its
  // input halts it like one during a command.
  kx::InstallBreakSignalHandler();
  kx::ConsoleHostOptions options;
  options.reportGrowth = true;
  const char* file = nullptr;
  const char* text = nullptr;
  // Arguments act in the order given: "-O 9 --help" ends with 2 before the help is reached, while
  // "--help -O 9" prints it and returns 0. An option that takes a value moves i on to it.
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if (std::strcmp(a, "--help") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (std::strcmp(a, "--version") == 0) {
      std::printf("%s\n", kx::GetVersionText());
      return 0;
    }
    // A second -e, an -e after a file, or a value option in last place matches no branch and, as
    // it starts with '-', ends in the usage text with 2.
    if (std::strcmp(a, "-e") == 0 && i + 1 < argc && text == nullptr && file == nullptr) {
      text = argv[++i];
    } else if (std::strcmp(a, "-L") == 0 && i + 1 < argc) {
      options.libraryPath.push_back(argv[++i]);
    } else if (std::strcmp(a, "--no-lapack") == 0) {
      options.installLapack = false;
    } else if (std::strcmp(a, "-X") == 0 && i + 1 < argc) {
      options.extensionFolder = argv[++i];
    } else if (std::strcmp(a, "-O") == 0 && i + 1 < argc) {
      int level = std::atoi(argv[++i]);
      if (level < 0 || level > 4) {
        std::fprintf(stderr, "zpa: optimisation level must be 0 to 4\n");
        return 2;
      }
      options.optimizationLevel = level;
    } else if ((std::strcmp(a, "-m") == 0 || std::strcmp(a, "-M") == 0) && i + 1 < argc) {
      size_t bytes = 0;
      if (!kx::ParseMemorySize(argv[++i], &bytes)) {
        // i already stands on the size here, so the message shows the value and not the option.
        std::fprintf(stderr, "zpa: bad memory size %s\n", argv[i]);
        return 2;
      }
      (a[1] == 'm' ? options.memoryBytes : options.memoryLimit) = bytes;
    } else if (a[0] != '-' && file == nullptr && text == nullptr) {
      file = a;
    } else {
      std::fputs(kUsage, stderr);
      return 2;
    }
  }
  std::string source;
  if (file != nullptr && !kx::ReadWholeFile(file, &source)) {
    std::fprintf(stderr, "zpa: cannot read %s\n", file);
    return 2;
  }
  kx::ConsoleHost host;
  // An extension that failed has been reported; the interpreter runs
  // without it.
  const kx::Status opened = kx::OpenConsoleHost(&host, options);
  if (opened != 0 && opened != kx::kErrExt) {
    std::fprintf(stderr, "zpa: cannot create the interpreter\n");
    kx::CloseConsoleHost(&host);
    return 2;
  }
  int exitCode = 0;
  // Errors in the file's code name the file.
  if (file != nullptr) kx::SetScriptSourceName(file);
  if (file != nullptr || text != nullptr) {
    // The file's text is passed with its stored size, so a zero byte does not shorten it, whereas
    // the -e text ends at its terminator.
    const kx::Status status = file != nullptr
                                  ? kx::RunSourceText(&host, source.data(), source.size())
                                  : kx::RunSourceText(&host, text, std::strlen(text));
    // A quit request counts as success whatever the status: this groups as (status == 0 ||
    // host.quitRequested) ? 0 : 1.
    exitCode = status == 0 || host.quitRequested ? 0 : 1;
  } else {
    exitCode = kx::RunConsoleInput(&host);
  }
  // Output that never reached its place is a failure of the run.
  if (!kx::FinishStandardOutput("zpa") && exitCode == 0) exitCode = 1;
  // Flushes even when the run has already failed; an error here turns only 0 into 1, so an earlier
  // nonzero code is kept.
  if (const int error = kx::platform::FlushProcessFiles(); error != 0) {
    std::fprintf(stderr, "%s\n", kx::WriteFailureMessage("zpa", "an open file", error).c_str());
    if (exitCode == 0) exitCode = 1;
  }
  kx::CloseConsoleHost(&host);
  return exitCode;
}
