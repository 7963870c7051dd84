// Library search path and file names: candidates are built in a bounded
// byte buffer (a candidate that does not fit is refused, never cut) and
// offered to the reader one after another; fullfile and fileparts work on
// the 16-bit units of their char arguments.
#include "engine/compiler/libpath.h"

#include "engine/machine/args.h"
#include "engine/values/push.h"
#include "engine/status/status.h"
#include "engine/machine/text.h"
#include "engine/machine_tables/value.h"

namespace kx {

namespace {

// --- candidates ---------------------------------------------------------------------

struct Candidate {
  char text[kMaxCandidatePathBytes];
  int length = 0;
  bool tooLong = false;
  bool pattern = false;  // built from %f, %b or %s: the whole path
};

void AppendChar(Candidate& c, char ch) {
  if (c.length >= kMaxCandidatePathBytes - 1) {
    c.tooLong = true;
    return;
  }
  c.text[c.length++] = ch;
}

void AppendText(Candidate& c, const char* text) {
  for (; *text != 0 && !c.tooLong; ++text) AppendChar(c, *text);
}

bool HasExtension(const char* extension) { return extension != nullptr && extension[0] != 0; }

void AppendDotExtension(Candidate& c, const char* extension) {
  if (!HasExtension(extension)) return;
  AppendChar(c, '.');
  AppendText(c, extension);
}

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool IsPathSeparator(char c) { return c == '/' || c == '\\'; }

// Two or more letters and ":" at the start; a one-letter drive is no URL.
bool IsUrl(const char* text, int length) {
  int letters = 0;
  while (letters < length && IsAsciiLetter(text[letters])) ++letters;
  return letters >= 2 && letters < length && text[letters] == ':';
}

bool IsHttpsUrl(const char* text, int length) {
  static constexpr char kScheme[] = "https:";
  if (length < 6) return false;
  for (int i = 0; i < 6; ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kScheme[i]) return false;
  }
  return true;
}

// Copies one entry of the search path starting at *at, expanding the
// escapes, and moves *at past the entry and its ";".
void ExpandEntry(const char* entries, int64_t* at, const char* name, const char* extension,
                 Candidate& c) {
  int64_t p = *at;
  while (entries[p] != 0 && entries[p] != ';') {
    const char ch = entries[p];
    if (ch != '%') {
      AppendChar(c, ch);
      ++p;
      continue;
    }
    switch (entries[p + 1]) {
      case 'f':
        AppendText(c, name);
        AppendDotExtension(c, extension);
        c.pattern = true;
        p += 2;
        break;
      case 'b':
        AppendText(c, name);
        c.pattern = true;
        p += 2;
        break;
      case 's':
        AppendDotExtension(c, extension);
        c.pattern = true;
        p += 2;
        break;
      case '%':
        AppendChar(c, '%');
        p += 2;
        break;
      default:  // "%" stays; the next character is read as usual
        AppendChar(c, '%');
        p += 1;
        break;
    }
  }
  if (entries[p] == ';') ++p;
  *at = p;
}

// The folder of the origin hint: its text before the last separator of
// either kind (empty when it has none).
void AppendHintFolder(Candidate& c, const char* hint) {
  int64_t end = -1;
  for (int64_t i = 0; hint[i] != 0; ++i) {
    if (IsPathSeparator(hint[i])) end = i;
  }
  for (int64_t i = 0; i < end && !c.tooLong; ++i) AppendChar(c, hint[i]);
}

// Completes a folder candidate with the file name.
void AppendFileName(Candidate& c, char separator, const char* name, const char* extension) {
  if (c.length > 0 && c.text[c.length - 1] != separator) AppendChar(c, separator);
  AppendText(c, name);
  AppendDotExtension(c, extension);
}

bool IsSafeFileNamePart(const char* text, bool required) {
  if (text == nullptr) return !required;
  if (required && text[0] == 0) return false;
  for (; *text != 0; ++text) {
    if (IsPathSeparator(*text)) return false;
  }
  return true;
}

struct ReadRequest {
  const LibrarySearchPath* path;
  LibraryFileReaderFn reader;
  const LibraryFileRequest& file;
};

// Offers a finished candidate; true when the reader accepted it.
bool Offer(const ReadRequest& r, Candidate& c, bool* urlFlag) {
  if (c.tooLong) return false;
  c.text[c.length] = 0;
  const bool url = IsUrl(c.text, c.length);
  if (url && !(r.path->allowHttpsSources && IsHttpsUrl(c.text, c.length))) return false;
  const LibraryFileRequest& f = r.file;
  if (r.reader(c.text, url ? 1 : 0, f.buffer, f.size, f.length, f.offset) != 0) return false;
  if (urlFlag) *urlFlag = url;
  return true;
}

const LibrarySearchPath kDefaultSearchPath = {";", kFileSeparator, false};

}  // namespace

Status FindLibraryFileOnPath(const LibrarySearchPath* path, LibraryFileReaderFn reader,
                             const LibraryFileRequest& file, bool* urlFlag) {
  const char* name = file.name;
  const char* extension = file.extension;
  const char* originHint = file.originHint;
  if (reader == nullptr || path == nullptr) return kErrFileNotFound;
  if (!IsSafeFileNamePart(name, true) || !IsSafeFileNamePart(extension, false)) {
    return kErrFileNotFound;
  }
  const ReadRequest request{path, reader, file};
  if (originHint != nullptr) {
    Candidate c;
    AppendHintFolder(c, originHint);
    AppendFileName(c, path->separator, name, extension);
    if (Offer(request, c, urlFlag)) return kOk;
  }
  const char* entries = path->entries != nullptr ? path->entries : "";
  int64_t at = 0;
  while (entries[at] != 0) {
    Candidate c;
    ExpandEntry(entries, &at, name, extension, c);
    if (!c.pattern) AppendFileName(c, path->separator, name, extension);
    if (Offer(request, c, urlFlag)) return kOk;
  }
  return kErrFileNotFound;
}

Status FindLibraryFile(LibraryFileReaderFn reader, const LibraryFileRequest& request,
                       bool* urlFlag) {
  return FindLibraryFileOnPath(&kDefaultSearchPath, reader, request, urlFlag);
}

namespace {

// The file request of a reader hook's request, which reads its length
// into result.
LibraryFileRequest FileRequestOf(const SourceReadRequest& request, SourceReadResult* result) {
  return {.name = request.name,
          .extension = request.extension,
          .originHint = request.originHint,
          .buffer = request.buffer,
          .size = request.size,
          .length = &result->length,
          .offset = request.offset};
}

}  // namespace

Status ReadLibraryFromPath(InterpreterContext* ctx, const SourceReadRequest& request,
                           SourceReadResult* result, void* userData) {
  (void)ctx;
  result->length = 0;
  result->line = 1;
  const auto reader = reinterpret_cast<LibraryFileReaderFn>(userData);
  return FindLibraryFile(reader, FileRequestOf(request, result), &result->restricted);
}

Status ReadLibraryFromSearchPath(InterpreterContext* ctx, const SourceReadRequest& request,
                                 SourceReadResult* result, void* userData) {
  (void)ctx;
  result->length = 0;
  result->line = 1;
  const auto* settings = static_cast<const LibraryReaderSettings*>(userData);
  if (settings == nullptr) return kErrFileNotFound;
  return FindLibraryFileOnPath(&settings->path, settings->reader, FileRequestOf(request, result),
                               &result->restricted);
}

// --- fullfile, fileparts, filesep -------------------------------------------------------

namespace {

bool EndsWithSeparator(const char16_t* units, int32_t n) {
  return n > 0 && (units[n - 1] == u'/' || units[n - 1] == u'\\');
}

// Units of the char argument at a position (the caller checked its kind).
Status CharArgUnits(InterpreterContext* ctx, int position, char16_t** units, int32_t* n) {
  return GetWideStringArg(ctx, position, units, n);
}

}  // namespace

Status fullfile(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)nargout;
  (void)userData;
  if (nargin < 1) return kErrTooFewArgin;
  for (int p = 0; p < nargin; ++p) {
    if (!IsCharArg(ctx, p)) return kErrWrongArgType;
  }
  const Args a = ArgsOf(ctx, nargin);
  int64_t total = 0;
  for (int k = 0; k < a.count; ++k) {
    const int p = a.At(k);
    char16_t* units = nullptr;
    int32_t n = 0;
    const Status status = CharArgUnits(ctx, p, &units, &n);
    if (status != 0) return status;
    total += n;
    if (p > 0 && n > 0 && !EndsWithSeparator(units, n)) ++total;
  }
  if (total > kMaxIntegerElements) return kErrDataOverflow;
  char16_t* dest = nullptr;
  Status status = AllocCharRow(ctx, static_cast<int32_t>(total), &dest);
  if (status != 0) return status;
  int64_t at = 0;
  for (int k = 0; k < a.count; ++k) {
    const int p = a.At(k);
    char16_t* units = nullptr;
    int32_t n = 0;
    status = CharArgUnits(ctx, p + 1, &units, &n);  // the row now lies on top
    if (status != 0) return status;
    for (int32_t i = 0; i < n; ++i) dest[at++] = units[i];
    if (p > 0 && n > 0 && !EndsWithSeparator(units, n)) dest[at++] = static_cast<char16_t>(kFileSeparator);
  }
  return DropBelowResults(ctx, 1, nargin);
}

Status fileparts(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)userData;
  if (nargin < 1) return kErrTooFewArgin;
  if (nargin > 1) return kErrTooManyArgin;
  if (!IsCharArg(ctx, 0)) return kErrWrongArgType;
  char16_t* units = nullptr;
  int32_t n = 0;
  Status status = CharArgUnits(ctx, 0, &units, &n);
  if (status != 0) return status;

  int32_t nameStart = 0;  // just after the last separator
  for (int32_t i = n - 1; i >= 0; --i) {
    if (units[i] == u'/' || units[i] == u'\\') {
      nameStart = i + 1;
      break;
    }
  }
  int32_t extensionStart = n;
  for (int32_t i = n - 1; i > nameStart; --i) {
    if (units[i] == u'.') {
      extensionStart = i;
      break;
    }
  }
  const int outputs = nargout >= 3 ? 3 : (nargout == 2 ? 2 : 1);
  // Results are pushed last first, so the folder ends on top.
  const int32_t starts[3] = {0, nameStart, extensionStart};
  const int32_t ends[3] = {nameStart, extensionStart, n};
  for (int k = outputs - 1; k >= 0; --k) {
    // The argument lies under the parts pushed so far; its units do not move.
    status = PushStringFromWide(ctx, ends[k] - starts[k], units + starts[k]);
    if (status != 0) {
      PopValues(ctx, outputs - 1 - k);
      return status;
    }
  }
  return DropBelowResults(ctx, outputs, 1);
}

Status filesep(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)nargout;
  (void)userData;
  if (nargin > 0) return kErrTooManyArgin;
  static constexpr char kSeparatorText[] = {kFileSeparator, 0};
  return PushStringFromBytes(ctx, 1, kSeparatorText);
}

}  // namespace kx
