// Markup documents: growing conversion buffers, the style-run recorder and
// its buffer, the look of each run on a display, and the UTF-8 / UTF-16
// conversions of displayed text. The only place of the markup engine that
// allocates (malloc), always through the document it frees with.
#include "markup/markup_document.h"

#include <cstdlib>
#include <cstring>

#include "engine/core/builtin_api.h"

namespace kx {

namespace {

// The size at which doubling stops, not a cap: a buffer just below it is still doubled. For 1000
// source bytes it is 75536, so an output buffer of 48384 still grows to 96768. The output and run
// buffers share this bound, computed in 64 bits because ten times a large length overflows an int.
int64_t LargestBufferSize(int length) { return 10 * int64_t{length} + 65536; }

// Capacity rounds down to whole runs: 1120 bytes less the 96 of the header leave 1024, room for 42
// runs of 24 bytes. The space behind the header is left as it is, so only the first count runs
// mean anything.
void FillRunHeader(StyleRunBuffer* runs, int bytes, bool useUnits) {
  runs->capacity = (bytes - kStyleRunHeaderBytes) / static_cast<int>(sizeof(MarkupStyleRun));
  runs->count = 0;
  runs->useUnits = useUnits ? 1 : 0;
  runs->openCount = 0;
}

// Frees the old runs before allocating instead of copying them, because the conversion that filled
// them is started again from the beginning.
bool AllocateRuns(MarkupDocument* d, int bytes) {
  std::free(d->runs);
  d->runs = static_cast<StyleRunBuffer*>(std::malloc(static_cast<size_t>(bytes)));
  d->runBufferSize = d->runs != nullptr ? bytes : 0;
  if (d->runs == nullptr) return false;
  FillRunHeader(d->runs, bytes, d->useUnits != 0);
  // The recorder reaches the buffer only through this pointer, so it has to follow each
  // reallocation.
  d->format.callbackData = d->runs;
  return true;
}

}  // namespace

// Keeps the text pointer without copying, so the text must outlive the document's conversions. The
// document is overwritten without freeing anything; one that already owns buffers has to be
// released first.
void InitMarkupDocument(MarkupDocument* d, const char* text, int length,
                        const MarkupOutputFormat& format) {
  *d = MarkupDocument{};
  d->text = text;
  d->length = length < 0 ? static_cast<int>(std::strlen(text)) : length;
  d->format = format;
}

void InitMarkupDisplayDocument(MarkupDocument* d, const char* text, int length, bool showLinks) {
  InitMarkupDocument(d, text, length, StyleRunMarkupFormat);
  // Has to be set before the run buffer is allocated, since the buffer's header takes its copy of
  // the flag then.
  d->useUnits = 1;
  d->format.blockCallback = &RecordStyleRunHook;
  // This bar is what hideToFirstBar in DescribeMarkupRun relies on to hide the target in front of
  // the link's text.
  if (showLinks) d->format.linkMiddle = "|";
}

// Text handed out by a conversion lies inside the buffer and dies with it. The pointers are
// cleared, so a second release frees nothing.
void ReleaseMarkupDocument(MarkupDocument* d) {
  std::free(d->buffer);
  std::free(d->runs);
  d->buffer = nullptr;
  d->runs = nullptr;
  d->bufferSize = d->runBufferSize = 0;
  d->outText = nullptr;
}

// Half of this is length + 512, so the source copy fits its half from the first try and a retry is
// due to the output alone. For 1000 bytes the buffer has 3024, leaving 1512 for each half.
int64_t FirstMarkupBufferSize(int length) { return 2 * int64_t{length} + 1024; }

// Leaves *next untouched when it answers false. The second test keeps the doubled size within the
// int that ConvertMarkup takes.
bool NextMarkupBufferSize(int length, int64_t current, int64_t* next) {
  if (current >= LargestBufferSize(length) || 2 * current > INT32_MAX) return false;
  *next = 2 * current;
  return true;
}

// After a success the cached text is returned without another pass, so later changes to the format
// or font size have no effect. Failures are not cached, but the buffer is kept for the next call.
MarkupConvertResult ConvertMarkupGrowing(MarkupDocument* d, const char** outText, int* outLength) {
  if (d->outText != nullptr) {
    *outText = d->outText;
    *outLength = d->outLength;
    return kMarkupOk;
  }
  if (d->buffer == nullptr) {
    const int64_t size = FirstMarkupBufferSize(d->length);
    if (size > INT32_MAX) return kMarkupOutputFull;
    d->buffer = static_cast<char*>(std::malloc(static_cast<size_t>(size)));
    if (d->buffer == nullptr) return kMarkupOutOfMemory;
    d->bufferSize = static_cast<int>(size);
  }
  for (;;) {
    const char* text = nullptr;
    int n = 0;
    const MarkupConvertResult status = ConvertMarkup(d->buffer, d->bufferSize, "\n", d->text,
                                                     d->length, &d->format, d->fontSize, &text, &n);
    if (status == 0) {
      d->outText = *outText = text;
      d->outLength = *outLength = n;
      return kMarkupOk;
    }
    int64_t next = 0;
    if (status != kMarkupOutputFull) return status;
    if (!NextMarkupBufferSize(d->length, d->bufferSize, &next)) return kMarkupOutputFull;
    // Nothing is copied to the new buffer, as ConvertMarkup writes the source into it again. If
    // the allocation fails, pointer and size are both zero and a later call starts at the first
    // size.
    std::free(d->buffer);
    d->buffer = static_cast<char*>(std::malloc(static_cast<size_t>(next)));
    d->bufferSize = d->buffer != nullptr ? static_cast<int>(next) : 0;
    if (d->buffer == nullptr) return kMarkupOutOfMemory;
    // The next pass reports the same constructs again; without this reset the runs of the
    // abandoned pass would stay in front of them.
    if (d->runs != nullptr) {
      d->runs->count = 0;
      d->runs->openCount = 0;
    }
  }
}

// Has to come before the first successful conversion: a cached text is returned without running
// the hooks, so no runs would be recorded. Two retries are nested here, the inner one growing the
// output and this one growing the runs.
MarkupConvertResult CollectMarkupStyleRuns(MarkupDocument* d, const char** outText,
                                           int* outLength) {
  if (d->runs == nullptr) {
    d->format.blockCallback = &RecordStyleRunHook;
    d->format.inlineCallback = &RecordStyleRunHook;
    // 120 bytes are the header and one run, so even an empty source has room for a run.
    if (!AllocateRuns(d, d->length + 120)) return kMarkupOutOfMemory;
  }
  for (;;) {
    const MarkupConvertResult status = ConvertMarkupGrowing(d, outText, outLength);
    if (status != kMarkupRunBufferFull) return status;
    const int64_t next = 2 * int64_t{d->runBufferSize};
    if (d->runBufferSize >= LargestBufferSize(d->length) || next > INT32_MAX) {
      return kMarkupRunBufferFull;
    }
    // The output buffer keeps the size it has reached, so only the conversion is repeated.
    if (!AllocateRuns(d, static_cast<int>(next))) return kMarkupOutOfMemory;
  }
}

const StyleRunBuffer* GetMarkupStyleRuns(MarkupDocument* d) {
  if (d->outText == nullptr) {
    const char* text = nullptr;
    int n = 0;
    if (CollectMarkupStyleRuns(d, &text, &n) != 0) {
      // Drops the partial runs of the failed pass, so that a later attempt does not append to
      // them.
      if (d->runs != nullptr) FillRunHeader(d->runs, d->runBufferSize, d->useUnits != 0);
      return nullptr;
    }
  }
  return d->runs;
}

int MarkupStyleCode(const char* name, int level) {
  if (name == nullptr) return kStyleNone;
  // Inline names are told apart by their first character, and an unknown one gives kStyleNone,
  // which the recorder skips.
  if (level == -1) {
    switch (name[0]) {
      case '*': return kStyleBold;
      case '/': return kStyleItalic;
      case '_': return kStyleUnderline;
      case '^': return kStyleSuperscript;
      case ',': return kStyleSubscript;
      case '#': return kStyleMonospace;
      case '[': return kStyleLink;
      case '{': return kStyleImage;
      default: return kStyleNone;
    }
  }
  struct Name {
    const char* text;
    int code;
  };
  static const Name kBlocks[] = {
      {"=", kStyleHeading},      {"|", kStyleCell},         {"|=", kStyleCell},
      {"*", kStyleBulletItem},   {"#", kStyleNumberedItem}, {";", kStyleTerm},
      {";:", kStyleDescription}, {":", kStyleIndentedItem}, {"{{{", kStylePreformatted},
  };
  // Block names are compared whole because several share a first character, such as "|" with "|="
  // and ";" with ";:". A name not in the table counts as a paragraph.
  for (const Name& b : kBlocks) {
    if (std::strcmp(name, b.text) == 0) return b.code;
  }
  return kStyleParagraph;
}

namespace {

// Records the begin or end of a run; the hook's answer.
MarkupConvertResult RecordStyleRun(int level, int begin, const char* name, MarkupState* state,
                                   StyleRunBuffer* runs) {
  const int code = MarkupStyleCode(name, level);
  if (code == kStyleNone || runs == nullptr) return kMarkupOk;
  int extra = kStyleNone;
  if (code == kStyleTerm && std::strcmp(name, ";") == 0) extra = kStyleTermText;
  if (code == kStyleCell && std::strcmp(name, "|=") == 0) extra = kStyleHeaderCellText;
  const int here = runs->useUnits ? state->outUnits : state->outLength;
  // Terms and header cells take two runs over the same span, one for the block and one for its
  // bold text. Begin and end derive this number from the same name, which keeps the open stack
  // balanced.
  const int wanted = extra != kStyleNone ? 2 : 1;
  if (begin) {
    for (int k = 0; k < wanted; ++k) {
      constexpr int kOpenLimit = static_cast<int>(sizeof runs->open / sizeof runs->open[0]);
      if (runs->count >= runs->capacity || runs->openCount >= kOpenLimit) {
        return kMarkupRunBufferFull;
      }
      MarkupStyleRun& r = StyleRunsOf(runs)[runs->count];
      // The end starts out equal to the start, so a run is empty until its end is recorded.
      r = MarkupStyleRun{here,
                         here,
                         k == 0 ? code : extra,
                         level,
                         state->targetStart + state->sourceOffset,
                         state->targetLength};
      runs->open[runs->openCount++] = runs->count++;
    }
    return kMarkupOk;
  }
  // An end closes the innermost open runs without comparing their codes, so constructs must be
  // reported strictly nested.
  if (runs->openCount < wanted) return kMarkupRunWithoutBegin;
  for (int k = 0; k < wanted; ++k) StyleRunsOf(runs)[runs->open[--runs->openCount]].end = here;
  return kMarkupOk;
}

}  // namespace

int RecordStyleRunHook(int level, int item, int begin, const char* name, int position, int line,
                       MarkupState* state, void* data) {
  (void)item;
  (void)position;
  (void)line;
  // The hook's answer is a plain int: the converter passes it on as it is.
  return static_cast<int>(
      RecordStyleRun(level, begin, name, state, static_cast<StyleRunBuffer*>(data)));
}

// Sizes multiply before dividing to lose less in integer arithmetic: at 200 twips a level 1
// heading gets size 320 with 400 before and 40 after. Codes without a case, such as cells and
// bullet items, keep the default look.
MarkupRunLook DescribeMarkupRun(int code, int level, int size, bool showLinks) {
  MarkupRunLook look;
  switch (code) {
    case kStyleBold:
    case kStyleTermText:
    case kStyleHeaderCellText: look.bold = true; break;
    case kStyleItalic: look.italic = true; break;
    case kStyleUnderline: look.underline = true; break;
    case kStyleSuperscript: look.offset = 100; break;
    case kStyleSubscript: look.offset = -100; break;
    case kStyleMonospace: look.monospace = true; break;
    case kStyleLink:
      look.link = showLinks;
      look.hideToFirstBar = showLinks;
      break;
    case kStyleHeading:
      look.headingFace = true;
      look.paragraph = true;
      if (level == 1) {
        look.size = size * 16 / 10;
        look.centred = true;
        look.spaceBefore = 2 * size;
        look.spaceAfter = size / 5;
      } else if (level == 2) {
        look.size = size * 14 / 10;
        look.spaceBefore = size;
        look.spaceAfter = size / 8;
      } else {
        look.size = size * 11 / 10;
        look.bold = level == 3;
        look.spaceBefore = size / 4;
        look.spaceAfter = size / 12;
      }
      break;
    case kStyleParagraph:
      look.paragraph = true;
      look.indent = 300;
      look.firstLineOffset = -300;
      look.spaceBefore = look.spaceAfter = size / 2;
      break;
    case kStyleIndentedItem:
      look.paragraph = true;
      // The negative first-line offset makes a hanging indent: at level 1 the first line starts at
      // 600 and the following ones at 900.
      look.indent = level * 600 + 300;
      look.firstLineOffset = -300;
      look.spaceBefore = look.spaceAfter = size / 3;
      break;
    case kStylePreformatted:
      look.monospace = true;
      look.paragraph = true;
      look.indent = 300;
      look.firstLineOffset = -300;
      look.spaceBefore = look.spaceAfter = size / 2;
      look.spacingAtEdges = true;
      break;
    default: break;
  }
  return look;
}

std::u16string MarkupTextToCString(const char* text, int length) {
  const int n = length < 0 ? static_cast<int>(std::strlen(text)) : length;
  const auto* bytes = reinterpret_cast<const uint8_t*>(text);
  std::u16string out;
  out.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n;) {
    const uint8_t b = bytes[i];
    if (b < 0x80) {
      out.push_back(b);
      ++i;
      continue;
    }
    char16_t units[2];
    int at = i;
    const int count = DecodeUtf8Char(n, bytes, units, &at);
    if (count > 0) {
      out.append(units, static_cast<size_t>(count));
      i = at;
      continue;
    }
    // Must match how the converter counts outUnits, or the runs behind a bad byte would shift. A
    // stray 0xF0 between "a" and "b" gives two U+FFFD, so "b" is at unit 3, as recorded.
    for (int k = 0; k < MarkupUnitsOfByte(b); ++k) out.push_back(u'\uFFFD');
    ++i;
  }
  return out;
}

char* Utf16ToUtf8Alloc(const char16_t* text, int length) {
  int n = length;
  if (n < 0) {
    n = 0;
    while (text[n] != 0) ++n;
  }
  // Enough for the worst case: a single unit needs at most three bytes, and a pair needs four for
  // its two units.
  const size_t size = 4 * static_cast<size_t>(n) + 1;
  char* out = static_cast<char*>(std::malloc(size));
  if (out == nullptr) return nullptr;
  size_t used = 0;
  for (int i = 0; i < n;) {
    uint32_t cp = text[i++];
    // The test of i against n keeps a high surrogate at the end from reading past the text. D83D
    // DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
    if (cp >= 0xD800 && cp <= 0xDBFF && i < n && text[i] >= 0xDC00 && text[i] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i++] - 0xDC00);
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = kReplacementChar;
    }
    used += static_cast<size_t>(EncodeUtf8CodePoint(cp, reinterpret_cast<uint8_t*>(out) + used));
  }
  out[used] = 0;
  // Exactly the encoded size plus the terminator.
  char* fitted = static_cast<char*>(std::realloc(out, used + 1));
  // A failed realloc leaves the old block valid, so the larger one is returned; the caller frees
  // either with free.
  return fitted != nullptr ? fitted : out;
}

}  // namespace kx
