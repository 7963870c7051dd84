// Scanning of source text: blanks, comments and continuations, keywords,
// command syntax, the statement collector and its normal form, statement
// skipping and variable names. The literal readers are in literals.cpp.
//
// The normal form that the collector writes (and the expression compiler
// reads): no blanks, comments or continuations outside brackets; inside
// square brackets blanks that separate elements become ",", line ends
// become ";", and doubled separators collapse; a separator just before "]"
// goes; strings are copied as they stand; "@/text" here-documents become
// single-quoted strings and "@/base64" data loses its blanks.
#include "engine/compiler/lexer.h"

#include <cstring>

#include "engine/machine/builtins.h"
#include "engine/machine/errors.h"
#include "engine/status/status.h"

namespace kx {

namespace {

// Gives 0 outside the text, so callers can look one or more bytes ahead without a bounds check of
// their own. A zero byte inside the text reads the same as its end.
uint8_t At(const char* text, int32_t length, int32_t pos) {
  return pos >= 0 && pos < length ? static_cast<uint8_t>(text[pos]) : 0;
}

// A null counter is accepted: callers that do not track lines pass none, and every scanner below
// hands the pointer on unchecked.
void CountLine(int32_t* lineCounter) {
  if (lineCounter != nullptr) ++*lineCounter;
}

// Consumes the line end at *pos (CR LF counts once).
void ConsumeLineEnd(const char* text, int32_t length, int32_t* pos, int32_t* lineCounter) {
  if (At(text, length, *pos) == '\r' && At(text, length, *pos + 1) == '\n') {
    *pos += 2;
  } else {
    *pos += 1;
  }
  CountLine(lineCounter);
}

bool IsContinuationAt(const char* text, int32_t length, int32_t pos) {
  return At(text, length, pos) == '.' && At(text, length, pos + 1) == '.' &&
         At(text, length, pos + 2) == '.';
}

bool IsLineCommentAt(InterpreterContext* ctx, const char* text, int32_t length, int32_t pos) {
  const uint8_t c = At(text, length, pos);
  const bool opens = c == '%' || (c == '/' && At(text, length, pos + 1) == '/');
  // A start marker may itself begin with "%" or "//"; it then wins over the comment, otherwise the
  // marked text would be skipped as a comment.
  return opens && StartMarkerAt(ctx, text, length, pos) == 0;
}

bool IsBlockCommentAt(const char* text, int32_t length, int32_t pos) {
  return At(text, length, pos) == '/' && At(text, length, pos + 1) == '*';
}

void SkipToLineEnd(const char* text, int32_t length, int32_t* pos) {
  while (*pos < length && !IsLineEndByte(static_cast<uint8_t>(text[*pos]))) ++*pos;
}

// From "/*" at *pos past the first "*/" after the slash (so "/*/" is a
// whole comment); to the end of the text when there is none.
void SkipBlockComment(const char* text, int32_t length, int32_t* pos, int32_t* lineCounter) {
  int32_t p = *pos + 1;
  while (p < length) {
    if (text[p] == '*' && At(text, length, p + 1) == '/') {
      *pos = p + 2;
      return;
    }
    // Line ends inside the comment go through ConsumeLineEnd so that the line count stays right
    // and CR LF is not counted twice.
    if (IsLineEndByte(static_cast<uint8_t>(text[p]))) {
      ConsumeLineEnd(text, length, &p, lineCounter);
    } else {
      ++p;
    }
  }
  *pos = length;
}

// "..." continues the statement: the rest of the line, its line end, and the
// blanks and line ends after it.
void SkipContinuation(const char* text, int32_t length, int32_t* pos, int32_t* lineCounter) {
  // The dots are not line ends, so this passes them together with whatever else stands on the
  // line; text after "..." therefore acts as a comment.
  SkipToLineEnd(text, length, pos);
  while (*pos < length) {
    const uint8_t c = static_cast<uint8_t>(text[*pos]);
    if (IsBlankByte(c)) {
      ++*pos;
    } else if (IsLineEndByte(c)) {
      ConsumeLineEnd(text, length, pos, lineCounter);
    } else {
      break;
    }
  }
}

// Skips blanks, comments and continuations, but no plain line end; true
// when anything was skipped.
bool SkipGap(int32_t* pos, InterpreterContext* ctx, const char* text, int32_t length,
             bool comments, int32_t* lineCounter) {
  const int32_t start = *pos;
  while (*pos < length) {
    const uint8_t c = static_cast<uint8_t>(text[*pos]);
    if (IsBlankByte(c)) {
      ++*pos;
    } else if (comments && IsLineCommentAt(ctx, text, length, *pos)) {
      // Stops in front of the line end. The next turn of the loop breaks there, so a caller still
      // sees the line end that finishes the statement.
      SkipToLineEnd(text, length, pos);
    } else if (comments && IsBlockCommentAt(text, length, *pos)) {
      SkipBlockComment(text, length, pos, lineCounter);
    } else if (IsContinuationAt(text, length, *pos)) {
      SkipContinuation(text, length, pos, lineCounter);
    } else {
      break;
    }
  }
  return *pos != start;
}

// Must accept exactly what SkipGap skips with comments on. CollectOne and SkipStatementText call
// SkipGap on the strength of this answer, and a start that SkipGap did not move past would leave
// their loops standing still.
bool IsGapStart(InterpreterContext* ctx, const char* text, int32_t length, int32_t pos) {
  const uint8_t c = At(text, length, pos);
  return IsBlankByte(c) || IsLineCommentAt(ctx, text, length, pos) ||
         IsBlockCommentAt(text, length, pos) || IsContinuationAt(text, length, pos);
}

bool IsOperatorChar(uint8_t c) {
  // The zero test is needed because strchr also finds the terminating zero of its string, which
  // would make the end of the text (At gives 0) an operator.
  return c != 0 && std::strchr("&*+-./:<=>?\\^|~", c) != nullptr;
}

bool IsBase64DataChar(uint8_t c) {
  return IsAsciiLetterByte(c) || IsDigitByte(c) || c == '+' || c == '/' || c == '=';
}

// Compares bytes only: a longer word that begins with the given one matches too.
// MatchSourceKeyword adds the test for the end of the word.
bool MatchText(const char* text, int32_t length, int32_t pos, const char* word) {
  const int32_t n = static_cast<int32_t>(std::strlen(word));
  return pos >= 0 && pos + n <= length && std::memcmp(text + pos, word, n) == 0;
}

// A single quote opens a string at the start of the text or after anything
// but what a transposed value can end with.
bool QuoteOpensString(uint8_t last) {
  if (last == 0) return true;
  // After a name, number or closing bracket the quote is a transpose: in a' it is copied as an
  // operator, while in x=' or (' it starts a string.
  return !(last == '.' || IsAsciiLetterByte(last) || IsDigitByte(last) || last == '_' ||
           last == ')' || last == ']' || last == '"');
}

// The marker arrays have a fixed size and may be filled to the last byte without a terminator,
// hence the bounded length.
int32_t MarkerLength(const char* marker, size_t capacity) {
  return static_cast<int32_t>(strnlen(marker, capacity));
}

// --- the collector --------------------------------------------------------------

struct Collector {
  InterpreterContext* ctx;
  const char* text;
  int32_t length;
  int32_t pos;
  int32_t* lineCounter;
  char* out;
  int32_t capacity;
  // Counts everything in out: the targets, their zero padding and the expression.
  int32_t n;  // bytes written
  uint8_t last;  // last character copied, 0 at the start of a text
  // The opening characters of the brackets still open, the innermost at depth - 1.
  char brackets[kMaxBracketNesting];
  int32_t depth;
  // Set when the caller asked for targets. Without it "=" is copied like any other character and
  // no targets are counted.
  bool splitTargets;
  bool sawAssignment;
  bool targetList;  // the text began with "[" or "("
  // Holds the separators between targets until "=" is met, which adds the one that turns
  // separators into a count of targets.
  int32_t targets;
  int32_t targetLength;
  // Offset in out where the right side begins, a multiple of four; 0 as long as no assignment was
  // seen.
  int32_t expressionStart;
  // Set when the statement has ended; it stops the loop in CollectStatementText.
  bool done;
};

// Every byte of output passes here, so the capacity is checked in one place. It also sets last,
// which decides how a later quote or blank is read; code that writes padding or marked text must
// reset last afterwards.
Status Put(Collector* c, uint8_t ch) {
  if (c->n >= c->capacity) return kErrExprTooLarge;
  c->out[c->n++] = static_cast<char>(ch);
  c->last = ch;
  return kOk;
}

// True at any depth below a "[", unlike DirectlyInsideSquare, which looks at the innermost
// bracket. In [f(1,2)] the comma is inside square brackets but not directly.
bool InsideSquareBrackets(const Collector* c) {
  for (int32_t i = 0; i < c->depth; ++i) {
    if (c->brackets[i] == '[') return true;
  }
  return false;
}

bool DirectlyInsideSquare(const Collector* c) {
  return c->depth > 0 && c->brackets[c->depth - 1] == '[';
}

// Depth 1 keeps index commas out of the count. In [a(1,2),b]=c the comma in a(1,2) lies at depth 2
// and is passed over, the one before b makes targets 1, and CollectAssignment raises it to 2.
void CountTargetSeparator(Collector* c) {
  if (c->splitTargets && c->targetList && !c->sawAssignment && c->depth == 1) ++c->targets;
}

// Copies a string with its quotes and escapes unchanged. A doubled quote needs no case of its own:
// the first one ends this string and the second opens another, so the bytes come out the same. A
// line end or the end of the text before the closing quote is an error.
Status CopyString(Collector* c) {
  const uint8_t quote = static_cast<uint8_t>(c->text[c->pos]);
  if (Status status = Put(c, quote)) return status;
  ++c->pos;
  for (;;) {
    if (c->pos >= c->length) return kErrUnterminatedString;
    const uint8_t ch = static_cast<uint8_t>(c->text[c->pos]);
    if (IsLineEndByte(ch)) return kErrUnterminatedString;
    if (Status status = Put(c, ch)) return status;
    ++c->pos;
    if (ch == quote) break;
    // The character after a backslash is copied along with it, so an escaped quote does not end
    // the string.
    if (ch == '\\') {
      if (c->pos >= c->length || IsLineEndByte(static_cast<uint8_t>(c->text[c->pos]))) {
        return kErrUnterminatedString;
      }
      if (Status status = Put(c, static_cast<uint8_t>(c->text[c->pos]))) return status;
      ++c->pos;
    }
  }
  c->last = quote;
  return kOk;
}

// Blanks, comments and continuations between two pieces of a statement.
Status CollectGap(Collector* c) {
  SkipGap(&c->pos, c->ctx, c->text, c->length, true, c->lineCounter);
  const uint8_t next = At(c->text, c->length, c->pos);
  if (!DirectlyInsideSquare(c)) {
    // Outside square brackets the blanks are dropped, which would turn "x y" into the single name
    // xy; two words side by side are refused instead.
    if (IsIdentifierByte(c->last) && IsIdentifierByte(next)) return kErrSyntaxErr;
    return kOk;
  }
  // Blanks before "]", a line end or the end of the text separate nothing. The line end writes its
  // own ";" in CollectLineEnd.
  if (next == ']' || next == 0 || IsLineEndByte(next)) return kOk;
  int32_t run = 0;
  while (IsOperatorChar(At(c->text, c->length, c->pos + run))) ++run;
  // The blank after the operator decides. [a - b] has one, so it becomes [a-b]; in [a -b] the
  // minus touches b, so the blanks separate two elements and the result is [a,-b].
  if (run > 0 && IsBlankByte(At(c->text, c->length, c->pos + run))) {
    // An operator with blanks on both sides joins its two operands.
    for (int32_t i = 0; i < run; ++i) {
      if (Status status = Put(c, static_cast<uint8_t>(c->text[c->pos + i]))) return status;
    }
    c->pos += run;
    SkipGap(&c->pos, c->ctx, c->text, c->length, true, c->lineCounter);
    // The right operand has to follow on the same line. Comments and "..." were skipped just
    // before, so a continued line is still accepted.
    if (IsLineEndByte(At(c->text, c->length, c->pos))) return kErrSyntaxErr;
    return kOk;
  }
  // The blanks separate two elements.
  if (c->last != ',' && c->last != ';' && c->last != '[') {
    if (Status status = Put(c, ',')) return status;
    CountTargetSeparator(c);
  }
  // The comma written above already stands for this one, so [a , b] gives one comma and counts one
  // target separator.
  if (next == ',') ++c->pos;
  return kOk;
}

Status CollectLineEnd(Collector* c) {
  // Outside brackets the line end finishes the statement and is consumed, whereas CollectSeparator
  // leaves the "," or ";" that ends a statement for the caller to read.
  if (c->depth == 0) {
    ConsumeLineEnd(c->text, c->length, &c->pos, c->lineCounter);
    c->done = true;
    return kOk;
  }
  ConsumeLineEnd(c->text, c->length, &c->pos, c->lineCounter);
  // Directly inside "[" a line end starts a new row unless a separator or the bracket itself came
  // just before. Inside "(" or "{" it vanishes.
  if (DirectlyInsideSquare(c) && c->last != ',' && c->last != ';' && c->last != '[') {
    return Put(c, ';');
  }
  return kOk;
}

Status CollectSeparator(Collector* c, uint8_t ch) {
  if (c->depth == 0) {
    c->done = true;
    return kOk;
  }
  ++c->pos;
  // Of several separators in a row one is kept, and ";" wins over ",". For [1 ; 2] the gap first
  // writes ",", then the ";" overwrites it, giving [1;2]; in [1;,2] the comma is dropped.
  if (InsideSquareBrackets(c)) {
    if (c->last == ';') return kOk;
    if (c->last == ',') {
      c->out[c->n - 1] = static_cast<char>(ch);
      c->last = ch;
      return kOk;
    }
  }
  if (Status status = Put(c, ch)) return status;
  if (ch == ',') CountTargetSeparator(c);
  return kOk;
}

Status CollectOpening(Collector* c, uint8_t ch) {
  // Checked before the write, since brackets has room for kMaxBracketNesting entries.
  if (c->depth >= kMaxBracketNesting) return kErrTooManyNestedPar;
  c->brackets[c->depth++] = static_cast<char>(ch);
  ++c->pos;
  return Put(c, ch);
}

Status ClosingError(uint8_t ch) {
  if (ch == ')') return kErrUnexpectedRightPar;
  if (ch == ']') return kErrUnexpectedRightBracket;
  return kErrUnexpectedRightBrace;
}

// The bracket must match the innermost open one. The error names the closing character that was
// found, not the one that was expected: "(a]" reports an unexpected right bracket.
Status CollectClosing(Collector* c, uint8_t ch) {
  if (c->depth == 0) return ClosingError(ch);
  const char open = c->brackets[c->depth - 1];
  if (ch == ']' && open != '[') return kErrUnexpectedRightBracket;
  if (ch != ']' && open == '[') return ClosingError(ch);
  if (ch == ')' && open != '(') return kErrUnexpectedRightPar;
  if (ch == '}' && open != '{') return kErrUnexpectedRightBrace;
  // Takes back a separator with no element after it, so [1,2,] becomes [1,2]. The start of the
  // expression is the lower limit, which keeps the target part untouched.
  if (ch == ']' && c->n > c->expressionStart && (c->last == ',' || c->last == ';')) {
    --c->n;
  }
  --c->depth;
  ++c->pos;
  return Put(c, ch);
}

// Tells an assignment from the "=" of a comparison. In a==b the first "=" is followed by another
// and the second has "=" before it, so both are copied; in a<=b the "<" rules it out. Inside
// brackets "=" is never an assignment.
bool IsAssignmentAt(const Collector* c) {
  if (!c->splitTargets || c->depth != 0 || c->n == 0) return false;
  if (c->last == '<' || c->last == '=' || c->last == '>' || c->last == '~') return false;
  return At(c->text, c->length, c->pos + 1) != '=';
}

Status CollectAssignment(Collector* c) {
  // A chained assignment (a second "=") means nothing: refuse it.
  if (c->sawAssignment) return kErrSyntaxErr;
  c->sawAssignment = true;
  // Taken before the padding, which can be empty: "ab" gets two zeros and the expression starts at
  // 4, but a target of four bytes gets none. The end of the targets must therefore be found by
  // this length, not by a zero byte.
  c->targetLength = c->n;
  c->targets += 1;
  while (c->n % 4 != 0) {
    if (Status status = Put(c, 0)) return status;
  }
  c->expressionStart = c->n;
  // Without padding last would still be the end of the target, and the quote in abcd='x' would be
  // read as a transpose.
  c->last = 0;
  ++c->pos;
  return kOk;
}

// Whether the line that starts at p continues base64 data of which `count`
// characters came before: it holds data characters and blanks only, up to
// the end of the statement, "=" only as the padding at its end, and the
// data then fills whole groups. A line end is otherwise where the data
// ends: the next statement (y = 2, disp(y)) is never taken for data.
bool LineContinuesBase64(const char* text, int32_t length, int32_t p, int64_t count) {
  // With 6 characters before it, a line of 2 is accepted, as 8 fills whole groups. For "y = 2" the
  // "=" sets padding and the 2 after it refuses the line; "disp(y)" fails at its bracket.
  bool padding = false;
  for (; p < length; ++p) {
    const uint8_t ch = static_cast<uint8_t>(text[p]);
    if (IsBlankByte(ch)) continue;
    if (!IsBase64DataChar(ch)) {
      if (!IsLineEndByte(ch) && ch != ';' && ch != ',') return false;
      break;
    }
    if (padding && ch != '=') return false;
    padding = ch == '=';
    ++count;
  }
  return count % 4 == 0;
}

// Walks "@/base64" data from *pos (just after the word): data characters
// go to put; blanks between them, and line ends before a line that
// continues the data, are skipped; padding ends the data. *pos ends at the
// first other character; lines crossed are added to *lines.
template <typename PutFn>
Status WalkBase64Data(const char* text, int32_t length, int32_t* pos, int32_t* lines, PutFn put) {
  // Each round looks ahead with p and crossed, and moves *pos and *lines once more data is found.
  // Blanks and line ends after the last data are thus left uncounted for the caller, who needs
  // them to see the end of the statement.
  int64_t count = 0;
  bool padded = false;
  for (;;) {
    int32_t p = *pos;
    int32_t crossed = 0;
    while (p < length) {
      const uint8_t ch = static_cast<uint8_t>(text[p]);
      if (IsBlankByte(ch)) {
        ++p;
      } else if (IsLineEndByte(ch)) {
        int32_t next = p;
        ConsumeLineEnd(text, length, &next, &crossed);
        // Leaves p on the line end, which is no data character, so the test below the loop ends
        // the walk and the line counted in crossed is discarded.
        if (!LineContinuesBase64(text, length, next, count)) break;
        p = next;
      } else {
        break;
      }
    }
    if (padded || !IsBase64DataChar(At(text, length, p))) return kOk;
    if (lines != nullptr) *lines += crossed;
    *pos = p;
    while (*pos < length && IsBase64DataChar(static_cast<uint8_t>(text[*pos]))) {
      const uint8_t ch = static_cast<uint8_t>(text[*pos]);
      if (Status status = put(ch)) return status;
      ++*pos;
      ++count;
      if (ch == '=') padded = true;
    }
  }
}

// Writes the word itself, then the data without its blanks. The 8 is the length of "@/base64".
Status CollectBase64(Collector* c) {
  for (const char* p = "@/base64"; *p != 0; ++p) {
    if (Status status = Put(c, static_cast<uint8_t>(*p))) return status;
  }
  c->pos += 8;
  return WalkBase64Data(c->text, c->length, &c->pos, c->lineCounter,
                        [c](uint8_t ch) { return Put(c, ch); });
}

// "@/text" then a terminator word; the lines up to the one that begins with
// the terminator become a single-quoted string.
Status CollectHereDocument(Collector* c) {
  // Skips the six characters of "@/text". The rest of the opening line may hold the terminator
  // word and blanks, nothing else.
  int32_t p = c->pos + 6;
  while (IsBlankByte(At(c->text, c->length, p))) ++p;
  const int32_t wordStart = p;
  while (p < c->length && !IsBlankByte(static_cast<uint8_t>(c->text[p])) &&
         !IsLineEndByte(static_cast<uint8_t>(c->text[p]))) {
    ++p;
  }
  const int32_t wordLength = p - wordStart;
  if (wordLength == 0) return kErrSyntaxErr;
  while (IsBlankByte(At(c->text, c->length, p))) ++p;
  if (p < c->length && !IsLineEndByte(static_cast<uint8_t>(c->text[p]))) return kErrSyntaxErr;
  if (p >= c->length) return kErrSyntaxErr;
  ConsumeLineEnd(c->text, c->length, &p, c->lineCounter);
  if (Status status = Put(c, '\'')) return status;
  for (;;) {
    if (p >= c->length) return kErrSyntaxErr;
    // Tested at the start of each line, before any of it is copied. Only the beginning of the line
    // is compared, so with the terminator END a line ENDING also closes the document, and ING is
    // read on as part of the statement.
    if (p + wordLength <= c->length &&
        std::memcmp(c->text + p, c->text + wordStart, wordLength) == 0) {
      c->pos = p + wordLength;
      break;
    }
    while (p < c->length && !IsLineEndByte(static_cast<uint8_t>(c->text[p]))) {
      const uint8_t ch = static_cast<uint8_t>(c->text[p++]);
      // Quotes and backslashes get a backslash in front so that they cannot end the string being
      // built: it's is written as it\'s.
      if (ch == '\'' || ch == '\\') {
        if (Status status = Put(c, '\\')) return status;
      }
      if (Status status = Put(c, ch)) return status;
    }
    if (p >= c->length) return kErrSyntaxErr;
    ConsumeLineEnd(c->text, c->length, &p, c->lineCounter);
    // Every content line ends in a single line feed whatever line end the source had, the last
    // line included. A document without lines gives an empty string.
    if (Status status = Put(c, '\n')) return status;
  }
  if (Status status = Put(c, '\'')) return status;
  c->last = '\'';
  return kOk;
}

Status CollectInlineData(Collector* c) {
  if (MatchText(c->text, c->length, c->pos + 2, "base64")) return CollectBase64(c);
  if (MatchText(c->text, c->length, c->pos + 2, "text")) return CollectHereDocument(c);
  return kErrBadInlineDataType;
}

// From a start marker up to and including the next end marker, unchanged.
Status CollectMarkedText(Collector* c, int32_t startLength) {
  // With the flag set, marked text is a statement of its own. If something was already collected,
  // that statement ends here and the position stays on the marker for the next call.
  if (IsMarkerFlagSet(c->ctx) && c->n > c->expressionStart) {
    c->done = true;
    return kOk;
  }
  int32_t endLength = 0;
  const int32_t endAt = FindEndMarker(c->ctx, c->text, c->length, c->pos + startLength, &endLength);
  const int32_t stop = endAt < 0 ? c->length : endAt + endLength;
  while (c->pos < stop) {
    const uint8_t ch = static_cast<uint8_t>(c->text[c->pos]);
    // A CR followed by LF is left to the LF, so the pair counts as one line although the bytes are
    // copied one by one.
    if (ch == '\n' || (ch == '\r' && At(c->text, c->length, c->pos + 1) != '\n')) {
      CountLine(c->lineCounter);
    }
    if (Status status = Put(c, ch)) return status;
    ++c->pos;
  }
  // The end of the marked text must not count as a name or value: a quote after it opens a string.
  c->last = 0;
  if (!IsMarkerFlagSet(c->ctx) || endAt < 0) return kOk;
  int32_t number = 0;
  const int32_t word = MarkerProcessorWordAt(c->ctx, c->text, c->length, c->pos, &number);
  // With the flag set the statement goes on past the end marker when a processor word follows it
  // directly; the word is then copied too. Otherwise the marked text is the whole statement.
  if (word == 0) {
    c->done = true;
    return kOk;
  }
  for (int32_t i = 0; i < word; ++i) {
    if (Status status = Put(c, static_cast<uint8_t>(c->text[c->pos + i]))) return status;
  }
  c->pos += word;
  return kOk;
}

Status CollectOne(Collector* c) {
  const uint8_t ch = static_cast<uint8_t>(c->text[c->pos]);
  if (const int32_t marker = StartMarkerAt(c->ctx, c->text, c->length, c->pos)) {
    return CollectMarkedText(c, marker);
  }
  if (ch == '"' || (ch == '\'' && QuoteOpensString(c->last))) return CopyString(c);
  if (IsGapStart(c->ctx, c->text, c->length, c->pos)) return CollectGap(c);
  if (IsLineEndByte(ch)) return CollectLineEnd(c);
  if (ch == ',' || ch == ';') return CollectSeparator(c, ch);
  if (ch == '(' || ch == '[' || ch == '{') return CollectOpening(c, ch);
  if (ch == ')' || ch == ']' || ch == '}') return CollectClosing(c, ch);
  if (ch == '=' && IsAssignmentAt(c)) return CollectAssignment(c);
  if (ch == '@' && At(c->text, c->length, c->pos + 1) == '/') return CollectInlineData(c);
  ++c->pos;
  return Put(c, ch);
}

// --- skipping ---------------------------------------------------------------------

void SkipQuoted(const char* text, int32_t length, int32_t* pos, uint8_t quote) {
  ++*pos;
  while (*pos < length) {
    const uint8_t ch = static_cast<uint8_t>(text[*pos]);
    // An unterminated string ends quietly before the line end; skipping reports no errors, unlike
    // CopyString.
    if (IsLineEndByte(ch)) return;
    ++*pos;
    if (ch == '\\') {
      if (*pos < length && !IsLineEndByte(static_cast<uint8_t>(text[*pos]))) ++*pos;
    } else if (ch == quote) {
      // A doubled single quote stays within the string here, and skipping ends at the same place
      // as the collector, which reads it as two adjacent strings.
      if (quote == '\'' && At(text, length, *pos) == '\'') {
        ++*pos;
      } else {
        return;
      }
    }
  }
}

}  // namespace

// --- blanks and keywords ----------------------------------------------------------

bool SkipSourceGap(int32_t* pos, InterpreterContext* ctx, const char* text, int32_t length,
                   bool comments, int32_t* lineCounter) {
  return SkipGap(pos, ctx, text, length, comments, lineCounter);
}

int SkipSourceBlanks(int32_t* pos, InterpreterContext* ctx, const char* text, int32_t length,
                     bool comments, bool separators, int32_t* lineCounter) {
  int result = kSkippedNothing;
  for (;;) {
    // Blanks do not lower a result already raised by a line end: a line end followed by
    // indentation still reports kSkippedLineEnd.
    if (SkipGap(pos, ctx, text, length, comments, lineCounter) && result < kSkippedBlanks) {
      result = kSkippedBlanks;
    }
    // The end of the text counts as a line end even if nothing was skipped.
    if (*pos >= length) return kSkippedLineEnd;
    const uint8_t c = static_cast<uint8_t>(text[*pos]);
    if (IsLineEndByte(c)) {
      ConsumeLineEnd(text, length, pos, lineCounter);
      result = kSkippedLineEnd;
    } else if (separators && (c == ',' || c == ';')) {
      ++*pos;
      result = kSkippedLineEnd;
    } else {
      return result;
    }
  }
}

bool MatchSourceKeyword(int32_t length, const char* text, int32_t* pos, const char* keyword) {
  const int32_t n = static_cast<int32_t>(std::strlen(keyword));
  if (!MatchText(text, length, *pos, keyword)) return false;
  // Keeps "function" from matching the start of "functions". *pos moves on a full match and is
  // left alone otherwise.
  if (IsIdentifierByte(At(text, length, *pos + n))) return false;
  *pos += n;
  return true;
}

// Decides whether "name rest" is a command with words or an expression. "hold on" is a command,
// since a name byte follows the blank. "a -b" is one too, because b touches the minus, but in "a -
// b" the word is a bare operator and the answer is false. "a = b" and "a (1)" fail on their first
// character.
bool IsCommandSyntax(const char* text, int32_t length, int32_t nameEnd) {
  int32_t p = nameEnd;
  if (!IsBlankByte(At(text, length, p))) return false;
  while (IsBlankByte(At(text, length, p))) ++p;
  const uint8_t first = At(text, length, p);
  if (first == 0 || IsLineEndByte(first) || first == ',' || first == ';' || first == '%') {
    return false;
  }
  if (first == '/' && (At(text, length, p + 1) == '/' || At(text, length, p + 1) == '*')) {
    return false;
  }
  if (first == '\'') return true;
  if (!IsIdentifierByte(first) && first < 0x80 && std::strchr("./-:*", first) == nullptr) {
    return false;
  }
  for (; p < length; ++p) {
    const uint8_t c = static_cast<uint8_t>(text[p]);
    if (IsBlankByte(c) || IsLineEndByte(c)) break;
    if (IsIdentifierByte(c) || c >= 0x80) return true;
  }
  return false;
}

// --- statements ---------------------------------------------------------------------

Status CollectStatementText(int32_t* textLength, int32_t* pos, InterpreterContext* ctx,
                            const char* text, int32_t length, char* output, int32_t capacity,
                            StatementTargets* targets, int32_t* lineCounter) {
  Collector c{};
  c.ctx = ctx;
  c.text = text;
  c.length = length;
  c.pos = *pos;
  c.lineCounter = lineCounter;
  c.out = output;
  c.capacity = capacity;
  c.splitTargets = targets != nullptr;
  const uint8_t first = At(text, length, c.pos);
  // Judged by the character at *pos, so blanks in front of the statement must be skipped before
  // the call for a target list to be counted.
  c.targetList = first == '[' || first == '(';
  while (c.pos < length && !c.done) {
    if (Status status = CollectOne(&c)) {
      *pos = c.pos;
      return status;
    }
  }
  *pos = c.pos;
  // Commas in a plain [a,b] were counted as possible target separators; without an "=" they mean
  // nothing and the count is cleared.
  if (!c.sawAssignment) {
    c.targets = 0;
    c.targetLength = 0;
    c.expressionStart = 0;
  }
  // The expression length leaves out targets and padding. For ab=c+1 the output is "ab", two
  // zeros, then "c+1": one target, target length 2, text length 3. The expression is found at the
  // target length rounded up to a multiple of four.
  if (targets != nullptr) *targets = StatementTargets{.count = c.targets, .length = c.targetLength};
  *textLength = c.n - c.expressionStart;
  return kOk;
}

// Turns a command into a call with string arguments: "cmd a b" becomes cmd('a','b'). The work is
// done on a copy of the position, so *pos and *outLength keep their values when an error is
// returned.
Status RewriteCommandSyntax(int32_t* pos, int32_t* outLength, char* output, InterpreterContext* ctx,
                            const char* text, int32_t length, int32_t capacity,
                            int32_t* lineCounter) {
  int32_t n = 0;
  auto put = [&](uint8_t ch) -> Status {
    if (n >= capacity) return kErrCompOutOfMemory;
    output[n++] = static_cast<char>(ch);
    return kOk;
  };
  int32_t p = *pos;
  while (p < length && IsIdentifierByte(static_cast<uint8_t>(text[p]))) {
    if (Status status = put(static_cast<uint8_t>(text[p++]))) return status;
  }
  int32_t words = 0;
  for (;;) {
    SkipGap(&p, ctx, text, length, true, lineCounter);
    const uint8_t c = At(text, length, p);
    // A separator is left for the caller, while a line end is consumed, as the collector does.
    if (c == 0 || c == ',' || c == ';') break;
    if (IsLineEndByte(c)) {
      ConsumeLineEnd(text, length, &p, lineCounter);
      break;
    }
    // From the second word on, the opening piece also closes the string before it; the last string
    // is closed after the loop.
    const char* opening = words == 0 ? "('" : "','";
    for (const char* o = opening; *o != 0; ++o) {
      if (Status status = put(static_cast<uint8_t>(*o))) return status;
    }
    ++words;
    if (c == '\'') {
      ++p;
      for (;;) {
        const uint8_t q = At(text, length, p);
        if (q == 0 || IsLineEndByte(q)) return kErrUnterminatedString;
        ++p;
        if (q == '\'') break;
        // An escaped quote or backslash is copied as a pair and does not end the word. Any other
        // backslash is copied alone.
        if (q == '\\' && (At(text, length, p) == '\\' || At(text, length, p) == '\'')) {
          if (Status status = put('\\')) return status;
          if (Status status = put(static_cast<uint8_t>(text[p++]))) return status;
          continue;
        }
        if (Status status = put(q)) return status;
      }
    }
    // Also runs after a quoted word, so text touching the closing quote joins the same argument:
    // 'a b'c gives 'a bc'.
    while (p < length) {
      const uint8_t q = static_cast<uint8_t>(text[p]);
      if (IsBlankByte(q) || IsLineEndByte(q) || q == ',' || q == ';' ||
          IsLineCommentAt(ctx, text, length, p) || IsBlockCommentAt(text, length, p)) {
        break;
      }
      if (q == '\'' || q == '\\') {
        if (Status status = put('\\')) return status;
      }
      if (Status status = put(q)) return status;
      ++p;
    }
  }
  // A name without words stays a bare name, with no brackets added.
  if (words > 0) {
    if (Status status = put('\'')) return status;
    if (Status status = put(')')) return status;
  }
  *pos = p;
  *outLength = n;
  return kOk;
}

// Passes one statement without writing it. It must read markers, strings, gaps and brackets as
// CollectOne does, or skipped code would end at another place than compiled code. The line end or
// separator that ends the statement stays unread, and false means that nothing was passed.
bool SkipStatementText(int32_t* pos, InterpreterContext* ctx, const char* text, int32_t length,
                       int32_t* lineCounter) {
  const int32_t start = *pos;
  int32_t depth = 0;
  // Bit k: bracket level k + 1 was opened by "[" (levels beyond 64 count
  // as not square).
  uint64_t squareLevels = 0;
  uint8_t last = 0;
  while (*pos < length) {
    const uint8_t c = static_cast<uint8_t>(text[*pos]);
    if (const int32_t marker = StartMarkerAt(ctx, text, length, *pos)) {
      int32_t endLength = 0;
      const int32_t endAt = FindEndMarker(ctx, text, length, *pos + marker, &endLength);
      const int32_t stop = endAt < 0 ? length : endAt + endLength;
      for (; *pos < stop; ++*pos) {
        const uint8_t m = static_cast<uint8_t>(text[*pos]);
        if (m == '\n' || (m == '\r' && At(text, length, *pos + 1) != '\n')) {
          CountLine(lineCounter);
        }
      }
      last = 0;
      continue;
    }
    if (c == '"' || (c == '\'' && QuoteOpensString(last))) {
      SkipQuoted(text, length, pos, c);
      last = c;
      continue;
    }
    if (IsGapStart(ctx, text, length, *pos)) {
      SkipGap(pos, ctx, text, length, true, lineCounter);
      // Directly inside [ ], blanks separate elements, so a quote after
      // them opens a string, as the collector reads it.
      if (depth > 0 && depth <= 64 && ((squareLevels >> (depth - 1)) & 1) != 0) last = ',';
      continue;
    }
    if (IsLineEndByte(c)) {
      if (depth == 0) break;
      ConsumeLineEnd(text, length, pos, lineCounter);
      continue;
    }
    if ((c == ',' || c == ';') && depth == 0) break;
    if (c == '(' || c == '[' || c == '{') {
      ++depth;
      if (depth <= 64) {
        const uint64_t bit = uint64_t{1} << (depth - 1);
        // The bit is cleared for other brackets because a level can be used again: in [a](b) level
        // 1 is first square, then round.
        squareLevels = c == '[' ? (squareLevels | bit) : (squareLevels & ~bit);
      }
    }
    if (c == ')' || c == ']' || c == '}') {
      // A closing bracket without an open one ends the statement and stays unread. The kind of
      // bracket is not compared here.
      if (depth == 0) break;
      --depth;
    }
    if (c == '@' && MatchText(text, length, *pos + 1, "/base64")) {
      *pos += 8;
      // Skipping data: nothing is put, so the walk cannot fail.
      (void)WalkBase64Data(text, length, pos, lineCounter, [](uint8_t) { return kOk; });
      last = 'a';  // data, like a name: a quote after it is a transpose
      continue;
    }
    if (c == '@' && MatchText(text, length, *pos + 1, "/text")) {
      // A here-document: skip its lines up to the terminator.
      int32_t p = *pos + 6;
      while (IsBlankByte(At(text, length, p))) ++p;
      const int32_t wordStart = p;
      while (p < length && !IsBlankByte(static_cast<uint8_t>(text[p])) &&
             !IsLineEndByte(static_cast<uint8_t>(text[p]))) {
        ++p;
      }
      const int32_t wordLength = p - wordStart;
      SkipToLineEnd(text, length, &p);
      // Each round starts on a line end, so the word on the opening line is not taken for the
      // terminator. If no line begins with the word, the skip runs to the end of the text without
      // an error.
      while (wordLength > 0 && p < length) {
        ConsumeLineEnd(text, length, &p, lineCounter);
        if (p + wordLength <= length && std::memcmp(text + p, text + wordStart, wordLength) == 0) {
          p += wordLength;
          break;
        }
        SkipToLineEnd(text, length, &p);
      }
      *pos = p;
      last = '\'';
      continue;
    }
    last = c;
    ++*pos;
  }
  return *pos != start;
}

// --- names -----------------------------------------------------------------------------

int32_t FindNameInTable(const char* names, int32_t count, const char* name, int32_t length) {
  if (names == nullptr || length <= 0 || length > kMaxNameLength) return -1;
  for (int32_t i = 0; i < count; ++i) {
    const char* slot = names + static_cast<size_t>(i) * kMaxNameLength;
    // Slots have a fixed size and are padded with zeros, so the zero after the name keeps "ab"
    // from matching "abc". A name of full length has no zero to test.
    if (std::memcmp(slot, name, length) == 0 && (length == kMaxNameLength || slot[length] == 0)) {
      return i;
    }
  }
  return -1;
}

Status RaiseNamedError(InterpreterContext* ctx, Status code, const char* name, int32_t length) {
  // The name is copied: it may lie in scratch space that the error text uses.
  char copy[kMaxNameLength + 2] = {};
  // Limits the copy to one byte less than the buffer, which keeps the final zero; a negative
  // length gives an empty name.
  const int32_t n = length < 0 ? 0 : (length > kMaxNameLength + 1 ? kMaxNameLength + 1 : length);
  std::memcpy(copy, name, static_cast<size_t>(n));
  return RaiseErrorFromTemplate(ctx, code, -1, 0, n, copy);
}

Status ParseVariableName(const char* text, int32_t length, int32_t* pos, char* names,
                         int32_t* count, int32_t maxCount, const VariableNameRules& rules,
                         int32_t* index, int32_t* special, InterpreterContext* ctx) {
  const bool mustBeNew = rules.mustBeNew;
  if (special != nullptr) *special = kNotSpecial;
  if (rules.allowTilde && At(text, length, *pos) == '~') {
    // "~" takes the place of a variable that is not wanted; index -1 says that no table entry
    // belongs to it.
    ++*pos;
    *index = -1;
    return kOk;
  }
  if (!IsNameStartByte(At(text, length, *pos))) return kErrBadVarName;
  const int32_t start = *pos;
  int32_t end = start;
  while (end < length && IsIdentifierByte(static_cast<uint8_t>(text[end]))) ++end;
  const int32_t n = end - start;
  if (n > kMaxNameLength) return RaiseNamedError(ctx, kErrNameTooLong, text + start, n);
  // Code without variables of its own (a handler's call) names the
  // variable it cannot have.
  if (names == nullptr || count == nullptr) {
    return RaiseNamedError(ctx, kErrVarNotFound, text + start, n);
  }
  *pos = end;
  if (special != nullptr) {
    // The special names are only reported here. They are still looked up and entered in the table
    // like any other name.
    if (n == 8 && std::memcmp(text + start, "varargin", 8) == 0) *special = kNameVarargin;
    if (n == 10 && std::memcmp(text + start, "namedargin", 10) == 0) *special = kNameNamedargin;
    if (n == 9 && std::memcmp(text + start, "varargout", 9) == 0) *special = kNameVarargout;
  }
  const int32_t found = FindNameInTable(names, *count, text + start, n);
  if (found >= 0) {
    if (mustBeNew) return kErrReusedVarName;
    *index = found;
    return kOk;
  }
  // A limit below 1 makes this a pure lookup: an unknown name is an error instead of a new entry.
  if (maxCount < 1) return RaiseNamedError(ctx, kErrVarNotFound, text + start, n);
  if (*count >= maxCount) return kErrVarTableOverflow;
  char* slot = names + static_cast<size_t>(*count) * kMaxNameLength;
  // Clearing the whole slot gives the zero padding that FindNameInTable relies on.
  std::memset(slot, 0, kMaxNameLength);
  std::memcpy(slot, text + start, n);
  *index = (*count)++;
  return kOk;
}

// --- markers ----------------------------------------------------------------------------

int32_t StartMarkerAt(InterpreterContext* ctx, const char* text, int32_t length, int32_t pos) {
  if (ctx == nullptr) return 0;
  const int32_t n = MarkerLength(ctx->sourceMarker1, sizeof ctx->sourceMarker1);
  // An unset marker has length 0 and would otherwise match at every position.
  if (n == 0 || pos < 0 || pos + n > length) return 0;
  return std::memcmp(text + pos, ctx->sourceMarker1, n) == 0 ? n : 0;
}

int32_t FindEndMarker(InterpreterContext* ctx, const char* text, int32_t length, int32_t from,
                      int32_t* markerLength) {
  const int32_t n = MarkerLength(ctx->sourceMarker2, sizeof ctx->sourceMarker2);
  *markerLength = n;
  // Without an end marker, or when none is found, the result is -1 and callers take the marked
  // text to run to the end.
  if (n == 0) return -1;
  for (int32_t p = from; p + n <= length; ++p) {
    if (std::memcmp(text + p, ctx->sourceMarker2, n) == 0) return p;
  }
  return -1;
}

bool IsMarkerFlagSet(const InterpreterContext* ctx) { return ctx->sourceMarker3[0] != 0; }

int32_t MarkerProcessorWordAt(InterpreterContext* ctx, const char* text, int32_t length,
                              int32_t pos, int32_t* number) {
  int32_t n = 0;
  while (pos + n < length && IsIdentifierByte(static_cast<uint8_t>(text[pos + n]))) ++n;
  // Two bytes of the name buffer are reserved, one for the leading "?" and one for the final zero.
  // The length returned is that of the word in the text, without the "?".
  if (n == 0 || n > kBuiltinNameBytes - 2) return 0;
  char name[kBuiltinNameBytes] = {};
  name[0] = '?';
  std::memcpy(name + 1, text + pos, n);
  return FindBuiltinRecord(ctx, name, nullptr, 0, number) != nullptr ? n : 0;
}

}  // namespace kx
