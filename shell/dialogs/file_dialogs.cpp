// getfile and putfile over the platform layer (see file_dialogs.h).
#include "shell/dialogs/file_dialogs.h"

#include "app/framework/app_builtins.h"
#include "app/framework/dialog_builtins.h"
#include "engine/machine/args.h"
#include "engine/values/push.h"
#include "engine/status/status.h"
#include "engine/machine/text.h"

namespace kx {

namespace {

// Turns MIME types into file-dialog filters and shows open and save dialogs on behalf of
// interpreted code. For opening, the type text goes through the table to a list such as
// "txt/html", then to filter rows, then into a request for the platform layer. Each dialog builtin
// copies its arguments, pops them, asks the layer and pushes one string, empty when nothing was
// chosen. The layer and the program location are plain pointers held for the whole process and not
// owned here, so what they point to must outlive their use.
struct MimeRow {
  const char* extension;  // at most 7 characters
  const char* type;
};

// Looked up by exact type; the first row of a type wins.
constexpr MimeRow kMimeTable[] = {
    {"txt", "text/plain"},
    {"text", "text/plain"},
    {"c", "text/plain"},
    {"cpp", "text/plain"},
    {"cs", "text/plain"},
    {"h", "text/plain"},
    {"p", "text/plain"},
    {"f", "text/plain"},
    {"f77", "text/plain"},
    {"asm", "text/plain"},
    {"java", "text/plain"},
    {"bas", "text/plain"},
    {"html", "text/html"},
    {"htm", "text/html"},
    {"xml", "text/xml"},
    {"css", "text/css"},
    {"kx", "application/x-kestrix"},
    {"kxd", "application/x-kestrix-data"},
    {"ps", "application/postscript"},
    {"eps", "application/postscript"},
    {"epsf", "application/postscript"},
    {"pdf", "application/pdf"},
    {"class", "application/java"},
    {"js", "application/javascript"},
    {"wrl", "model/vrml"},
    {"gif", "image/gif"},
    {"tiff", "image/tiff"},
    {"tif", "image/tiff"},
    {"jpeg", "image/jpeg"},
    {"jpg", "image/jpeg"},
    {"mdl", "application/x-simulink-mdl"},
};

// Tested before an item is looked up, not after, so the list may end longer than this: at 99
// characters one more slash and extension still go in.
constexpr size_t kListLimit = 100;

// The match is exact and case-sensitive, so "Text/Plain" finds nothing. Null stands for an unknown
// type, which the caller skips.
const char* ExtensionOfType(const std::string& type) {
  for (const MimeRow& row : kMimeTable) {
    if (type == row.type) return row.extension;
  }
  return nullptr;
}

const UiLayer* gLayer = nullptr;
const std::string* gProgramLocation = nullptr;

// The text argument at `position` (UTF-8); an error for a non-text one.
Status TextArgument(InterpreterContext* ctx, int position, std::string* text) {
  text->clear();
  return CharArgText(ctx, position, text);
}

Status PushPath(InterpreterContext* ctx, bool chosen, const std::string& path) {
  // The conditional makes a temporary string in both cases; binding it to a const reference keeps
  // it alive until the push has read its bytes.
  const std::string& text = chosen ? path : std::string();
  return PushStringFromUtf8(ctx, static_cast<int32_t>(text.size()), text.data());
}

}  // namespace

std::string MimeExtensionList(const std::string& types) {
  std::string list;
  size_t start = 0;
  // With <= an empty text, or one ending in a separator, gets a pass with an empty item, which
  // matches no row. Stepping past the separator ends the loop: "text/plain", a newline and
  // "text/html" give "txt", then "txt/html".
  while (start <= types.size() && list.size() < kListLimit) {
    size_t end = start;
    while (end < types.size() && static_cast<unsigned char>(types[end]) >= 32) ++end;
    if (const char* extension = ExtensionOfType(types.substr(start, end - start))) {
      if (!list.empty()) list.push_back('/');
      list += extension;
    }
    start = end + 1;
  }
  return list;
}

std::vector<UiFileFilter> FiltersForExtensions(const std::string& list) {
  if (list.empty()) return {};
  // The list "txt/html" becomes "*.txt;*.html": this prefix serves the first extension and each
  // slash starts the next.
  std::string patterns = "*.";
  for (char c : list) {
    if (c == '/') {
      patterns += ";*.";
    } else {
      patterns.push_back(c);
    }
  }
  return {{list, patterns}, {"All files", "*.*"}};
}

std::string FilterText(const std::vector<UiFileFilter>& filters) {
  std::string text;
  for (const UiFileFilter& f : filters) text += f.description + "|" + f.patterns + "|";
  // One row {"c", "*.c"} gives "c|*.c||"; no rows give an empty text without the closing bar.
  if (!filters.empty()) text += "|";
  return text;
}

void SetFileDialogLayer(const UiLayer* layer) { gLayer = layer; }

void SetProgramLocationSource(const std::string* location) { gProgramLocation = location; }

Status kxfilepath(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)nargin;
  (void)nargout;
  (void)userData;
  const bool known = gProgramLocation != nullptr;
  return PushPath(ctx, known, known ? *gProgramLocation : std::string());
}

Status getfile(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)nargout;
  (void)userData;
  UiFileRequest request;
  std::string types;
  const Args a = ArgsOf(ctx, nargin);
  if (nargin >= 1) {
    if (Status status = TextArgument(ctx, a.At(0), &request.title)) return status;
  }
  if (nargin >= 2) {
    if (Status status = TextArgument(ctx, a.At(1), &types)) return status;
  }
  // Title and types have been copied by now, so the arguments can leave the stack before the
  // result goes on; an error above returns without popping them.
  PopValues(ctx, nargin);
  // The request holds a bare pointer into this vector, so it must stay alive and unchanged until
  // the dialog returns.
  const std::vector<UiFileFilter> filters = FiltersForExtensions(MimeExtensionList(types));
  request.filters = filters.data();
  request.filterCount = static_cast<int32_t>(filters.size());
  request.mustExist = true;
  std::string path;
  NoteUserAsked(ctx);
  const bool chosen = gLayer != nullptr && gLayer->chooseOpenFile != nullptr &&
                      gLayer->chooseOpenFile(gLayer->context, &request, &path);
  return PushPath(ctx, chosen, path);
}

Status putfile(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)nargout;
  (void)userData;
  UiFileRequest request;
  const Args a = ArgsOf(ctx, nargin);
  if (nargin >= 1) {
    if (Status status = TextArgument(ctx, a.At(0), &request.title)) return status;
  }
  if (nargin >= 2) {
    if (Status status = TextArgument(ctx, a.At(1), &request.initialName)) return status;
  }
  PopValues(ctx, nargin);
  request.confirmOverwrite = true;
  std::string path;
  NoteUserAsked(ctx);
  const bool chosen = gLayer != nullptr && gLayer->chooseSaveFile != nullptr &&
                      gLayer->chooseSaveFile(gLayer->context, &request, &path);
  return PushPath(ctx, chosen, path);
}

const BuiltinRecord kFileDialogTable[] = {
    TableMarker("@KXdlg"),
    TableRecord("getfile", &getfile, nullptr, 0, 2, 0, 1),
    TableRecord("putfile", &putfile, nullptr, 0, 2, 0, 1),
    TableRecord("kxfilepath", &kxfilepath, nullptr, 0, 0, 0, 1),
    TableMarker(""),
};

}  // namespace kx
