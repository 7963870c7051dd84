// Registration of the two document types with the desktop: a shared MIME
// package (application/x-kestrix "*.kx", a kind of text/plain, and
// application/x-kestrix-data "*.kxd", each with its icon), a desktop entry
// that opens both with this program (its icon, and the window class the
// program's windows carry), and the icons in the hicolor theme, under
// $XDG_DATA_HOME (else ~/.local/share), then the desktop's databases
// refreshed when their tools are installed.
//
// A trace is either text file; the registration is complete when both hold
// exactly what would be written and the icons are there. Nothing here changes which program the
// desktop prefers for a type, and nothing runs in headless mode (the
// caller decides).
#pragma once

#include <string>
#include <vector>

namespace kx {

struct RegistrationFiles {
  std::string mimePath;     // .../mime/packages/kestrix.xml
  std::string mimeText;
  std::string desktopPath;  // .../applications/kestrix-<base>.desktop
  std::string desktopText;
  // .../icons/hicolor/<N>x<N>/{apps,mimetypes}/<name>.png, drawn when
  // written.
  struct Icon {
    std::string path;
    int size;
    int icon;  // KxIcon
  };
  std::vector<Icon> icons;
};

// The window class of the program's windows: its file name with the first
// letter in upper case, as GDK makes it from the program name.
std::string WindowClassOfProgram(const std::string& programPath);

// The files for the program at its absolute path.
RegistrationFiles RegistrationFilesFor(const std::string& programPath);

bool HasRegistrationTrace(const RegistrationFiles& files);
bool IsRegistrationComplete(const RegistrationFiles& files);

// Writes both files (folders made, each replaced atomically), then runs
// update-mime-database and update-desktop-database when present. False
// when a file cannot be written.
bool WriteRegistration(const RegistrationFiles& files);

// Start-up: registers the program when no trace of a registration exists,
// never in headless mode. True when it wrote the files.
bool RegisterOnFirstStart(const std::string& programPath, bool headless);

}  // namespace kx
