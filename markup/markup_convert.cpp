// The markup converter: tokenizer, the handlers of the block contexts,
// lists, tables, headings, inline styles, links and images, placeholders,
// plug-ins and the re-parse of the text they write. All output goes through
// the routines of markup_format.cpp.
//
// Block contexts (MarkupState.mode): 5 between blocks, 0 in the text of a
// paragraph, item or cell, 3 at the start of a line inside a block, 2 in a
// heading, 4 at the start of a preformatted line, 1 inside one.
#include "markup/markup_convert.h"

#include <cstring>

namespace kx {

namespace {

// The mode is kept as a plain int in the shared MarkupState, and two places must agree on it: Next
// reads the same bytes differently by mode ("=" starts a heading at a line start but is text in a
// paragraph), and Handle picks the handler. A new mode needs a case in Handle, since its default
// is the handler for between blocks, and one in Finish, which closes nothing for modes it does not
// list.
enum Mode : int {
  kModeText = 0,
  kModePreLine = 1,
  kModeHeading = 2,
  kModeLineStart = 3,
  kModePreLineStart = 4,
  kModeBetweenBlocks = 5,
};

// A direct callback answered kMarkupEndText: the text ends here.
// A direct callback ended the text: the conversion stops there and
// finishes what is open (never a result of ConvertMarkup).
constexpr MarkupConvertResult kStopHere = MarkupConvertResult{-1};

// A hook's answer as a result of the conversion: 0 goes on, any other value
// ends the conversion with it (a hook may answer a status of its own).
MarkupConvertResult HookAnswer(int answer) { return static_cast<MarkupConvertResult>(answer); }

// The values are indexes into kStyles, so both must keep the same order. StyleOfMark searches from
// kBold to kMonospace, so a new style with a doubled mark belongs inside that range and the others
// after it.
enum Style : int {
  kBold = 0,
  kItalic,
  kUnderline,
  kSuperscript,
  kSubscript,
  kMonospace,
  kNowiki,
  kLink,
  kImage,
};

// The texts are held as pointers to members, so that one table serves every output format:
// OpenStyle and CloseStyle apply them to the format of the running conversion.
struct StyleInfo {
  char mark;  // the marker is the character doubled
  MarkupTemplate MarkupOutputFormat::*begin;
  MarkupTemplate MarkupOutputFormat::*end;
  const char* name;  // for the inline callback
};

// One row for each Style, in its order. The nowiki row can be empty because OpenStyle and
// CloseStyle return before they read it. A mark of 0 belongs to styles whose marks Next recognises
// by itself.
const StyleInfo kStyles[] = {
    {'*', &MarkupOutputFormat::boldBegin, &MarkupOutputFormat::boldEnd, "**"},
    {'/', &MarkupOutputFormat::italicBegin, &MarkupOutputFormat::italicEnd, "//"},
    {'_', &MarkupOutputFormat::underlineBegin, &MarkupOutputFormat::underlineEnd, "__"},
    {'^', &MarkupOutputFormat::superscriptBegin, &MarkupOutputFormat::superscriptEnd, "^^"},
    {',', &MarkupOutputFormat::subscriptBegin, &MarkupOutputFormat::subscriptEnd, ",,"},
    {'#', &MarkupOutputFormat::monospaceBegin, &MarkupOutputFormat::monospaceEnd, "##"},
    {0, nullptr, nullptr, nullptr},
    {0, &MarkupOutputFormat::linkBegin, &MarkupOutputFormat::linkEnd, "[["},
    {0, &MarkupOutputFormat::imageBegin, &MarkupOutputFormat::imageEnd, "{{"},
};

// What Next found at the parse position. kEnd stops the conversion even when source is left, as
// for a cell mark with nothing but blanks after it.
enum class Tok {
  kEnd,
  kBlank,
  kTab,
  kLineEnd,
  kChar,
  kStyleMark,
  kPreMark,
  kLinkOpen,
  kLinkClose,
  kImageOpen,
  kImageClose,
  kLineBreak,
  kHeadingMarks,
  kRuleMark,
  kListMarks,
  kDescriptionMark,
  kCellMark,
  kHeaderCellMark,
  kPlaceholder,
};

struct Token {
  Tok type = Tok::kEnd;
  int pos = 0;      // where the markup begins
  int charPos = 0;  // kChar: the byte written
  int style = 0;    // kStyleMark
  int level = 0;    // kHeadingMarks, kListMarks, kDescriptionMark from a run (0: a lone ':')
  char marks[kMarkupMaxDepth] = {};  // kListMarks: the mark of each level
  bool triple = false;               // kPlaceholder: "<<<"
  bool blockForm = false;            // kPlaceholder: alone on its line at a line start
};

// The state of one conversion. The part in s is shared with the format's callbacks and hooks; the
// rest is private to the converter. Source and output each lie in one half of the caller's buffer,
// and Reparse swaps their roles when written text must be parsed again.
struct Converter {
  MarkupState s{};
  const MarkupOutputFormat* f = nullptr;
  char* halves[2] = {nullptr, nullptr};
  // Index in halves of the half that holds the source; the output is in the other one. Reparse
  // flips it along with the pointers in s.
  int sourceHalf = 0;
  // Level of the latest heading, 0 before the first. HeadingStart and Finish count down from it to
  // find the sections that are still open.
  int lastHeading = 0;
  unsigned sectionBits = 0;  // bit k: a section of level k is open
  int barrier = 0;           // text before it is not parsed again after a replacement
  int keepUntil = 0;         // output before it is not trimmed by a cell mark
  int tokenPos = 0;          // source position of the markup being handled
  bool linkAsText = false;   // the open link's target was refused: its text is plain
};

// --- source helpers ----------------------------------------------------------------------------

bool IsBlankOrTab(char c) { return c == ' ' || c == '\t'; }
bool IsLineEndChar(char c) { return c == '\n' || c == '\r'; }

// Answers 0 outside the source, so callers can look ahead without testing the length first.
char At(const Converter& c, int p) { return p >= 0 && p < c.s.sourceLength ? c.s.source[p] : 0; }
bool StartsAt(const Converter& c, int p, const char* text) {
  for (int k = 0; text[k] != 0; ++k) {
    if (p + k >= c.s.sourceLength || c.s.source[p + k] != text[k]) return false;
  }
  return true;
}
int SkipBlanks(const Converter& c, int p) {
  while (p < c.s.sourceLength && IsBlankOrTab(c.s.source[p])) ++p;
  return p;
}
// True when only blanks and tabs follow p up to the line end or the end.
bool OnlyBlanksToLineEnd(const Converter& c, int p) {
  p = SkipBlanks(c, p);
  return p >= c.s.sourceLength || IsLineEndChar(c.s.source[p]);
}
// Length of the line end at p (LF, CR, CR LF), 0 when there is none.
int LineEndLength(const Converter& c, int p) {
  // CR LF counts as one line end of length 2. Taken as two, every such line end would look like a
  // blank line to OpenLink and to the handlers.
  if (At(c, p) == '\n') return 1;
  if (At(c, p) == '\r') return At(c, p + 1) == '\n' ? 2 : 1;
  return 0;
}
bool IsAlnum(char ch) {
  return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9');
}

// --- state helpers ------------------------------------------------------------------------------

int Innermost(const Converter& c) { return c.s.depth > 0 ? c.s.listStack[c.s.depth - 1] : 0; }
bool IsCellKind(int kind) { return kind == kListDataCell || kind == kListHeaderCell; }
bool InsideTable(const Converter& c) { return c.s.depth > 0 && IsCellKind(Innermost(c)); }
bool IsTermOrDescription(int kind) { return kind == kListTerm || kind == kListDescription; }

// Index 0 is the outermost open style, and the answer is -1 when the style is not open. Toggle
// uses the index to know how far it must unwind.
int StyleIndex(const Converter& c, int style) {
  for (int k = 0; k < c.s.inlineCount; ++k) {
    if (c.s.inlineStack[k] == style) return k;
  }
  return -1;
}
bool IsOpen(const Converter& c, int style) { return StyleIndex(c, style) >= 0; }
// Only the innermost style counts: while a nowiki span is on top, other style marks are text, so
// nothing can be opened above it.
bool InsideNowiki(const Converter& c) {
  return c.s.inlineCount > 0 && c.s.inlineStack[c.s.inlineCount - 1] == kNowiki;
}

// The mark of a list kind: for section and block callbacks and "%L".
const char* KindName(int kind, bool block) {
  // The block form tells a description (";:") and a header cell ("|=") from their plain partners;
  // the other form names the whole list or table. Numbered lists reach the default because their
  // stack entry is the number of the current item, not a fixed kind.
  switch (kind) {
    case kListBullet: return "*";
    case kListTerm: return ";";
    case kListDescription: return block ? ";:" : ";";
    case kListIndent: return ":";
    case kListDataCell: return block ? "|" : "|";
    case kListHeaderCell: return block ? "|=" : "|";
    default: return "#";
  }
}

int KindOfMark(char mark) {
  switch (mark) {
    case '*': return kListBullet;
    case ';': return kListTerm;
    case ':': return kListIndent;
    // A positive entry in listStack is both the kind "numbered" and the number of the current
    // item. CloseItem adds 1 to it, so the items of one level count 1, 2, 3.
    default: return 1;  // '#': numbered, first item
  }
}

// --- writing ------------------------------------------------------------------------------------

MarkupConvertResult Write(Converter* c, MarkupTemplate text) {
  // A template that cannot be expanded is reported as full output; callers have no other failure
  // to expect from here.
  return ExpandMarkupTemplate(text, -1, c->s.escape, &c->s) ? kMarkupOk : kMarkupOutputFull;
}
// The wrapper answers 0, or 1 when the output is full.
MarkupConvertResult Wrap(Converter* c) {
  return WrapMarkupOutput(c->f, &c->s) != 0 ? kMarkupOutputFull : kMarkupOk;
}
MarkupConvertResult WriteWrap(Converter* c, MarkupTemplate text) {
  const MarkupConvertResult status = Write(c, text);
  return status != 0 ? status : Wrap(c);
}

// A structure callback; a direct one answering kMarkupEndText ends the text here.
MarkupConvertResult Callback(Converter* c, MarkupStructureFn fn, int level, int item, int begin,
                             const char* name, bool direct) {
  // Set before the test for a missing callback, so the blanks that NextCell may trim are the same
  // with and without one.
  c->keepUntil = c->s.outLength;  // a callback may have recorded this position
  if (fn == nullptr) return kMarkupOk;
  const int line = MarkupLineAt(&c->s);
  // tokenPos is a position in the present source, which may hold replaced text. Adding
  // sourceOffset turns it into a position in the text the caller passed in.
  const int status = fn(level, item, begin, name, c->tokenPos + c->s.sourceOffset, line, &c->s,
                        c->f->callbackData);
  // Only a direct callback can end the text early. From any other one the same answer goes on as
  // an ordinary result and ends the conversion with that value.
  if (status == kMarkupEndText && direct) return kStopHere;
  return HookAnswer(status);
}
MarkupConvertResult Block(Converter* c, int level, int item, int begin, const char* name,
                          bool direct = true) {
  return Callback(c, c->f->blockCallback, level, item, begin, name, direct);
}
MarkupConvertResult Section(Converter* c, int level, int begin, const char* name,
                            bool direct = true) {
  return Callback(c, c->f->sectionCallback, level, 0, begin, name, direct);
}

// One source character as text: the character hook, then the escape (which
// may consume a whole multi-byte character) or a copy. *position moves past
// what was consumed.
MarkupConvertResult Character(Converter* c, int* position, bool pre) {
  const MarkupOutputFormat* f = c->f;
  // The character hook is not asked in preformatted text, which also has an escape routine of its
  // own.
  if (!pre && f->charHook != nullptr) {
    const int status = f->charHook(*position + c->s.sourceOffset, &c->s, f->charHookData);
    if (status != 0) return HookAnswer(status);
  }
  const MarkupEscapeFn escape = pre ? f->preEscape : f->textEscape;
  if (escape != nullptr) {
    const int before = *position;
    const int status = escape(c->s.source, c->s.sourceLength, position, &c->s,
                              pre ? f->preEscapeData : f->textEscapeData);
    if (status != 0) return HookAnswer(status);
    // An escape that consumed nothing is moved on by one byte. Without this the loop in OpenLink
    // that writes the target as text would not end.
    if (*position <= before) *position = before + 1;
  } else {
    // The copy path checks for room itself because it writes directly to the output. The three
    // counters must move with each byte: outLength counts bytes, outUnits what MarkupUnitsOfByte
    // gives for the byte, and column is what wrapping and tab stops go by.
    if (c->s.outCapacity - c->s.outLength < 1) return kMarkupOutputFull;
    const char byte = c->s.source[*position];
    c->s.out[c->s.outLength++] = byte;
    c->s.outUnits += MarkupUnitsOfByte(static_cast<uint8_t>(byte));
    ++c->s.column;
    ++*position;
  }
  // Preformatted text is not wrapped, so its lines stay as they were written.
  return pre ? kMarkupOk : Wrap(c);
}

// The character of a kChar token; the parse position follows what it took.
MarkupConvertResult CharacterToken(Converter* c, const Token& t, bool pre) {
  int position = t.charPos;
  const MarkupConvertResult status = Character(c, &position, pre);
  // Next has already moved the parse position past the token. It moves again only when the escape
  // took more, such as the later bytes of a multi-byte character, and it never moves back.
  if (position > c->s.sourcePos) c->s.sourcePos = position;
  return status;
}

// --- inline styles -------------------------------------------------------------------------------

MarkupConvertResult WriteTarget(Converter* c) {
  const char* target = c->s.source + c->s.targetStart;
  int length = c->s.targetLength;
  if (c->f->targetPrefixes != nullptr) {
    // The table ends at a null prefix and the first match wins, so a longer prefix must stand
    // before a shorter one that begins it. The matched bytes are replaced by the entry's text:
    // with a prefix of 5 bytes and a target of 12, the remaining 7 are written after that text.
    for (const TargetPrefix* p = c->f->targetPrefixes; p->prefix != nullptr; ++p) {
      const int n = static_cast<int>(std::strlen(p->prefix));
      if (n <= length && std::memcmp(target, p->prefix, static_cast<size_t>(n)) == 0) {
        const MarkupConvertResult status = WriteWrap(c, p->text);
        if (status != 0) return status;
        target += n;
        length -= n;
        break;
      }
    }
  }
  // A target writer takes over the rest of the target, after any prefix was replaced, and its
  // answer becomes the result.
  if (c->f->targetWriter != nullptr) {
    return HookAnswer(c->f->targetWriter(target, length, &c->s, c->f->targetWriterData));
  }
  // Copied as it stands (the column stays); units counted as for every
  // other write, so that positions in units stay right after a target.
  if (c->s.outCapacity - c->s.outLength < length) return kMarkupOutputFull;
  for (int k = 0; k < length; ++k) {
    c->s.out[c->s.outLength++] = target[k];
    c->s.outUnits += MarkupUnitsOfByte(static_cast<uint8_t>(target[k]));
  }
  return kMarkupOk;
}

bool UsesMonospaceForNowiki(const Converter& c) {
  // A nowiki span inside an open monospace style writes no monospace text of its own. The answer
  // has to be the same when the span opens and closes; it is, because the span is closed while the
  // monospace style below it is still on the stack.
  return (c.s.flags & kMarkupNowikiAsMonospace) != 0 && !IsOpen(c, kMonospace);
}

// Writes the begin of a style but leaves the stack to the caller. The callback comes before the
// text, and keepUntil is set after it, so that a later cell mark does not trim blanks belonging to
// the begin text.
MarkupConvertResult OpenStyle(Converter* c, int style) {
  if (style == kNowiki) {
    return UsesMonospaceForNowiki(*c) ? WriteWrap(c, c->f->monospaceBegin) : kMarkupOk;
  }
  const StyleInfo& info = kStyles[style];
  MarkupConvertResult status = Callback(c, c->f->inlineCallback, -1, 0, 1, info.name, false);
  if (status == 0) status = WriteWrap(c, c->f->*info.begin);
  c->keepUntil = c->s.outLength;
  return status;
}

MarkupConvertResult CloseStyle(Converter* c, int style) {
  if (style == kNowiki) {
    return UsesMonospaceForNowiki(*c) ? WriteWrap(c, c->f->monospaceEnd) : kMarkupOk;
  }
  const StyleInfo& info = kStyles[style];
  MarkupConvertResult status = kMarkupOk;
  if (style == kLink && c->linkAsText) {
    c->linkAsText = false;  // no link was begun
    return kMarkupOk;
  }
  // Formats differ in where the target stands. If it comes last, the order is begin, link text,
  // middle, target, end, and the middle and target are written here; otherwise OpenLink has
  // already written them.
  if (style == kLink || style == kImage) {
    const MarkupTemplate middle = style == kLink ? c->f->linkMiddle : c->f->imageMiddle;
    const int last = style == kLink ? c->f->linkTargetLast : c->f->imageTargetLast;
    if (middle != nullptr && last) {
      status = Write(c, middle);
      if (status == 0) status = WriteTarget(c);
      if (status == 0) status = Wrap(c);
    }
  }
  if (status == 0) status = WriteWrap(c, c->f->*info.end);
  if (status == 0) status = Callback(c, c->f->inlineCallback, -1, 0, 0, info.name, false);
  return status;
}

MarkupConvertResult CloseStyles(Converter* c) {
  // Innermost first, so that the begin and end texts nest properly in the output.
  while (c->s.inlineCount > 0) {
    const int style = c->s.inlineStack[c->s.inlineCount - 1];
    // Popped first: a nowiki span knows whether a monospace style is open.
    --c->s.inlineCount;
    const MarkupConvertResult status = CloseStyle(c, style);
    if (status != 0) return status;
  }
  return kMarkupOk;
}

// Opens the style, or closes it when it is open. For bold around "a//b" followed by "c", closing
// bold at index 0 first ends italic, then bold, and then opens italic again for "c", so the output
// stays properly nested although the source overlaps.
MarkupConvertResult Toggle(Converter* c, int style) {
  const int k = StyleIndex(*c, style);
  if (k >= 0) {
    // Close down to it, then reopen what was above it (links and images
    // stay closed).
    int above[kMarkupMaxInline];
    int count = 0;
    while (c->s.inlineCount > k) {
      const int top = c->s.inlineStack[--c->s.inlineCount];
      // Links and images are not kept for reopening: begun again they would be a second link or
      // image with the same target.
      if (top != style && top != kLink && top != kImage) above[count++] = top;
      const MarkupConvertResult status = CloseStyle(c, top);
      if (status != 0) return status;
    }
    // The styles were collected from the inside out, so walking the array backwards restores their
    // old nesting.
    for (int j = count - 1; j >= 0; --j) {
      c->s.inlineStack[c->s.inlineCount++] = above[j];
      const MarkupConvertResult status = OpenStyle(c, above[j]);
      if (status != 0) return status;
    }
    return kMarkupOk;
  }
  // An end mark of a link or image that is not open does nothing; opening them is the work of
  // OpenLink.
  if (style == kLink || style == kImage) return kMarkupOk;
  if (c->f->noStylesInImages && IsOpen(*c, kImage)) return kMarkupOk;
  // With the stack full the mark is dropped and the text goes on without the style; this is not an
  // error.
  if (c->s.inlineCount >= kMarkupMaxInline) return kMarkupOk;
  const MarkupConvertResult status = OpenStyle(c, style);
  c->s.inlineStack[c->s.inlineCount++] = style;
  return status;
}

// "[[" or "{{" at the parse position's left.
MarkupConvertResult OpenLink(Converter* c, bool image) {
  // The opening marks were already consumed by Next, so the contents of a dropped link follow as
  // ordinary text.
  if (!image && (IsOpen(*c, kLink) || IsOpen(*c, kImage))) return kMarkupOk;  // dropped
  const int start = SkipBlanks(*c, c->s.sourcePos);
  const char* closer = image ? "}}" : "]]";
  int stop = start;
  // The target ends at "|", at the closing marks, at a blank line or at the end of the source. A
  // single line end may stand inside it; two in a row stop the scan, so that an unclosed link
  // cannot swallow the following paragraphs.
  while (stop < c->s.sourceLength) {
    const char ch = c->s.source[stop];
    if (ch == '|' || StartsAt(*c, stop, closer)) break;
    const int lineEnd = LineEndLength(*c, stop);
    if (lineEnd > 0 && LineEndLength(*c, stop + lineEnd) > 0) break;  // a blank line
    ++stop;
  }
  int end = stop;
  while (end > start &&
         (IsBlankOrTab(c->s.source[end - 1]) || IsLineEndChar(c->s.source[end - 1]))) {
    --end;
  }
  // An empty target opens nothing and parsing goes on where the scan stopped. The closing marks
  // then find no open link or image and are read as text.
  if (end == start) {
    c->s.sourcePos = stop;
    return kMarkupOk;
  }
  c->s.targetStart = start;
  c->s.targetLength = end - start;
  const int style = image ? kImage : kLink;
  c->linkAsText = !image && c->f->linkTargetCheck != nullptr &&
                  !c->f->linkTargetCheck(c->s.source + start, end - start);
  MarkupConvertResult status = kMarkupOk;
  // A refused target gets no callback and no begin text. The link still goes on the style stack,
  // where there is room, so that its "]]" is read as a mark and not written out.
  if (!c->linkAsText)
    status = Callback(c, c->f->inlineCallback, -1, 0, 1, kStyles[style].name, false);
  const MarkupTemplate middle = image ? c->f->imageMiddle : c->f->linkMiddle;
  const int last = image ? c->f->imageTargetLast : c->f->linkTargetLast;
  if (status == 0 && middle != nullptr && !c->linkAsText) {
    status = WriteWrap(c, c->f->*kStyles[style].begin);
    if (status == 0 && !last) {
      status = WriteTarget(c);
      if (status == 0) status = WriteWrap(c, middle);
    }
  }
  if (status != 0) return status;
  // After "|" the link text is parsed as ordinary inline markup until the closing marks. Without
  // it the target is written as its own text, character by character, so that the escape applies,
  // and parsing resumes at the closing marks.
  if (At(*c, stop) == '|') {
    c->s.sourcePos = SkipBlanks(*c, stop + 1);
  } else {
    // No text: the target is the text.
    for (int p = start; p < end && status == 0;) status = Character(c, &p, false);
    c->s.sourcePos = stop;
    if (status != 0) return status;
  }
  if (c->s.inlineCount < kMarkupMaxInline) c->s.inlineStack[c->s.inlineCount++] = style;
  return kMarkupOk;
}

// --- blocks --------------------------------------------------------------------------------------

MarkupConvertResult ParagraphStart(Converter* c) {
  const MarkupConvertResult status = Block(c, 0, 0, 1, "p");
  return status != 0 ? status : Write(c, c->f->paragraphBegin);
}

// Cells are not listed here since OpenCell chooses their begin text. The default serves numbered
// items, whose kind is their number.
MarkupTemplate ItemBegin(const MarkupOutputFormat* f, int kind) {
  switch (kind) {
    case kListBullet: return f->bulletItemBegin;
    case kListTerm: return f->termBegin;
    case kListDescription: return f->descriptionBegin;
    case kListIndent: return f->indentItemBegin;
    default: return f->numberedItemBegin;
  }
}

MarkupTemplate ItemEnd(const MarkupOutputFormat* f, int kind) {
  switch (kind) {
    case kListBullet: return f->bulletItemEnd;
    case kListTerm: return f->termEnd;
    case kListDescription: return f->descriptionEnd;
    case kListIndent: return f->indentItemEnd;
    case kListDataCell: return f->cellEnd;
    case kListHeaderCell: return f->headerCellEnd;
    default: return f->numberedItemEnd;
  }
}

// Terms and descriptions are items of one definition list, and a table is held on the stack as a
// list level of its own whose kind is that of its current cell.
MarkupTemplate ListBegin(const MarkupOutputFormat* f, int kind) {
  switch (kind) {
    case kListBullet: return f->bulletListBegin;
    case kListTerm:
    case kListDescription: return f->definitionListBegin;
    case kListIndent: return f->indentBlockBegin;
    case kListDataCell:
    case kListHeaderCell: return f->tableBegin;
    default: return f->numberedListBegin;
  }
}

MarkupTemplate ListEnd(const MarkupOutputFormat* f, int kind) {
  switch (kind) {
    case kListBullet: return f->bulletListEnd;
    case kListTerm:
    case kListDescription: return f->definitionListEnd;
    case kListIndent: return f->indentBlockEnd;
    case kListDataCell:
    case kListHeaderCell: return f->tableEnd;
    default: return f->numberedListEnd;
  }
}

// The end of an item that holds a nested list (written without callback).
MarkupTemplate HoldingItemEnd(const MarkupOutputFormat* f, int kind) {
  // A term is ended as a description because WriteHoldingItemBegin and ListTransition turn a term
  // into one before it holds a list. Indent items have no end because no begin was written for
  // them either.
  switch (kind) {
    case kListBullet: return f->bulletItemEnd;
    case kListTerm:
    case kListDescription: return f->descriptionEnd;
    case kListIndent: return nullptr;
    default: return f->numberedItemEnd;
  }
}

// The begin of an item that holds the next level (a term becomes a
// description).
MarkupConvertResult WriteHoldingItemBegin(Converter* c, int index) {
  // A reference, so that turning a term into a description changes the stack; HoldingItemEnd later
  // relies on the changed kind.
  int& kind = c->s.listStack[index];
  if (kind == kListIndent) return kMarkupOk;
  if (kind == kListTerm) kind = kListDescription;
  c->s.level = index + 1;
  c->s.item = kind > 0 ? kind : 0;
  const MarkupConvertResult status =
      Write(c, kind == kListDescription ? c->f->descriptionBegin : ItemBegin(c->f, kind));
  c->s.level = c->s.item = 0;
  return status;
}

// Writes a text with level and item set for its templates.
MarkupConvertResult WriteWithLevel(Converter* c, MarkupTemplate text, int level, int item,
                                   bool wrap) {
  // The old values are put back afterwards, since level and item are read by templates and must
  // not leak into texts written for something else.
  const int savedLevel = c->s.level, savedItem = c->s.item;
  c->s.level = level;
  c->s.item = item;
  MarkupConvertResult status = Write(c, text);
  if (status == 0 && wrap) status = Wrap(c);
  c->s.level = savedLevel;
  c->s.item = savedItem;
  return status;
}

// Ends the innermost open item, or the paragraph when no list or table is open. It assumes that
// one of them is open and that the inline styles were closed before.
MarkupConvertResult CloseItem(Converter* c) {
  if (c->s.depth == 0) {
    MarkupConvertResult status = WriteWrap(c, c->f->paragraphEnd);
    if (status == 0) status = Block(c, 0, 0, 0, "p", false);
    return status;
  }
  const int kind = Innermost(*c);
  const int level = c->s.depth;
  const int item = kind > 0 ? kind : 0;
  // Closing a cell this way ends its row as well. NextCell, which stays in the row, writes the
  // cell's end itself.
  if (IsCellKind(kind)) {
    MarkupConvertResult status = WriteWithLevel(c, ItemEnd(c->f, kind), level, item, true);
    if (status == 0) status = Block(c, 0, 0, 0, KindName(kind, true), false);
    if (status == 0) status = WriteWithLevel(c, c->f->rowEnd, level, item, true);
    return status;
  }
  MarkupConvertResult status = WriteWithLevel(c, ItemEnd(c->f, kind), level, item, true);
  if (status == 0)
    status = Callback(c, c->f->blockCallback, level, item, 0, KindName(kind, true), false);
  // Raised after the end was written and reported, so both still carry the old number. For two "#"
  // lines the entry is 1 for the first item, becomes 2 here, and BeginItem then starts the second
  // item with 2.
  if (kind > 0) ++c->s.listStack[c->s.depth - 1];
  return status;
}

// Ends the innermost list level and, with nested lists, the item holding it.
MarkupConvertResult CloseLevel(Converter* c, bool direct) {
  // Expects the innermost item to be closed already. A table is reported as a section of level 0,
  // a list with its depth.
  const int kind = Innermost(*c);
  const bool table = IsCellKind(kind);
  MarkupConvertResult status =
      WriteWithLevel(c, ListEnd(c->f, kind), c->s.depth, kind > 0 ? kind : 0, true);
  if (status == 0) {
    status = table ? Section(c, 0, 0, "|", direct)
                   : Section(c, c->s.depth, 0, KindName(kind, false), direct);
  }
  if (status != 0) return status;
  // Lowered after the list's end was written and reported, so both see the level being closed.
  // What follows ends the item of the outer level that held this list.
  --c->s.depth;
  if (c->f->nestListsInItems && c->s.depth > 0) {
    const int holder = Innermost(*c);
    status =
        WriteWithLevel(c, HoldingItemEnd(c->f, holder), c->s.depth, holder > 0 ? holder : 0, false);
  }
  return status;
}

MarkupConvertResult CloseAll(Converter* c) {
  MarkupConvertResult status = CloseItem(c);
  while (status == 0 && c->s.depth > 0) status = CloseLevel(c, false);
  return status;
}

MarkupConvertResult CloseBlock(Converter* c) {
  // Styles first: they were opened inside the item or paragraph and have to end inside it.
  MarkupConvertResult status = CloseStyles(c);
  if (status == 0) status = CloseAll(c);
  return status;
}

// The begin of the innermost item: callback and text.
MarkupConvertResult BeginItem(Converter* c) {
  const int kind = Innermost(*c);
  // Level and item are set for the callback as well as for the template and cleared afterwards.
  // The mode changes only on success.
  c->s.level = c->s.depth;
  c->s.item = kind > 0 ? kind : 0;
  MarkupConvertResult status = Block(c, c->s.depth, c->s.item, 1, KindName(kind, true));
  if (status == 0) status = Write(c, ItemBegin(c->f, kind));
  c->s.level = c->s.item = 0;
  if (status == 0) c->s.mode = kModeText;
  return status;
}

// Opens all levels of a first list line at once. "*#" opens a bullet list at level 1 and a
// numbered list at level 2, and only the innermost level gets an item with text. When lists nest
// in items, each outer level gets an item that merely holds the next list.
MarkupConvertResult ListStart(Converter* c, const Token& t) {
  for (int k = 1; k <= t.level; ++k) {
    const int kind = KindOfMark(t.marks[k - 1]);
    c->s.listStack[k - 1] = kind;
    c->s.depth = k;
    MarkupConvertResult status = Section(c, k, 1, KindName(kind, false));
    if (status == 0)
      status = WriteWithLevel(c, ListBegin(c->f, kind), k, kind > 0 ? kind : 0, false);
    if (status == 0 && c->f->nestListsInItems && k < t.level)
      status = WriteHoldingItemBegin(c, k - 1);
    if (status != 0) return status;
  }
  c->s.sourcePos = SkipBlanks(*c, c->s.sourcePos);
  // Set before the item begins, so that lines wrapped inside it are indented for the new depth.
  c->s.indent = c->f->indentPerLevel * c->s.depth;
  return BeginItem(c);
}

MarkupConvertResult ListTransition(Converter* c, const Token& t) {
  MarkupConvertResult status = CloseStyles(c);
  if (status != 0) return status;
  const int n = t.level;
  // A deeper list goes inside the open item if the format nests lists in items, so that item must
  // not be closed yet; CloseLevel ends it later. Indent items hold nothing and are closed as
  // usual.
  const bool keepItem =
      c->f->nestListsInItems && n > c->s.depth && c->s.depth > 0 && Innermost(*c) != kListIndent;
  if (!keepItem) status = CloseItem(c);
  while (status == 0 && c->s.depth > n) status = CloseLevel(c, true);
  // The first new level hangs from an item that is already begun; every further one hangs from a
  // level opened just now, which still needs an item to hold it.
  bool first = true;
  while (status == 0 && c->s.depth < n) {
    // The depth is also the index of the next mark: going from depth 1 to 3, the loop reads
    // marks[1] and then marks[2].
    const int kind = KindOfMark(t.marks[c->s.depth]);
    status = Section(c, c->s.depth + 1, 1, KindName(kind, false));
    if (status == 0 && c->f->nestListsInItems && c->s.depth > 0) {
      const int holder = c->s.depth - 1;
      if (!first) {
        status = WriteHoldingItemBegin(c, holder);
      } else if (c->s.listStack[holder] == kListTerm) {
        // A list below a term: the term ends and a description is begun to hold the list, and the
        // stack entry follows so that the right end is written later.
        status = WriteWithLevel(c, c->f->termEnd, c->s.depth, 0, false);
        c->s.listStack[holder] = kListDescription;
        if (status == 0) status = WriteWithLevel(c, c->f->descriptionBegin, c->s.depth, 0, false);
      }
    }
    if (status == 0) {
      status = WriteWithLevel(c, ListBegin(c->f, kind), c->s.depth + 1, kind > 0 ? kind : 0, false);
    }
    c->s.listStack[c->s.depth++] = kind;
    first = false;
  }
  if (status != 0) return status;
  c->s.indent = c->f->indentPerLevel * c->s.depth;
  c->s.sourcePos = SkipBlanks(*c, c->s.sourcePos);
  // A new ";" line after a description starts the next term of the same list, so the kind goes
  // back before the item begins.
  if (Innermost(*c) == kListDescription) c->s.listStack[c->s.depth - 1] = kListTerm;
  return BeginItem(c);
}

// The innermost item becomes a description and begins.
MarkupConvertResult BeginDescription(Converter* c) {
  c->s.listStack[c->s.depth - 1] = kListDescription;
  const MarkupConvertResult status = Block(c, c->s.depth, 0, 1, ";:");
  return status != 0 ? status : WriteWithLevel(c, c->f->descriptionBegin, c->s.depth, 0, true);
}

// Handles a line that starts with a description mark. Level 0 stands for a lone ":" and keeps the
// present level; a run of marks first closes the levels deeper than its own.
MarkupConvertResult DescriptionLine(Converter* c, const Token& t) {
  MarkupConvertResult status = CloseStyles(c);
  if (status == 0) status = CloseItem(c);
  while (status == 0 && t.level > 0 && c->s.depth > t.level) status = CloseLevel(c, true);
  if (status != 0) return status;
  if (c->s.depth == 0) return kMarkupOk;
  // Two descriptions in a row have no term between them. For ";a", ":b", ":c" on three lines, the
  // innermost kind is still a description when ":c" comes, so a format that has a text for an
  // empty term gets it written here.
  if (Innermost(*c) == kListDescription && c->f->emptyTerm != nullptr) {
    status = WriteWithLevel(c, c->f->emptyTerm, c->s.depth, 0, true);
    if (status != 0) return status;
  }
  c->s.sourcePos = SkipBlanks(*c, c->s.sourcePos);
  status = BeginDescription(c);
  if (status == 0) c->s.mode = kModeText;
  return status;
}

// A description mark in the text of a term.
MarkupConvertResult DescriptionInText(Converter* c) {
  // For ";a:b" the term "a" is closed and the description begins in the same line; the mode stays
  // kModeText.
  MarkupConvertResult status = CloseStyles(c);
  if (status == 0) status = CloseItem(c);
  return status != 0 ? status : BeginDescription(c);
}

MarkupConvertResult OpenCell(Converter* c, bool header) {
  // Cells of one row may differ in kind, and the end text is later chosen by this entry, so it is
  // set anew for every cell.
  c->s.listStack[c->s.depth - 1] = header ? kListHeaderCell : kListDataCell;
  MarkupConvertResult status = Block(c, 0, 0, 1, header ? "|=" : "|");
  if (status == 0) status = WriteWrap(c, header ? c->f->headerCellBegin : c->f->cellBegin);
  c->keepUntil = c->s.outLength;
  return status;
}

MarkupConvertResult TableRow(Converter* c, bool header) {
  MarkupConvertResult status = kMarkupOk;
  // Inside a table the new row follows the last one: CloseItem ends the old cell together with its
  // row. In the other case a block still open is closed and a new table begins.
  if (c->s.mode == kModeLineStart && InsideTable(*c)) {
    status = CloseStyles(c);
    if (status == 0) status = CloseItem(c);
  } else {
    if (c->s.mode == kModeLineStart) status = CloseBlock(c);
    if (status == 0) status = Section(c, 0, 1, "|");
    if (status == 0) status = Write(c, c->f->tableBegin);
    if (status != 0) return status;
    if (c->s.depth < kMarkupMaxDepth) ++c->s.depth;
  }
  if (status != 0) return status;
  c->s.indent = c->f->indentPerLevel * c->s.depth;
  c->s.listStack[c->s.depth - 1] = header ? kListHeaderCell : kListDataCell;
  status = Write(c, c->f->rowBegin);
  if (status == 0) status = OpenCell(c, header);
  if (status == 0) c->s.mode = kModeText;
  return status;
}

// A cell mark inside a row: the current cell ends, the next begins.
MarkupConvertResult NextCell(Converter* c, bool header) {
  // Only blanks written since the last structural event go: what came
  // before the cell, and positions already reported, stay as they are.
  while (c->s.outLength > c->keepUntil && c->s.out[c->s.outLength - 1] == ' ') {
    // A blank counts as one byte, one unit and one column, so the three counters fall together.
    --c->s.outLength;
    --c->s.outUnits;
    --c->s.column;
  }
  MarkupConvertResult status = CloseStyles(c);
  if (status != 0) return status;
  const int kind = Innermost(*c);
  status = WriteWrap(c, ItemEnd(c->f, kind));
  // Unlike the end callback in CloseItem this one is direct, so it may end the text between two
  // cells.
  if (status == 0) status = Block(c, 0, 0, 0, KindName(kind, true));
  if (status == 0) status = Wrap(c);
  if (status == 0) status = OpenCell(c, header);
  return status;
}

// A heading ends all open sections of its own level or deeper before it opens its own. After
// headings of levels 1, 2 and 3, another of level 2 closes 3, then 2, and leaves 1 open. After
// levels 1 and 3, a heading of level 1 closes 3 and 1; level 2 was never opened, so its bit is
// clear and it is passed over.
MarkupConvertResult HeadingStart(Converter* c, int level) {
  for (int k = c->lastHeading; k >= level && k >= 1; --k) {
    if (c->sectionBits & (1u << k)) {
      const MarkupConvertResult status = Section(c, k, 0, "=");
      if (status != 0) return status;
    }
  }
  // The bit of the new section is set and those of deeper levels are cleared: with levels 1, 2 and
  // 3 open, a level 2 heading leaves bits 1 and 2.
  if (level >= 1 && level <= 4) c->sectionBits |= 1u << level;
  for (int k = level + 1; k <= 4; ++k) c->sectionBits &= ~(1u << k);
  c->lastHeading = level;
  c->s.headingLevel = level;
  c->s.level = level;
  c->s.item = 0;
  MarkupConvertResult status = Section(c, level, 1, "=");
  if (status == 0) status = Block(c, level, 0, 1, "=");
  if (status == 0) status = Write(c, c->f->headingBegin);
  c->s.level = 0;
  if (status != 0) return status;
  c->s.indent = 0;
  c->s.mode = kModeHeading;
  c->s.sourcePos = SkipBlanks(*c, c->s.sourcePos);
  return kMarkupOk;
}

MarkupConvertResult HeadingEnd(Converter* c) {
  // The level comes from the opening marks, so a closing run of another length does not matter.
  const int level = c->s.headingLevel;
  MarkupConvertResult status = CloseStyles(c);
  c->s.level = level;
  if (status == 0) status = WriteWrap(c, c->f->headingEnd);
  c->s.level = 0;
  if (status == 0) status = Block(c, level, 0, 0, "=");
  c->s.headingLevel = 0;
  // Set whatever the callback answered: if it ended the text, Finish then finds no open heading
  // and does not end it twice.
  c->s.mode = kModeBetweenBlocks;
  return status;
}

MarkupConvertResult Rule(Converter* c) {
  MarkupConvertResult status = Block(c, 0, 0, 1, "----");
  if (status == 0) status = WriteWrap(c, c->f->horizontalRule);
  if (status == 0) status = Block(c, 0, 0, 0, "----");
  c->s.indent = 0;
  c->s.mode = kModeBetweenBlocks;
  return status;
}

// Skips what ends the line of a "{{{" that opens a block.
void SkipPreMarkLineEnd(Converter* c) {
  int p = SkipBlanks(*c, c->s.sourcePos);
  // Each half of the line end is optional, so LF, CR and CR LF are all skipped, but no more than
  // one line end: an empty first line remains part of the text.
  if (At(*c, p) == '\r') ++p;
  if (At(*c, p) == '\n') ++p;
  c->s.sourcePos = p;
}

MarkupConvertResult PreStart(Converter* c) {
  MarkupConvertResult status = Block(c, 0, 0, 1, "{{{");
  if (status == 0) status = Write(c, c->f->preBegin);
  if (status != 0) return status;
  c->s.indent = 0;
  c->s.mode = kModePreLineStart;
  SkipPreMarkLineEnd(c);
  return kMarkupOk;
}

// lineOpen tells that a line was begun but not ended, which happens when the source stops in the
// middle of one; its end text must then come first.
MarkupConvertResult PreEnd(Converter* c, bool lineOpen, bool direct) {
  MarkupConvertResult status = lineOpen ? Write(c, c->f->preLineEnd) : kMarkupOk;
  if (status == 0) status = Write(c, c->f->preEnd);
  if (status == 0) status = Block(c, 0, 0, 0, "{{{", direct);
  c->s.mode = kModeBetweenBlocks;
  return status;
}

// --- placeholders and re-parsing -----------------------------------------------------------------

// Makes the text written since mark the source that is parsed next.
MarkupConvertResult Reparse(Converter* c, int mark, int markUnits, int markColumn) {
  // Swaps the halves: the output becomes the source and the old source half takes the output. Say
  // 12 bytes were written before a hook, the hook added 8, and 70 of 100 source bytes remain from
  // position 30. The new source is 20 + 70 = 90 bytes, parsing resumes at 12, and the 12 finished
  // bytes are copied to the new output.
  MarkupState& s = c->s;
  const int rest = s.sourceLength - s.sourcePos;
  // The sum is taken in 64 bits so that it cannot overflow. The replaced text and the remaining
  // source must fit into one half together.
  if (int64_t{s.outLength} + rest > s.outCapacity) return kMarkupOutputFull;
  char* newSource = s.out;
  char* newOut = c->halves[c->sourceHalf];
  const int replacementEnd = s.outLength;
  // The rest must be moved before the copy below, which writes over the start of the half it is
  // read from.
  std::memmove(newSource + replacementEnd, s.source + s.sourcePos, static_cast<size_t>(rest));
  std::memcpy(newOut, s.out, static_cast<size_t>(mark));
  // Called for its effect on the line count while the old source is still in place; lineCountedTo
  // then starts again at mark in the new one.
  MarkupLineAt(&s);
  // Keeps positions in the remaining source true to the original text: with 30 bytes consumed and
  // the replacement ending at 20, the offset grows by 10, so position 20 of the new source is
  // again reported as 30.
  s.sourceOffset = s.sourcePos + s.sourceOffset - replacementEnd;
  s.source = newSource;
  s.sourceLength = replacementEnd + rest;
  s.sourcePos = mark;
  s.lineCountedTo = mark;
  s.out = newOut;
  s.outLength = mark;
  s.outUnits = markUnits;
  s.column = markColumn;
  c->sourceHalf = 1 - c->sourceHalf;
  // Everything up to here came from a replacement or was finished before it. Plug-ins do not run
  // and placeholders are not parsed again until the parse position has passed it.
  c->barrier = replacementEnd;
  // The output is shorter again, so a limit recorded while the hook wrote would lie beyond its
  // end.
  if (c->keepUntil > mark) c->keepUntil = mark;
  return kMarkupOk;
}

struct Placeholder {
  int start = 0;  // its "<<"
  int nameStart = 0, nameLength = 0;
  int contentStart = 0, contentLength = 0;
  int end = 0;  // after the closing marks
  const MarkupPlaceholder* entry = nullptr;
};

// Reads the placeholder whose "<<" or "<<<" is at t.pos.
Placeholder ReadPlaceholder(const Converter& c, const Token& t) {
  // For "<<n", "ab" and ">>" on three lines joined by LF, the name is at 2 with length 1, the
  // content starts at 4, the closing marks are at 7, and the line end before them is dropped,
  // which leaves 2 bytes of content.
  Placeholder ph;
  ph.start = t.pos;
  int p = SkipBlanks(c, t.pos + (t.triple ? 3 : 2));
  ph.nameStart = p;
  // ">" ends the name too, so that a placeholder without content, such as "<<n>>", is read with
  // the name "n".
  while (p < c.s.sourceLength && !IsBlankOrTab(c.s.source[p]) && !IsLineEndChar(c.s.source[p]) &&
         c.s.source[p] != '>') {
    ++p;
  }
  ph.nameLength = p - ph.nameStart;
  p = SkipBlanks(c, p);
  if (At(c, p) == '\r') ++p;
  if (At(c, p) == '\n') ++p;
  ph.contentStart = p;
  const char* closer = t.triple ? ">>>" : ">>";
  const int closerLength = t.triple ? 3 : 2;
  int q = p;
  // Without closing marks the content runs to the end of the source.
  int contentEnd = c.s.sourceLength;
  ph.end = c.s.sourceLength;
  for (; q < c.s.sourceLength; ++q) {
    if (!StartsAt(c, q, closer)) continue;
    const bool atLineStart = q == 0 || IsLineEndChar(c.s.source[q - 1]);
    // In the block form the closing marks count only alone on a line and at its start, so the
    // content may contain them elsewhere.
    if (t.blockForm && !(atLineStart && OnlyBlanksToLineEnd(c, q + closerLength))) continue;
    contentEnd = q;
    ph.end = q + closerLength;
    break;
  }
  if (contentEnd > ph.contentStart && c.s.source[contentEnd - 1] == '\n') --contentEnd;
  if (contentEnd > ph.contentStart && c.s.source[contentEnd - 1] == '\r') --contentEnd;
  ph.contentLength = contentEnd - ph.contentStart;
  const MarkupPlaceholder* table = c.f->placeholders;
  for (const MarkupPlaceholder* e = table; e != nullptr && e->name != nullptr; ++e) {
    // An entry for three marks matches only three marks, and an empty name matches nothing.
    // Entries are tried in table order, so an exact name must stand before a prefix entry that
    // covers it.
    if (((e->flags & kPlaceholderTriple) != 0) != t.triple || ph.nameLength == 0) continue;
    const int n = static_cast<int>(std::strlen(e->name));
    const bool prefix = (e->flags & kPlaceholderPrefixMatch) != 0;
    if ((n == ph.nameLength || (prefix && n <= ph.nameLength)) &&
        std::memcmp(e->name, c.s.source + ph.nameStart, static_cast<size_t>(n)) == 0) {
      ph.entry = e;
      break;
    }
  }
  return ph;
}

MarkupConvertResult RunPlaceholder(Converter* c, const Placeholder& ph) {
  // Moved first, because Reparse takes the source from here on as the rest, and because a
  // placeholder without entry or hook has to be skipped as a whole.
  c->s.sourcePos = ph.end;
  const MarkupPlaceholder* e = ph.entry;
  if (e == nullptr || e->hook == nullptr) return kMarkupOk;  // disappears
  // Remembers the output as it was, so that Reparse can tell the hook's text from what was
  // finished before it.
  const int mark = c->s.outLength, markUnits = c->s.outUnits, markColumn = c->s.column;
  const int status = e->hook(c->s.source + ph.nameStart, ph.nameLength,
                             c->s.source + ph.contentStart, ph.contentLength, &c->s, e->data);
  if (status != 0) return HookAnswer(status);
  // Text that a replacement wrote is not replaced again, so a hook that
  // writes its own placeholder cannot expand forever.
  if ((e->flags & kPlaceholderReparse) && !(e->flags & kPlaceholderInLine) &&
      ph.start >= c->barrier) {
    return Reparse(c, mark, markUnits, markColumn);
  }
  return kMarkupOk;
}

// Offers the parse position to each plug-in in table order. An answer of 0 passes it to the next,
// kMarkupPluginReplaced has its text parsed as source, and any other answer ends the conversion.
MarkupConvertResult Plugins(Converter* c) {
  const MarkupPlugin* plugins = c->f->plugins;
  for (const MarkupPlugin* p = plugins; p != nullptr && p->hook != nullptr; ++p) {
    const int mark = c->s.outLength, markUnits = c->s.outUnits, markColumn = c->s.column;
    // The hook moves a copy, so the real position changes only when the replacement is accepted.
    int position = c->s.sourcePos;
    const int status = p->hook(c->s.source, c->s.sourceLength, &position, &c->s, p->data);
    if (status == 0) continue;
    if (status != kMarkupPluginReplaced) return HookAnswer(status);
    // A replacement must consume source, or the same plug-in would act again:
    // one that does not is taken back.
    if (position <= c->s.sourcePos || position > c->s.sourceLength) {
      c->s.outLength = mark;
      c->s.outUnits = markUnits;
      c->s.column = markColumn;
      continue;
    }
    // Must come before Reparse, which keeps only the source after this position.
    c->s.sourcePos = position;
    return Reparse(c, mark, markUnits, markColumn);
  }
  return kMarkupOk;
}

// --- tokenizer -----------------------------------------------------------------------------------

int StyleOfMark(char ch) {
  // Stops before the rows whose mark is 0, so a zero byte is not taken for a style.
  for (int k = kBold; k <= kMonospace; ++k) {
    if (kStyles[k].mark == ch) return k;
  }
  return -1;
}

Token Simple(Tok type, int pos) {
  Token t;
  t.type = type;
  t.pos = pos;
  return t;
}

Token CharAt(int pos) {
  Token t = Simple(Tok::kChar, pos);
  t.charPos = pos;
  return t;
}

// A run of list marks at p (line start).
Token ListMarkRun(Converter* c, int p) {
  char taken[256];
  int count = 0;
  const int depth = c->s.depth;
  for (int q = p; q < c->s.sourceLength; ++q) {
    const char ch = c->s.source[q];
    if (ch != '*' && ch != '#' && ch != ';' && ch != ':') break;
    const int k = count;
    if (k < depth) {
      const int kind = c->s.listStack[k];
      const bool fits = ch == '*'   ? kind == kListBullet
                        : ch == '#' ? (kind != kListBullet && !IsTermOrDescription(kind))
                                    : IsTermOrDescription(kind);
      if (!fits) break;
    } else if (ch == ':') {
      // A colon may continue a definition list that is open but cannot open a new level within a
      // run.
      break;
    }
    if (count < 256) taken[count] = ch;
    ++count;
    if (count >= 256) break;
  }
  Token t = Simple(Tok::kListMarks, p);
  const int level = count < kMarkupMaxDepth ? count : kMarkupMaxDepth;
  // Of more marks than there are levels the last ones are kept: if the limit were 8, a run of 10
  // would keep marks 2 to 9, counted from 0.
  for (int k = 0; k < level; ++k) t.marks[k] = taken[count - level + k];
  t.level = level;
  // A run ending in ":" describes a term: with a definition list inside a bullet list, "*:b" gives
  // a description mark of level 2.
  if (count > 0 && taken[count - 1] == ':') t.type = Tok::kDescriptionMark;
  c->s.sourcePos = p + count;
  if (t.type == Tok::kDescriptionMark) c->s.sourcePos = SkipBlanks(*c, c->s.sourcePos);
  return t;
}

// '*' or '#' at a line start.
Token StarOrHash(Converter* c, int p, char ch) {
  // A doubled mark may be a style or a second list level, and the open lists decide. With no list
  // open, "*" starts a list and "**" is bold.
  const bool doubled = At(*c, p + 1) == ch;
  Token style = Simple(Tok::kStyleMark, p);
  style.style = StyleOfMark(ch);
  auto asStyle = [&]() {
    c->s.sourcePos = p + 2;
    return style;
  };
  if (c->s.depth == 0) return doubled ? asStyle() : ListMarkRun(c, p);
  const int outer = c->s.listStack[0];
  const char outerMark = outer == kListBullet ? '*' : (outer > 0 ? '#' : 0);
  // The mark does not belong to the outermost list: doubled it is a style, single it is plain
  // text.
  if (ch != outerMark) {
    if (doubled) return asStyle();
    c->s.sourcePos = p + 1;
    return CharAt(p);
  }
  if (!doubled) return ListMarkRun(c, p);
  // Below one level "**" is a nested list mark. Deeper, it is one only if the second level is of
  // the same kind: after "* a" and "*# b", a line "** c" starts with bold.
  const int second = c->s.depth > 1 ? c->s.listStack[1] : 0;
  const bool sameKind = ch == '*' ? second == kListBullet : second > 0;
  if (p + 2 >= c->s.sourceLength) return asStyle();
  if (c->s.depth == 1 || sameKind) return ListMarkRun(c, p);
  return asStyle();
}

// A placeholder "<<" or "<<<" at p.
Token PlaceholderAt(Converter* c, int p, bool lineStart) {
  Token t = Simple(Tok::kPlaceholder, p);
  t.triple = StartsAt(*c, p, "<<<");
  if (lineStart) {
    // The block form: nothing but blanks follows its name on its line.
    int q = SkipBlanks(*c, p + (t.triple ? 3 : 2));
    while (q < c->s.sourceLength && !IsBlankOrTab(c->s.source[q]) &&
           !IsLineEndChar(c->s.source[q]) && c->s.source[q] != '>') {
      ++q;
    }
    t.blockForm = OnlyBlanksToLineEnd(*c, q);
  }
  // Covers the marks alone; ReadPlaceholder starts again from the token's position and
  // RunPlaceholder moves past the whole placeholder.
  c->s.sourcePos = p + (t.triple ? 3 : 2);
  return t;
}

// In a heading: blanks before a closing "=" run at the line's end go.
int SkipHeadingTrailer(const Converter& c, int p) {
  // For "== a ==" the blank before the closing run is skipped and no separator is written after
  // "a". In "== a = b" the run is not at the line's end, so the position stays and the blank is
  // kept.
  const int q = SkipBlanks(c, p);
  if (q == p || At(c, q) != '=') return p;
  int r = q;
  while (At(c, r) == '=') ++r;
  return OnlyBlanksToLineEnd(c, r) ? q : p;
}

// The markup at p inside a nowiki span: only blanks, line ends, its end,
// a preformatted mark at a line start and rules are not text.
bool NowikiToken(Converter* c, int p, Token* t) {
  const int mode = c->s.mode;
  // Followed by a fourth brace the marks do not close yet. In "}}}}" the first brace is text and
  // the last three end the span.
  if ((mode == kModeText || mode == kModeHeading) && StartsAt(*c, p, "}}}") &&
      At(*c, p + 3) != '}') {
    *t = Simple(Tok::kStyleMark, p);
    t->style = kNowiki;
    c->s.sourcePos = p + 3;
    return true;
  }
  const bool lineStart = mode == kModeLineStart || mode == kModeBetweenBlocks;
  if (lineStart && StartsAt(*c, p, "{{{")) {
    *t = Simple(OnlyBlanksToLineEnd(*c, p + 3) ? Tok::kPreMark : Tok::kStyleMark, p);
    t->style = kNowiki;
    c->s.sourcePos = p + 3;
    return true;
  }
  if (lineStart && StartsAt(*c, p, "----")) {
    *t = Simple(Tok::kRuleMark, p);
    int q = p;
    while (At(*c, q) == '-') ++q;
    c->s.sourcePos = q;
    return true;
  }
  *t = CharAt(p);
  c->s.sourcePos = p + 1;
  return true;
}

// Recognises one token and moves the parse position past it. The order of the tests is part of the
// syntax: blanks and line ends are tokens everywhere, preformatted text and nowiki come before the
// "~" escape so that "~" is text in them, and three braces are tested before two.
Token Next(Converter* c) {
  MarkupState& s = c->s;
  int p = s.sourcePos;
  if (p >= s.sourceLength) return Simple(Tok::kEnd, p);
  if (s.mode == kModeHeading) p = SkipHeadingTrailer(*c, p);
  s.sourcePos = p;
  if (p >= s.sourceLength) return Simple(Tok::kEnd, p);
  const char ch = s.source[p];
  const int mode = s.mode;
  const bool pre = mode == kModePreLine || mode == kModePreLineStart;
  const bool lineStart = mode == kModeLineStart || mode == kModeBetweenBlocks;
  if (ch == ' ' || ch == '\t') {
    s.sourcePos = p + 1;
    return Simple(ch == ' ' ? Tok::kBlank : Tok::kTab, p);
  }
  if (IsLineEndChar(ch)) {
    s.sourcePos = p + LineEndLength(*c, p);
    return Simple(Tok::kLineEnd, p);
  }
  if (pre) {
    // The end of a preformatted block counts only at the start of a line; elsewhere the braces are
    // text.
    if (mode == kModePreLineStart && StartsAt(*c, p, "}}}") && At(*c, p + 3) != '}') {
      s.sourcePos = p + 3;
      return Simple(Tok::kPreMark, p);
    }
    s.sourcePos = p + 1;
    return CharAt(p);
  }
  Token t;
  if (InsideNowiki(*c) && NowikiToken(c, p, &t)) return t;
  // "~" makes the next character text and disappears itself. Before a blank, a line end or the end
  // of the source there is nothing to protect, and it is written as it stands.
  if (ch == '~' && p + 1 < s.sourceLength && !IsBlankOrTab(s.source[p + 1]) &&
      !IsLineEndChar(s.source[p + 1])) {
    s.sourcePos = p + 2;
    return CharAt(p + 1);
  }
  if (StartsAt(*c, p, "{{{")) {
    s.sourcePos = p + 3;
    t = Simple(lineStart && OnlyBlanksToLineEnd(*c, p + 3) ? Tok::kPreMark : Tok::kStyleMark, p);
    t.style = kNowiki;
    return t;
  }
  if (StartsAt(*c, p, "}}}") && At(*c, p + 3) != '}') {
    // Only the first brace is taken as text. The next two are read anew, so that with an image
    // open they can still close it.
    s.sourcePos = p + 1;  // text outside nowiki
    return CharAt(p);
  }
  if (StartsAt(*c, p, "[[")) {
    s.sourcePos = p + 2;
    return Simple(Tok::kLinkOpen, p);
  }
  if (StartsAt(*c, p, "]]") && IsOpen(*c, kLink)) {
    s.sourcePos = p + 2;
    return Simple(Tok::kLinkClose, p);
  }
  if (StartsAt(*c, p, "{{") && !IsOpen(*c, kImage)) {
    s.sourcePos = p + 2;
    return Simple(Tok::kImageOpen, p);
  }
  if (StartsAt(*c, p, "}}") && IsOpen(*c, kImage)) {
    s.sourcePos = p + 2;
    return Simple(Tok::kImageClose, p);
  }
  if (StartsAt(*c, p, "\\\\")) {
    s.sourcePos = SkipBlanks(*c, p + 2);
    return Simple(Tok::kLineBreak, p);
  }
  if (ch == '=' && (lineStart || mode == kModeHeading)) {
    int q = p;
    while (At(*c, q) == '=') ++q;
    // At a line start any run of "=" opens a heading. In a heading it counts only at the end of
    // the line, so "a = b" stays text.
    if (lineStart || OnlyBlanksToLineEnd(*c, q)) {
      t = Simple(Tok::kHeadingMarks, p);
      const int maxLevel = c->f->maxHeadingLevel;
      // Extra marks are consumed but do not raise the level: with a maximum of 4, six marks give
      // level 4.
      t.level = q - p < maxLevel ? q - p : maxLevel;
      s.sourcePos = q;
      return t;
    }
  }
  if (lineStart && StartsAt(*c, p, "----")) {
    int q = p;
    while (At(*c, q) == '-') ++q;
    s.sourcePos = q;
    return Simple(Tok::kRuleMark, p);
  }
  if (lineStart && (ch == '*' || ch == '#')) return StarOrHash(c, p, ch);
  if (lineStart && ch == ';') {
    // In another kind of list, or in a table, a ";" at a line start is plain text.
    if (s.depth == 0 || IsTermOrDescription(s.listStack[0])) return ListMarkRun(c, p);
    s.sourcePos = p + 1;
    return CharAt(p);
  }
  if (lineStart && ch == ':') {
    // Here every colon is one level of indent, so "::a" gives level 2. Inside a definition list a
    // colon starts a description instead.
    if (mode == kModeBetweenBlocks || s.depth == 0 || s.listStack[0] == kListIndent) {
      int q = p;
      while (At(*c, q) == ':') ++q;
      t = Simple(Tok::kListMarks, p);
      t.level = q - p < kMarkupMaxDepth ? q - p : kMarkupMaxDepth;
      for (int k = 0; k < t.level; ++k) t.marks[k] = ':';
      s.sourcePos = q;
      return t;
    }
    if (IsTermOrDescription(Innermost(*c))) {
      s.sourcePos = SkipBlanks(*c, p + 1);
      return Simple(Tok::kDescriptionMark, p);
    }
    s.sourcePos = p + 1;
    return CharAt(p);
  }
  // Tested against a term only: once the description has begun, further colons are text.
  if (mode == kModeText && ch == ':' && Innermost(*c) == kListTerm) {
    s.sourcePos = SkipBlanks(*c, p + 1);
    return Simple(Tok::kDescriptionMark, p);
  }
  // For the row "|a|b|" the first mark opens the row, the second separates the cells, and the
  // third, followed by nothing but the line end, is returned as that line end. At a line start
  // these checks are skipped, so a lone "|" does open a row.
  if (ch == '|' && (lineStart || (mode == kModeText && InsideTable(*c)))) {
    const bool header = At(*c, p + 1) == '=';
    const int after = SkipBlanks(*c, p + (header ? 2 : 1));
    if (mode == kModeText) {
      if (after >= s.sourceLength) {
        s.sourcePos = after;
        return Simple(Tok::kEnd, p);
      }
      if (IsLineEndChar(s.source[after])) {  // a mark that ends the row adds no cell
        s.sourcePos = after + LineEndLength(*c, after);
        return Simple(Tok::kLineEnd, after);
      }
    }
    s.sourcePos = after;
    return Simple(header ? Tok::kHeaderCellMark : Tok::kCellMark, p);
  }
  if (StartsAt(*c, p, "<<")) return PlaceholderAt(c, p, lineStart);
  const int style = StyleOfMark(ch);
  if (style >= 0 && At(*c, p + 1) == ch) {
    // "//" of a scheme such as abc://d is text.
    const bool scheme = ch == '/' && p >= 2 && s.source[p - 1] == ':' &&
                        (IsAlnum(s.source[p - 2]) || s.source[p - 2] == '+' ||
                         s.source[p - 2] == '-' || s.source[p - 2] == '.') &&
                        p + 2 < s.sourceLength && !IsBlankOrTab(s.source[p + 2]) &&
                        !IsLineEndChar(s.source[p + 2]);
    if (!scheme) {
      t = Simple(Tok::kStyleMark, p);
      t.style = style;
      s.sourcePos = p + 2;
      return t;
    }
  }
  s.sourcePos = p + 1;
  return CharAt(p);
}

// --- the block contexts --------------------------------------------------------------------------

// Blanks in text: runs are merged; nothing before a line end or at the end.
MarkupConvertResult TextBlank(Converter* c, bool merge) {
  // In text a run of blanks gives a single separator. Headings pass false, and each of their
  // blanks is treated by itself.
  if (merge) c->s.sourcePos = SkipBlanks(*c, c->s.sourcePos);
  const int p = c->s.sourcePos;
  if (p >= c->s.sourceLength || IsLineEndChar(c->s.source[p])) return kMarkupOk;
  return WriteWrap(c, c->f->wordSeparator);
}

// Fits the surrounding block to the placeholder before its hook runs. A block placeholder closes
// an open paragraph or list, one that yields text starts a paragraph between blocks, and one
// flagged kPlaceholderInLine leaves everything as it is. Headings are not changed either way.
MarkupConvertResult Placeholders(Converter* c, const Token& t, int mode) {
  const Placeholder ph = ReadPlaceholder(*c, t);
  const int flags = ph.entry != nullptr ? ph.entry->flags : 0;
  MarkupConvertResult status = kMarkupOk;
  switch (mode) {
    case kModeBetweenBlocks:
      if (ph.entry != nullptr && !(flags & (kPlaceholderBlock | kPlaceholderInLine))) {
        status = ParagraphStart(c);
        c->s.mode = kModeText;
      }
      break;
    case kModeText:
      if (ph.entry != nullptr && (flags & kPlaceholderBlock) && !(flags & kPlaceholderInLine)) {
        status = CloseBlock(c);
        c->s.mode = kModeBetweenBlocks;
      }
      break;
    case kModeLineStart:
      if (flags & kPlaceholderInLine) break;
      if (flags & kPlaceholderBlock) {
        status = CloseBlock(c);
        c->s.mode = kModeBetweenBlocks;
      } else {
        status = WriteWrap(c, c->f->wordSeparator);
        c->s.mode = kModeText;
      }
      break;
    default: break;
  }
  return status != 0 ? status : RunPlaceholder(c, ph);
}

// Whatever is inline starts a paragraph first. Blanks and line ends fall to the default and do
// nothing, so any number of blank lines separates two blocks just as one does.
MarkupConvertResult BetweenBlocks(Converter* c, const Token& t) {
  MarkupConvertResult status = kMarkupOk;
  switch (t.type) {
    case Tok::kChar:
      status = ParagraphStart(c);
      if (status == 0) status = CharacterToken(c, t, false);
      c->s.mode = kModeText;
      return status;
    case Tok::kHeadingMarks: return HeadingStart(c, t.level);
    case Tok::kLineBreak:
      status = ParagraphStart(c);
      if (status == 0) status = WriteWrap(c, c->f->lineBreak);
      c->s.mode = kModeText;
      return status;
    case Tok::kListMarks: return ListStart(c, t);
    case Tok::kCellMark:
    case Tok::kHeaderCellMark: return TableRow(c, t.type == Tok::kHeaderCellMark);
    case Tok::kRuleMark: return Rule(c);
    case Tok::kPreMark: return PreStart(c);
    case Tok::kStyleMark:
      status = ParagraphStart(c);
      if (status == 0) status = Toggle(c, t.style);
      c->s.mode = kModeText;
      return status;
    case Tok::kLinkOpen:
    case Tok::kImageOpen:
      status = ParagraphStart(c);
      if (status == 0) status = OpenLink(c, t.type == Tok::kImageOpen);
      c->s.mode = kModeText;
      return status;
    case Tok::kPlaceholder: return Placeholders(c, t, kModeBetweenBlocks);
    default: return kMarkupOk;
  }
}

MarkupConvertResult InText(Converter* c, const Token& t) {
  switch (t.type) {
    case Tok::kChar: return CharacterToken(c, t, false);
    case Tok::kBlank:
    case Tok::kTab: return TextBlank(c, true);
    // Nothing is written yet, because the next line decides: more text adds a separator, a blank
    // line ends the block, and a list or cell mark continues its structure.
    case Tok::kLineEnd: c->s.mode = kModeLineStart; return kMarkupOk;
    case Tok::kLineBreak: return WriteWrap(c, c->f->lineBreak);
    case Tok::kDescriptionMark: return DescriptionInText(c);
    case Tok::kCellMark:
    case Tok::kHeaderCellMark: return NextCell(c, t.type == Tok::kHeaderCellMark);
    case Tok::kStyleMark: return Toggle(c, t.style);
    case Tok::kLinkClose: return Toggle(c, kLink);
    case Tok::kImageClose: return Toggle(c, kImage);
    case Tok::kLinkOpen:
    case Tok::kImageOpen: return OpenLink(c, t.type == Tok::kImageOpen);
    case Tok::kPlaceholder: return Placeholders(c, t, kModeText);
    default: return kMarkupOk;
  }
}

MarkupConvertResult AtLineStart(Converter* c, const Token& t) {
  MarkupConvertResult status = kMarkupOk;
  switch (t.type) {
    case Tok::kChar:
      // Text on a line after a table row does not belong to the table: the table is closed and a
      // paragraph begins. In a paragraph or item the line just continues after a separator.
      if (InsideTable(*c)) {
        status = CloseBlock(c);
        if (status == 0) status = ParagraphStart(c);
        c->s.indent = 0;
      } else {
        status = WriteWrap(c, c->f->wordSeparator);
      }
      if (status == 0) status = CharacterToken(c, t, false);
      c->s.mode = kModeText;
      return status;
    // Blanks at the line start leave the mode alone, so a line of nothing but blanks ends the
    // block as well.
    case Tok::kLineEnd:
      status = CloseBlock(c);
      c->s.indent = 0;
      c->s.mode = kModeBetweenBlocks;
      return status;
    case Tok::kHeadingMarks:
      status = CloseBlock(c);
      return status != 0 ? status : HeadingStart(c, t.level);
    case Tok::kLineBreak: return WriteWrap(c, c->f->lineBreak);
    case Tok::kListMarks: return ListTransition(c, t);
    case Tok::kDescriptionMark: return DescriptionLine(c, t);
    case Tok::kCellMark:
    case Tok::kHeaderCellMark: return TableRow(c, t.type == Tok::kHeaderCellMark);
    case Tok::kRuleMark: status = CloseBlock(c); return status != 0 ? status : Rule(c);
    case Tok::kPreMark: status = CloseBlock(c); return status != 0 ? status : PreStart(c);
    case Tok::kStyleMark:
    case Tok::kLinkClose:
    case Tok::kImageClose:
      status = WriteWrap(c, c->f->wordSeparator);
      c->s.mode = kModeText;
      if (status != 0) return status;
      if (t.type == Tok::kStyleMark) return Toggle(c, t.style);
      return Toggle(c, t.type == Tok::kLinkClose ? kLink : kImage);
    case Tok::kLinkOpen:
    case Tok::kImageOpen:
      status = Write(c, c->f->wordSeparator);
      c->s.mode = kModeText;
      return status != 0 ? status : OpenLink(c, t.type == Tok::kImageOpen);
    case Tok::kPlaceholder: return Placeholders(c, t, kModeLineStart);
    default: return kMarkupOk;  // blanks and tabs
  }
}

MarkupConvertResult InHeading(Converter* c, const Token& t) {
  switch (t.type) {
    case Tok::kChar: return CharacterToken(c, t, false);
    case Tok::kBlank:
    case Tok::kTab: return TextBlank(c, false);
    case Tok::kLineEnd: return HeadingEnd(c);
    case Tok::kHeadingMarks: c->s.sourcePos = SkipBlanks(*c, c->s.sourcePos); return HeadingEnd(c);
    case Tok::kLineBreak: return WriteWrap(c, c->f->lineBreak);
    case Tok::kStyleMark: return Toggle(c, t.style);
    case Tok::kLinkClose: return Toggle(c, kLink);
    case Tok::kImageClose: return Toggle(c, kImage);
    case Tok::kLinkOpen:
    case Tok::kImageOpen: return OpenLink(c, t.type == Tok::kImageOpen);
    case Tok::kPlaceholder: return Placeholders(c, t, kModeHeading);
    default: return kMarkupOk;
  }
}

MarkupConvertResult InPreLine(Converter* c, const Token& t) {
  switch (t.type) {
    case Tok::kBlank: {
      int position = t.pos;
      return Character(c, &position, true);
    }
    case Tok::kTab: {
      // A tab writes at least one blank and goes on to the next column divisible by 4: from column
      // 5 it writes 3 blanks, from column 4 it writes 4.
      do {
        if (c->s.outCapacity - c->s.outLength < 1) return kMarkupOutputFull;
        c->s.out[c->s.outLength++] = ' ';
        ++c->s.outUnits;
        ++c->s.column;
      } while (c->s.column % 4 != 0);
      return kMarkupOk;
    }
    case Tok::kLineEnd: c->s.mode = kModePreLineStart; return Write(c, c->f->preLineEnd);
    default: return CharacterToken(c, t, true);
  }
}

MarkupConvertResult AtPreLineStart(Converter* c, const Token& t) {
  // No line has been begun at this point, so the block ends without a line end text.
  if (t.type == Tok::kPreMark) return PreEnd(c, false, true);
  // Written for empty lines too; their line end then goes through InPreLine, which writes the
  // matching end.
  MarkupConvertResult status = Write(c, c->f->preLineBegin);
  if (status != 0) return status;
  c->s.mode = kModePreLine;
  // One leading blank is dropped if "}}}" follows the blanks, which is how a line can show these
  // marks: " }}}" gives "}}}". The mode is already kModePreLine, so the braces cannot end the
  // block.
  if (t.type == Tok::kBlank) {
    int q = SkipBlanks(*c, t.pos + 1);
    if (StartsAt(*c, q, "}}}")) return kMarkupOk;  // the line's "}}}" is text
  }
  return InPreLine(c, t);
}

MarkupConvertResult Handle(Converter* c, const Token& t) {
  // Recorded before any handler runs, since every callback reports this as its source position.
  c->tokenPos = t.pos;
  switch (c->s.mode) {
    case kModeText: return InText(c, t);
    case kModePreLine: return InPreLine(c, t);
    case kModeHeading: return InHeading(c, t);
    case kModeLineStart: return AtLineStart(c, t);
    case kModePreLineStart: return AtPreLineStart(c, t);
    default: return BetweenBlocks(c, t);
  }
}

// Closes what the mode says is open, then the sections from the deepest outwards, and writes the
// epilogue. It also runs after a callback ended the text, so the output is complete in that case
// too.
MarkupConvertResult Finish(Converter* c, const char** outText, int* outLength) {
  MarkupConvertResult status = kMarkupOk;
  c->tokenPos = c->s.sourcePos;
  switch (c->s.mode) {
    case kModeText:
    case kModeLineStart: status = CloseBlock(c); break;
    case kModePreLine: status = PreEnd(c, true, false); break;
    case kModeHeading: status = HeadingEnd(c); break;
    case kModePreLineStart: status = PreEnd(c, false, false); break;
    default: break;
  }
  // The text is ending anyway, so a further request to stop counts as success and the remaining
  // parts are still written.
  if (status == kStopHere) status = kMarkupOk;
  for (int k = c->lastHeading; status == 0 && k >= 1; --k) {
    if (c->sectionBits & (1u << k)) {
      status = Section(c, k, 0, "=");
      if (status == kStopHere) status = kMarkupOk;
    }
  }
  if (status == 0) status = Write(c, c->f->epilogue);
  if (status != 0) return status;
  if (c->s.outCapacity - c->s.outLength < 2) return kMarkupOutputFull;
  // The terminator is not counted in the length. The result lies in one of the halves of the
  // caller's buffer, depending on how often Reparse swapped them, and is valid as long as that
  // buffer.
  c->s.out[c->s.outLength] = 0;
  *outText = c->s.out;
  *outLength = c->s.outLength;
  return kMarkupOk;
}

}  // namespace

// Converts source inside buffer and returns a pointer into it. Each round of the loop lets the
// plug-ins act, reads one token and handles it by mode; Finish completes the output. A missing
// buffer or a bad length is answered with kMarkupOutputFull too. On any result other than
// kMarkupOk, outText and outLength are left unset.
MarkupConvertResult ConvertMarkup(char* buffer, int bufferSize, const char* newline,
                                  const char* source, int sourceLength,
                                  const MarkupOutputFormat* format, int fontSize,
                                  const char** outText, int* outLength) {
  if (buffer == nullptr || bufferSize < 4 || sourceLength < 0 ||
      (source == nullptr && sourceLength > 0)) {
    return kMarkupOutputFull;
  }
  // Each half must hold the whole source or the whole output: a buffer of 1001 bytes gives halves
  // of 500, and a source of 501 is refused.
  const int half = bufferSize / 2;
  if (sourceLength > half) return kMarkupOutputFull;
  Converter c;
  c.f = format != nullptr ? format : &PlainMarkupFormat;
  c.halves[0] = buffer;
  c.halves[1] = buffer + half;
  // The source is copied because Reparse later writes over the half it lies in; the caller's text
  // stays unchanged.
  if (sourceLength > 0) std::memcpy(buffer, source, static_cast<size_t>(sourceLength));
  MarkupState& s = c.s;
  s.out = c.halves[1];
  s.source = buffer;
  s.sourceLength = sourceLength;
  s.line = 1;
  s.outCapacity = half;
  s.mode = kModeBetweenBlocks;
  s.format = c.f;
  // The pointer is kept, not the text, so the newline string must outlive the conversion.
  s.newline = newline != nullptr ? newline : "\n";
  s.escape = c.f->templateEscape;
  s.fontSize = fontSize >= 1 ? fontSize : c.f->defaultFontSize;
  MarkupConvertResult status = Write(&c, c.f->prologue);
  if (status != 0) return status;
  while (s.sourcePos < s.sourceLength) {
    // Checked before every token, so that no round starts with fewer than 3 bytes left; the
    // writing routines still check for themselves.
    if (s.outCapacity - s.outLength < 3) return kMarkupOutputFull;
    // Plug-ins are kept away from preformatted text, and from replaced text, which could otherwise
    // be replaced again without end.
    if (s.mode != kModePreLine && s.mode != kModePreLineStart && s.sourcePos >= c.barrier) {
      status = Plugins(&c);
      if (status != 0) return status;
    }
    const Token t = Next(&c);
    if (t.type == Tok::kEnd) break;
    status = Handle(&c, t);
    if (status == kStopHere) break;
    if (status != 0) return status;
  }
  return Finish(&c, outText, outLength);
}

}  // namespace kx
