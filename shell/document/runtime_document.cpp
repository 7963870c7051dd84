// The runtime's document and its embedded application (see
// runtime_document.h).
#include "shell/document/runtime_document.h"

#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "app/framework/app_records.h"
#include "app/framework/event_variables.h"
#include "app/framework/framework_errors.h"
#include "app/framework/handler_engine.h"
#include "app/framework/instance_dump.h"
#include "app/framework/instance_events.h"
#include "app/framework/record_lookups.h"
#include "app/framework/window_drawing.h"
#include "app/framework/window_records.h"
#include "shell/host/console_host.h"
#include "engine/machine_tables/dump_blocks.h"
#include "engine/text_kernels/numconv.h"
#include "engine/status/status.h"
#include "engine/machine_tables/value.h"
#include "engine/machine/vm.h"
#include "engine/extensions/extensions.h"
#include "graphics/figure/figure_interaction.h"
#include "graphics/figure/subplot_layout.h"
#include "shell/host/framework_host.h"
#include "shell/host/runtime_host.h"
#include "shell/platform/atomic_file.h"

namespace kx {

namespace {

// Ties one document to its embedded application: it finds the packed dump in the program file,
// restores it into the host's block, and keeps window, title, settings and error notes in step
// with it. Loading runs from ReadPackedDump through RestoreDocumentDump to ApplicationLoaded,
// which needs the window id set first. Afterwards the functions for pending execution, dirty
// windows and view size carry changes between the interpreter and the UI layer. State lives in the
// RuntimeDocument: DocumentLoaded tells whether the host's block may be used, and the note flags
// decide when the status bar is blanked.
constexpr char kDumpMagic[] = "KXDUMP01";
// Both bits switch something off: a window without them has a toolbar and can be resized.
constexpr uint32_t kUiNoToolbar = 0x40;
constexpr uint32_t kUiFixedSize = 0x80;

}  // namespace

bool DocumentLoaded(const RuntimeDocument* doc) {
  return doc->host != nullptr && doc->host->framework.record.block != nullptr;
}

FrameworkHeader* DocumentHeader(RuntimeDocument* doc) {
  return DocumentLoaded(doc) ? HostHeader(&doc->host->framework) : nullptr;
}

// Unlike DocumentHeader this does not test the host, so check DocumentLoaded first.
FrameworkBlock DocumentBlock(RuntimeDocument* doc) {
  return HostBlock(&doc->host->framework.record);
}

// --- the program file --------------------------------------------------------------------

uint32_t AddToDumpChecksum(uint32_t crc, const void* bytes, size_t size) {
  uLong sum = crc;
  const auto* at = static_cast<const Bytef*>(bytes);
  // zlib takes the length as a uInt, so a larger buffer goes in pieces of at most 1 GiB: 2.5 GiB
  // takes three passes. Since the incoming crc is carried on, a dump summed in parts gives the
  // same result as one summed whole.
  for (size_t done = 0; done < size;) {
    const size_t n = size - done < (1u << 30) ? size - done : (1u << 30);
    sum = crc32(sum, at + done, static_cast<uInt>(n));
    done += n;
  }
  return static_cast<uint32_t>(sum);
}

uint32_t DumpChecksum(const std::string& dump) {
  return AddToDumpChecksum(0, dump.data(), dump.size());
}

std::string DumpTrailerOf(uint32_t checksum, uint32_t offset) {
  // The trailer is 16 bytes: the magic without its closing NUL, the checksum at byte 8 and the
  // offset at byte 12, where ReadPackedDump picks them up.
  uint8_t words[8];
  StoreI32(words, static_cast<int32_t>(checksum));
  StoreI32(words + 4, static_cast<int32_t>(offset));
  return std::string(kDumpMagic, 8) + std::string(reinterpret_cast<const char*>(words), 8);
}

std::string DumpTrailer(const std::string& dump, uint32_t offset) {
  return DumpTrailerOf(DumpChecksum(dump), offset);
}

// The file is opened at its end, so the first position is its size. kErrEof means that no packed
// dump was found, on which LoadEmbeddedApplication offers a file dialog; kErrInit means a dump
// that cannot be read whole or fails its checksum, which is reported instead.
Status ReadPackedDump(const char* path, std::string* dump) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return kErrFileNotFound;
  const std::streamoff size = in.tellg();
  if (size < static_cast<std::streamoff>(kDumpTrailerBytes)) return kErrEof;
  char trailer[kDumpTrailerBytes];
  in.seekg(size - static_cast<std::streamoff>(kDumpTrailerBytes));
  in.read(trailer, kDumpTrailerBytes);
  if (!in || std::memcmp(trailer, kDumpMagic, 8) != 0) return kErrEof;
  const auto crc = static_cast<uint32_t>(LoadI32(reinterpret_cast<const uint8_t*>(trailer) + 8));
  const auto offset = static_cast<uint32_t>(LoadI32(reinterpret_cast<const uint8_t*>(trailer) + 12));
  // In a file of 1000 bytes the 16-byte trailer starts at 984; an offset of 600 then leaves a dump
  // of 384 bytes.
  const std::streamoff end = size - static_cast<std::streamoff>(kDumpTrailerBytes);
  // An offset at or past the trailer leaves no dump to read.
  if (static_cast<std::streamoff>(offset) >= end) return kErrEof;
  dump->assign(static_cast<size_t>(end - offset), '\0');
  in.seekg(offset);
  in.read(dump->data(), static_cast<std::streamsize>(dump->size()));
  if (!in) return kErrInit;
  if (DumpChecksum(*dump) != crc) return kErrInit;
  return kOk;
}

bool HasDumpTrailer(const char* path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return false;
  const std::streamoff size = in.tellg();
  if (size < static_cast<std::streamoff>(kDumpTrailerBytes)) return false;
  char magic[8];
  in.seekg(size - static_cast<std::streamoff>(kDumpTrailerBytes));
  in.read(magic, 8);
  return in && std::memcmp(magic, kDumpMagic, 8) == 0;
}

bool StartsAsDump(const char* path) {
  // A dump's first block is its header (696 bytes), stored compressed: a
  // small 32-bit length, then a zlib stream, whose first two bytes name
  // deflate and check to a multiple of 31. Text never begins so.
  constexpr uint32_t kLargestFirstBlock = 4096;
  std::ifstream in(path, std::ios::binary);
  unsigned char head[6];
  if (!in || !in.read(reinterpret_cast<char*>(head), sizeof head)) return false;
  // Little-endian whatever the host's byte order. Text starting "func" would read as a length over
  // a billion and fail the limit below.
  const uint32_t length = uint32_t{head[0]} | (uint32_t{head[1]} << 8) |
                          (uint32_t{head[2]} << 16) | (uint32_t{head[3]} << 24);
  const unsigned method = head[4];
  const unsigned flags = head[5];
  // The common zlib start 0x78 0x9C passes: the low nibble is 8, the high one 7, and 0x78 * 256 +
  // 0x9C = 30876 = 31 * 996.
  return length >= 2 && length <= kLargestFirstBlock && (method & 0x0F) == 8 &&
         (method >> 4) <= 7 && (method * 256 + flags) % 31 == 0;
}

int64_t ClampDumpMaximum(int64_t dumpMaximum, int64_t currentSize) {
  int64_t limit = dumpMaximum;
  if (limit > kMemoryCeiling) limit = kMemoryCeiling;
  // The current size is applied last and so wins over both the dump's maximum and the ceiling: a
  // block of 50 MB with a dump maximum of 20 MB gets a limit of 50 MB.
  if (limit < currentSize) limit = currentSize;
  return limit;
}

// The name becomes one component of a library path in LoadRuntimeExtension. A slash is not
// accepted and ".." is refused anywhere, even inside "a..b", so the name adds no directory step to
// that path.
bool IsSafeExtensionName(const char* name) {
  if (name == nullptr || name[0] == '\0' || std::strstr(name, "..") != nullptr) return false;
  for (const char* p = name; *p != '\0'; ++p) {
    const char c = *p;
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '_' || c == '-' || c == '.';
    if (!ok) return false;
  }
  return true;
}

std::string RuntimeExtensionFolder(const std::string& programPath) {
  const size_t slash = programPath.rfind('/');
  // "/opt/app/run" gives "/opt/app" and a bare "run" gives "."; "/run" gives an empty folder,
  // which the slash added next turns into the root.
  const std::string folder = slash == std::string::npos ? "." : programPath.substr(0, slash);
  return folder + "/" + kExtensionFolderName;
}

Status LoadRuntimeExtension(InterpreterContext* ctx, const char* name, void* data) {
  auto* doc = static_cast<RuntimeDocument*>(data);
  const std::vector<std::string>& loaded = doc->loadedExtensions;
  if (std::find(loaded.begin(), loaded.end(), name) != loaded.end()) return kOk;
  // Noted before the first check, so that every error return below leaves the name for
  // ReportRestoreError; success clears it.
  doc->refusedExtension = name;
  if (!IsSafeExtensionName(name)) return kErrExt;
  const std::string& program =
      doc->extensionProgramPath.empty() ? doc->programPath : doc->extensionProgramPath;
  const std::string path = RuntimeExtensionFolder(program) + "/" + name + ".so";
  struct stat info{};
  if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return kErrExt;
  bool installed = false;
  // A library that loads but installs nothing counts as a failure. Its name is not added to the
  // loaded list, so a later call tries again.
  if (LoadExtensionLibrary(ctx, path.c_str(), nullptr, 0, &installed) != 0 || !installed) {
    return kErrExt;
  }
  doc->refusedExtension.clear();
  doc->loadedExtensions.emplace_back(name);
  return kOk;
}

Status LoadNamedApplicationExtension(InterpreterContext* ctx, const char* name, int32_t length,
                                     void* data) {
  auto* doc = static_cast<RuntimeDocument*>(data);
  const std::string text(name, static_cast<size_t>(length > 0 ? length : 0));
  const std::vector<std::string>& loaded = doc->loadedExtensions;
  if (std::find(loaded.begin(), loaded.end(), text) != loaded.end()) return kOk;
  // A new table renumbers the builtins of all code compiled before it:
  // never while code runs (an application compiled by a handler).
  if (ctx->frameIndex != 0 || ctx->runningState != 0) {
    doc->refusedExtension = text;
    return kErrExt;
  }
  const Status status = LoadRuntimeExtension(ctx, text.c_str(), doc);
  // A newly installed table is told apart from one already loaded, which returned kOk above, since
  // only the new one renumbers the builtins.
  return status != 0 ? status : kStatusExtensionInstalled;
}

namespace {

void ApplyFrameOptions(RuntimeDocument* doc) {
  const uint8_t* w = FindWindowRecord(doc->windowId, DocumentHeader(doc));
  // Without a window record both options are off: no toolbar and no resizing.
  const uint32_t options = w != nullptr ? static_cast<uint32_t>(ReadField(w, kWinUiOptions)) : 0;
  const bool toolbar = w != nullptr && !(options & kUiNoToolbar);
  const bool resizable = w != nullptr && !(options & kUiFixedSize);
  if (doc->ui->setFrameOptions != nullptr) {
    doc->ui->setFrameOptions(doc->ui->context, toolbar, resizable);
  }
  double width = 0, height = 0;
  if (GetRequestedWindowSize(DocumentHeader(doc), doc->windowId, &width, &height) && width > 0 &&
      height > 0 && doc->ui->setViewSize != nullptr) {
    doc->ui->setViewSize(doc->ui->context, DoubleToInt32Saturate(width),
                         DoubleToInt32Saturate(height));
  }
}

void NotifyMenusChanged(RuntimeDocument* doc) {
  if (doc->ui->menusChanged != nullptr) doc->ui->menusChanged(doc->ui->context);
}

}  // namespace

Status RestoreDocumentDump(RuntimeDocument* doc, const std::string& dump) {
  if (!DocumentLoaded(doc)) return doc->layoutError;
  DumpStream stream{};
  OpenMemoryDumpReader(&stream, dump.data(), dump.size());
  // The dump's maximum replaces the host's limit before the block grows to
  // what the dump needs (the growth never passes the ceiling); a dump
  // without a limit of its own keeps the host's.
  FrameworkHost* framework = &doc->host->framework;
  doc->refusedExtension.clear();
  const Status status = RestoreInstanceDump(&framework->limit, &stream, DocumentBlock(doc),
                                            &InstalledTablesChecksum, &LoadRuntimeExtension, doc);
  // Done before the status is tested, so that a failed restore, too, leaves a limit that covers
  // the block as it now stands.
  framework->limit = ClampDumpMaximum(framework->limit, framework->record.blockBytes);
  if (status != 0) return status;
  // ApplicationLoaded reads the texts and frame options through this id, so it must be set first.
  // A negative id means that the restored block holds no application to show.
  doc->windowId = FirstApplicationId(DocumentHeader(doc));
  if (doc->windowId < 0) return kErrInit;
  ApplicationLoaded(doc);
  return kOk;
}

void ApplicationLoaded(RuntimeDocument* doc) {
  std::string title, version;
  ApplicationTextOf(doc, 't', &title);
  ApplicationTextOf(doc, 'v', &version);
  doc->aboutText = ComposeAboutText(title, doc->applicationText, version);
  RefreshDocumentTitle(doc);
  NotifyMenusChanged(doc);
  ApplyFrameOptions(doc);
  UpdateAllViews(doc);
}

// The match is case-sensitive and looks at the end of the path: "a.kx" passes, "a.KX" and "a.kxd"
// do not.
bool IsApplicationFileName(const std::string& path) {
  return path.size() >= 3 && path.compare(path.size() - 3, 3, ".kx") == 0;
}

// The first pass tries the program itself. Only kErrEof, no packed dump, leads on to the dialog
// and another pass with the chosen file; any other failure is reported and ends the search, as
// does a failed restore. Headless, without a dialog, or on cancel the result is kErrEof.
Status LoadEmbeddedApplication(RuntimeDocument* doc, std::string* source) {
  static const UiFileFilter kApplicationFilters[] = {
      {"All files", "*"},
      {"KX files", "*.kx"},
      {"Dump files", "*.kxd"},
  };
  std::string path = doc->programPath;
  bool chosen = false;
  for (;;) {
    std::string dump;
    Status status = ReadPackedDump(path.c_str(), &dump);
    if (status == 0) {
      status = RestoreDocumentDump(doc, dump);
      if (status != 0) ReportRestoreError(doc, status);
      return status;
    }
    if (status != kErrEof) {
      ReportFrameworkError(doc, status);
      return status;
    }
    if (doc->headless || doc->ui->chooseOpenFile == nullptr) return kErrEof;
    if (chosen) ShowMessage(doc, path + " holds no application.", kUiMessageError);
    UiFileRequest request;
    request.title = "Open an Application (KX File, Dump or Packed Program)";
    request.filters = kApplicationFilters;
    request.filterCount = 3;
    request.mustExist = true;
    std::string file;
    if (!doc->ui->chooseOpenFile(doc->ui->context, &request, &file)) return kErrEof;
    // A .kx file with a trailer is read as a packed dump on the next pass; one without is handed
    // back through source for the caller to deal with.
    if (IsApplicationFileName(file) && !HasDumpTrailer(file.c_str())) {
      *source = file;
      return kStatusChoseApplicationFile;
    }
    // The chosen program or dump is read from now on; kxfilepath and the
    // extension folder follow it.
    path = file;
    chosen = true;
    doc->programLocation = file;
    doc->extensionProgramPath = file;
  }
}

// Copies the stored settings into the interpreter and the header; KeepNumberFormat takes the
// number format back at closing. Nonzero code optimization of whatever value becomes level 4, and
// the flags keep only their low byte, so 256 would count as 0.
void ApplyInterpreterSettings(RuntimeDocument* doc) {
  if (!DocumentLoaded(doc)) return;
  const RuntimeSettings& s = doc->settings;
  InterpreterContext* ctx = ConsoleContext(doc->host);
  ctx->optimizationLevel = s.codeOptimization != 0 ? 4 : 0;
  ctx->assertFlag = static_cast<uint8_t>(s.discardAssert & 0xFF);
  ctx->display.digits = s.formatNDigits;
  ctx->display.type = static_cast<uint8_t>(s.formatType);
  ctx->display.imagUnit = static_cast<uint8_t>(s.formatImagSymbol);
  ctx->display.loose = static_cast<uint8_t>(s.formatLoose & 0xFF);
  ctx->display.intSetting = 24;
  ctx->display.flagWord = -1;
  WriteHeader(DocumentHeader(doc), kHdrInteractiveHilight,
              static_cast<uint8_t>(s.interactiveHilight & 0xFF));
}

// --- the application -----------------------------------------------------------------------

std::string ComposeAboutText(const std::string& title, const std::string& hostText,
                             const std::string& version) {
  // Title "Plot", host text "Runtime" and version "2.0" give three lines; an absent title or
  // version takes its line break with it, so no blank line is left.
  std::string text;
  if (!title.empty()) text = title + "\n";
  text += hostText;
  if (!version.empty()) text += "\n" + version;
  return text;
}

std::string FrameworkErrorMessage(RuntimeDocument* doc, Status code) {
  return FailureMessage(doc, code, ("Error " + std::to_string(code.code())).c_str());
}

// A null or empty text counts as none, and so does a document that is not loaded, as the lookup
// needs its header; the caller's fallback is used then.
std::string FailureMessage(RuntimeDocument* doc, Status status, const char* fallback) {
  const char* text = DocumentLoaded(doc) ? FrameworkErrorText(status, DocumentHeader(doc)) : nullptr;
  return text != nullptr && text[0] != '\0' ? text : fallback;
}

int32_t ShowMessage(RuntimeDocument* doc, const std::string& text, int32_t kind) {
  // With no way to ask, a question is answered as if cancelled.
  if (doc->ui == nullptr || doc->ui->messageBox == nullptr) return kUiAnswerCancel;
  return doc->ui->messageBox(doc->ui->context, "Kestrix", text.c_str(), kind);
}

namespace {

// Writes the parts of the settings: empty, or, when the file cannot be
// written, what the window says (the file and the cause), the same having
// gone to standard error under the program's name.
std::string SaveSettingsParts(RuntimeDocument* doc, uint32_t parts) {
  if (doc->settingsPath.empty()) return "";
  const int error = SaveSettings(doc->settingsPath, doc->settings, parts);
  if (error == 0) return "";
  // Standard output may still hold buffered text; flushing it first keeps the message after what
  // was printed before it.
  std::fflush(stdout);
  // The program's name is the place: the settings are written at its end.
  const size_t slash = doc->programPath.rfind('/');
  const std::string program = slash == std::string::npos || slash + 1 == doc->programPath.size()
                                  ? std::string("kestrix")
                                  : doc->programPath.substr(slash + 1);
  std::fprintf(stderr, "%s\n", WriteFailureMessage(program, doc->settingsPath, error).c_str());
  return doc->settingsPath + WriteFailureText(error);
}

}  // namespace

bool SaveDocumentSettings(RuntimeDocument* doc, uint32_t parts) {
  const std::string failure = SaveSettingsParts(doc, parts);
  if (failure.empty()) return true;
  // A window says so in its status bar too, until the next key or click.
  const UiLayer* ui = doc->ui;
  if (!doc->headless && ui != nullptr && ui->setStatusText != nullptr) {
    ui->setStatusText(ui->context, failure.c_str());
    doc->handlerNoteShown = true;
  }
  return false;
}

void RepairRefusedSettings(RuntimeDocument* doc) {
  if (doc->settings.refusedLines.empty()) return;
  std::fflush(stdout);
  for (const std::string& line : doc->settings.refusedLines) {
    std::fprintf(stderr, "%s: \"%s\" refused, the default is kept\n", doc->settingsPath.c_str(),
                 line.c_str());
  }
  // Cleared before the save, so a second call does not report the same lines again, even when the
  // save fails.
  doc->settings.refusedLines.clear();
  SaveDocumentSettings(doc, kSettingsFormat);
}

void ReportFrameworkError(RuntimeDocument* doc, Status code) {
  ShowMessage(doc, FrameworkErrorMessage(doc, code), kUiMessageError);
}

void ReportRestoreError(RuntimeDocument* doc, Status code) {
  std::string text = FrameworkErrorMessage(doc, code);
  // A refused extension is named, so that the user knows what is missing.
  if (code == kErrExt && !doc->refusedExtension.empty()) {
    text += " \"" + doc->refusedExtension + "\"";
  }
  ShowMessage(doc, text, kUiMessageError);
}

bool DocumentHasApplication(RuntimeDocument* doc) {
  return DocumentLoaded(doc) && InstanceHasApplication(DocumentHeader(doc), doc->windowId);
}

Status ResetDocument(RuntimeDocument* doc) {
  // Text left by an earlier command would otherwise win over this one's status in
  // CommandFailureText.
  doc->failedHandler.clear();
  Status status =
      DocumentLoaded(doc) ? ResetApplication(doc->windowId, DocumentBlock(doc)) : doc->layoutError;
  if (status == 0) {
    // A draw handler that fails shows its own error; the reset has been done.
    (void)RefreshWindowDrawing(DocumentBlock(doc), doc->windowId);
    UpdateAllViews(doc);
    doc->modified = false;
    ShowInitState(doc);
    return kOk;
  }
  ShowMessage(doc, CommandFailureText(doc, status, "Reset error"), kUiMessageError);
  ShowInitState(doc);
  return status;
}

void NoteHandlerError(FrameworkHeader* h, int32_t windowId, const char* message, const char* place,
                      void* data) {
  (void)h;
  (void)windowId;
  auto* doc = static_cast<RuntimeDocument*>(data);
  // Kept in two lines for a message box that CommandFailureText may fill later, and joined in one
  // line for the status bar below. It is stored even when there is no status bar.
  doc->failedHandler = std::string(message) + "\n" + place;
  const UiLayer* ui = doc->ui;
  if (ui == nullptr || ui->setStatusText == nullptr) return;
  ui->setStatusText(ui->context, (std::string(message) + " " + place).c_str());
  doc->handlerNoteShown = true;
}

void ClearHandlerNote(RuntimeDocument* doc) {
  // The flag spares a status text that these notes did not put there, such as the one
  // ShowInitState sets.
  if (!doc->handlerNoteShown) return;
  doc->handlerNoteShown = false;
  if (doc->ui != nullptr && doc->ui->setStatusText != nullptr) {
    doc->ui->setStatusText(doc->ui->context, "");
  }
}

// A handler's own message names its place and so is preferred to the text of the status code.
// Whoever runs a command must empty failedHandler first, as ResetDocument does.
std::string CommandFailureText(RuntimeDocument* doc, Status status, const char* fallback) {
  if (!doc->failedHandler.empty()) return doc->failedHandler;
  return FailureMessage(doc, status, fallback);
}

bool DocumentInitFailed(RuntimeDocument* doc) {
  if (!DocumentLoaded(doc)) return false;
  const uint8_t* w = FindWindowRecord(doc->windowId, DocumentHeader(doc));
  return w != nullptr && ReadField(w, kWinInitFailed) != 0;
}

// Acts just when the state changes, so repeated calls do not overwrite other status texts.
void ShowInitState(RuntimeDocument* doc) {
  const bool failed = DocumentInitFailed(doc);
  if (failed == doc->initNoteShown) return;
  doc->initNoteShown = failed;
  // The bar now holds the init note or nothing; a flag left set would let the next
  // ClearHandlerNote blank the init note.
  doc->handlerNoteShown = false;
  const UiLayer* ui = doc->ui;
  if (ui != nullptr && ui->setStatusText != nullptr) {
    ui->setStatusText(ui->context, failed ? kInitFailedNote : "");
  }
}

bool ApplicationTextOf(RuntimeDocument* doc, char letter, std::string* text) {
  // Emptied first, so each false return leaves an empty text, which callers such as
  // ApplicationLoaded use without testing the result.
  text->clear();
  if (!DocumentLoaded(doc) || doc->windowId < 0) return false;
  const char* bytes = nullptr;
  int32_t length = 0;
  if (GetApplicationTextString(DocumentHeader(doc), doc->windowId, letter, &bytes, &length) != 0) {
    return false;
  }
  if (bytes == nullptr || length <= 0) return false;
  text->assign(bytes, static_cast<size_t>(length));
  return true;
}

std::string Utf8FirstCharacters(const std::string& text, size_t count) {
  size_t end = 0;
  for (size_t k = 0; k < count && end < text.size(); ++k) {
    // One lead byte, then the continuation bytes (10xxxxxx) that follow it, so no character is
    // split: two characters of "aéb" take three bytes, as é has two.
    ++end;
    while (end < text.size() && (static_cast<uint8_t>(text[end]) & 0xC0) == 0x80) ++end;
  }
  return text.substr(0, end);
}

void RefreshDocumentTitle(RuntimeDocument* doc) {
  std::string title;
  ApplicationTextOf(doc, 't', &title);
  doc->title = Utf8FirstCharacters(title, kTitleCharacters);
  if (doc->ui->setTitle != nullptr) doc->ui->setTitle(doc->ui->context, doc->title.c_str());
}

void UpdateAllViews(RuntimeDocument* doc) {
  if (doc->ui->requestRepaint != nullptr) doc->ui->requestRepaint(doc->ui->context);
}

namespace {

// The text windows follow a changed application: captions, texts, or
// hidden when the application has no such text.
void RefreshTextWindows(RuntimeDocument* doc) {
  const UiLayer* ui = doc->ui;
  if (ui->textWindowExists == nullptr) return;
  struct Window {
    int32_t which;
    char letter;
    std::string caption;
  } const windows[] = {{kUiTextWindowVersion, 'v', "About " + doc->title},
                       {kUiTextWindowHelp, 'h', doc->title + " Help"}};
  for (const Window& w : windows) {
    // A window that is not open stays closed: a change of the application refreshes text windows
    // but opens none.
    if (!ui->textWindowExists(ui->context, w.which)) continue;
    std::string text;
    if (ApplicationTextOf(doc, w.letter, &text)) {
      if (ui->showTextWindow != nullptr) {
        ui->showTextWindow(ui->context, w.which, w.caption.c_str(), text.c_str());
      }
    } else if (ui->hideTextWindow != nullptr) {
      ui->hideTextWindow(ui->context, w.which);
    }
  }
}

}  // namespace

void UpdateDirtyWindows(RuntimeDocument* doc) {
  if (!DocumentLoaded(doc)) return;
  // A paint clears a window's repaint bit; its changed menus wait for no
  // paint. Only the document's window has a view: another one (an
  // instance a handler loaded) is shown by none, and its bit is dropped,
  // or it would ask for paints of the view for ever.
  bool repaint = false;
  for (int32_t id = NextWindowToRepaint(-1, DocumentHeader(doc)); id != -1;
       id = NextWindowToRepaint(id, DocumentHeader(doc))) {
    if (id == doc->windowId) {
      repaint = true;
    } else {
      ClearWindowFlags(FindWindowRecord(id, DocumentHeader(doc)), kUpdateRepaint);
    }
  }
  for (int32_t i = 0; i < WindowCount(DocumentHeader(doc)); ++i) {
    const uint8_t* w = WindowRecordAt(DocumentHeader(doc), i);
    if (!(WindowFlags(w) & kUpdateMenus)) continue;
    // The id is taken now and the record looked up by it after the callbacks, so that the clearing
    // does not rest on a pointer from before them; a window gone by then is skipped.
    const int32_t id = WindowIdOf(w);
    RefreshDocumentTitle(doc);
    doc->modified = true;
    NotifyMenusChanged(doc);
    RefreshTextWindows(doc);
    if (uint8_t* changed = FindWindowRecord(id, DocumentHeader(doc))) {
      ClearWindowFlags(changed, kUpdateMenus);
    }
  }
  if (repaint) UpdateAllViews(doc);
}

bool FollowViewSize(RuntimeDocument* doc, int32_t width, int32_t height) {
  if (!DocumentLoaded(doc) || width <= 0 || height <= 0) return false;
  FrameworkHeader* h = DocumentHeader(doc);
  const uint8_t* w = FindWindowRecord(doc->windowId, h);
  if (w == nullptr) return false;
  const double laidX = ReadField(w, kWinPlotRect[1]) - ReadField(w, kWinPlotRect[0]);
  const double laidY = std::fabs(ReadField(w, kWinPlotRect[3]) - ReadField(w, kWinPlotRect[2]));
  // A view of 640 x 480 over a plot rectangle of 0 to 640 by 0 to 480 returns false and costs no
  // new layout; true tells the caller that the window was laid out again.
  if (laidX == width && laidY == height) return false;
  ResizeWindowLayout(h, doc->windowId, 0, width, 0, height);
  return true;
}

bool DocumentHandlerRunning(RuntimeDocument* doc) {
  return DocumentLoaded(doc) && ReadHeader(DocumentHeader(doc), kHdrHandlerRunning) != 0;
}

Status ContinuePendingExecution(RuntimeDocument* doc) {
  if (!DocumentLoaded(doc)) return kOk;
  InterpreterContext* ctx = HostContext(&doc->host->framework);
  // A run is under way already; starting another on the same context from here would nest them.
  if (ctx->running != 0) return kOk;
  const Status status = RunBytecode(ctx, false);
  // Suspended: a thread yielded and continues at the next tick.
  if (status != 0 && status != kCtlSuspended) ReportFrameworkError(doc, status);
  return status;
}

bool DocumentWorkDue(RuntimeDocument* doc) {
  if (!DocumentLoaded(doc)) return false;
  const InterpreterContext* ctx = HostContext(&doc->host->framework);
  // Queued calls or listed states make work due at once; otherwise the answer rests on timed work.
  if (ctx->pendingCallCount > 0 || ctx->stateListHead != 0) return true;
  return TimedWorkPending(DocumentHeader(doc));
}

void RequestDocumentRedraw(RuntimeDocument* doc) {
  if (!DocumentLoaded(doc) || DocumentInitFailed(doc)) return;
  uint8_t* w = FindWindowRecord(doc->windowId, DocumentHeader(doc));
  if (w == nullptr) return;
  // The suspension is lifted even when no drawing was asked for. The drawing is made only if its
  // bit is set, and the views repaint only if it succeeded.
  ClearWindowFlags(w, kUpdateSuspended);
  if (!(WindowFlags(w) & kUpdateDraw)) return;
  if (RefreshWindowDrawing(DocumentBlock(doc), doc->windowId) == 0) UpdateAllViews(doc);
}

void NoteRecentFile(RuntimeDocument* doc, const std::string& path) {
  std::error_code error;
  // Made absolute and normalized as text, so that "a.kx" and "./a.kx" count as one file; symbolic
  // links are not resolved.
  const std::string absolute = std::filesystem::absolute(path, error).lexically_normal().string();
  if (error || absolute.empty()) return;
  std::vector<std::string>& files = doc->settings.recentFiles;
  // Removing an earlier entry first keeps the file from being listed twice: with b, a, c stored,
  // noting a gives a, b, c.
  files.erase(std::remove(files.begin(), files.end(), absolute), files.end());
  files.insert(files.begin(), absolute);
  if (files.size() > static_cast<size_t>(kRecentFiles)) files.resize(kRecentFiles);
  SaveDocumentSettings(doc, kSettingsRecent);
}

void KeepNumberFormat(RuntimeDocument* doc) {
  RuntimeSettings& s = doc->settings;
  if (DocumentLoaded(doc)) {
    const DisplayFormat& format = ConsoleContext(doc->host)->display;
    s.formatType = FormatTypeFromText(std::string(1, static_cast<char>(format.type)));
    s.formatImagSymbol = ImagSymbolFromText(std::string(1, static_cast<char>(format.imagUnit)));
    s.formatNDigits = format.digits;
    s.formatLoose = format.loose;
  } else {
    s.formatType = 'g';
    s.formatImagSymbol = 'j';
    s.formatNDigits = 4;
    s.formatLoose = 0;
  }
}

// The application closes first, while its window id is still set; the number format is read after
// its terminate handler, which may have changed it. Setting the id to -1 keeps a second call from
// closing the application again. False means that the settings could not be written, not that the
// document stayed open.
bool CloseDocument(RuntimeDocument* doc) {
  if (DocumentLoaded(doc) && doc->windowId >= 0) {
    // A terminate handler that fails shows its own error; the document
    // closes all the same.
    (void)CloseApplication(DocumentBlock(doc), doc->windowId);
  }
  KeepNumberFormat(doc);
  doc->windowId = -1;
  // One write of everything the closing keeps; in a window a failure is
  // told in a message box before the window goes.
  const std::string failure = SaveSettingsParts(doc, kSettingsFormat | doc->settingsAtClose);
  if (failure.empty()) return true;
  if (!doc->headless) ShowMessage(doc, failure, kUiMessageError);
  return false;
}

}  // namespace kx
