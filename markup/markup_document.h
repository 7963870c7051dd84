// Markup documents: a source text with the growing buffer the converter
// needs, the style runs recorded during a conversion (which spans of the
// output carry which style), the look a display gives each run, and the
// conversions between UTF-16 and UTF-8 that a display uses.
//
// A document owns its buffers (allocated with malloc, freed by
// ReleaseMarkupDocument) and its own copy of a format; the constant formats
// are never changed. Run positions count UTF-16 units of the output (or
// bytes), consistently with MarkupTextToCString.
#pragma once

#include <cstdint>
#include <string>

#include "markup/markup_convert.h"

namespace kx {

// A style run: span of the output text, style code, level, and the source
// span of the link or image target that was current when it began.
struct MarkupStyleRun {
  int32_t start;
  int32_t end;
  int32_t code;
  int32_t level;
  int32_t targetStart;
  int32_t targetLength;
};
static_assert(sizeof(MarkupStyleRun) == 24);

// Style codes (MarkupStyleCode).
enum MarkupStyleCodeValue : int32_t {
  kStyleNone = 0,
  kStyleBold = 1,
  kStyleItalic = 2,
  kStyleUnderline = 3,
  kStyleSuperscript = 4,
  kStyleSubscript = 5,
  kStyleMonospace = 6,
  kStyleLink = 7,
  kStyleImage = 8,
  kStyleTermText = 9,         // extra run of a term, with kStyleTerm
  kStyleHeaderCellText = 10,  // extra run of a header cell, with kStyleCell
  kStyleParagraph = 11,       // paragraphs, rules and any other block
  kStyleHeading = 12,
  kStyleCell = 13,
  kStyleBulletItem = 14,
  kStyleNumberedItem = 15,
  kStyleTerm = 16,
  kStyleDescription = 17,
  kStyleIndentedItem = 18,
  kStylePreformatted = 19,
};

// The header of 24 ints of a style-run buffer; the runs follow it.
struct StyleRunBuffer {
  int32_t capacity;  // runs that fit
  int32_t count;
  int32_t useUnits;  // positions in UTF-16 units (else bytes)
  int32_t openCount;
  int32_t open[20];  // indices of the runs not yet ended
};
constexpr int kStyleRunHeaderBytes = 96;
static_assert(sizeof(StyleRunBuffer) == kStyleRunHeaderBytes);

inline MarkupStyleRun* StyleRunsOf(StyleRunBuffer* buffer) {
  return reinterpret_cast<MarkupStyleRun*>(buffer + 1);
}
inline const MarkupStyleRun* StyleRunsOf(const StyleRunBuffer* buffer) {
  return reinterpret_cast<const MarkupStyleRun*>(buffer + 1);
}

struct MarkupDocument {
  const char* text;  // source markup, UTF-8
  int length;        // bytes
  char* buffer;      // conversion buffer (owned) or null
  int bufferSize;
  const char* outText;  // the converted text once converted, else null
  int outLength;
  MarkupOutputFormat format;  // the document's own copy
  int fontSize;               // 0: the format's default
  uint8_t useUnits;
  StyleRunBuffer* runs;  // owned, or null
  int runBufferSize;     // bytes
};

// A document over a text with a copy of the format and no buffers yet.
void InitMarkupDocument(MarkupDocument* document, const char* text, int length,
                        const MarkupOutputFormat& format);

// The document a display shows: the style-run format recording block and
// inline runs, positions in units; with links shown each link comes out as
// target, vertical bar, text.
void InitMarkupDisplayDocument(MarkupDocument* document, const char* text, int length,
                               bool showLinks);

// Frees the document's buffers.
void ReleaseMarkupDocument(MarkupDocument* document);

// The output buffers tried: 2 x length + 1024 bytes, doubled after each
// conversion that did not fit, up to 10 x length + 65536 bytes.
int64_t FirstMarkupBufferSize(int length);
bool NextMarkupBufferSize(int length, int64_t current, int64_t* next);

// Converts the document (cached once done), retrying with larger buffers;
// 0 or the conversion's result (kMarkupOutputFull when even the largest did
// not fit, kMarkupOutOfMemory when an allocation failed).
MarkupConvertResult ConvertMarkupGrowing(MarkupDocument* document, const char** outText,
                                         int* outLength);

// Converts with the style-run recorder installed, growing the run buffer
// when it fills; 0, kMarkupRunBufferFull (run buffer at its largest) or the
// conversion's result.
MarkupConvertResult CollectMarkupStyleRuns(MarkupDocument* document, const char** outText,
                                           int* outLength);

// The recorded runs, or null when the conversion fails.
const StyleRunBuffer* GetMarkupStyleRuns(MarkupDocument* document);

// The block and inline callback that records runs; data is the
// StyleRunBuffer. kMarkupRunWithoutBegin for an end without a begin,
// kMarkupRunBufferFull when the buffer is full.
int RecordStyleRunHook(int level, int item, int begin, const char* name, int position, int line,
                       MarkupState* state, void* data);

// Style code of a construct name (level -1 marks inline constructs).
int MarkupStyleCode(const char* name, int level);

// How a display shows a run (sizes and spacings in twips, from the base
// font size in twips).
struct MarkupRunLook {
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool monospace = false;  // "Courier New"
  bool link = false;
  bool hideToFirstBar = false;  // with links shown: hide up to the first '|'
  int offset = 0;               // raised (+) or lowered (-)
  int size = 0;                 // 0: unchanged
  bool headingFace = false;
  bool paragraph = false;  // the paragraph settings below apply
  bool centred = false;
  int indent = 0;  // added to the start indent
  int firstLineOffset = 0;
  int spaceBefore = 0;
  int spaceAfter = 0;
  bool spacingAtEdges = false;  // before the first line, after the last only
};
MarkupRunLook DescribeMarkupRun(int code, int level, int fontSize, bool showLinks);

// UTF-8 to UTF-16: valid sequences decode (four-byte ones to surrogate
// pairs); any other lead byte gives U+FFFD once per unit the output counts
// for it, continuation bytes give nothing, so positions of style runs in
// units stay right whatever the text.
std::u16string MarkupTextToCString(const char* text, int length);

// UTF-16 to UTF-8 (length -1: NUL-terminated), with pairs encoded as one
// character and a lone surrogate as U+FFFD; malloc'd and NUL-terminated,
// null when memory is short.
char* Utf16ToUtf8Alloc(const char16_t* text, int length);

}  // namespace kx
