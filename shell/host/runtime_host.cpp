// The runtime's window commands, progress text, program folder, help file
// and break key (see runtime_host.h).
#include "shell/host/runtime_host.h"

#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>

#include "app/framework/window_records.h"
#include "engine/text_kernels/numconv.h"
#include "shell/host/framework_host.h"

namespace kx {

namespace {

// The size the window is laid out at (its plot rectangle): false without
// the window or a size.
bool LayoutSize(FrameworkHeader* memory, int32_t windowId, int32_t size[2]) {
  const uint8_t* w = memory != nullptr ? FindWindowRecord(windowId, memory) : nullptr;
  if (w == nullptr) return false;
  // Only the height takes the absolute value, so the two vertical edges may come in either order,
  // while a reversed horizontal pair gives a negative width and is refused below.
  const double width = ReadField(w, kWinPlotRect[1]) - ReadField(w, kWinPlotRect[0]);
  const double height = std::fabs(ReadField(w, kWinPlotRect[3]) - ReadField(w, kWinPlotRect[2]));
  // Written as negated comparisons so that a NaN edge is refused along with sizes below 1.
  if (!(width >= 1) || !(height >= 1)) return false;
  size[0] = DoubleToInt32Saturate(width);
  size[1] = DoubleToInt32Saturate(height);
  return true;
}

}  // namespace

// Here data is a RuntimeWindow. The argument's type depends on the command: two int32 values
// (width, height) for 'S' and 's', a zero-terminated string for 't', unused for 'u'.
bool RuntimeWindowCommand(FrameworkHeader* memory, int32_t windowId, int32_t command,
                          void* argument, uint32_t hostHandle, void* data) {
  (void)hostHandle;
  const auto* shown = static_cast<const RuntimeWindow*>(data);
  if (shown == nullptr || shown->layer == nullptr) return false;
  const UiLayer* ui = shown->layer;
  // Without a shownId every window id counts as the shown one.
  const bool own = shown->shownId == nullptr || *shown->shownId == windowId;
  auto* size = static_cast<int32_t*>(argument);
  switch (command) {
    case 'S':
      return own && size != nullptr && ui->setViewSize != nullptr &&
             ui->setViewSize(ui->context, size[0], size[1]);
    case 's':
      if (size == nullptr) return false;
      // A window that is not shown, or a layer that cannot tell its size, falls through to the
      // size stored in the window record.
      if (own && ui->getViewSize != nullptr && ui->getViewSize(ui->context, &size[0], &size[1])) {
        return true;
      }
      return LayoutSize(memory, windowId, size);
    case 't':
      if (argument == nullptr) return false;
      // A title for another window is dropped but still answered with true.
      if (own && ui->setTitle != nullptr) {
        ui->setTitle(ui->context, static_cast<const char*>(argument));
      }
      return true;
    case 'u':
      if (ui->repaintNow == nullptr) return false;
      ui->repaintNow(ui->context);
      return true;
    default:
      return false;
  }
}

// With both buffer and length set this asks for text, otherwise it shows a message. True means a
// confirmed input or OK in an OK/Cancel box; a plain message always returns false.
bool RuntimeDialog(const DialogRequest& request, void* data) {
  const auto* ui = static_cast<const UiLayer*>(data);
  if (ui == nullptr) return false;
  const std::string caption(request.title,
                            static_cast<size_t>(request.titleLength > 0 ? request.titleLength : 0));
  const std::string message(
      request.prompt, static_cast<size_t>(request.promptLength > 0 ? request.promptLength : 0));
  char* buffer = request.buffer;
  int32_t* length = request.length;
  const int32_t capacity = request.capacity;
  if (buffer != nullptr && length != nullptr) {
    // The preset answer is clamped to the buffer: with capacity 10, a length of 25 becomes 10 and
    // -1 becomes 0.
    const int32_t given = *length < 0 ? 0 : *length > capacity ? capacity : *length;
    std::string answer(buffer, static_cast<size_t>(given));
    // The layer edits a copy, so a cancelled input leaves the caller's buffer and length as they
    // were.
    if (ui->inputText == nullptr ||
        !ui->inputText(ui->context, caption.c_str(), message.c_str(), &answer)) {
      return false;
    }
    // The answer is cut to capacity bytes and gets no terminating zero; the caller relies on
    // *length.
    const size_t n = answer.size() < static_cast<size_t>(capacity) ? answer.size()
                                                                   : static_cast<size_t>(capacity);
    std::memcpy(buffer, answer.data(), n);
    *length = static_cast<int32_t>(n);
    return true;
  }
  if (ui->messageBox == nullptr) return false;
  if (request.cancelButton) {
    return ui->messageBox(ui->context, caption.c_str(), message.c_str(), kUiMessageOkCancel) ==
           kUiAnswerOk;
  }
  ui->messageBox(ui->context, caption.c_str(), message.c_str(), kUiMessageOk);
  return false;
}

bool RuntimeBreakTest(void* data) {
  const auto* ui = static_cast<const UiLayer*>(data);
  // Both are tested, so that neither key press is left for a later test.
  const bool signalled = FrameworkBreakTest(nullptr);
  const bool pressed = ui != nullptr && ui->testBreakKey != nullptr && ui->testBreakKey(ui->context);
  return signalled || pressed;
}

std::string ProgressText(bool active, double fraction) {
  if (!active) return "";
  // Only a negative fraction means unknown: 0 gives "0 %" and 0.5 gives "50 %".
  if (fraction < 0) return "Running";
  return std::to_string(DoubleToInt32Saturate(fraction * 100)) + " %";
}

void RuntimeProgress(bool active, double elapsed, double fraction, void* data) {
  (void)elapsed;
  const auto* ui = static_cast<const UiLayer*>(data);
  if (ui == nullptr || ui->setProgressText == nullptr) return;
  // The text is a temporary that dies after this call, so the pointer is valid only during it.
  ui->setProgressText(ui->context, ProgressText(active, fraction).c_str());
}

std::string ProgramFolderOf(const std::string& programPath) {
  const size_t slash = programPath.rfind('/');
  if (slash == std::string::npos) return "";
  std::string folder = programPath.substr(0, slash);
  const size_t parent = folder.rfind('/');
  const std::string last = parent == std::string::npos ? folder : folder.substr(parent + 1);
  // "/opt/app/x64/prog" gives "/opt/app", but the relative "x64/prog" keeps "x64", since no parent
  // is left to return.
  if ((last == "x86" || last == "x64") && parent != std::string::npos) {
    folder.resize(parent);
  }
  return folder;
}

std::string RunningProgramPath() {
  std::string path(4096, '\0');
  const ssize_t n = readlink("/proc/self/exe", path.data(), path.size() - 1);
  // readlink writes no terminating zero, so its count sets the length; a failure (-1) gives an
  // empty path.
  path.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return path;
}

std::string FindHelpFile(const std::string& programFolder) {
  const std::string path = programFolder + "/Doc/index.htm";
  struct stat info{};
  if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return "";
  return path;
}

std::string FileUri(const std::string& path) {
  // GLib accepts only absolute paths here; a relative one yields null and thus an empty string.
  // The result must be released with g_free, hence the copy.
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  if (uri == nullptr) return "";
  std::string text = uri;
  g_free(uri);
  return text;
}

}  // namespace kx
