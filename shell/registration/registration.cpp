// The desktop registration of the document types (see registration.h).
// The helper tools run with an argument vector, never through a shell.
#include "shell/registration/registration.h"

#include <glib.h>

#include <cstdlib>

#include "shell/registration/kx_icons.h"

namespace kx {

namespace {

// The icon sizes written into the theme.
constexpr int kIconSizes[] = {48, 128};

std::string DataHome() {
  const char* data = std::getenv("XDG_DATA_HOME");
  // A relative XDG_DATA_HOME is ignored as if it were unset; otherwise the files would depend on
  // the folder the program was started in.
  if (data != nullptr && data[0] == '/') return data;
  const char* home = std::getenv("HOME");
  return std::string(home != nullptr ? home : "") + "/.local/share";
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Folder(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

// Quoted for the Exec key: inside double quotes, \ " ` $ are escaped with
// a backslash, and the key file's own escaping doubles the backslashes.
std::string ExecQuoted(const std::string& path) {
  std::string quoted = "\"";
  for (char c : path) {
    if (c == '\\') {
      // Eight backslashes in this literal are four in the file: the key file's unescaping leaves
      // two, and the Exec key's quoting leaves the one of the path.
      quoted += "\\\\\\\\";
      continue;
    }
    // Two backslashes reach the file before the character: a dollar sign is written as \\$, read
    // from the key file as \$, and taken by the Exec key as a plain $.
    if (c == '"' || c == '`' || c == '$') quoted += "\\\\";
    quoted.push_back(c);
  }
  return quoted + "\"";
}

// A file that is missing or cannot be read counts as not holding the text.
bool FileHolds(const std::string& path, const std::string& text) {
  gchar* contents = nullptr;
  gsize length = 0;
  if (!g_file_get_contents(path.c_str(), &contents, &length, nullptr)) return false;
  const bool same = std::string(contents, length) == text;
  g_free(contents);
  return same;
}

bool WriteFile(const std::string& path, const std::string& text) {
  if (g_mkdir_with_parents(Folder(path).c_str(), 0755) != 0) return false;
  // The size is passed because PNG bytes contain zeros, which would end a C string early.
  return g_file_set_contents(path.c_str(), text.data(), static_cast<gssize>(text.size()), nullptr) !=
         FALSE;
}

// Refreshing a database is optional: a tool that is not installed is passed over, and its exit
// status is not looked at. The call waits for the tool to end. The folder is one entry of the
// argument vector, so spaces in it need no quoting.
void RunTool(const char* tool, const std::string& folder) {
  gchar* program = g_find_program_in_path(tool);
  if (program == nullptr) return;
  gchar* argv[] = {program, const_cast<gchar*>(folder.c_str()), nullptr};
  g_spawn_sync(nullptr, argv, nullptr,
               static_cast<GSpawnFlags>(G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL),
               nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  g_free(program);
}

}  // namespace

// Only works out paths and texts and writes nothing, so the checks and the writer below all go by
// the same list.
RegistrationFiles RegistrationFilesFor(const std::string& programPath) {
  RegistrationFiles files;
  const std::string data = DataHome();
  files.mimePath = data + "/mime/packages/kestrix.xml";
  files.mimeText =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
      "  <mime-type type=\"application/x-kestrix\">\n"
      "    <comment>Kestrix KX File</comment>\n"
      "    <sub-class-of type=\"text/plain\"/>\n"
      "    <icon name=\"application-x-kestrix\"/>\n"
      "    <generic-icon name=\"text-x-generic\"/>\n"
      "    <glob pattern=\"*.kx\"/>\n"
      "  </mime-type>\n"
      "  <mime-type type=\"application/x-kestrix-data\">\n"
      "    <comment>Kestrix KXD File</comment>\n"
      "    <icon name=\"application-x-kestrix-data\"/>\n"
      "    <generic-icon name=\"application-x-generic\"/>\n"
      "    <glob pattern=\"*.kxd\"/>\n"
      "  </mime-type>\n"
      "</mime-info>\n";
  const std::string base = BaseName(programPath);
  // The entry's name carries the program's file name, while the MIME package and the icons have
  // the same paths for every program. For /opt/demo/plot this gives kestrix-plot.desktop, with the
  // window class Plot.
  files.desktopPath = data + "/applications/kestrix-" + base + ".desktop";
  files.desktopText =
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Name=Kestrix (" + base + ")\n"
      "Exec=" + ExecQuoted(programPath) + " %f\n"
      "MimeType=application/x-kestrix;application/x-kestrix-data;\n"
      "Icon=kestrix\n"
      "StartupWMClass=" + WindowClassOfProgram(programPath) + "\n"
      "NoDisplay=true\n"
      "Terminal=false\n";
  for (const int size : kIconSizes) {
    const std::string folder =
        data + "/icons/hicolor/" + std::to_string(size) + "x" + std::to_string(size);
    files.icons.push_back({folder + "/apps/kestrix.png", size, kIconProgram});
    for (const KxIcon type : {kIconApplicationFile, kIconDataFile}) {
      // The file name must equal the icon name given in the MIME package above, since the desktop
      // finds the icon by it.
      files.icons.push_back({folder + "/mimetypes/" + KxIconName(type) + ".png", size, type});
    }
  }
  return files;
}

std::string WindowClassOfProgram(const std::string& programPath) {
  std::string name = BaseName(programPath);
  // Only ASCII letters change, whatever the locale: 'p' is 112, less 32 is 80, 'P'. An empty name
  // stays empty.
  if (!name.empty() && name[0] >= 'a' && name[0] <= 'z') name[0] = static_cast<char>(name[0] - 32);
  return name;
}

// One of the two files is enough and its contents are not compared. As the MIME path does not
// depend on the program, a package written by a program of another name counts too.
bool HasRegistrationTrace(const RegistrationFiles& files) {
  return g_file_test(files.mimePath.c_str(), G_FILE_TEST_EXISTS) ||
         g_file_test(files.desktopPath.c_str(), G_FILE_TEST_EXISTS);
}

// Icons need only exist, while the two texts must match byte for byte. A program moved to another
// folder therefore counts as incomplete, since its Exec line differs.
bool IsRegistrationComplete(const RegistrationFiles& files) {
  for (const RegistrationFiles::Icon& icon : files.icons) {
    if (!g_file_test(icon.path.c_str(), G_FILE_TEST_IS_REGULAR)) return false;
  }
  return FileHolds(files.mimePath, files.mimeText) &&
         FileHolds(files.desktopPath, files.desktopText);
}

// The icons go first and the two files that count as a trace last: when an icon fails, this call
// has left no trace, so a later start can try again. Files already written are not removed.
bool WriteRegistration(const RegistrationFiles& files) {
  for (const RegistrationFiles::Icon& icon : files.icons) {
    const std::string png = KxIconPng(icon.size, static_cast<KxIcon>(icon.icon));
    if (png.empty() || !WriteFile(icon.path, png)) return false;
  }
  if (!WriteFile(files.mimePath, files.mimeText) ||
      !WriteFile(files.desktopPath, files.desktopText)) {
    return false;
  }
  // This tool takes the mime folder, two levels above the package file, while the next takes the
  // folder of the entry itself. Both run after the writes, so that they read the new files.
  RunTool("update-mime-database", Folder(Folder(files.mimePath)));
  RunTool("update-desktop-database", Folder(files.desktopPath));
  return true;
}

bool RegisterOnFirstStart(const std::string& programPath, bool headless) {
  if (headless) return false;
  const RegistrationFiles files = RegistrationFilesFor(programPath);
  // An existing trace ends the test before anything is written, so a registration that was changed
  // by hand is left alone. False thus stands for a trace found as well as for a failed write.
  return !HasRegistrationTrace(files) && WriteRegistration(files);
}

}  // namespace kx
