// The packer: an application loaded and its events run as the headless
// run does, then written as the runtime followed by the dump of its memory
// and the trailer, or as a dump file alone.
#include "shell/runtime/headless.h"

#include <unistd.h>

#include <cstdint>
#include <string>

#include "app/framework/framework_errors.h"
#include "app/framework/instance_dump.h"
#include "engine/status/status.h"
#include "shell/document/runtime_document.h"
#include "shell/host/framework_host.h"
#include "shell/platform/atomic_file.h"
#include "shell/runtime/headless_parts.h"

namespace kx {

using namespace headless_parts;

int ParsePackOptions(int argc, char** argv, PackOptions* options) {
  options->run.program = "kxpack";  // the run's own messages name the packer
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool hasValue = i + 1 < argc;
    if (a == "-o" && hasValue) {
      options->output = argv[++i];
    } else if (a == "--events" && hasValue) {
      options->run.script = argv[++i];
    } else if (a == "--runtime" && hasValue) {
      options->runtime = argv[++i];
    } else if (a == "-M" && hasValue) {
      size_t bytes = 0;
      if (!ParseMemorySize(argv[++i], &bytes)) {
        Err(std::string("kxpack: bad memory size ") + argv[i] + "\n");
        return kExitUsage;
      }
      options->run.memoryLimit = bytes;
    } else if (a == "--dump-only") {
      options->dumpOnly = true;
    } else if (!a.empty() && a[0] != '-' && options->run.file.empty()) {
      options->run.file = a;
    } else {
      Err("kxpack: bad option " + a + "\n");
      return kExitUsage;
    }
  }
  if (options->run.file.empty() || options->output.empty()) {
    Err("kxpack: usage: kxpack APP.kx -o OUT [--events SCRIPT] [--runtime PATH] [-M MAX] "
        "[--dump-only]\n");
    return kExitUsage;
  }
  if (options->runtime.empty() && !options->dumpOnly) {
    // The runtime beside the packer.
    std::string self(4096, '\0');
    const ssize_t n = readlink("/proc/self/exe", self.data(), self.size() - 1);
    self.resize(n > 0 ? static_cast<size_t>(n) : 0);
    const size_t slash = self.rfind('/');
    options->runtime =
        (slash == std::string::npos ? std::string(".") : self.substr(0, slash)) + "/kestrix";
  }
  return 0;
}

namespace {

// The extensions a packed program will ask for must be names the runtime
// loads: a name with a folder in it ("/", "..") would never start.
int CheckPackedExtensions(FrameworkHeader* h) {
  const std::string list = ExtensionList(h);
  for (size_t start = 0; start < list.size();) {
    size_t end = list.find(';', start);
    if (end == std::string::npos) end = list.size();
    const std::string name = list.substr(start, end - start);
    if (!name.empty() && !IsSafeExtensionName(name.c_str())) {
      Err("kxpack: extension \"" + name + "\": not a name of the extension folder\n");
      return kExitLoad;
    }
    start = end + 1;
  }
  return 0;
}

}  // namespace

bool HoldsRuntimeMark(const std::string& program) {
  const std::string mark = std::string(KX_RUNTIME_MARK_HEAD) + KX_RUNTIME_MARK_TAIL;
  return program.find(mark) != std::string::npos;
}

namespace {

// The runtime to pack, without the application it may carry already: 0,
// or the exit code after a message. A file that does not hold the
// runtime's mark would make a program that cannot start.
int ReadPackedRuntime(const std::string& path, std::string* runtime) {
  if (!ReadWholeFile(path.c_str(), runtime)) {
    Err(ReadFailureMessage("kxpack", path, errno) + "\n");
    return kExitLoad;
  }
  if (!HoldsRuntimeMark(*runtime)) {
    Err("kxpack: " + path + ": not a Kestrix runtime\n");
    return kExitLoad;
  }
  std::string embedded;
  if (ReadPackedDump(path.c_str(), &embedded) == 0) {
    runtime->resize(runtime->size() - kDumpTrailerBytes - embedded.size());
  }
  return 0;
}

// The events of the pack and what stops it: 0, or the exit code after
// the message. A program packed from an interrupted run or one whose
// events failed would keep a state nobody asked for; one whose first draw
// fails would show an error at every start.
int RunPackEvents(HeadlessRun* run, EventSource* source) {
  const Status started = StartApplication(run);
  int status = StoppedByBreak(run);
  if (status == 0 && started != 0) {
    Err("kxpack: " + run->options.file + ": the first draw failed, nothing written\n");
    return kExitLoad;
  }
  HeadlessRun* shown = run;  // the packer opens no other file
  if (status == 0) status = RunEvents(&shown, source);
  if (run->interrupted) {
    Err("kxpack: interrupted: nothing written\n");
    return kExitLoad;
  }
  if (status == 0 && run->failed) {
    Err("kxpack: an event failed, nothing written\n");
    return kExitLoad;
  }
  return status;
}

// The runtime, the dump streamed as it is made and the trailer, whole or
// not at all: 0, or the exit code after the message.
int WritePackedFile(HeadlessRun* run, const PackOptions& options, const std::string& runtime) {
  int error = 0;
  const Status status =
      WriteDumpFile(run, options.output, runtime, options.dumpOnly ? 0644 : 0755, &error);
  if (status == 0) return 0;
  if (status == kCtlHalted) {
    Err("kxpack: interrupted: nothing written\n");
  } else if (error != 0) {
    Err(WriteFailureMessage("kxpack", options.output, error) + "\n");
  } else {
    Err("kxpack: " + std::string(FrameworkErrorText(kErrInit, RunHeader(run))) + "\n");
  }
  return kExitLoad;
}

}  // namespace

int RunPacker(const PackOptions& options) {
  EventSource source;
  if (int status = OpenEventSource(options.run, &source)) return status;
  std::string runtime;
  if (!options.dumpOnly) {
    if (int status = ReadPackedRuntime(options.runtime, &runtime)) return status;
  }
  HeadlessRun run;
  if (int status = OpenRun(&run, options.run)) return status;
  run.doc.settingsPath.clear();  // the packer keeps no preferences
  int status = LoadApplication(&run);
  if (status == 0) status = CheckPackedExtensions(RunHeader(&run));
  if (status == 0) status = RunPackEvents(&run, &source);
  if (status == 0 && runtime.size() > UINT32_MAX) {
    Err("kxpack: the runtime is too large\n");
    status = kExitLoad;
  }
  if (status == 0) status = WritePackedFile(&run, options, runtime);
  std::fflush(stdout);
  CloseConsoleHost(&run.host);
  return status;
}

}  // namespace kx
