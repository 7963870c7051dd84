// The application compiler. Scanners work directly on the text's bytes;
// record writers append to the record stream through app_records and check
// room first (kKxNotEnoughMemoryForFile). The compilation state lives in one record on the C++
// stack for the length of the call; nothing of it survives.
//
// Never keeps an address into the block across a call that may move or
// compact what it points to: record words are reached by index, the
// display-list scratch of the menu-state text by its heap position.
#include "app/framework/app_compiler.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/framework/app_records.h"
#include "app/framework/framework_errors.h"
#include "app/framework/handler_engine.h"
#include "app/framework/name_table.h"
#include "app/framework/record_lookups.h"
#include "app/framework/state_store.h"
#include "app/framework/window_records.h"
#include "engine/machine/errors.h"
#include "engine/machine/frames.h"
#include "engine/values/keys.h"
#include "engine/core/machine_state.h"
#include "engine/machine/sandbox.h"
#include "engine/status/status.h"
#include "engine/values/push.h"
#include "engine/machine/stack.h"
#include "engine/machine/traceback.h"
#include "engine/machine_tables/value.h"
#include "engine/machine/calls/functable.h"
#include "engine/compiler/inline.h"
#include "engine/compiler/library.h"
#include "engine/compiler/run_source.h"
#include "engine/compiler/source.h"
#include "engine/streams/streams.h"
#include "lib/figure_records/subplot_record.h"

namespace kx {

namespace {

// The menu-state text: the function head is written at byte 0 of the
// scratch block and padded with blanks; the lists start here.
constexpr int32_t kMenuFlagsListStart = 4096;
// A free block of this size or smaller is not used. The head takes the first 4096 bytes, so a
// block of exactly 8192 is refused and a larger one leaves more than 4096 bytes for the lists.
constexpr int64_t kMenuFlagsMinimumBlock = 8192;

// Application bits of the order rules.
enum ApplicationBits : int32_t {
  // Each bit is set in appBits when its section is first met. A second `input`, `output`, `idle`
  // or `keydown` without a key finds the bit set and answers kKxMultipleDeclaration.
  kBitInput = 0x4,
  kBitOutput = 0x8,
  kBitAnyKey = 0x10,
  kBitIdle = 0x20,
};

// Figure-handler slots within one figure.
constexpr int32_t kAllFigureSlots = 0x3FF;

// The state of one compilation, zeroed by CompileApplicationText and handed to every scanner. pos
// is a byte offset into text, and line is the number of the line it stands on; whoever moves pos
// over a line end must count it, or errors name the wrong line. Scanners that look ahead with a
// local position count lines as they go, so one that goes back has to restore line as well. The
// text is borrowed and has to outlive the call.
struct AppCompilation {
  FrameworkHeader* h;
  const char* text;
  int32_t length;
  int32_t pos;
  int32_t line;
  int32_t id;
  int32_t header;  // word index of the header record
  // Decides the clean-up: a failure deletes the window record when this is set. It also tells a
  // plain library from an application, because `function` without a block is accepted while no
  // window exists.
  bool windowCreated;
  int32_t library;
  bool libraryReady;
  bool implicitMode;
  bool figureOpen;
  // Slot bits taken in the open figure by handlers without an element id. Every stored `figure`
  // section starts again from 0.
  int32_t figureSlots;
  int32_t appBits;
  int32_t menuDepth;
  int32_t submenuDepth;
  // Menu items stand either inside beginmenu blocks or bare, not both ways in one text. Each of
  // these two flags makes the other form answer kKxMenuOutsideBlock.
  bool menuBlockSeen;
  bool bareMenuSeen;
  bool firstLanguageDone;
  // Raised before it is used, so the first `_auto` gives 1 and the next 2. Definitions with a
  // written number leave it alone.
  int32_t autoCounter;
  // Offset, length and first line of the function block that the source record will name. The
  // first block that is not empty stays; an empty one is replaced by the next block met.
  int32_t blockOffset;
  int32_t blockLength;
  int32_t blockLine;
  // Set as soon as one keyword has been recognised. From then on a failure is reported as an error
  // of the application and the text is no longer tried as a script.
  bool sectionSeen;
  // Menu-state text in the display-list heap: position in doubles, size in
  // bytes (0: no buffer), bytes written.
  int32_t flagsHeapPosition;
  int64_t flagsBytes;
  int64_t flagsWritten;
  // Without at least one `_enable` or `_checkmark` option the gathered rows are dropped and no
  // `_menuFlags` function is compiled.
  bool optionsSeen;
  int32_t lastItemKind;   // 0, or the kind of the run being written
  int32_t closedRuns;     // bit (kind - 19) of each closed run
  // Each item's row in the menu-state text (its bytes there) and the
  // file's line of the item, so that an error in the generated function
  // names the item's line.
  struct FlagsRow {
    int64_t start;
    int64_t end;
    int32_t line;
  };
  std::vector<FlagsRow> flagsRows;
  // Data that replaces the text's own data section. When it is not null, `data` blocks in the text
  // are scanned but not stored, and FinishApplication appends this one, followed by the cells of
  // `values` when those are given.
  const char* data;
  int32_t dataLength;
  const DataValues* values;
  // The range of the character set comment, left out of the stored source record. A length of 0
  // means that nothing is cut.
  int32_t charsetCutStart;
  int32_t charsetCutLength;
};

InterpreterContext* Ctx(AppCompilation* c) { return FrameworkContext(c->h); }
uint8_t* Store(AppCompilation* c) { return RegionStart(c->h, kStateRegion); }
uint8_t* Names(AppCompilation* c) { return RegionStart(c->h, kNameRegion); }

// The compile hook's notifications (a host that watches the compilation);
// a nonzero answer ends the compilation with that status.
enum CompileHookEvent : int {
  kHookElementId = 56,
  kHookVariableCount = 99,
  kHookEnd = 46,
  kHookTitle = 128,
  kHookLabel = 129,
  kHookDeclaration = 130,
  kHookInputCount = 131,
  kHookOutputCount = 132,
  kHookName = 133,
  kHookFigure = 134,
  kHookFigureClosed = 135,
  kHookScriptStart = 136,
  kHookScriptEnd = 137,
};

Status Tell(AppCompilation* c, int event, int32_t a = 0, const char* text = nullptr,
            int32_t length = 0) {
  return NotifyCompileHook(Ctx(c), event, a, 0, text, length);
}

// The name of a variable code, told to the hook.
Status TellName(AppCompilation* c, int32_t code) {
  const char* name = nullptr;
  int32_t length = 0;
  if (NameOfCode(&name, Names(c), code, &length) != 0) return Tell(c, kHookName, 0, "?", 1);
  return Tell(c, kHookName, 0, name, length);
}

// Declared ahead because TellDeclaration needs it, while its body walks kSections, which stands
// further down.
const char* KeywordOfKind(int32_t kind);

// --- characters ----------------------------------------------------------------------

bool IsLetter(char ch) { return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z'); }
bool IsDigit(char ch) { return ch >= '0' && ch <= '9'; }
bool IsIdentifierStart(char ch) { return IsLetter(ch) || ch == '_'; }
bool IsIdentifierChar(char ch) { return IsLetter(ch) || IsDigit(ch) || ch == '_'; }
bool IsBlank(char ch) { return ch == ' ' || ch == '\t'; }
bool IsLineEnd(char ch) { return ch == '\n' || ch == '\r'; }

// A position outside the text reads as 0, so looking one character ahead needs no bounds test. A
// zero byte inside the text reads the same, so where the end itself matters the callers ask AtEnd
// as well.
char At(const AppCompilation* c, int32_t p) { return p >= 0 && p < c->length ? c->text[p] : 0; }
bool AtEnd(const AppCompilation* c) { return c->pos >= c->length; }
// A word that would run past the end does not match, which keeps the comparison inside the text; p
// must not be negative.
bool Follows(const AppCompilation* c, int32_t p, const char* word) {
  const int32_t n = static_cast<int32_t>(std::strlen(word));
  return p + n <= c->length && std::memcmp(c->text + p, word, static_cast<size_t>(n)) == 0;
}

// Steps over one line end at p (LF, CR or CR LF), counting the line.
int32_t PassLineEnd(AppCompilation* c, int32_t p) {
  // CR LF counts once: with CR at 10 and LF at 11 the result is 12 and line goes up by one. The
  // caller must stand on a line end, because the function steps and counts without testing for it.
  if (At(c, p) == '\r' && At(c, p + 1) == '\n') ++p;
  ++c->line;
  return p + 1;
}

int32_t SkipToLineEnd(const AppCompilation* c, int32_t p) {
  while (p < c->length && !IsLineEnd(c->text[p])) ++p;
  return p;
}

bool IsLineCommentStart(const AppCompilation* c, int32_t p) {
  return At(c, p) == '%' || (At(c, p) == '/' && At(c, p + 1) == '/');
}

// A block comment starting at p: the position after its "*/" (the text's
// end when unclosed), counting lines.
int32_t PassBlockComment(AppCompilation* c, int32_t p) {
  p += 1;  // the "*" of "/*" may be the "*" of "*/"
  while (p < c->length) {
    if (c->text[p] == '*' && At(c, p + 1) == '/') return p + 2;
    if (IsLineEnd(c->text[p])) {
      p = PassLineEnd(c, p);
    } else {
      ++p;
    }
  }
  return p;
}

// Blanks, comments and continuations; stops at a line end.
void SkipBlanks(AppCompilation* c) {
  while (c->pos < c->length) {
    const char ch = c->text[c->pos];
    if (IsBlank(ch)) {
      ++c->pos;
    } else if (IsLineCommentStart(c, c->pos)) {
      c->pos = SkipToLineEnd(c, c->pos);
    } else if (ch == '/' && At(c, c->pos + 1) == '*') {
      c->pos = PassBlockComment(c, c->pos);
    } else if (Follows(c, c->pos, "...")) {
      // After the dots, blanks, a line comment and one line end are passed, so the next line
      // continues this one. When other text follows the dots, scanning simply goes on with it on
      // the same line.
      int32_t p = c->pos + 3;
      while (IsBlank(At(c, p))) ++p;
      if (IsLineCommentStart(c, p)) p = SkipToLineEnd(c, p);
      if (IsLineEnd(At(c, p))) p = PassLineEnd(c, p);
      c->pos = p;
    } else {
      break;
    }
  }
}

// SkipBlanks across line ends: whether a line end or the end was crossed.
bool SkipBlanksAndLines(AppCompilation* c) {
  bool crossed = false;
  for (;;) {
    SkipBlanks(c);
    if (c->pos < c->length && IsLineEnd(c->text[c->pos])) {
      c->pos = PassLineEnd(c, c->pos);
      crossed = true;
      continue;
    }
    return crossed || c->pos >= c->length;
  }
}

bool AtLineEndOrEnd(AppCompilation* c) { return AtEnd(c) || IsLineEnd(c->text[c->pos]); }

// The exact word at the position, not followed by a letter or digit.
bool MatchKeyword(AppCompilation* c, const char* word) {
  // Nothing is consumed on a mismatch. The test of the next character lets a short keyword be
  // tried before a longer one: at `variables`, the word `variable` is followed by the letter "s"
  // and refused, and the table's next entry matches.
  const int32_t n = static_cast<int32_t>(std::strlen(word));
  if (!Follows(c, c->pos, word)) return false;
  const char next = At(c, c->pos + n);
  if (IsLetter(next) || IsDigit(next)) return false;
  c->pos += n;
  return true;
}

struct Span {
  int32_t start = 0;
  int32_t length = 0;
};

// The span lies between the quotes, which are not part of it. There is no escape: the next double
// quote ends the string, and a line end before it answers kKxUnterminatedString. An empty string
// succeeds with length 0, and the caller decides whether that is allowed. Line ends before the
// opening quote are passed over.
Status ScanQuotedString(AppCompilation* c, Span* s) {
  SkipBlanksAndLines(c);
  if (At(c, c->pos) != '"' || AtEnd(c)) return kKxStringExpected;
  const int32_t start = ++c->pos;
  while (c->pos < c->length && c->text[c->pos] != '"' && !IsLineEnd(c->text[c->pos])) ++c->pos;
  if (At(c, c->pos) != '"' || AtEnd(c)) return kKxUnterminatedString;
  s->start = start;
  s->length = c->pos - start;
  ++c->pos;
  return kOk;
}

// "{@" ... "@}": the block without its leading blanks and line ends, and
// the line of its first character.
Status ScanTextBlock(AppCompilation* c, Span* s, int32_t* firstLine) {
  SkipBlanksAndLines(c);
  if (!Follows(c, c->pos, "{@")) return kKxBlockExpected;
  c->pos += 2;
  // A block that holds just blanks may close on its opening line, as in "{@ @}". Otherwise "@}"
  // closes the block when it is the first thing after the blanks of a later line, so the same
  // characters behind other text in a line stay part of the content.
  int32_t p = c->pos;
  while (IsBlank(At(c, p))) ++p;
  if (Follows(c, p, "@}")) {
    s->start = p;
    s->length = 0;
    *firstLine = c->line;
    c->pos = p + 2;
    return kOk;
  }
  const int32_t contentStart = c->pos;
  const int32_t startLine = c->line;
  p = SkipToLineEnd(c, c->pos);
  int32_t closing = -1;
  while (p < c->length) {
    p = PassLineEnd(c, p);
    int32_t q = p;
    while (IsBlank(At(c, q))) ++q;
    if (Follows(c, q, "@}")) {
      closing = q;
      break;
    }
    p = SkipToLineEnd(c, p);
  }
  if (closing < 0) return kKxUnterminatedBlock;
  // Leading blanks and line ends are not stored; count their lines.
  int32_t first = contentStart;
  int32_t line = startLine;
  while (first < p && (IsBlank(c->text[first]) || IsLineEnd(c->text[first]))) {
    // A CR that has its LF behind it is not counted, since the LF is counted in the next round; CR
    // LF thus adds one line.
    if (c->text[first] == '\n' || (c->text[first] == '\r' && At(c, first + 1) != '\n')) ++line;
    ++first;
  }
  s->start = first;
  // Here p is the start of the line that holds "@}". The stored text therefore keeps its last line
  // end and loses the blanks before the closing mark. A block made of blank lines has first run up
  // to p, which gives length 0.
  s->length = p - first;
  *firstLine = line;
  c->pos = closing + 2;
  return kOk;
}

// One leading comma is passed over, so `a, b` and `a b` read as the same list. On failure the
// blanks and the comma stay consumed; a caller that has to try something else at the old place
// must save the position first.
bool ScanIdentifier(AppCompilation* c, Span* s) {
  SkipBlanks(c);
  if (At(c, c->pos) == ',') {
    ++c->pos;
    SkipBlanks(c);
  }
  if (AtEnd(c) || !IsIdentifierStart(c->text[c->pos])) return false;
  s->start = c->pos;
  while (c->pos < c->length && IsIdentifierChar(c->text[c->pos])) ++c->pos;
  s->length = c->pos - s->start;
  return true;
}

// An optional "-" and digits: the value, with *found false when no integer
// stands here (nothing consumed); `outOfRange` for a value beyond int32.
Status ScanInteger(AppCompilation* c, int32_t* value, bool* found, Status outOfRange) {
  int32_t p = c->pos;
  const bool negative = At(c, p) == '-';
  if (negative) ++p;
  *found = IsDigit(At(c, p));
  if (!*found) return kOk;
  int64_t v = 0;
  bool tooLarge = false;
  while (IsDigit(At(c, p))) {
    v = v * 10 + (c->text[p] - '0');
    // Clamping at 2147483648 keeps further digits from overflowing the 64-bit sum. That value
    // itself is not yet too large, because with a minus sign it is -2147483648 and fits; without
    // the sign the test below refuses it. 2147483649 is refused with either sign.
    if (v > int64_t{INT32_MAX} + 1) tooLarge = true, v = int64_t{INT32_MAX} + 1;
    ++p;
  }
  if (negative) v = -v;
  c->pos = p;
  if (tooLarge || v > INT32_MAX || v < INT32_MIN) return outOfRange;
  *value = static_cast<int32_t>(v);
  return kOk;
}

// Whether a quote at p opens a string: only where an operand may begin.
bool QuoteOpensString(const AppCompilation* c, int32_t p) {
  // A single quote directly behind a name, a number, a closing bracket, a dot or another single
  // quote does not open a string. In `f(a')` the quote follows "a" and is passed as one character;
  // in `f('a')` it follows "(" and opens a string. A blank before the quote also makes it open
  // one.
  if (c->text[p] == '"') return true;
  const char before = At(c, p - 1);
  return !(IsIdentifierChar(before) || before == ')' || before == ']' || before == '}' ||
           before == '.' || before == '\'');
}

// The position after the string that opens at p (a doubled quote stays
// inside); the text's end or the line end when it is not closed.
int32_t PassString(const AppCompilation* c, int32_t p) {
  // Doubling is recognised for single quotes only. With double quotes the second quote opens a new
  // string at once, so a caller that looks for brackets goes on outside both strings just the
  // same.
  const char quote = c->text[p];
  ++p;
  while (p < c->length && !IsLineEnd(c->text[p])) {
    if (c->text[p] == quote) {
      if (quote == '\'' && At(c, p + 1) == '\'') {
        p += 2;
        continue;
      }
      return p + 1;
    }
    ++p;
  }
  return p;
}

// A statement from the position: up to ";", a line end or a comment at
// bracket depth 0 outside strings. With `parenthesised`, a balanced
// expression that must start with "(" (kKxSyntaxError otherwise, or when it does
// not close). The position ends after the statement (before its ";").
Status ScanBalancedBrackets(AppCompilation* c, bool parenthesised, Span* s) {
  if (parenthesised && At(c, c->pos) != '(') return kKxSyntaxError;
  const int32_t start = c->pos;
  const int32_t startLine = c->line;
  int32_t depth = 0;
  int32_t p = c->pos;
  while (p < c->length) {
    const char ch = c->text[p];
    if (ch == '\'' || ch == '"') {
      if (QuoteOpensString(c, p)) {
        p = PassString(c, p);
        continue;
      }
      ++p;
    } else if (ch == '(' || ch == '[' || ch == '{') {
      ++depth;
      ++p;
    } else if (ch == ')' || ch == ']' || ch == '}') {
      --depth;
      ++p;
      // Leaves right behind the bracket that matches the first one, so that whatever follows the
      // expression, such as another option or the handler call, remains for the caller.
      if (parenthesised && depth == 0) break;
      // A closing bracket too many must not leave the depth negative, or the next ";" or line end
      // would no longer count as depth 0 and the statement would run on. The bracket stays in the
      // statement's text.
      if (depth < 0) depth = 0;
    } else if (Follows(c, p, "...")) {
      int32_t q = p + 3;
      while (IsBlank(At(c, q))) ++q;
      if (IsLineCommentStart(c, q)) q = SkipToLineEnd(c, q);
      if (IsLineEnd(At(c, q))) q = PassLineEnd(c, q);
      p = q;
    } else if (IsLineCommentStart(c, p)) {
      // At depth 0 a comment or a line end finishes the statement; inside brackets both are
      // passed, which lets an argument list or a matrix extend over several lines.
      if (depth == 0) break;
      p = SkipToLineEnd(c, p);
    } else if (IsLineEnd(ch)) {
      if (depth == 0) break;
      p = PassLineEnd(c, p);
    } else if (ch == ';' && depth == 0) {
      break;
    } else {
      ++p;
    }
  }
  if (parenthesised && depth != 0) {
    c->line = startLine;  // the error names the line the expression began on
    return kKxSyntaxError;
  }
  s->start = start;
  s->length = p - start;
  c->pos = p;
  return kOk;
}

// --- records -----------------------------------------------------------------------

Status BeginRecord(AppCompilation* c, int32_t kind, int32_t* record) {
  *record = RecordWordsUsed(c->h);
  // The length is provisional and covers just the frame. Fields appended later become part of the
  // record when PatchRecordLength is called; until then a walk over the records would step from
  // the frame straight into the payload.
  const int32_t frame[kRecordFrameWords] = {kind, kRecordFrameWords};
  return AppendRecordWords(c->h, frame, kRecordFrameWords);
}

void PatchRecordLength(AppCompilation* c, int32_t record) {
  // Measures from the record's first word to the words in use, so it belongs after the last field
  // and before any other record is begun.
  SetRecordWord(c->h, record + kRecordLengthWord, RecordWordsUsed(c->h) - record);
}

Status StoreStringRecord(AppCompilation* c, int32_t kind, const Span& s) {
  int32_t record = 0;
  if (Status status = BeginRecord(c, kind, &record)) return status;
  if (Status status = AppendStringField(c->h, c->text + s.start, s.length)) return status;
  PatchRecordLength(c, record);
  return kOk;
}

// The window is made on first need, so a text that is no application leaves none behind. It must
// exist before MakeLibraryReady, which builds the library's name from its id, and before any
// handler call compiles, since the hook reads the window id from the plot context filled here.
Status EnsureWindow(AppCompilation* c) {
  if (c->windowCreated) return kOk;
  int32_t id = -1;
  if (Status status = CreateWindowRecord(c->h, &id)) return status;
  c->id = id;
  c->windowCreated = true;
  PlotContextOf(Ctx(c))->windowId = id;
  return kOk;
}

void CloseFigure(AppCompilation* c) { c->figureOpen = false; }

// The first function block of the text, wherever it stands: its functions
// are declared in the library before any handler call is compiled, so that
// calls may name functions written further down.
void DeclareFunctionBlock(AppCompilation* c) {
  const int32_t savedPos = c->pos;
  const int32_t savedLine = c->line;
  c->pos = 0;
  c->line = 1;
  while (c->pos < c->length) {
    while (IsBlank(At(c, c->pos))) ++c->pos;
    // The keyword counts only as the first word of a line. One without a readable block is passed
    // over and the search goes on with the following lines.
    if (MatchKeyword(c, "functions") || MatchKeyword(c, "function")) {
      Span block;
      int32_t line = 0;
      if (ScanTextBlock(c, &block, &line) == 0) {
        // Its errors are reported when the block is compiled.
        (void)DeclareLibraryFunctions(Ctx(c), c->library, c->text + block.start, block.length,
                                      nullptr, line, false, false);
        break;
      }
    }
    c->pos = SkipToLineEnd(c, c->pos);
    if (c->pos < c->length) c->pos = PassLineEnd(c, c->pos);
  }
  c->pos = savedPos;
  c->line = savedLine;
}

// The library "_KX_" + id, made on first need; its index goes to the
// application header.
Status MakeLibraryReady(AppCompilation* c) {
  if (c->libraryReady) return kOk;
  // Large enough for any id: "_KX_" and the longest 32-bit number, -2147483648, take 15 characters
  // and the closing zero.
  char name[24];
  const int n = std::snprintf(name, sizeof name, "_KX_%d", static_cast<int>(c->id));
  int32_t library = 0;
  if (Status status = FindOrAddLibrary(Ctx(c), name, n, true, &library)) {
    ShowError(Ctx(c), status, true);
    return status;
  }
  c->library = library;
  c->libraryReady = true;
  SetRecordWord(c->h, c->header + kAppHeaderLibraryWord, library);
  // Comes after libraryReady and the header word are set, since the functions are declared into
  // the library just made. It runs once for each application, because later calls return at the
  // top.
  DeclareFunctionBlock(c);
  return kOk;
}

// Whether the code is compiled as restricted follows the window's sandbox state at this moment, so
// generated text gets the same rights as the text it was made from.
Status CompileIntoLibrary(AppCompilation* c, const char* text, int32_t length, int32_t line) {
  const bool restricted = IsWindowSandboxed(c->id, c->h);
  return CompileLibrarySource(Ctx(c), c->library, text, length, line, restricted, true, nullptr);
}

// --- names and variables -----------------------------------------------------------------

bool IsStandardCode(int32_t code) { return code >= 1 && code <= 44; }

bool StandardOutputAllowed(int32_t kind, int32_t code) {
  // Relies on the mouse and drag kinds being numbered without a gap from kRecordMouseDown to
  // kRecordDragOut. A kind inserted between them would get this rule as well.
  if (kind >= kRecordMouseDown && kind <= kRecordDragOut) {
    return code == kVarParam || code == kVarMsg || code == kVarCursor;
  }
  switch (kind) {
    case kRecordMenu:
    case kRecordImport: return code == kVarParam;
    case kRecordExport: return code == kVarParam || code == kVarXdata || code == kVarXdatatype;
    case kRecordPublicHandler: return code == kVarXdata;
    case kRecordIdle: return code == kVarIdleRate || code == kVarIdleAmount;
    default: return false;
  }
}

// The standard names of the state table that every handler may output:
// the window variables. The others there (_xdata, _version, _help,
// _kxpath, _kxdpath) only as the handler kind allows.
bool IsWindowVariableOutput(int32_t code) {
  return code == kVarPl || code == kVarPpl || code == kVarSsync || code == kVar3d ||
         code == kVarTitle;
}

// The code of a name that a handler may name as an output (or in a
// variable list when kind is 0): declared now in implicit mode.
Status AcceptVariableName(AppCompilation* c, int32_t kind, const Span& s, int32_t* code) {
  const char* name = c->text + s.start;
  // A refused name is named by the error.
  auto refuse = [&](Status status) {
    NameTheErrorVariable(Ctx(c), name, s.length);
    return status;
  };
  Status status = LookupName(name, Names(c), s.length, code);
  if (status != 0 && !c->implicitMode) return refuse(status);
  // Implicit mode takes an unknown name by entering it in the name table. kKxVariableExists is no
  // failure here, because the code is what is wanted.
  if (status != 0) {
    status = InternName(name, Names(c), s.length, code);
    if (status != 0 && status != kKxVariableExists) return status;
  }
  // Of the names the state table declares for every instance, a handler
  // outputs only the window variables, or what its kind allows.
  const bool declared = IsStateVariable(Store(c), c->id, *code);
  const bool reserved = declared && *code < kFirstApplicationCode;
  // With kind 0 any variable declared for this instance passes. For a handler an application
  // variable passes too, while a reserved one needs the window variable rule or, one line down,
  // the rule of its kind: kVarXdata is accepted as the output of a public handler but ends with
  // kKxUnexpectedStandard for a menu item.
  if (declared && (kind == 0 || !reserved || IsWindowVariableOutput(*code))) return kOk;
  if (kind != 0 && StandardOutputAllowed(kind, *code)) return kOk;
  if (IsStandardCode(*code) || reserved) return refuse(kKxUnexpectedStandard);
  if (!c->implicitMode) return refuse(kKxVariableNotFound);
  // Reached in implicit mode for an application name that this instance does not have yet. The
  // name table is shared by the windows of the block and the state table is kept by window id, so
  // a name that was already known can still need declaring here.
  return AddStateVariable(Store(c), c->id, *code, 0);
}

// --- handler declarations --------------------------------------------------------------

// The assignment test and the output list of a statement [start, end):
// *callStart receives where the call begins.
Status ParseOutputs(AppCompilation* c, int32_t kind, int32_t payload, int32_t start, int32_t end,
                    int32_t* callStart) {
  *callStart = start;
  // The caller is told first that the whole statement is the call. Every kOk returned before
  // *callStart is moved therefore means that there is no assignment, and the text goes to the
  // compiler as it stands.
  const char open = At(c, start);
  if (open == '[' || open == '(') {
    int32_t depth = 0;
    int32_t p = start;
    int32_t close = -1;
    for (; p < end; ++p) {
      const char ch = c->text[p];
      if (ch == '\'' || ch == '"') return kOk;  // a quote stops the test
      if (ch == '(' || ch == '[' || ch == '{') ++depth;
      if (ch == ')' || ch == ']' || ch == '}') {
        if (--depth == 0) {
          close = p;
          break;
        }
      }
    }
    if (close < 0) {
      // An unclosed bracket is an error here only when the search ran to the end of the text.
      // Otherwise the statement is handed over as a call.
      if (p >= c->length) return kKxUnterminatedOutputs;
      return kOk;
    }
    int32_t q = close + 1;
    while (q < end && IsBlank(c->text[q])) ++q;
    // The bracket is an output list only if a single "=" follows it. `[a, b] = f(x)` goes on to
    // the names, whereas `[a, b] == c` is an expression and stays a call.
    if (At(c, q) != '=' || At(c, q + 1) == '=') return kOk;
    for (int32_t k = start + 1; k <= close; ++k) {
      const char ch = c->text[k];
      if (!(IsIdentifierChar(ch) || IsBlank(ch) || ch == ',' || ch == ']' || ch == ')')) {
        return kKxBadHandlerAssignment;
      }
    }
    const char wantedClose = open == '[' ? ']' : ')';
    int32_t p2 = start + 1;
    for (;;) {
      while (p2 < close && IsBlank(c->text[p2])) ++p2;
      if (p2 < close && c->text[p2] == ',') ++p2;
      while (p2 < close && IsBlank(c->text[p2])) ++p2;
      if (p2 >= close) break;
      if (!IsIdentifierStart(c->text[p2])) return kKxUnbalancedOutputs;
      Span name{p2, 0};
      while (p2 < close && IsIdentifierChar(c->text[p2])) ++p2;
      name.length = p2 - name.start;
      int32_t code = 0;
      if (Status status = AcceptVariableName(c, kind, name, &code)) return status;
      // Codes are appended behind the two counts, and the count is raised with each one: `[a, b] =
      // f(x)` leaves two codes and a count of 2. The count is reached by its word index, not by a
      // kept address.
      if (Status status = AppendRecordWords(c->h, &code, 1)) return status;
      const int32_t outputs = payload + kHandlerOutputCountWord;
      SetRecordWord(c->h, outputs, RecordWord(c->h, outputs) + 1);
    }
    // The depth count above treats all brackets alike, so `[a)` gets this far and is refused by
    // comparing the closing character with the one that belongs to the opening.
    if (c->text[close] != wantedClose) return kKxUnbalancedOutputs;
    if (At(c, q) != '=') return kKxMissingEqual;
    *callStart = q + 1;
    return kOk;
  }
  // name = call: the first "=" at depth 0 not followed by "=".
  int32_t depth = 0;
  int32_t equal = -1;
  for (int32_t p = start; p < end; ++p) {
    const char ch = c->text[p];
    if ((ch == '\'' || ch == '"') && QuoteOpensString(c, p)) {
      // One less than the position after the string, because the loop adds it again. An "=" inside
      // a string or inside brackets belongs to the call and makes no assignment.
      p = PassString(c, p) - 1;
      continue;
    }
    if (ch == '(' || ch == '[' || ch == '{') ++depth;
    if (ch == ')' || ch == ']' || ch == '}') --depth;
    if (ch == '=' && depth == 0 && At(c, p + 1) != '=') {
      equal = p;
      break;
    }
  }
  if (equal < 0) return kOk;
  // Just one identifier may stand before "=", with blanks around it: `x = f(y)` passes, while `x y
  // = f(z)` and `x(1) = f(z)` answer kKxBadHandlerAssignment. A name that begins with a digit gets
  // through the loop and is refused after it.
  Span name{-1, 0};
  for (int32_t p = start; p < equal; ++p) {
    const char ch = c->text[p];
    if (IsBlank(ch)) continue;
    if (!IsIdentifierChar(ch) || name.start >= 0) return kKxBadHandlerAssignment;
    name.start = p;
    while (p < equal && IsIdentifierChar(c->text[p])) ++p;
    name.length = p - name.start;
    --p;
  }
  if (name.start < 0 || !IsIdentifierStart(c->text[name.start])) return kKxBadHandlerAssignment;
  int32_t code = 0;
  if (Status status = AcceptVariableName(c, kind, name, &code)) return status;
  if (Status status = AppendRecordWords(c->h, &code, 1)) return status;
  SetRecordWord(c->h, payload + kHandlerOutputCountWord, 1);
  *callStart = equal + 1;
  return kOk;
}

// Compiles the call with the payload open for the "+genericFun0" hook;
// then stores the compiled value behind the inputs. The value's header
// keeps the file's line of the statement, which the handler's errors name.
Status CompileHandlerCall(AppCompilation* c, int32_t payload, int32_t callStart, int32_t end,
                          int32_t line) {
  InterpreterContext* ctx = Ctx(c);
  // The header was appended with -1 as its id. The real id must be in place before the call
  // compiles, because AddHandlerInputByName then looks the application up by window id.
  SetRecordWord(c->h, c->header + kAppHeaderIdWord, c->id);
  uint8_t* w = FindWindowRecord(c->id, c->h);
  // Tells the hook which payload receives the input codes while the call compiles. It is set back
  // to -1 before the status is looked at, so that after a failure too the hook finds no open
  // payload and claims no name.
  WriteField(w, kWinPendingHandler, payload);
  // Replaces the context of whatever was running; CompileApplicationText saved that one and puts
  // it back on each of its ways out.
  PlotBuiltinContext* plot = PlotContextOf(ctx);
  *plot = PlotBuiltinContext{c->h, c->id, 0, 0};
  while (callStart < end && IsBlank(c->text[callStart])) ++callStart;
  const int32_t outputs = RecordWord(c->h, payload + kHandlerOutputCountWord);
  Status status =
      CompileInlineCode(ctx, c->text + callStart, end - callStart, c->library, outputs, line);
  // Compiling may move the block, so the window record is looked up again instead of using the
  // earlier address.
  w = FindWindowRecord(c->id, c->h);
  WriteField(w, kWinPendingHandler, -1);
  if (status != 0) return status;
  const int32_t inputs = RecordWord(c->h, payload + kHandlerInputCountWord);
  // The hook wrote the input codes beyond the words in use and raised only the count. Now that
  // both counts are final the mark is moved over the codes to the place of the value; without this
  // step the value would be copied over the inputs.
  SetRecordWordsUsed(c->h, static_cast<int32_t>(payload + HandlerValueWord(inputs, outputs)));
  const int32_t cells = GetValueStorageSize(ctx, 0);
  const int32_t used = RecordWordsUsed(c->h);
  // A cell is a double and takes two record words, so a value of 10 cells needs 20. The comparison
  // is made in 64 bits so that doubling cannot overflow, and the value is popped on either way
  // out.
  if (int64_t{cells} * 2 > int64_t{RecordWordCapacity(c->h)} - used) {
    PopValues(ctx, 1);
    return kKxNotEnoughMemoryForFile;
  }
  CopyValueOut(ctx, 0, reinterpret_cast<double*>(RecordWordAddress(c->h, used)));
  PopValues(ctx, 1);
  SetRecordWordsUsed(c->h, used + cells * 2);
  return kOk;
}

// {nIn, nOut, outputs, inputs, compiled call} at the words in use.
// *hasInputs tells a variable initialiser to become a make handler.
Status ParseHandlerDeclaration(AppCompilation* c, int32_t kind, bool* hasInputs) {
  const int32_t payload = RecordWordsUsed(c->h);
  const int32_t counts[kHandlerCodesWord] = {0, 0};
  if (Status status = AppendRecordWords(c->h, counts, kHandlerCodesWord)) return status;
  SkipBlanks(c);
  if (AtEnd(c)) return kKxMissingHandler;
  // Remembered because the scan below moves line on over brackets that span several lines.
  const int32_t firstLine = c->line;
  Span statement;
  if (Status status = ScanBalancedBrackets(c, false, &statement)) return status;
  const int32_t end = statement.start + statement.length;
  int32_t callStart = statement.start;
  if (Status status = ParseOutputs(c, kind, payload, statement.start, end, &callStart)) {
    return status;
  }
  if (Status status = CompileHandlerCall(c, payload, callStart, end, firstLine)) {
    // An unbalanced statement runs on to the end of the text: the error
    // names the line the statement began on.
    c->line = firstLine;
    return status;
  }
  // Read after the call has compiled, since the hook counted the inputs during the compilation.
  const int32_t nIn = RecordWord(c->h, payload + kHandlerInputCountWord);
  const int32_t nOut = RecordWord(c->h, payload + kHandlerOutputCountWord);
  if (hasInputs != nullptr) *hasInputs = nIn > 0;
  const int32_t inputCodes = static_cast<int32_t>(payload + HandlerInputCodesWord(nOut));
  // The listening host gets names before their number. For a handler with the inputs a and b and
  // the output c it hears a, b, 2, then c, 1. A nonzero answer to any of these ends the
  // compilation.
  for (int32_t k = 0; k < nIn; ++k) {
    if (Status status = TellName(c, RecordWord(c->h, inputCodes + k))) return status;
  }
  if (Status status = Tell(c, kHookInputCount, nIn)) return status;
  for (int32_t k = 0; k < nOut; ++k) {
    if (Status status = TellName(c, RecordWord(c->h, payload + kHandlerCodesWord + k)))
      return status;
  }
  return Tell(c, kHookOutputCount, nOut);
}

// The declaration told to the hook: an element id first (as an 8-byte
// double), then the kind's keyword with 4 for items and handlers with an
// id, else 3.
Status TellDeclaration(AppCompilation* c, int32_t kind, bool withId, int32_t elementId) {
  if (withId) {
    const double value = elementId;
    if (Status status = Tell(c, kHookElementId, 0, reinterpret_cast<const char*>(&value),
                             static_cast<int32_t>(sizeof value))) {
      return status;
    }
  }
  const bool item = kind == kRecordMenu || kind == kRecordImport || kind == kRecordExport;
  const char* keyword = KeywordOfKind(kind);
  return Tell(c, kHookDeclaration, item || withId ? 4 : 3, keyword, -1);
}

// A whole handler record: {kind, length[, id word], payload}.
Status WriteHandlerRecord(AppCompilation* c, int32_t kind, bool idWord, int32_t elementId) {
  if (Status status = MakeLibraryReady(c)) return status;
  int32_t record = 0;
  if (Status status = BeginRecord(c, kind, &record)) return status;
  if (idWord) {
    if (Status status = AppendRecordWords(c->h, &elementId, 1)) return status;
  }
  if (Status status = ParseHandlerDeclaration(c, kind, nullptr)) return status;
  // An element id of -1 means that none was written. The word is stored all the same, to keep the
  // record's layout, but the hook hears of no id.
  if (Status status = TellDeclaration(c, kind, idWord && elementId != -1, elementId)) return status;
  PatchRecordLength(c, record);
  return kOk;
}

// --- definitions --------------------------------------------------------------------

// The first record of a kind in this application whose string field (the
// payload's first) the predicate accepts: its word index, or -1.
template <typename Predicate>
int32_t FindOwnStringRecord(AppCompilation* c, int32_t kind, Predicate accepts) {
  const int32_t used = RecordWordsUsed(c->h);
  // Starts at this application's header, so definitions and languages of applications compiled
  // earlier are not found. A record of length 0 would hold the walk in one place, hence the way
  // out below.
  for (int32_t i = c->header; i < used;) {
    const int32_t n = RecordLengthAt(c->h, i);
    if (n == 0) break;
    const char* t = nullptr;
    int32_t m = 0;
    if (RecordWord(c->h, i + kRecordKindWord) == kind &&
        ReadStringField(c->h, i + kRecordPayloadWord, i + n, &t, &m) && accepts(t, m)) {
      return i;
    }
    i += n;
  }
  return -1;
}

// The first record with the name is the one that counts. Names are compared by length and bytes,
// so upper and lower case differ.
bool LookupDefinedName(AppCompilation* c, const char* name, int32_t length, int32_t* value) {
  const int32_t i = FindOwnStringRecord(c, kRecordDefine, [&](const char* t, int32_t m) {
    return m == length && std::memcmp(t, name, static_cast<size_t>(m)) == 0;
  });
  if (i < 0) return false;
  // The value follows the name.
  *value = RecordWord(c->h, i + kRecordPayloadWord + StringFieldWords(length));
  return true;
}

Status ParseDefine(AppCompilation* c) {
  int32_t record = 0;
  if (Status status = BeginRecord(c, kRecordDefine, &record)) return status;
  if (Status status = MakeLibraryReady(c)) return status;
  Span name;
  // A definition is a name of the language: longer ones are no name.
  if (!ScanIdentifier(c, &name) || name.length > kNameLimit) return kKxBadDefine;
  SkipBlanks(c);
  if (At(c, c->pos) != '=') return kKxBadDefine;
  ++c->pos;
  SkipBlanks(c);
  int32_t value = 0;
  if (MatchKeyword(c, "_auto")) {
    value = ++c->autoCounter;
  } else {
    bool found = false;
    if (Status status = ScanInteger(c, &value, &found, kKxBadDefine)) return status;
    if (!found) {
      Span other;
      // A definition may take its value from an earlier one, as in `define b = a` after `define a
      // = 3`, which stores 3 for b. A name that is not defined above this line answers
      // kKxBadDefine.
      if (!ScanIdentifier(c, &other) ||
          !LookupDefinedName(c, c->text + other.start, other.length, &value)) {
        return kKxBadDefine;
      }
    }
  }
  // Name and value are appended only after the lookup above. Until then the open record is a bare
  // frame with a matching length, so the walk in FindOwnStringRecord steps over it and ends; with
  // the name already written it would step into the payload.
  if (Status status = AppendStringField(c->h, c->text + name.start, name.length)) return status;
  if (Status status = AppendRecordWords(c->h, &value, 1)) return status;
  PatchRecordLength(c, record);
  // The name was scanned as a name and the value is a number: the text
  // holds nothing else.
  const std::string definition =
      "define " + std::string(c->text + name.start, static_cast<size_t>(name.length)) + "=" +
      std::to_string(value) + "\n";
  const Status status =
      CompileIntoLibrary(c, definition.data(), static_cast<int32_t>(definition.size()), c->line);
  // kErrFunNotFound is taken as success, as DeclareLibraryUse does too; any other error ends the
  // compilation on the definition's line.
  return status == kErrFunNotFound ? kOk : status;
}

// --- sections ------------------------------------------------------------------------

Status ParseVariableSection(AppCompilation* c) {
  if (Status status = EnsureWindow(c)) return status;
  SkipBlanks(c);
  if (AtLineEndOrEnd(c)) return kOk;
  if (MatchKeyword(c, "_implicit")) {
    c->implicitMode = true;
    return kOk;
  }
  if (At(c, c->pos) == ';') {
    ++c->pos;
    return kOk;
  }
  int32_t flags = 0;
  SkipBlanks(c);
  // The flag applies to each name of this declaration, not to later `variable` sections.
  if (MatchKeyword(c, "_nondumpable")) flags = kStateFlagNotDumpable;
  bool first = true;
  for (;;) {
    SkipBlanks(c);
    if (AtLineEndOrEnd(c)) return kOk;
    if (At(c, c->pos) == ';') {
      ++c->pos;
      return kOk;
    }
    Span name;
    if (!ScanIdentifier(c, &name)) return kKxBadVarDecl;
    int32_t code = 0;
    Status status = InternName(c->text + name.start, Names(c), name.length, &code);
    // A name already in the table, perhaps from another window, is fine because its code is
    // returned. The same status from AddStateVariable below means that this instance declares the
    // variable twice, and that is an error which names the variable.
    if (status != 0 && status != kKxVariableExists) return status;
    if (Status added = AddStateVariable(Store(c), c->id, code, flags)) {
      if (added == kKxVariableExists) NameTheErrorVariable(Ctx(c), c->text + name.start, name.length);
      return added;
    }
    SkipBlanks(c);
    if (At(c, c->pos) == '=' && At(c, c->pos + 1) != '=') {
      // An initialiser is allowed for a single name: `variable x = 3` compiles, but `variable x, y
      // = 3` answers kKxBadVarDecl.
      if (!first) return kKxBadVarDecl;
      // Goes back to the name so that the handler parser reads `x = 3` as an ordinary assignment.
      // The variable was declared just before, which is why it is accepted there as an output.
      c->pos = name.start;
      if (Status ready = MakeLibraryReady(c)) return ready;
      int32_t record = 0;
      if (Status begun = BeginRecord(c, kRecordInit, &record)) return begun;
      bool hasInputs = false;
      if (Status parsed = ParseHandlerDeclaration(c, kRecordInit, &hasInputs)) return parsed;
      // The record is opened as an init handler because the inputs are known only after the call
      // has compiled. `variable x = f(y)` with a variable y becomes a make handler and then takes
      // part in the check for circles; `variable x = 3` stays an init handler.
      if (hasInputs) SetRecordWord(c->h, record + kRecordKindWord, kRecordMake);
      if (Status told = TellDeclaration(c, hasInputs ? kRecordMake : kRecordInit, false, -1)) {
        return told;
      }
      PatchRecordLength(c, record);
      return kOk;
    }
    first = false;
  }
}

Status ParseUseSection(AppCompilation* c, int32_t keywordStart) {
  Span name;
  SkipBlanks(c);
  // The test before the scan refuses a leading comma, which ScanIdentifier alone would pass over.
  if (AtEnd(c) || !IsIdentifierStart(c->text[c->pos]) || !ScanIdentifier(c, &name)) {
    return kKxBadUse;
  }
  // Stores the statement from its keyword to the end of the name, not the name alone.
  if (Status status = StoreStringRecord(c, kRecordUse, Span{keywordStart, c->pos - keywordStart})) {
    return status;
  }
  if (Status status = EnsureWindow(c)) return status;
  CloseFigure(c);
  return MakeLibraryReady(c);
}

// Only the part after the first ";" is compared when there is one, so "English;en" and
// "Anglais;en" name the same language. A string without ";" is compared whole.
bool SameLanguage(const char* a, int32_t n, const char* b, int32_t m) {
  const char* sa = static_cast<const char*>(std::memchr(a, ';', static_cast<size_t>(n)));
  const char* sb = static_cast<const char*>(std::memchr(b, ';', static_cast<size_t>(m)));
  if (sa != nullptr) {
    n -= static_cast<int32_t>(sa + 1 - a);
    a = sa + 1;
  }
  if (sb != nullptr) {
    m -= static_cast<int32_t>(sb + 1 - b);
    b = sb + 1;
  }
  return n == m && std::memcmp(a, b, static_cast<size_t>(n)) == 0;
}

// An earlier beginlanguage record of this application naming the same
// language: its offset from the header, or -1.
int32_t EarlierLanguage(AppCompilation* c, const Span& s) {
  const int32_t i = FindOwnStringRecord(c, kRecordBeginLanguage, [&](const char* t, int32_t m) {
    return SameLanguage(t, m, c->text + s.start, s.length);
  });
  return i < 0 ? -1 : i - c->header;
}

// The host loads the extensions an application names as the compiler
// meets them (a host without a loader leaves that to the dump's reader).
Status TellExtension(AppCompilation* c, const Span& s) {
  const FrameworkHostRecord* host = HeaderHost(c->h);
  if (host == nullptr || host->extensionNamed == nullptr) return kOk;
  return host->extensionNamed(Ctx(c), c->text + s.start, s.length, host->extensionNamedData);
}

Status ParseStringSection(AppCompilation* c, int32_t kind) {
  if (kind == kRecordBeginMenu) {
    // The depths are raised before the name is read and are not taken back on an error, which ends
    // the compilation anyway. One level of each is allowed: a second `beginmenu` before `endmenu`
    // makes the depth 2 and is refused, and so is a submenu within a submenu.
    if (++c->menuDepth != 1) return kKxNestedMenu;
    if (c->bareMenuSeen) return kKxMenuOutsideBlock;
    c->menuBlockSeen = true;
  } else if (kind == kRecordBeginSubmenu) {
    if (++c->submenuDepth >= 2) return kKxNestedSubmenu;
  }
  Span s;
  if (Status status = ScanQuotedString(c, &s)) return status;
  if (s.length == 0) return kKxEmptyString;
  if (kind == kRecordBeginLanguage) {
    // A language that returns later in the text gets a short record pointing at its first block
    // instead of a second beginlanguage record. The pointer counts from the application header, so
    // it does not depend on where the application's records lie.
    const int32_t earlier = EarlierLanguage(c, s);
    if (earlier >= 0) {
      const int32_t words[kLanguageEarlierWord + 1] = {kRecordLanguage, kLanguageEarlierWord + 1,
                                                       earlier};
      return AppendRecordWords(c->h, words, kLanguageEarlierWord + 1);
    }
    // Taken before the record is written, because the words in use then still mark the record's
    // start. The first language of the text becomes the window's language, stored as this same
    // offset.
    const int32_t offset = RecordWordsUsed(c->h) - c->header;
    if (Status status = StoreStringRecord(c, kind, s)) return status;
    if (!c->firstLanguageDone) {
      c->firstLanguageDone = true;
      WriteField(FindWindowRecord(c->id, c->h), kWinLanguage, offset);
    }
    return kOk;
  }
  if (Status status = StoreStringRecord(c, kind, s)) return status;
  if (kind == kRecordTitle) return Tell(c, kHookTitle, 0, c->text + s.start, s.length);
  if (kind == kRecordExtension) return TellExtension(c, s);
  if (kind == kRecordFigure) {
    c->figureOpen = true;
    c->figureSlots = 0;
    return Tell(c, kHookFigure, 0, c->text + s.start, s.length);
  }
  return kOk;
}

Status ParseBlockSection(AppCompilation* c, int32_t kind) {
  Span s;
  int32_t line = 0;
  if (Status status = ScanTextBlock(c, &s, &line)) return status;
  // A replaced data section is still scanned, so that the position gets past it and an unclosed
  // block is reported, but its text is not stored.
  if (kind == kRecordData && c->data != nullptr) return kOk;
  return StoreStringRecord(c, kind, s);
}

struct UiOption {
  const char* name;
  int32_t set;
  int32_t clear;
};
constexpr UiOption kUiOptions[] = {
    {"noplotchoice", 0x07, 0}, {"plotchoice", 0, 0x07}, {"noselectall", 0x08, 0},
    {"selectall", 0, 0x08},    {"nofigoptions", 0x10, 0}, {"figoptions", 0, 0x10},
    {"noappmenus", 0x22, 0},   {"appmenus", 0, 0x20},    {"notoolbar", 0x40, 0},
    {"toolbar", 0, 0x40},      {"noresize", 0x80, 0},    {"resize", 0, 0x80},
};

Status ParseUserInterface(AppCompilation* c) {
  int32_t flags = 0;
  for (;;) {
    SkipBlanks(c);
    if (AtLineEndOrEnd(c)) break;
    if (At(c, c->pos) == ',') {
      ++c->pos;
      continue;
    }
    bool matched = false;
    for (const UiOption& option : kUiOptions) {
      if (MatchKeyword(c, option.name)) {
        // Options take effect in the order written, starting from 0, and a later one can undo an
        // earlier: `noresize` gives 0x80 and a following `resize` clears it to 0 again.
        flags = (flags | option.set) & ~option.clear;
        matched = true;
        break;
      }
    }
    if (!matched) return kKxUnknownUiOption;
  }
  const int32_t words[kUiOptionsWord + 1] = {kRecordUserInterface, kUiOptionsWord + 1, flags};
  if (Status status = AppendRecordWords(c->h, words, kUiOptionsWord + 1)) return status;
  WriteField(FindWindowRecord(c->id, c->h), kWinUiOptions, flags);
  return kOk;
}

Status ParseEndSection(AppCompilation* c, int32_t kind) {
  // An `endmenu` must bring the depth from 1 to 0; without an open menu it would become -1 and is
  // refused. An `endsubmenu` is likewise refused when no submenu is open.
  if (kind == kRecordEndMenu && --c->menuDepth != 0) return kKxEndMenuMismatch;
  if (kind == kRecordEndSubmenu && --c->submenuDepth < 0) return kKxEndSubmenuMismatch;
  const int32_t words[kRecordFrameWords] = {kind, kRecordFrameWords};
  return AppendRecordWords(c->h, words, kRecordFrameWords);
}

Status ParseEmbeddedFile(AppCompilation* c) {
  Span name;
  if (Status status = ScanQuotedString(c, &name)) return status;
  Span block;
  int32_t line = 0;
  if (Status status = ScanTextBlock(c, &block, &line)) return status;
  int32_t record = 0;
  if (Status status = BeginRecord(c, kRecordEmbeddedFile, &record)) return status;
  if (Status status = AppendStringField(c->h, c->text + name.start, name.length)) return status;
  if (Status status = AppendStringField(c->h, c->text + block.start, block.length)) return status;
  PatchRecordLength(c, record);
  return kOk;
}

// The key string of `keydown`: one byte, one UTF-8 character or a key name.
Status KeyStringBytes(const char* s, int32_t n, char* out, int32_t* outLength) {
  static const struct {
    const char* name;
    const char* utf8;
  } kNames[] = {{"up", "\xEF\x9C\x80"}, {"down", "\xEF\x9C\x81"}, {"left", "\xEF\x9C\x82"},
                {"right", "\xEF\x9C\x83"}};
  for (const auto& key : kNames) {
    if (n == static_cast<int32_t>(std::strlen(key.name)) &&
        std::memcmp(s, key.name, static_cast<size_t>(n)) == 0) {
      std::memcpy(out, key.utf8, 3);
      *outLength = 3;
      return kOk;
    }
  }
  const auto lead = static_cast<unsigned char>(n > 0 ? s[0] : 0);
  // The first byte tells how many bytes the character has. For the bytes C3 A9 it gives 2, which
  // equals n, and the second byte has the form of a continuation. A lone continuation byte gives 0
  // and so fits no length, and two plain letters fail because 1 is expected. At most four bytes
  // are copied, the size ParseKeyDown provides.
  const int32_t expected = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
  if (n == 0 || n != expected) return kKxCharExpected;
  for (int32_t k = 1; k < n; ++k) {
    if ((static_cast<unsigned char>(s[k]) & 0xC0) != 0x80) return kKxCharExpected;
  }
  std::memcpy(out, s, static_cast<size_t>(n));
  *outLength = n;
  return kOk;
}

Status ParseKeyDown(AppCompilation* c) {
  if (Status status = MakeLibraryReady(c)) return status;
  SkipBlanks(c);
  char key[4] = {};
  int32_t keyLength = 0;
  if (At(c, c->pos) == '"') {
    Span s;
    if (Status status = ScanQuotedString(c, &s)) return status;
    if (Status status = KeyStringBytes(c->text + s.start, s.length, key, &keyLength)) return status;
  } else {
    // A handler without a key serves any key and may stand once. Handlers for a named key are not
    // counted here; the record of the general one holds an empty key string.
    if (c->appBits & kBitAnyKey) return kKxMultipleDeclaration;
    c->appBits |= kBitAnyKey;
  }
  int32_t record = 0;
  if (Status status = BeginRecord(c, kRecordKeyDown, &record)) return status;
  if (Status status = AppendStringField(c->h, key, keyLength)) return status;
  if (Status status = ParseHandlerDeclaration(c, kRecordKeyDown, nullptr)) return status;
  if (Status status = TellDeclaration(c, kRecordKeyDown, false, -1)) return status;
  PatchRecordLength(c, record);
  return kOk;
}

Status ParseVariableList(AppCompilation* c) {
  SkipBlanks(c);
  if (MatchKeyword(c, "_all")) {
    // `_all` is written as a count of 0 with no codes behind it, the same words that an empty list
    // `{}` leaves.
    const int32_t zero = 0;
    return AppendRecordWords(c->h, &zero, 1);
  }
  if (At(c, c->pos) != '{') return kKxMissingVariableList;
  ++c->pos;
  // The count is written as 0 first and raised with each name, so its index is kept while codes
  // are appended behind it.
  const int32_t countWord = RecordWordsUsed(c->h);
  const int32_t zero = 0;
  if (Status status = AppendRecordWords(c->h, &zero, 1)) return status;
  for (;;) {
    SkipBlanks(c);
    if (AtEnd(c)) return kKxUnterminatedVariableList;
    const char ch = c->text[c->pos];
    if (ch == '}') {
      ++c->pos;
      return kOk;
    }
    if (IsLineEnd(ch)) {
      // Inside the list a line end is accepted only when "}" is the next thing after it. Otherwise
      // position and line go back, so that the error names the line on which the list broke off
      // and not the one found by looking ahead.
      const int32_t save = c->pos;
      const int32_t line = c->line;
      SkipBlanksAndLines(c);
      if (At(c, c->pos) == '}' && !AtEnd(c)) continue;
      c->pos = save;
      c->line = line;
      return kKxBadVariableList;
    }
    if (ch == ',') {
      ++c->pos;
      continue;
    }
    Span name;
    if (!IsIdentifierStart(ch) || !ScanIdentifier(c, &name)) return kKxBadVariableList;
    int32_t code = 0;
    if (Status status = AcceptVariableName(c, 0, name, &code)) return status;
    if (Status status = AppendRecordWords(c->h, &code, 1)) return status;
    SetRecordWord(c->h, countWord, RecordWord(c->h, countWord) + 1);
  }
}

Status ParseTwoStringHandler(AppCompilation* c, int32_t kind) {
  if (Status status = MakeLibraryReady(c)) return status;
  Span first;
  if (Status status = ScanQuotedString(c, &first)) return status;
  int32_t record = 0;
  if (Status status = BeginRecord(c, kind, &record)) return status;
  if (Status status = AppendStringField(c->h, c->text + first.start, first.length)) return status;
  if (kind == kRecordDocOpen || kind == kRecordDocSave) {
    SkipBlanks(c);
    // The second string may be missing for these kinds. The span then keeps its length of 0 and an
    // empty field is written, so that the handler payload follows two strings in either case.
    Span second;
    if (At(c, c->pos) == '"') {
      if (Status status = ScanQuotedString(c, &second)) return status;
    }
    if (Status status = AppendStringField(c->h, c->text + second.start, second.length)) {
      return status;
    }
  }
  if (Status status = ParseHandlerDeclaration(c, kind, nullptr)) return status;
  if (Status status = TellDeclaration(c, kind, false, -1)) return status;
  PatchRecordLength(c, record);
  return kOk;
}

Status ParseWatch(AppCompilation* c) {
  if (Status status = MakeLibraryReady(c)) return status;
  int32_t record = 0;
  if (Status status = BeginRecord(c, kRecordWatch, &record)) return status;
  if (Status status = ParseVariableList(c)) return status;
  if (Status status = ParseHandlerDeclaration(c, kRecordWatch, nullptr)) return status;
  if (Status status = TellDeclaration(c, kRecordWatch, false, -1)) return status;
  PatchRecordLength(c, record);
  return kOk;
}

// --- menu, import and export items ------------------------------------------------------------

char ItemLetter(int32_t kind) {
  return kind == kRecordMenu ? 'M' : kind == kRecordImport ? 'I' : 'E';
}

// Derived from the heap position at each use. The pointer must not be kept over a compilation or
// an append, either of which may move the heap.
char* FlagsText(AppCompilation* c) {
  return reinterpret_cast<char*>(DisplayListHeapOf(c->h) + c->flagsHeapPosition);
}

// Appends to the menu-state text; kKxPlotOverflow when the scratch block is full, so
// that the caller grows the memory and compiles again.
Status AppendFlags(AppCompilation* c, const char* text, int32_t length) {
  // With no scratch buffer the text is dropped and the items compile without it. A buffer that is
  // too small is an error instead, and nothing is written of the piece that did not fit.
  if (c->flagsBytes == 0) return kOk;
  if (length > c->flagsBytes - c->flagsWritten) return kKxPlotOverflow;
  std::memcpy(FlagsText(c) + c->flagsWritten, text, static_cast<size_t>(length));
  c->flagsWritten += length;
  return kOk;
}
Status AppendFlags(AppCompilation* c, const char* text) {
  return AppendFlags(c, text, static_cast<int32_t>(std::strlen(text)));
}

void TakeFlagsBuffer(AppCompilation* c) {
  if (c->flagsBytes != 0) return;
  int32_t position = 0;
  int64_t bytes = 0;
  GetFreeDisplayListSpace(c->h, &position, &bytes);
  if (bytes <= kMenuFlagsMinimumBlock) return;
  c->flagsHeapPosition = position;
  c->flagsBytes = bytes;
  // The lists are written behind room left for the function head. The head can be written only at
  // the end, when all variables that become its parameters are declared.
  c->flagsWritten = kMenuFlagsListStart;
}

// Needs kRecordImport to be the lowest of the three item kinds, because a negative shift count is
// undefined.
int32_t RunBit(int32_t kind) { return 1 << (kind - kRecordImport); }

Status BeginItemRun(AppCompilation* c, int32_t kind) {
  char opening[16];
  // Each kind fills one matrix, a row for each item. Two plain menu items and an import give
  // ";_M=[1,0", a new row "1,0", then "];" and "_I=[1" on the next line. A matrix cannot be opened
  // again, so a menu item after that import answers kKxMultipleDeclaration.
  if (c->lastItemKind == kind) return AppendFlags(c, "\n");
  if (c->closedRuns & RunBit(kind)) return kKxMultipleDeclaration;
  if (c->lastItemKind != 0) {
    c->closedRuns |= RunBit(c->lastItemKind);
    std::snprintf(opening, sizeof opening, "];\n_%c=[", ItemLetter(kind));
  } else {
    std::snprintf(opening, sizeof opening, ";_%c=[", ItemLetter(kind));
  }
  c->lastItemKind = kind;
  return AppendFlags(c, opening);
}

// "_checkmark(...)" and "_enable(...)" options (":" forms too); the last
// one of each counts.
Status ParseItemOptions(AppCompilation* c, int32_t kind, Span* enable, Span* check) {
  for (;;) {
    SkipBlanks(c);
    const bool checkmark =
        kind == kRecordMenu && (Follows(c, c->pos, "_checkmark") || Follows(c, c->pos, ":checkmark"));
    const bool enabling = Follows(c, c->pos, "_enable") || Follows(c, c->pos, ":enable");
    if (!checkmark && !enabling) return kOk;
    // "_checkmark" and ":checkmark" have 10 characters, "_enable" and ":enable" 7. On import and
    // export items `_checkmark` is not an option, so it ends the options and is read as part of
    // the handler.
    c->pos += checkmark ? 10 : 7;
    Span expression;
    if (Status status = ScanBalancedBrackets(c, true, &expression)) return status;
    *(checkmark ? check : enable) = expression;
    c->optionsSeen = true;
  }
}

Status ParseItem(AppCompilation* c, int32_t kind) {
  TakeFlagsBuffer(c);
  if (kind == kRecordMenu && c->menuDepth == 0) {
    if (c->menuBlockSeen) return kKxMenuOutsideBlock;
    c->bareMenuSeen = true;
  }
  if (Status status = BeginItemRun(c, kind)) return status;
  // Taken after BeginItemRun, so that the row holds this item's expressions without the separator
  // or the list opening. LineOfFailingItem depends on this when it puts a row between brackets of
  // its own.
  const int64_t rowStart = c->flagsWritten;
  const int32_t itemLine = c->line;
  int32_t record = 0;
  if (Status status = BeginRecord(c, kind, &record)) return status;
  if (kind == kRecordImport) {
    const int32_t links[kImportLabelWord - kImportLinkWord] = {-1, -1};
    if (Status status = AppendRecordWords(c->h, links, kImportLabelWord - kImportLinkWord)) {
      return status;
    }
  }
  Span label;
  if (Status status = ScanQuotedString(c, &label)) return status;
  if (Status status = AppendStringField(c->h, c->text + label.start, label.length)) return status;
  if (Status status = Tell(c, kHookLabel, 0, c->text + label.start, label.length)) return status;
  SkipBlanks(c);
  if (AtEnd(c)) return kKxBadLabelEnd;
  Span enable{-1, 0};
  Span check{-1, 0};
  if (Status status = ParseItemOptions(c, kind, &enable, &check)) return status;
  // An item without options counts as enabled and not checked: a menu item writes the row "1,0",
  // an import or export item just "1".
  Status status = enable.start >= 0 ? AppendFlags(c, c->text + enable.start, enable.length)
                                    : AppendFlags(c, "1");
  if (status == 0 && kind == kRecordMenu) {
    status = AppendFlags(c, ",");
    if (status == 0) {
      status = check.start >= 0 ? AppendFlags(c, c->text + check.start, check.length)
                                : AppendFlags(c, "0");
    }
  }
  if (status != 0) return status;
  if (c->flagsBytes != 0) c->flagsRows.push_back({rowStart, c->flagsWritten, itemLine});
  if (Status ready = MakeLibraryReady(c)) return ready;
  if (Status parsed = ParseHandlerDeclaration(c, kind, nullptr)) return parsed;
  if (Status told = TellDeclaration(c, kind, false, -1)) return told;
  PatchRecordLength(c, record);
  return kOk;
}

// --- handler sections --------------------------------------------------------------------

struct HandlerKeyword {
  const char* keyword;
  int32_t kind;
  int32_t slot;  // figure slot bits, 0 for handlers outside figures
  bool takesId;
};

// A handler without an id takes its slot in the figure. `mousedrag` and `mousedragcont` share 0x4,
// so one figure has one or the other. `fighandler` takes all ten bits, 0x3FF, and thereby shuts
// out every other handler without an id.
constexpr HandlerKeyword kFigureHandlers[] = {
    {"mousedown", kRecordMouseDown, 0x2, true},
    {"mousedrag", kRecordMouseDrag, 0x4, true},
    {"mousedragcont", kRecordMouseDragCont, 0x4, true},
    {"mouseup", kRecordMouseUp, 0x8, true},
    {"mousedoubleclick", kRecordMouseDoubleClick, 0x10, true},
    {"mouseover", kRecordMouseOver, 0x20, true},
    {"mouseout", kRecordMouseOut, 0x40, false},
    {"mousescroll", kRecordMouseScroll, 0x80, true},
    {"dragin", kRecordDragIn, 0x100, true},
    {"dragout", kRecordDragOut, 0x200, true},
    {"draw", kRecordDraw, 0x1, false},
    {"fighandler", kRecordFigHandler, kAllFigureSlots, false},
};

// The optional element id: an integer or a defined name, with *found false
// when none stands here (nothing consumed).
Status ScanElementId(AppCompilation* c, int32_t* id, bool* found) {
  SkipBlanks(c);
  if (Status status = ScanInteger(c, id, found, kKxSyntaxError)) return status;
  if (*found || !IsIdentifierStart(At(c, c->pos)) || AtEnd(c)) return kOk;
  // A name here may be a defined element id or already the beginning of the handler call. In
  // `mousedown f(x)` the name f is not defined, so the position returns to it and the handler is
  // read from there.
  const int32_t save = c->pos;
  Span name;
  ScanIdentifier(c, &name);
  *found = LookupDefinedName(c, c->text + name.start, name.length, id);
  if (!*found) c->pos = save;
  return kOk;
}

Status ParseFigureHandler(AppCompilation* c, const HandlerKeyword& k) {
  int32_t elementId = -1;
  bool hasId = false;
  if (k.takesId) {
    if (Status status = ScanElementId(c, &elementId, &hasId)) return status;
  }
  if (!c->figureOpen) return kKxDeclarationNotHere;
  if (!hasId) {
    // `fighandler` asks for no slot to be taken, the others for their own to be free. After `draw`
    // the slots are 0x1 and `fighandler` is refused; after `fighandler` they are 0x3FF and `draw`
    // is refused. Handlers with an element id are not counted, so a figure may have several for
    // different elements.
    if (k.kind == kRecordFigHandler ? c->figureSlots != 0 : (c->figureSlots & k.slot) != 0) {
      return kKxMultipleDeclaration;
    }
    c->figureSlots |= k.slot;
  }
  return WriteHandlerRecord(c, k.kind, k.takesId, elementId);
}

Status ParseOnceHandler(AppCompilation* c, int32_t kind, int32_t bit) {
  if (c->appBits & bit) return kKxMultipleDeclaration;
  c->appBits |= bit;
  return WriteHandlerRecord(c, kind, false, -1);
}

// --- the main loop --------------------------------------------------------------------

enum SectionKind {
  kSecVariable, kSecFunction, kSecUse, kSecString, kSecBlock, kSecUserInterface, kSecContents,
  kSecHandler, kSecOnce, kSecData, kSecTwoStrings, kSecEmbeddedFile, kSecDefine, kSecItem,
  kSecEnd, kSecKeyDown, kSecWatch, kSecFigureHandler,
};

struct Section {
  const char* keyword;
  SectionKind section;
  int32_t kind;
  int32_t bit;  // once-only handlers
};

// In the order the keywords are tried.
constexpr Section kSections[] = {
    {"variable", kSecVariable, 0, 0},
    {"variables", kSecVariable, 0, 0},
    {"function", kSecFunction, 0, 0},
    {"functions", kSecFunction, 0, 0},
    {"use", kSecUse, kRecordUse, 0},
    {"title", kSecString, kRecordTitle, 0},
    {"version", kSecBlock, kRecordVersion, 0},
    {"help", kSecBlock, kRecordHelp, 0},
    {"userinterface", kSecUserInterface, kRecordUserInterface, 0},
    {"contents", kSecContents, 0, 0},
    {"init", kSecHandler, kRecordInit, 0},
    {"restore", kSecHandler, kRecordRestore, 0},
    {"beforedump", kSecHandler, kRecordBeforeDump, 0},
    {"terminate", kSecHandler, kRecordTerminate, 0},
    {"input", kSecOnce, kRecordInput, kBitInput},
    {"output", kSecOnce, kRecordOutput, kBitOutput},
    {"data", kSecData, kRecordData, 0},
    {"extension", kSecString, kRecordExtension, 0},
    {"docopen", kSecTwoStrings, kRecordDocOpen, 0},
    {"docsave", kSecTwoStrings, kRecordDocSave, 0},
    {"embeddedfile", kSecEmbeddedFile, kRecordEmbeddedFile, 0},
    {"define", kSecDefine, kRecordDefine, 0},
    {"import", kSecItem, kRecordImport, 0},
    {"export", kSecItem, kRecordExport, 0},
    {"make", kSecHandler, kRecordMake, 0},
    {"publichandler", kSecTwoStrings, kRecordPublicHandler, 0},
    {"beginlanguage", kSecString, kRecordBeginLanguage, 0},
    {"endlanguage", kSecEnd, kRecordEndLanguage, 0},
    {"header", kSecString, kRecordHeader, 0},
    {"beginmenu", kSecString, kRecordBeginMenu, 0},
    {"endmenu", kSecEnd, kRecordEndMenu, 0},
    {"beginsubmenu", kSecString, kRecordBeginSubmenu, 0},
    {"endsubmenu", kSecEnd, kRecordEndSubmenu, 0},
    {"menu", kSecItem, kRecordMenu, 0},
    {"figure", kSecString, kRecordFigure, 0},
    {"separator", kSecEnd, kRecordSeparator, 0},
    {"mousedown", kSecFigureHandler, kRecordMouseDown, 0},
    {"mousedrag", kSecFigureHandler, kRecordMouseDrag, 0},
    {"mousedragcont", kSecFigureHandler, kRecordMouseDragCont, 0},
    {"mouseup", kSecFigureHandler, kRecordMouseUp, 0},
    {"mousedoubleclick", kSecFigureHandler, kRecordMouseDoubleClick, 0},
    {"mouseover", kSecFigureHandler, kRecordMouseOver, 0},
    {"mouseout", kSecFigureHandler, kRecordMouseOut, 0},
    {"mousescroll", kSecFigureHandler, kRecordMouseScroll, 0},
    {"dragin", kSecFigureHandler, kRecordDragIn, 0},
    {"dragout", kSecFigureHandler, kRecordDragOut, 0},
    {"keydown", kSecKeyDown, kRecordKeyDown, 0},
    {"idle", kSecOnce, kRecordIdle, kBitIdle},
    {"resize", kSecHandler, kRecordResize, 0},
    {"draw", kSecFigureHandler, kRecordDraw, 0},
    {"fighandler", kSecFigureHandler, kRecordFigHandler, 0},
    {"watch", kSecWatch, kRecordWatch, 0},
};

const char* KeywordOfKind(int32_t kind) {
  for (const Section& s : kSections) {
    if (s.kind == kind && s.section != kSecVariable && s.section != kSecFunction) return s.keyword;
  }
  return "";
}

bool KeepsFigureOpen(const Section& s) {
  // These sections may stand among the handlers of a figure. Any other one closes it, after which
  // `draw` or a mouse handler without a new `figure` answers kKxDeclarationNotHere.
  return s.section == kSecFigureHandler || s.section == kSecWatch || s.section == kSecDefine;
}

const HandlerKeyword* FigureHandlerOf(int32_t kind) {
  for (const HandlerKeyword& k : kFigureHandlers) {
    if (k.kind == kind) return &k;
  }
  return nullptr;
}

// `function` or `functions`: *plainLibrary when the text is a plain library
// (no block and no window yet).
Status ParseFunctionSection(AppCompilation* c, bool* plainLibrary) {
  Span block;
  int32_t line = 0;
  const Status status = ScanTextBlock(c, &block, &line);
  if (status == kKxBlockExpected && !c->windowCreated) {
    *plainLibrary = true;
    return kOk;
  }
  if (status != 0) return status;
  // The functions are not compiled at this point: the section only notes where the block lies.
  // They reach the library through DeclareFunctionBlock, and WriteSourceRecord stores the place.
  if (c->blockLength <= 0) {
    c->blockOffset = block.start;
    c->blockLength = block.length;
    c->blockLine = line;
  }
  if (Status created = EnsureWindow(c)) return created;
  CloseFigure(c);
  return kOk;
}

Status RunSection(AppCompilation* c, const Section& s, int32_t keywordStart, bool* plainLibrary) {
  // The end of the figure is told before the new section tells anything of its own, so that the
  // host hears the events in nesting order.
  if (c->figureOpen && !KeepsFigureOpen(s)) {
    if (Status status = Tell(c, kHookFigureClosed)) return status;
    CloseFigure(c);
  }
  c->sectionSeen = true;
  // These sections make the window themselves. ParseFunctionSection has to see that none exists
  // yet in order to recognise a plain library, so EnsureWindow may not come before this switch.
  switch (s.section) {
    case kSecVariable: return ParseVariableSection(c);
    case kSecFunction: return ParseFunctionSection(c, plainLibrary);
    case kSecUse: return ParseUseSection(c, keywordStart);
    default: break;
  }
  if (Status status = EnsureWindow(c)) return status;
  switch (s.section) {
    case kSecString: return ParseStringSection(c, s.kind);
    case kSecBlock:
    case kSecData: return ParseBlockSection(c, s.kind);
    case kSecUserInterface: return ParseUserInterface(c);
    case kSecContents: {
      // The string must be well formed, but nothing of it is stored.
      Span ignored;
      return ScanQuotedString(c, &ignored);
    }
    case kSecHandler: return WriteHandlerRecord(c, s.kind, false, -1);
    case kSecOnce: return ParseOnceHandler(c, s.kind, s.bit);
    case kSecTwoStrings: return ParseTwoStringHandler(c, s.kind);
    case kSecEmbeddedFile: return ParseEmbeddedFile(c);
    case kSecDefine: return ParseDefine(c);
    case kSecItem: return ParseItem(c, s.kind);
    case kSecEnd: return ParseEndSection(c, s.kind);
    case kSecKeyDown: return ParseKeyDown(c);
    case kSecWatch: return ParseWatch(c);
    // Every figure keyword of kSections needs its entry in kFigureHandlers, because the result is
    // used without a test for null.
    case kSecFigureHandler: return ParseFigureHandler(c, *FigureHandlerOf(s.kind));
    default: return kKxUnknownKeyword;
  }
}

// --- end of the text ---------------------------------------------------------------------

int32_t StateVariableTotal(AppCompilation* c) {
  int32_t n = 0;
  int32_t code = 0;
  while (StateVariableCode(Store(c), c->id, n, false, &code) == 0) ++n;
  return n;
}

// The menu-state function did not compile: each item's row is tried on
// its own behind the same head; the file's line of the first that fails
// (the current line when none does).
int32_t LineOfFailingItem(AppCompilation* c) {
  // Copied out of the scratch block, since each trial compilation below may move what FlagsText
  // points to. Each row is tried as `_M` whatever its kind, as the only question is whether its
  // expressions compile.
  const std::string head(FlagsText(c), kMenuFlagsListStart);
  for (const AppCompilation::FlagsRow& row : c->flagsRows) {
    const std::string items(FlagsText(c) + row.start, static_cast<size_t>(row.end - row.start));
    const std::string text = head + ";_M=[" + items + "];\n_I=[];\n_E=[];\n";
    if (CompileIntoLibrary(c, text.data(), static_cast<int32_t>(text.size()), 1) != 0) {
      return row.line;
    }
  }
  return c->line;
}

Status WriteMenuFlagsFunction(AppCompilation* c) {
  if (!c->optionsSeen || c->flagsBytes == 0) return kOk;
  // Closes the list of the last run. The loop below then adds an empty list for each kind without
  // items, so that all three outputs of the function have a value; with menu items alone these are
  // `_I` and `_E`.
  if (Status status = AppendFlags(c, "];\n")) return status;
  static const int32_t kKinds[3] = {kRecordMenu, kRecordImport, kRecordExport};
  for (int32_t kind : kKinds) {
    const bool hadItems = (c->closedRuns & RunBit(kind)) != 0 || c->lastItemKind == kind;
    if (hadItems) continue;
    char empty[16];
    std::snprintf(empty, sizeof empty, "_%c=[];\n", ItemLetter(kind));
    if (Status status = AppendFlags(c, empty)) return status;
  }
  // The head, padded with blanks to the lists.
  char* text = FlagsText(c);
  int32_t n = 0;
  auto put = [&](const char* bytes, int32_t length) {
    // When a piece does not fit, n is set one beyond the limit. Every later piece then fails the
    // same test, and the overflow is seen once at the end.
    if (n + length > kMenuFlagsListStart) {
      n = kMenuFlagsListStart + 1;
      return;
    }
    std::memcpy(text + n, bytes, static_cast<size_t>(length));
    n += length;
  };
  static constexpr char kHead[] = "function (_M,_I,_E)=_menuFlags(";
  put(kHead, static_cast<int32_t>(sizeof kHead - 1));
  int32_t code = 0;
  bool any = false;
  for (int32_t k = 0; StateVariableCode(Store(c), c->id, k, false, &code) == 0; ++k) {
    if (code < kFirstApplicationCode) continue;
    const char* name = nullptr;
    int32_t length = 0;
    if (NameOfCode(&name, Names(c), code, &length) != 0) continue;
    if (any) put(",", 1);
    put(name, length);
    any = true;
  }
  static constexpr char kTail[] = ",_xdatatype,_param)";
  // With no application variable before it, the tail starts one character later, without its
  // comma. sizeof counts the closing zero, hence one less for the whole tail and two less for the
  // shortened one.
  put(any ? kTail : kTail + 1, static_cast<int32_t>(sizeof kTail - (any ? 1 : 2)));
  // A head longer than its 4096 bytes leaves the application without the function and is not an
  // error.
  if (n > kMenuFlagsListStart) return kOk;
  // The blanks join the head to the lists at byte 4096, whose first character is the ";" that ends
  // the declaration. Without them old bytes of the scratch block would be compiled.
  std::memset(text + n, ' ', static_cast<size_t>(kMenuFlagsListStart - n));
  const Status status =
      CompileIntoLibrary(c, FlagsText(c), static_cast<int32_t>(c->flagsWritten), 1);
  // The error is the application's: it names the line of the item whose
  // expression failed to compile (the caller shows it).
  if (status != 0) c->line = LineOfFailingItem(c);
  return status;
}

// Every dependence a make record writes, in file order: edge(record, m, k)
// for each of its outputs m and inputs k, as indices of the state table
// (found by indexOf; variables outside it are left out).
template <typename IndexOf, typename Edge>
void ForEachMakeDependence(AppCompilation* c, IndexOf indexOf, Edge edge) {
  const int32_t used = RecordWordsUsed(c->h);
  for (int32_t i = c->header; i < used;) {
    const int32_t length = RecordLengthAt(c->h, i);
    if (length == 0) break;
    // A make record's handler payload follows its frame.
    const int32_t payload = i + kRecordPayloadWord;
    if (RecordWord(c->h, i + kRecordKindWord) == kRecordMake &&
        length >= kRecordPayloadWord + kHandlerCodesWord) {
      const int32_t nIn = RecordWord(c->h, payload + kHandlerInputCountWord);
      const int32_t nOut = RecordWord(c->h, payload + kHandlerOutputCountWord);
      // The counts are checked against the record's length before any code is read, so that the
      // walk stays inside the record.
      if (nIn >= 0 && nOut >= 0 && kRecordPayloadWord + HandlerValueWord(nIn, nOut) <= length) {
        for (int32_t o = 0; o < nOut; ++o) {
          const int32_t mo = indexOf(RecordWord(c->h, payload + kHandlerCodesWord + o));
          for (int32_t q = 0; q < nIn && mo >= 0; ++q) {
            const int32_t ki = indexOf(
                RecordWord(c->h, static_cast<int32_t>(payload + HandlerInputCodesWord(nOut) + q)));
            if (ki >= 0) edge(i, mo, ki);
          }
        }
      }
    }
    i += length;
  }
}

Status CheckMakeCycles(AppCompilation* c) {
  InterpreterContext* ctx = Ctx(c);
  const int32_t n = StateVariableTotal(c);
  if (n == 0) return kOk;
  double* scratch = nullptr;
  // One byte for each pair of variables, rounded up to doubles: 5 variables need 25 bytes, which
  // is (25 + 7) / 8 = 4 cells.
  const int32_t cells = static_cast<int32_t>((int64_t{n} * n + 7) / 8);
  if (Status status = ReserveScratch(ctx, cells, &scratch)) return status;
  uint8_t* m = reinterpret_cast<uint8_t*>(scratch);
  std::memset(m, 0, static_cast<size_t>(n) * static_cast<size_t>(n));
  auto indexOf = [&](int32_t code) {
    int32_t k = 0;
    for (int32_t j = 0; StateVariableCode(Store(c), c->id, j, false, &k) == 0; ++j) {
      if (k == code) return j;
    }
    return -1;
  };
  ForEachMakeDependence(c, indexOf,
                        [&](int32_t, int32_t mo, int32_t ki) { m[int64_t{mo} * n + ki] = 1; });
  // Transitive closure (Warshall: every path is found in one sweep).
  for (int32_t k = 0; k < n; ++k) {
    for (int32_t j = 0; j < n; ++j) {
      if (!m[int64_t{j} * n + k]) continue;
      for (int32_t l = 0; l < n; ++l) {
        if (m[int64_t{k} * n + l]) m[int64_t{j} * n + l] = 1;
      }
    }
  }
  bool reported = false;
  for (int32_t k = 0; k < n; ++k) {
    // A mark on the diagonal means that a variable depends on itself. With a made from b and b
    // made from a, the marks (a,b) and (b,a) exist at first; the sweep over a adds (b,b) and the
    // sweep over b adds (a,a), so both are reported.
    if (!m[int64_t{k} * n + k]) continue;
    if (!reported) {
      // Best effort: the compile fails with kKxCircularMake anyway.
      (void)StreamWrite(ctx, 2, "Circular make dependence for the following variable(s):", -1);
      (void)StreamWriteNewline(ctx, 2);  // best effort, as above
      reported = true;
    }
    int32_t code = 0;
    const char* name = "?";
    int32_t length = 1;
    if (StateVariableCode(Store(c), c->id, k, false, &code) != 0 ||
        NameOfCode(&name, Names(c), code, &length) != 0) {
      name = "?";
      length = 1;
    }
    (void)StreamWrite(ctx, 2, name, length);  // best effort, as above
    (void)StreamWriteNewline(ctx, 2);         // best effort, as above
  }
  // The error names the first make handler of the file that is part of a
  // circle (an output that feeds back into one of its inputs), not the
  // reader's place after the last line; no line when it is unknown.
  if (reported) {
    int32_t first = -1;
    ForEachMakeDependence(c, indexOf, [&](int32_t record, int32_t mo, int32_t ki) {
      if (first < 0 && m[int64_t{ki} * n + mo]) first = record;
    });
    c->line =
        first >= 0 ? HandlerSourceLine(c->h, c->header, first + kRecordPayloadWord - c->header) : 0;
  }
  return reported ? kKxCircularMake : kOk;
}

Status DeclareLibraryUse(AppCompilation* c) {
  if (!c->libraryReady) return kOk;
  InterpreterContext* ctx = Ctx(c);
  char statement[32];
  const int n = std::snprintf(statement, sizeof statement, "use _KX_%d\n", static_cast<int>(c->id));
  int32_t cli = -1;
  Status status = FindOrAddLibrary(ctx, kCommandLineLibrary, -1, true, &cli);
  // The statement goes into library 0, the one plain library texts are compiled into, and into the
  // command line's library. In each it is first declared and then processed, and an error in one
  // stops the loop.
  const int32_t libraries[2] = {0, cli};
  for (int k = 0; k < 2 && status == 0; ++k) {
    status = DeclareLibraryFunctions(ctx, libraries[k], statement, n, nullptr, 1, false, false);
    if (status == 0) {
      status = ProcessUseStatements(ctx, libraries[k], statement, n, nullptr, 1, false, false);
    }
  }
  return status == kErrFunNotFound ? kOk : status;
}

Status WriteSourceRecord(AppCompilation* c) {
  const int32_t textLength = c->length - c->charsetCutLength;
  int32_t blockOffset = c->blockOffset;
  // The stored text lacks the comment, so a block behind it moves forward: with 16 bytes cut from
  // the beginning, a block at 120 is stored as 104.
  if (c->charsetCutLength > 0 && blockOffset > c->charsetCutStart) {
    blockOffset -= c->charsetCutLength;
  }
  // Room for the text and at least one zero byte in whole words: 7 bytes take 2 words, 8 bytes
  // take 3. The fixed fields come on top.
  const int32_t words = ((textLength + 4) >> 2) + kSourceTextWord;
  const int32_t used = RecordWordsUsed(c->h);
  if (words > RecordWordCapacity(c->h) - used) return kKxNotEnoughMemoryForFile;
  // A block length of -1 says that the text has no function block. An empty block is told apart by
  // its line, which is above 0, and is stored with length 0.
  const int32_t head[kSourceTextWord] = {
      kRecordSource, words,
      blockOffset,   c->blockLength > 0 || c->blockLine > 0 ? c->blockLength : -1,
      c->blockLine,  textLength};
  static_assert(kSourceBlockOffsetWord == 2 && kSourceTextLengthWord == kSourceTextWord - 1);
  uint8_t* at = RecordWordAddress(c->h, used);
  // Clearing the whole record supplies the zero byte after the text and the padding of its last
  // word.
  std::memset(at, 0, static_cast<size_t>(words) * 4);
  for (int k = 0; k < kSourceTextWord; ++k) StoreI32(at + 4 * k, head[k]);
  uint8_t* out = at + 4 * kSourceTextWord;
  if (c->charsetCutLength > 0) {
    std::memcpy(out, c->text, static_cast<size_t>(c->charsetCutStart));
    std::memcpy(out + c->charsetCutStart, c->text + c->charsetCutStart + c->charsetCutLength,
                static_cast<size_t>(c->length - c->charsetCutStart - c->charsetCutLength));
  } else if (c->length > 0) {
    std::memcpy(out, c->text, static_cast<size_t>(c->length));
  }
  // The mark moves after everything is written, so the record counts as present only when it is
  // complete.
  SetRecordWordsUsed(c->h, used + words);
  return kOk;
}

// The end told to the hook: each application variable's name, their
// number with the text "$kxvar", then the end itself.
Status TellApplicationVariables(AppCompilation* c) {
  int32_t count = 0;
  int32_t code = 0;
  for (int32_t k = 0; StateVariableCode(Store(c), c->id, k, false, &code) == 0; ++k) {
    if (code < kFirstApplicationCode) continue;
    if (Status status = TellName(c, code)) return status;
    ++count;
  }
  if (Status status = Tell(c, kHookVariableCount, count, "$kxvar", 6)) return status;
  return Tell(c, kHookEnd);
}

Status FinishApplication(AppCompilation* c) {
  SetRecordWord(c->h, c->header + kAppHeaderIdWord, c->id);
  if (c->menuDepth != 0) return kKxMissingEndMenu;
  if (c->submenuDepth != 0) return kKxMissingEndSubmenu;
  if (c->data != nullptr) {
    int32_t record = 0;
    if (Status status = BeginRecord(c, kRecordData, &record)) return status;
    if (Status status = AppendStringField(c->h, c->data, c->dataLength)) return status;
    if (c->values != nullptr) {
      // Comparing with half the capacity first keeps cells * 2 within 32 bits for the conversion
      // below. The cells are then copied as pairs of record words behind the data string.
      if (c->values->cells > RecordWordCapacity(c->h) / 2) return kKxNotEnoughMemoryForFile;
      const auto* words = reinterpret_cast<const int32_t*>(c->values->record);
      if (Status status =
              AppendRecordWords(c->h, words, static_cast<int32_t>(c->values->cells * 2))) {
        return status;
      }
    }
    PatchRecordLength(c, record);
  }
  if (Status status = WriteSourceRecord(c)) return status;
  if (Status status = WriteMenuFlagsFunction(c)) return status;
  if (Status status = TellApplicationVariables(c)) return status;
  // Needs all make records, including those made from variable initialisers, and therefore waits
  // for the end of the text. The use of the library is declared last, so an application refused by
  // one of these steps is not named in the other libraries.
  if (Status status = CheckMakeCycles(c)) return status;
  return DeclareLibraryUse(c);
}

// Among the first two lines, a comment line declaring the character set:
// its start and length with its line end.
void FindCharsetComment(AppCompilation* c) {
  int32_t p = c->pos;
  for (int lineIndex = 0; lineIndex < 2 && p < c->length; ++lineIndex) {
    const int32_t lineStart = p;
    int32_t q = p;
    while (IsBlank(At(c, q))) ++q;
    bool comment = false;
    if (At(c, q) == '%') {
      comment = true;
      ++q;
    } else if (Follows(c, q, "//")) {
      comment = true;
      q += 2;
    }
    while (IsBlank(At(c, q))) ++q;
    int32_t lineEnd = SkipToLineEnd(c, p);
    int32_t next = lineEnd;
    if (At(c, next) == '\r' && At(c, next + 1) == '\n') {
      next += 2;
    } else if (next < c->length) {
      ++next;
    }
    // Only the range is noted: the text being compiled keeps the line, so line numbers stay those
    // of the file. For "% charset=utf-8" with a LF the range is 16 bytes long. The search uses
    // positions of its own and leaves pos and line alone.
    if (comment && Follows(c, q, "charset=")) {
      c->charsetCutStart = lineStart;
      c->charsetCutLength = next - lineStart;
      return;
    }
    p = next;
  }
}

// A text whose first word is no keyword: compiled as command-line input,
// then kept as a script record.
Status CompileScriptApplication(AppCompilation* c) {
  InterpreterContext* ctx = Ctx(c);
  const MachineMark entry = MarkMachine(ctx);
  const CallFrame* entryFrame = CurrentFrame(ctx);
  const int32_t frameIntsAtEntry = entryFrame != nullptr ? FrameInts(entryFrame) : 0;
  if (Status told = Tell(c, kHookScriptStart)) return told;
  const Status status = ExecuteCommandLine(ctx, c->text, c->length);
  // Only a text that ends suspended is kept as an application. For any other result the machine
  // goes back to the place of the entry and the answer is kKxNonexistentUndoSet, which says that
  // there is no application.
  if (status != kCtlSuspended) {
    RestorePlaceOfMark(ctx, entry);
    const Status told = Tell(c, kHookScriptEnd);
    return told != 0 ? told : kKxNonexistentUndoSet;
  }
  UnwindFramesAboveMark(ctx, entry);
  // Compiling may have grown the top level's variable table, which moved
  // everything above it: the values of the entry lie that much higher.
  const CallFrame* frame = CurrentFrame(ctx);
  MachineMark values = entry;
  if (frame != nullptr && CurrentFrameIndex(ctx) == entry.frameIndex) {
    // If the frame held 10 of these entries before and 13 now, the mark is raised by 3, so that
    // the values pushed before the entry are kept and just those of the script are popped.
    values.descTop += FrameInts(frame) - frameIntsAtEntry;
  }
  PopValuesToMark(ctx, values);
  RestorePlaceOfMark(ctx, entry);
  if (Status told = Tell(c, kHookScriptEnd)) return told;
  // Drops the header and anything written behind it. The header is then written anew with the
  // window's id, followed by the whole text as the script.
  SetRecordWordsUsed(c->h, c->header);
  if (Status created = EnsureWindow(c)) return created;
  int32_t words[kApplicationHeaderWords] = {kRecordApplicationHeader, kApplicationHeaderWords};
  words[kAppHeaderIdWord] = c->id;
  if (Status written = AppendRecordWords(c->h, words, kApplicationHeaderWords)) return written;
  if (Status written = StoreStringRecord(c, kRecordScript, Span{0, c->length})) return written;
  ResetSubplot(SubplotOf(FindWindowRecord(c->id, c->h), 0));
  WriteHeader(c->h, kHdrParamSubplot, 0);
  WriteHeader(c->h, kHdrEventFlags, 0);
  WriteHeader(c->h, kHdrEventAltScale, 0);
  WriteField(FindWindowRecord(c->id, c->h), kWinScriptDue, 1);
  return kOk;
}

bool IsResourceError(Status status) {
  // These statuses mean a lack of room and not a fault of the text. CompileApplicationText passes
  // them on instead of trying the text as a script, so the caller can see that memory was the
  // reason.
  return status == kKxExhaustedResources || status == kKxPlotOverflow ||
         status == kKxNoMoreNameSlot || status == kKxNotEnoughMemoryForFile ||
         status == kKxTooManyVariablesForUndo || status == kKxVariableTooLargeForUndo;
}

Status ParseApplicationText(AppCompilation* c, bool* plainLibrary) {
  for (;;) {
    SkipBlanksAndLines(c);
    while (At(c, c->pos) == ';' && !AtEnd(c)) {
      ++c->pos;
      SkipBlanksAndLines(c);
    }
    if (AtEnd(c)) return kOk;
    const int32_t keywordStart = c->pos;
    const Section* found = nullptr;
    for (const Section& s : kSections) {
      if (MatchKeyword(c, s.keyword)) {
        found = &s;
        break;
      }
    }
    if (found == nullptr) {
      // No section begins here. If this is the first word of the text, CompileApplicationText goes
      // on to try the whole text as a script; after a section has run, the status is the final
      // error.
      return IsIdentifierStart(c->text[c->pos]) ? kKxUnknownKeyword : kKxUnexpectedChar;
    }
    if (Status status = RunSection(c, *found, keywordStart, plainLibrary)) return status;
    if (*plainLibrary) return kOk;
  }
}

}  // namespace

// The loaded form's text: what the library reader gives for the empty
// name, and whether it came from an untrusted place. 0; kKxNonexistentUndoSet when no
// reader has a text; a reader's error.
Status LoadApplicationText(InterpreterContext* ctx, std::string* text, bool* untrusted) {
  // The buffer starts at 65536 bytes and doubles up to 268435456. A text of exactly 65536 bytes
  // fills the first buffer and is read a second time, because a full buffer cannot be told from a
  // text that was cut off.
  constexpr int32_t kFirstSize = 1 << 16;
  constexpr int32_t kLargestSize = 1 << 28;
  SourceRequest request{};
  request.name = "";
  request.nameLength = 0;
  request.library = true;
  request.includeDepth = -1;
  request.quiet = true;
  for (int32_t size = kFirstSize;; size *= 2) {
    text->assign(static_cast<size_t>(size), '\0');
    int32_t length = 0;
    *untrusted = false;
    const Status status =
        LoadSourceText(ctx, request, text->data(), size, &length, nullptr, untrusted);
    // A text that fills the buffer may go on: it is read again into more.
    const bool full = status == kErrDataOverflow || (status == 0 && length >= size);
    if (full && size < kLargestSize) continue;
    if (status == kErrLibNotFound) return kKxNonexistentUndoSet;
    if (status != 0) return status;
    if (full) return kKxNotEnoughMemoryForFile;
    text->resize(static_cast<size_t>(length));
    return kOk;
  }
}

namespace {

// Compiles one text as a whole or leaves no application behind: on failure the window is deleted,
// the records are cut back to where they ended before, and *id stays -1. Each way out restores the
// plot context that handler calls overwrite. The text is tried as sections first, then as a plain
// library or a script.
Status CompileApplicationText(FrameworkHeader* h, int32_t* id, const char* text, int32_t length,
                              const char* data, int32_t dataLength, const DataValues* values,
                              bool untrusted) {
  InterpreterContext* ctx = FrameworkContext(h);
  PlotBuiltinContext* plot = PlotContextOf(ctx);
  const PlotBuiltinContext savedPlot = *plot;
  ForgetErrorVariable(ctx);  // set only when a variable is refused
  AppCompilation c{};
  c.h = h;
  c.text = text != nullptr ? text : "";
  c.length = text != nullptr && length > 0 ? length : 0;
  c.line = 1;
  c.id = -1;
  c.values = values;
  // Values without a data text get an empty one, so that FinishApplication writes the data record
  // that carries them.
  c.data = data != nullptr || values == nullptr ? data : "";
  c.dataLength = data != nullptr && dataLength > 0 ? dataLength : 0;
  c.charsetCutStart = -1;
  // Three bytes of UTF-8 byte order mark are dropped before anything is measured, so offsets and
  // the first keyword count from the real beginning.
  if (c.length >= 3 && std::memcmp(c.text, "\xEF\xBB\xBF", 3) == 0) {
    c.text += 3;
    c.length -= 3;
  }
  if (c.data != nullptr && c.dataLength >= 3 && std::memcmp(c.data, "\xEF\xBB\xBF", 3) == 0) {
    c.data += 3;
    c.dataLength -= 3;
  }
  FindCharsetComment(&c);
  *id = -1;
  c.header = RecordWordsUsed(h);
  int32_t head[kApplicationHeaderWords] = {kRecordApplicationHeader, kApplicationHeaderWords};
  head[kAppHeaderIdWord] = -1;
  Status status = AppendRecordWords(h, head, kApplicationHeaderWords);
  bool plainLibrary = false;
  if (status == 0) status = ParseApplicationText(&c, &plainLibrary);
  if (plainLibrary) {
    SetRecordWordsUsed(h, c.header);
    // The whole text goes into library 0 with its function keywords, after the header record has
    // been taken back. The answer then still says that no application was found, so callers must
    // not read it as a failure of the library.
    status = CompileLibrarySource(ctx, 0, c.text, c.length, 1, false, true, nullptr);
    if (status != 0 && status != kErrFunNotFound) ShowError(ctx, status, true);
    *plot = savedPlot;
    return kKxNonexistentUndoSet;
  }
  // A script is tried only when not one section was recognised and the error is about the text
  // itself. Status codes below the framework's range and shortages of room stay as they are.
  if (status != 0 && !c.sectionSeen && !c.windowCreated &&
      status.code() >= kKxExhaustedResources.code() && !IsResourceError(status)) {
    SetRecordWordsUsed(h, c.header);
    status = CompileScriptApplication(&c);
  } else if (status == 0 && !c.windowCreated) {
    // No section and no error: the text holds just blanks, comments, line ends or semicolons.
    status = kKxNonexistentUndoSet;
  } else if (status == 0) {
    status = FinishApplication(&c);
  }
  if (status != 0) {
    // The window goes first and the records after it. The error's place is recorded last, from the
    // line the failing step left in c.line.
    if (c.windowCreated) DeleteWindowRecord(h, c.id);
    SetRecordWordsUsed(h, c.header);
    // Every failure names the line it happened on, the interpreter's
    // errors in handler calls, definitions and generated code included
    // (a line that is not known: none).
    RecordErrorLocation(ctx, status, c.line);
    if (c.line <= 0) ForgetErrorLine(ctx);
    *plot = savedPlot;
    return status;
  }
  uint8_t* w = FindWindowRecord(c.id, h);
  status = ClearStateTable(RegionStart(h, kStateRegion), c.id);
  if (status != 0) {
    DeleteWindowRecord(h, c.id);
    SetRecordWordsUsed(h, c.header);
    RecordErrorLocation(ctx, status, c.line);
    *plot = savedPlot;
    return status;
  }
  w = FindWindowRecord(c.id, h);
  AddWindowFlags(w, kUpdateDraw);
  // A text from an untrusted place runs sandboxed.
  if (untrusted) {
    if (!IsWindowSandboxed(c.id, h)) SetWindowSandbox(c.id, h, true);
    AddWindowFlags(FindWindowRecord(c.id, h), kUpdateVariables);
  }
  *id = c.id;
  *plot = savedPlot;
  return kOk;
}

}  // namespace

Status CompileApplicationSource(FrameworkHeader* h, int32_t* id, const char* text, int32_t length,
                                const char* data, int32_t dataLength, const DataValues* values) {
  InterpreterContext* ctx = FrameworkContext(h);
  // The loaded form: no text given, the library reader supplies it.
  std::string loaded;
  bool untrusted = false;
  if (text == nullptr) {
    *id = -1;
    if (Status status = LoadApplicationText(ctx, &loaded, &untrusted)) return status;
    // The text now points into `loaded`, which has to stay unchanged until the compilation has
    // returned.
    text = loaded.data();
    length = static_cast<int32_t>(loaded.size());
  }
  // Text from an untrusted place: its window is made sandboxed and its
  // names count like those of untrusted code.
  const int32_t compiling = untrusted ? BeginUntrustedCompile(ctx, false) : 0;
  const Status status =
      CompileApplicationText(h, id, text, length, data, dataLength, values, untrusted);
  if (untrusted) EndUntrustedCompile(ctx, compiling);
  return status;
}

Status AddHandlerInputByName(FrameworkHeader* h, int32_t id, const char* name, int32_t length,
                             int32_t library) {
  const int32_t module = ApplicationModuleWord(h, id);
  // The name is claimed only while code for this application's own library is compiled. In any
  // other library the same name is not an input of the handler.
  if (module == 0 || library != module) return kKxVariableNotFound;
  uint8_t* w = FindWindowRecord(id, h);
  if (w == nullptr) return kErrBadContext;
  int32_t code = 0;
  if (Status status = LookupName(name, RegionStart(h, kNameRegion), length, &code)) return status;
  if (code < kFirstApplicationCode || !IsStateVariable(RegionStart(h, kStateRegion), id, code)) {
    return kKxVariableNotFound;
  }
  const int32_t payload = ReadField(w, kWinPendingHandler);
  // The field is -1 unless CompileHandlerCall has a payload open, so outside a handler call no
  // name is claimed here.
  if (payload < 0 || payload + kHandlerCodesWord > RecordWordCapacity(h)) {
    return kKxVariableNotFound;
  }
  const int32_t nIn = RecordWord(h, payload + kHandlerInputCountWord);
  const int32_t nOut = RecordWord(h, payload + kHandlerOutputCountWord);
  const int32_t first = static_cast<int32_t>(payload + HandlerInputCodesWord(nOut));
  for (int32_t k = 0; k < nIn; ++k) {
    // An input is listed once however often the call uses it: `f(a, a)` stores one code for a, and
    // the second use answers 0 without a change.
    if (RecordWord(h, first + k) == code) return kOk;
  }
  if (first + nIn + 1 > RecordWordCapacity(h)) return kKxNotEnoughMemoryForFile;
  // The code is written beyond the words in use, which stay where they are. CompileHandlerCall
  // moves the mark from the final count, so both must agree on the place HandlerInputCodesWord
  // gives.
  SetRecordWord(h, first + nIn, code);
  SetRecordWord(h, payload + kHandlerInputCountWord, nIn + 1);
  return kOk;
}

}  // namespace kx
