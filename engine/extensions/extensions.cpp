// Loading extension libraries: the folder scan, dlopen by absolute path,
// the new-style and old-style entry points, the records made for old-style
// functions, and the reports of libraries that fail.
#include "engine/extensions/extensions.h"

#include <dirent.h>
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "engine/machine/builtins.h"
#include "engine/status/status.h"
#include "engine/streams/streams.h"

namespace kx {

namespace {

// --- process-wide lists ------------------------------------------------------------------

struct NewStyleExtension {
  const ext::BuiltinRecord* table;
  ext::ShutdownFn shutdown;
};
NewStyleExtension gNewStyle[kMaxNewStyleExtensions] = {};
int gNewStyleCount = 0;

struct OldStyleExtension {
  const BuiltinRecord* first;
  ext::ShutdownFn shutdown;
};
OldStyleExtension gOldStyle[kMaxOldStyleRecords] = {};
int gOldStyleCount = 0;

// Records of old-style functions; each batch installed as a library ends
// with an empty record.
BuiltinRecord gOldStyleRecords[kMaxOldStyleRecords] = {};
int gOldStyleRecordCount = 0;

void NoteNewStyle(const ext::BuiltinRecord* table, ext::ShutdownFn shutdown) {
  for (int i = 0; i < gNewStyleCount; ++i) {
    if (gNewStyle[i].table == table) return;  // the same library, loaded again
  }
  if (gNewStyleCount < kMaxNewStyleExtensions) gNewStyle[gNewStyleCount++] = {table, shutdown};
}

// --- reports -----------------------------------------------------------------------------

// Writes "Extension PATH not loaded: REASON" on stream 2 and returns kErrExt.
Status ReportFailure(InterpreterContext* ctx, const char* path, const char* reason,
                     const char* detail = nullptr) {
  // The report is best effort: the load fails with kErrExt whether or not the
  // error stream takes it.
  (void)StreamWrite(ctx, kStderrDescriptor, "Extension ", -1);
  (void)StreamWrite(ctx, kStderrDescriptor, path, -1);             // the load fails anyway
  (void)StreamWrite(ctx, kStderrDescriptor, " not loaded: ", -1);  // the load fails anyway
  (void)StreamWrite(ctx, kStderrDescriptor, reason, -1);           // the load fails anyway
  if (detail != nullptr) {
    (void)StreamWrite(ctx, kStderrDescriptor, " (", -1);    // the load fails anyway
    (void)StreamWrite(ctx, kStderrDescriptor, detail, -1);  // the load fails anyway
    (void)StreamWrite(ctx, kStderrDescriptor, ")", -1);     // the load fails anyway
  }
  (void)StreamWriteNewline(ctx, kStderrDescriptor);  // the load fails anyway
  return kErrExt;
}

// --- names ----------------------------------------------------------------------------

const char* FileNameOf(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash != nullptr ? slash + 1 : path;
}

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The file name begins with the filter (ASCII case ignored) and ends there
// or goes on with ".".
bool PassesFilter(const char* fileName, const char* filter, int32_t filterLength) {
  if (filter == nullptr || filterLength <= 0) return true;
  for (int32_t i = 0; i < filterLength; ++i) {
    if (fileName[i] == 0 || AsciiLower(fileName[i]) != AsciiLower(filter[i])) return false;
  }
  return fileName[filterLength] == 0 || fileName[filterLength] == '.';
}

bool HasLibrarySuffix(const char* name) {
  const size_t n = std::strlen(name);
  return n > 3 && std::strcmp(name + n - 3, ".so") == 0;
}

template <typename Fn>
Fn LookUpExport(void* handle, const char* name) {
  return reinterpret_cast<Fn>(dlsym(handle, name));
}

// --- the two interfaces -------------------------------------------------------------------

Status InstallNewStyle(InterpreterContext* ctx, const char* path, void* handle,
                       ext::InstallFn install) {
  const auto shutdown = LookUpExport<ext::ShutdownFn>(handle, ext::kShutdownExport);
  const ext::BuiltinRecord* table = nullptr;
  const int32_t result = install(reinterpret_cast<ext::Context*>(ctx), ext::kInstallMagic, &table);
  if (result != 0) {
    const std::string code = std::to_string(result);
    return ReportFailure(ctx, path, "its installation failed", code.c_str());
  }
  if (table != nullptr) {
    const Status status = InstallBuiltinLibrary(ctx, reinterpret_cast<const BuiltinRecord*>(table));
    if (status != 0) {
      const std::string code = std::to_string(status.code());
      return ReportFailure(ctx, path, "its builtin table cannot be installed", code.c_str());
    }
  }
  NoteNewStyle(table, shutdown);
  return kOk;
}

// The group marker of an old-style library: "@" and the file name up to
// its first ".".
BuiltinRecord OldStyleGroupMarker(const char* path) {
  BuiltinRecord marker{};
  marker.name[0] = '@';
  const char* name = FileNameOf(path);
  for (int i = 0; i < kBuiltinNameBytes - 1 && name[i] != 0 && name[i] != '.'; ++i) {
    marker.name[1 + i] = name[i];
  }
  return marker;
}

uint8_t LowByte(int32_t count) { return static_cast<uint8_t>(static_cast<uint32_t>(count) & 0xff); }

// The record of one descriptor; false for one without name or function.
bool OldStyleRecord(const ext::FunctionDescriptor& d, BuiltinRecord* record) {
  const char* name = d.name;
  size_t length = strnlen(name, sizeof d.name);
  const bool method = length > 0 && name[0] == '<';
  if (method) {
    ++name;
    --length;
  }
  if (length == 0 || d.function == nullptr) return false;
  *record = BuiltinRecord{};
  record->handler.function = &CallOldStyleExtension;
  record->userData = reinterpret_cast<void*>(d.function);
  record->kind = method ? 1 : -1;
  std::memcpy(record->name, name, length);
  record->minIn = LowByte(d.minIn);
  record->maxIn = LowByte(d.maxIn);
  record->minOut = LowByte(d.minOut);
  record->maxOut = LowByte(d.maxOut);
  return true;
}

Status InstallOldStyle(InterpreterContext* ctx, const char* path, void* handle,
                       ext::OldInstallFn install) {
  const auto shutdown = LookUpExport<ext::ShutdownFn>(handle, ext::kOldShutdownExport);
  ext::CallbackRecord record{};
  if (Status status = FillExtensionCallbackRecord(&record, ctx)) return status;
  const ext::FunctionDescriptor* descriptors = nullptr;
  const int32_t count = install(&record, &descriptors);
  if (count < 0 || (count > 0 && descriptors == nullptr)) {
    return ReportFailure(ctx, path, "InstallFn failed");
  }
  if (count == 0) return kOk;
  // The marker and one function, with room left for the end record.
  if (gOldStyleRecordCount + 3 > kMaxOldStyleRecords) {
    return ReportFailure(ctx, path, "no room for more extension builtins");
  }
  BuiltinRecord* first = gOldStyleRecords + gOldStyleRecordCount;
  gOldStyleRecords[gOldStyleRecordCount++] = OldStyleGroupMarker(path);
  for (int32_t i = 0; i < count && gOldStyleRecordCount + 1 < kMaxOldStyleRecords; ++i) {
    if (OldStyleRecord(descriptors[i], gOldStyleRecords + gOldStyleRecordCount)) {
      ++gOldStyleRecordCount;
    }
  }
  if (gOldStyleCount < kMaxOldStyleRecords) gOldStyle[gOldStyleCount++] = {first, shutdown};
  return kOk;
}

// Loads one library; its old-style records stay pending for the caller.
Status LoadOneLibrary(InterpreterContext* ctx, const char* path, const char* filter,
                      int32_t filterLength, bool* loaded) {
  if (path == nullptr || path[0] == 0) return ReportFailure(ctx, "(none)", "no path");
  if (!PassesFilter(FileNameOf(path), filter, filterLength)) return kOk;
  char absolute[PATH_MAX];
  if (::realpath(path, absolute) == nullptr) {
    return ReportFailure(ctx, path, "the file cannot be found", std::strerror(errno));
  }
  void* handle = dlopen(absolute, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = dlerror();
    return ReportFailure(ctx, absolute, "it cannot be loaded", why);
  }
  const auto version = LookUpExport<ext::GetVersionFn>(handle, ext::kGetVersionExport);
  const auto install = LookUpExport<ext::InstallFn>(handle, ext::kInstallExport);
  const auto oldInstall = LookUpExport<ext::OldInstallFn>(handle, ext::kOldInstallExport);
  Status status = kOk;
  if (version != nullptr && install != nullptr && version() == ext::kExtensionsVersion) {
    status = InstallNewStyle(ctx, absolute, handle, install);
  } else if (oldInstall != nullptr) {
    status = InstallOldStyle(ctx, absolute, handle, oldInstall);
  } else {
    dlclose(handle);
    return ReportFailure(ctx, absolute, "it offers no extension interface of this version");
  }
  // A library whose installation failed stays loaded: it may have kept
  // pointers to itself somewhere already.
  if (status == 0 && loaded != nullptr) *loaded = true;
  return status;
}

// Installs the old-style records added since `first` as one library.
Status InstallPendingOldStyle(InterpreterContext* ctx, int first) {
  if (gOldStyleRecordCount == first) return kOk;
  gOldStyleRecords[gOldStyleRecordCount++] = BuiltinRecord{};
  const Status status = InstallBuiltinLibrary(ctx, gOldStyleRecords + first);
  if (status == 0) return kOk;
  const std::string code = std::to_string(status.code());
  return ReportFailure(ctx, "(old-style extensions)", "their builtins cannot be installed",
                       code.c_str());
}

}  // namespace

bool DefaultExtensionFolder(char* buffer, int32_t size) {
  char program[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", program, sizeof program - 1);
  if (n <= 0) return false;
  program[n] = 0;
  char* slash = std::strrchr(program, '/');
  if (slash == nullptr) return false;
  *slash = 0;
  const size_t needed = std::strlen(program) + 1 + std::strlen(kExtensionFolderName) + 1;
  if (buffer == nullptr || size < 0 || needed > static_cast<size_t>(size)) return false;
  std::strcpy(buffer, program);
  std::strcat(buffer, "/");
  std::strcat(buffer, kExtensionFolderName);
  return true;
}

Status LoadExtensionFolder(InterpreterContext* ctx, const char* folder, const char* filter,
                           int32_t filterLength, bool* loaded) {
  char defaultFolder[PATH_MAX];
  if (folder == nullptr) {
    if (!DefaultExtensionFolder(defaultFolder, sizeof defaultFolder)) return kOk;
    folder = defaultFolder;
  }
  // No folder, no extensions. Most starts have none: one stat says so
  // where realpath would read every link of the path first.
  struct stat folderInfo {};
  if (::stat(folder, &folderInfo) != 0 || !S_ISDIR(folderInfo.st_mode)) return kOk;
  char absolute[PATH_MAX];
  if (::realpath(folder, absolute) == nullptr) return kOk;
  DIR* dir = ::opendir(absolute);
  if (dir == nullptr) return kOk;
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir)) {
    if (HasLibrarySuffix(entry->d_name)) names.emplace_back(entry->d_name);
  }
  ::closedir(dir);
  // Builtin numbers follow the order of installation: make it fixed.
  std::sort(names.begin(), names.end());

  const int firstOldRecord = gOldStyleRecordCount;
  Status result = kOk;
  for (const std::string& name : names) {
    if (gNewStyleCount >= kMaxNewStyleExtensions) break;
    const std::string path = std::string(absolute) + "/" + name;
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    const Status status = LoadOneLibrary(ctx, path.c_str(), filter, filterLength, loaded);
    if (status != 0 && result == 0) result = status;
  }
  const Status status = InstallPendingOldStyle(ctx, firstOldRecord);
  return result != 0 ? result : status;
}

Status LoadExtensionLibrary(InterpreterContext* ctx, const char* path, const char* filter,
                            int32_t filterLength, bool* loaded) {
  const int firstOldRecord = gOldStyleRecordCount;
  const Status result = LoadOneLibrary(ctx, path, filter, filterLength, loaded);
  const Status status = InstallPendingOldStyle(ctx, firstOldRecord);
  return result != 0 ? result : status;
}

Status CallOldStyleExtension(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  return CallExtensionFunction(ctx, reinterpret_cast<ext::ExtensionFunction>(userData), nargin,
                               nargout);
}

}  // namespace kx
