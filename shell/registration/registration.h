// Registration of the two document types with the desktop: a shared MIME
// package (application/x-kestrix "*.kx", application/x-kestrix-data
// "*.kxd") and a desktop entry that opens both with this program, under
// $XDG_DATA_HOME (else ~/.local/share), then the desktop's databases
// refreshed when their tools are installed.
//
// A trace is either file; the registration is complete when both hold
// exactly what would be written. Nothing here changes which program the
// desktop prefers for a type, and nothing runs in headless mode (the
// caller decides).
#pragma once

#include <string>

namespace kx {

struct RegistrationFiles {
  std::string mimePath;     // .../mime/packages/kestrix.xml
  std::string mimeText;
  std::string desktopPath;  // .../applications/kestrix-<base>.desktop
  std::string desktopText;
};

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
