// Output formats of the wiki-markup engine: the MarkupOutputFormat record
// that says what to write at each structural event (as templates) and which
// hooks escape, wrap and observe the output; the six formats the engine
// defines; the converter state (MarkupState) that templates and hooks read
// and write; the template expander with its expression evaluator; the
// escape hooks of the HTML, LaTeX and RTF formats; and the line wrapper.
//
// Texts are UTF-8. Every write goes through a routine of this file and
// checks the room left in the output buffer first; a full buffer is
// reported, never overrun. Records here hold pointers and live only in
// memory.
#pragma once

#include <cstdint>

namespace kx {

struct MarkupState;

// Hooks (0 is success; any other value is passed up by the converter).
// Escapes write one source character at *position (at least one byte) and
// advance it past what they consumed; kMarkupOutputFull when the output is
// full.
using MarkupEscapeFn = int (*)(const char* source, int length, int* position, MarkupState* state,
                               void* data);
using MarkupTargetWriterFn = int (*)(const char* target, int length, MarkupState* state,
                                     void* data);
// Whether a link target may be written as a link; a refused one leaves
// the link's text as plain text.
using MarkupLinkTargetCheckFn = bool (*)(const char* target, int length);
// Where a long line may be broken: 0 not here, 1 the byte at index becomes
// the line break, 2 the line break goes after it.
using MarkupWrapPointFn = int (*)(const char* output, int length, int index, MarkupState* state,
                                  void* data);
using MarkupCharHookFn = int (*)(int position, MarkupState* state, void* data);
// Section, block and inline callbacks: (level, item number, 1 begin / 0 end,
// construct name, source position in the caller's text, line, state, data).
// They answer 0 to go on, or kMarkupEndText: a direct callback ends the text
// there (the converter closes what is open). Another answer is a status.
enum MarkupCallbackAnswer : int { kMarkupGoOn = 0, kMarkupEndText = 3 };
using MarkupStructureFn = int (*)(int level, int item, int begin, const char* name, int position,
                                  int line, MarkupState* state, void* data);
using MarkupVariableFn = int (*)(char letter, void* data);
using MarkupPlaceholderFn = int (*)(const char* name, int nameLength, const char* content,
                                    int contentLength, MarkupState* state, void* data);
using MarkupPluginFn = int (*)(const char* source, int length, int* position, MarkupState* state,
                               void* data);

struct TargetPrefix {
  const char* prefix;  // null ends a table
  const char* text;    // template written instead of the prefix
};

// Flags of placeholder entries.
enum MarkupPlaceholderFlag : int {
  kPlaceholderPrefixMatch = 1,  // the entry's name begins the placeholder's
  kPlaceholderReparse = 2,      // the text the hook writes is parsed as markup
  kPlaceholderBlock = 4,        // ends the paragraph or list before it
  kPlaceholderTriple = 8,       // the "<<<" form
  kPlaceholderInLine = 16,      // written where it stands, even at a line start
};

struct MarkupPlaceholder {
  const char* name;  // null ends a table
  int flags;
  MarkupPlaceholderFn hook;
  void* data;
};

struct MarkupPlugin {
  MarkupPluginFn hook;  // null ends a list
  void* data;
};

// A character and the template that replaces it; a null replacement ends
// the table.
struct MarkupEscape {
  char character;
  const char* replacement;
};

// A template is a NUL-terminated text or null (writes nothing).
using MarkupTemplate = const char*;

struct MarkupOutputFormat {
  MarkupTemplate wordSeparator = nullptr;
  int indentPerLevel = 0;
  int defaultFontSize = 0;
  char templateEscape = 0;
  MarkupTemplate prologue = nullptr;
  MarkupTemplate epilogue = nullptr;
  int maxHeadingLevel = 0;
  MarkupTemplate headingBegin = nullptr;
  MarkupTemplate headingEnd = nullptr;
  MarkupTemplate paragraphBegin = nullptr;
  MarkupTemplate paragraphEnd = nullptr;
  MarkupTemplate lineBreak = nullptr;
  MarkupTemplate preBegin = nullptr;
  MarkupTemplate preEnd = nullptr;
  MarkupTemplate preLineBegin = nullptr;
  MarkupTemplate preLineEnd = nullptr;
  int nestListsInItems = 0;
  MarkupTemplate bulletListBegin = nullptr;
  MarkupTemplate bulletListEnd = nullptr;
  MarkupTemplate bulletItemBegin = nullptr;
  MarkupTemplate bulletItemEnd = nullptr;
  MarkupTemplate numberedListBegin = nullptr;
  MarkupTemplate numberedListEnd = nullptr;
  MarkupTemplate numberedItemBegin = nullptr;
  MarkupTemplate numberedItemEnd = nullptr;
  MarkupTemplate definitionListBegin = nullptr;
  MarkupTemplate definitionListEnd = nullptr;
  MarkupTemplate termBegin = nullptr;
  MarkupTemplate termEnd = nullptr;
  MarkupTemplate emptyTerm = nullptr;
  MarkupTemplate descriptionBegin = nullptr;
  MarkupTemplate descriptionEnd = nullptr;
  MarkupTemplate indentBlockBegin = nullptr;
  MarkupTemplate indentBlockEnd = nullptr;
  MarkupTemplate indentItemBegin = nullptr;
  MarkupTemplate indentItemEnd = nullptr;
  MarkupTemplate tableBegin = nullptr;
  MarkupTemplate tableEnd = nullptr;
  MarkupTemplate rowBegin = nullptr;
  MarkupTemplate rowEnd = nullptr;
  MarkupTemplate headerCellBegin = nullptr;
  MarkupTemplate headerCellEnd = nullptr;
  MarkupTemplate cellBegin = nullptr;
  MarkupTemplate cellEnd = nullptr;
  MarkupTemplate horizontalRule = nullptr;
  MarkupTemplate boldBegin = nullptr;
  MarkupTemplate boldEnd = nullptr;
  MarkupTemplate italicBegin = nullptr;
  MarkupTemplate italicEnd = nullptr;
  MarkupTemplate underlineBegin = nullptr;
  MarkupTemplate underlineEnd = nullptr;
  MarkupTemplate superscriptBegin = nullptr;
  MarkupTemplate superscriptEnd = nullptr;
  MarkupTemplate subscriptBegin = nullptr;
  MarkupTemplate subscriptEnd = nullptr;
  MarkupTemplate monospaceBegin = nullptr;
  MarkupTemplate monospaceEnd = nullptr;
  MarkupTemplate linkBegin = nullptr;
  MarkupTemplate linkEnd = nullptr;
  MarkupTemplate linkMiddle = nullptr;
  int linkTargetLast = 0;
  MarkupTemplate imageBegin = nullptr;
  MarkupTemplate imageEnd = nullptr;
  MarkupTemplate imageMiddle = nullptr;
  int imageTargetLast = 0;
  int noStylesInImages = 0;
  const TargetPrefix* targetPrefixes = nullptr;
  MarkupTargetWriterFn targetWriter = nullptr;
  void* targetWriterData = nullptr;
  MarkupLinkTargetCheckFn linkTargetCheck = nullptr;  // null: every target is a link
  MarkupEscapeFn textEscape = nullptr;
  void* textEscapeData = nullptr;
  MarkupEscapeFn preEscape = nullptr;
  void* preEscapeData = nullptr;
  int wrapWidth = 0;
  MarkupWrapPointFn wrapPoint = nullptr;
  void* wrapPointData = nullptr;
  MarkupCharHookFn charHook = nullptr;
  void* charHookData = nullptr;
  MarkupStructureFn sectionCallback = nullptr;
  MarkupStructureFn blockCallback = nullptr;
  MarkupStructureFn inlineCallback = nullptr;
  void* callbackData = nullptr;
  const MarkupPlaceholder* placeholders = nullptr;
  const void* reserved = nullptr;
  intptr_t reservedWord = 0;
  const MarkupPlugin* plugins = nullptr;
  MarkupVariableFn variableCallback = nullptr;
  void* variableData = nullptr;
};

// Kinds of the open list levels (listStack); a positive entry is a numbered
// list holding the number of its current item.
enum MarkupListKind : int {
  kListBullet = -100,
  kListTerm = -99,         // definition list, current item a term
  kListDescription = -98,  // definition list, current item a description
  kListIndent = -97,       // indented block
  kListDataCell = -96,     // table row, current cell a data cell
  kListHeaderCell = -95,   // table row, current cell a header cell
};

constexpr int kMarkupMaxDepth = 8;
constexpr int kMarkupMaxInline = 9;

// flags bit that makes inline nowiki spans use the monospace texts.
constexpr int kMarkupNowikiAsMonospace = 0x100000;

struct MarkupState {
  char* out;           // output buffer
  int outLength;       // bytes written
  int outUnits;        // UTF-16 units they make (see MarkupUnitsOfByte)
  const char* source;  // text being parsed
  int sourcePos;
  int sourceOffset;  // added to positions reported to hooks
  int sourceLength;
  int line;  // line number at lineCountedTo
  int lineCountedTo;
  int outCapacity;
  int mode;    // block context of the converter
  int indent;  // blanks written after a wrap
  int column;  // bytes since the last line break written
  int listStack[kMarkupMaxDepth];
  int depth;
  int headingLevel;
  const MarkupOutputFormat* format;
  const char* newline;  // one or two characters
  char escape;
  int flags;
  int fontSize;  // template variable s
  int level;     // template variable l
  int item;      // template variable i
  int targetStart, targetLength;
  int anchor;  // template variable x
  int inlineStack[kMarkupMaxInline];
  int inlineCount;
  char listMarks[kMarkupMaxDepth + 1];  // the text of "%L"
};

extern const MarkupOutputFormat PlainMarkupFormat;
extern const MarkupOutputFormat CompactMarkupFormat;
extern const MarkupOutputFormat StyleRunMarkupFormat;
extern const MarkupOutputFormat HtmlMarkupFormat;
extern const MarkupOutputFormat RtfMarkupFormat;
extern const MarkupOutputFormat LatexMarkupFormat;

// UTF-16 units a written byte stands for: 1 for ASCII and for the lead
// byte of a two- or three-byte sequence, 2 for the lead byte of a four-byte
// sequence, 0 for continuation bytes.
int MarkupUnitsOfByte(uint8_t byte);

// Expands a template (length -1: NUL-terminated) into the state's output.
// 1 when written (a null template writes nothing), 0 when the output is full.
int ExpandMarkupTemplate(const char* templ, int length, char escape, MarkupState* state);

// Value of a template expression; 1 when it is malformed.
int EvalMarkupTemplateExpr(const char* expression, int length, MarkupState* state);

// Breaks the current output line at its last break point once its column
// reaches the format's width; kMarkupOutputFull when the output is full.
int WrapMarkupOutput(const MarkupOutputFormat* format, MarkupState* state);

// The line (from 1) of the parse position: lines are counted on demand from
// lineCountedTo, a line ending being LF, or CR not followed by LF.
int MarkupLineAt(MarkupState* state);

// The text of "%L": one mark per open list level from the outermost.
const char* ListMarkerString(MarkupState* state);

// Escape hooks: EscapeMarkupChars takes a MarkupEscape table as data.
int EscapeMarkupChars(const char* source, int length, int* position, MarkupState* state,
                      void* data);
int EscapeRtfChar(const char* source, int length, int* position, MarkupState* state, void* data);
int WriteRtfTarget(const char* target, int length, MarkupState* state, void* data);
int RtfWrapPoint(const char* output, int length, int index, MarkupState* state, void* data);
// Writes a link or image target with the HTML escapes, so that a quote
// cannot end the attribute that holds it.
int WriteHtmlTarget(const char* target, int length, MarkupState* state, void* data);
// The link targets the HTML format writes as links: every one whose scheme
// is not javascript:, vbscript: or data:, which run script in a browser.
// The scheme is compared in any letter case after character references
// ("&#106;", "&colon;") and percent-escapes are decoded, again while they
// spell more of them, and blanks and control characters are left out
// before and inside it; a refused target's link is written as text.
bool IsScriptFreeLinkTarget(const char* target, int length);

extern const MarkupEscape kHtmlEscapes[];
extern const MarkupEscape kLatexEscapes[];

}  // namespace kx
