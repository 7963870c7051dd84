// The compiler driver and the function parser: statements are recognised by
// their keywords, the header's names become the first variables, every
// assignment target is registered as a variable, and each statement becomes
// a record of normalised text for the statement generator.
#include "engine/compiler/compiler.h"

#include <algorithm>
#include <cstring>

#include "engine/machine/errors.h"
#include "engine/machine/frames.h"
#include "engine/machine/sandbox.h"
#include "engine/status/status.h"
#include "engine/machine_tables/bytecode.h"
#include "engine/compiler/emit.h"
#include "engine/compiler/lexer.h"
#include "engine/compiler/optimize.h"
#include "engine/compiler/stmt.h"

namespace kx {

namespace {

// Nested constructs one compilation may hold open at most; the rest of the
// descriptor stack's free part holds the operator stack.
constexpr int32_t kMaxControlEntries = 256;

// State of one parse, handed to the functions below. pos is the shared cursor: a function starts
// at pos and leaves it behind what it consumed, so the order of calls is the grammar. After an
// error the cursor and the half-built record are not restored, because the parse ends there.
struct Parser {
  InterpreterContext* ctx;
  const CompileSourceRequest* request;
  const char* text;
  int32_t length;
  int32_t pos;
  int32_t line;
  // The line on which the current statement began; it goes into the records, while line runs on as
  // continuations are consumed.
  int32_t statementLine;
  bool headerMode;  // modes >= 0 and -2: a header is required
  bool headerRead;
  // Header under construction (header modes and constant definitions).
  uint16_t* output;
  // kFn... bits gathered while the header is read; FinishHeader writes them into the finished
  // header.
  int32_t flags;
  int32_t outputCount;
  int32_t inputCount;
  int32_t namesWord;  // where the names wait while the header is read
  // Variable table.
  char* names;
  // Points at ownCount in the header modes and at the caller's counter for kModeStatements. For an
  // inline expression names and count stay null and maxCount 0.
  int32_t* count;
  int32_t ownCount;
  int32_t maxCount;
  // Records.
  uint8_t* records;
  int32_t recordCapacity;
  // Bytes of committed records. A record under construction lies just behind them and is not
  // counted yet.
  int32_t recordBytes;
};

// Gives 0 outside the text, so look-ahead such as pos + 1 or pos + 2 needs no range test. A zero
// byte inside the text looks the same as the end; where that matters, pos is compared with length.
uint8_t At(const Parser* p, int32_t pos) {
  return pos >= 0 && pos < p->length ? static_cast<uint8_t>(p->text[pos]) : 0;
}

// The modes that compile a whole function: they need a header and build their own variable table
// inside the output, where the other modes use the caller's table or none.
bool IsFunctionMode(int32_t mode) { return mode >= 0 || mode == kModeInlineSource; }

// Skips blanks, comments and continuations but no line end.
void SkipGapOnLine(Parser* p) {
  SkipSourceGap(&p->pos, p->ctx, p->text, p->length, true, &p->line);
}

// Moves pos over the gap as a side effect, whatever the answer, but leaves the separator itself
// for ConsumeSeparator.
bool AtStatementEnd(Parser* p) {
  SkipGapOnLine(p);
  const uint8_t c = At(p, p->pos);
  return p->pos >= p->length || IsLineEndByte(c) || c == ',' || c == ';';
}

// Counts identifier bytes without asking whether the first may start a name; callers test
// IsNameStartByte themselves. 0 means there is no identifier at pos.
int32_t IdentifierLength(const Parser* p, int32_t pos) {
  int32_t n = 0;
  while (IsIdentifierByte(At(p, pos + n))) ++n;
  return n;
}

// --- variables -------------------------------------------------------------------

Status RegisterName(Parser* p, const char* text, int32_t length, int32_t* pos, bool mustBeNew,
                    int32_t* index, int32_t* special) {
  // A function's own table takes its room from the free code area: a table
  // without room for the name means the function does not fit, a code-area
  // overflow that the host cures by growing the block.
  const bool ownTable = IsFunctionMode(p->request->mode);
  // This happens with a small output: 101 words give namesWord 5 and maxCount 0, while 102 words
  // give 6 and 1.
  if (ownTable && p->maxCount < 1) return kErrCodeOverflow;
  const Status status = ParseVariableName(text, length, pos, p->names, p->count, p->maxCount,
                                          {.mustBeNew = mustBeNew}, index, special, p->ctx);
  // Below kMaxCompiledVariables the table was cut short by the output space, so a larger block
  // helps. At the full limit growing would change nothing, and the overflow goes back as it is.
  // The ownTable test must come before *p->count, since count is null for an inline expression.
  if (status == kErrVarTableOverflow && ownTable && *p->count < kMaxCompiledVariables) {
    return kErrCodeOverflow;
  }
  return status;
}

// Skips a bracketed part at pos (with the strings inside it).
int32_t SkipBalanced(const char* text, int32_t length, int32_t pos) {
  // The three bracket kinds share one depth and are not matched by kind. From the first "(" of
  // "x(a(2),3).b" the depth runs 1, 2, 1, 0, and the answer is 9, the place of the ".".
  int32_t depth = 0;
  while (pos < length) {
    const char c = text[pos];
    // Brackets inside a string must not count. A doubled quote reads as the end of one string and
    // the start of the next, which leaves the depth right. An unclosed string can push pos beyond
    // length, so callers have to compare with < or >=, not with ==.
    if (c == '\'' || c == '"') {
      ++pos;
      while (pos < length && text[pos] != c) {
        if (text[pos] == '\\') ++pos;
        ++pos;
      }
      ++pos;
      continue;
    }
    if (c == '(' || c == '{' || c == '[') ++depth;
    if (c == ')' || c == '}' || c == ']') {
      --depth;
      if (depth <= 0) return pos + 1;
    }
    ++pos;
  }
  return pos;
}

// Registers the names of an assignment's targets.
Status RegisterTargets(Parser* p, const char* text, int32_t length) {
  // A list runs to its closing bracket; without one, a single target is read and the loop returns.
  // For "[a, ~, b(2).c]" the names a and b are registered.
  const bool list = length > 0 && (text[0] == '[' || text[0] == '(');
  int32_t pos = list ? 1 : 0;
  for (;;) {
    while (pos < length && (text[pos] == ',' || IsBlankByte(static_cast<uint8_t>(text[pos])))) {
      ++pos;
    }
    if (pos >= length || (list && (text[pos] == ']' || text[pos] == ')'))) return kOk;
    // A placeholder receives no value that is kept, so it takes no variable.
    if (text[pos] == '~') {
      ++pos;
      if (!list) return kOk;
      continue;
    }
    int32_t index = 0;
    if (Status status = RegisterName(p, text, length, &pos, false, &index, nullptr)) return status;
    // Steps over indices, ".(...)" and ".field" parts, since they belong to the same variable:
    // "b(2).c" registers b alone. Without this, the next round would take what follows the name
    // for another target.
    while (pos < length) {
      const char c = text[pos];
      if (c == '(' || c == '{') {
        pos = SkipBalanced(text, length, pos);
      } else if (c == '.' && pos + 1 < length && text[pos + 1] == '(') {
        pos = SkipBalanced(text, length, pos + 1);
      } else if (c == '.' && pos + 1 < length && IsNameStartByte(static_cast<uint8_t>(text[pos + 1]))) {
        ++pos;
        while (pos < length && IsIdentifierByte(static_cast<uint8_t>(text[pos]))) ++pos;
      } else {
        break;
      }
    }
    if (!list) return kOk;
  }
}

// --- records --------------------------------------------------------------------------

StatementRecord* NewRecord(Parser* p, int32_t kind, Status* status) {
  // Checks room for the fixed part alone; whoever writes text behind it must test against
  // RecordRoom. recordBytes does not move until CommitRecord, so a second call before the commit
  // would return the same place and overwrite the first record.
  if (p->recordCapacity - p->recordBytes < static_cast<int32_t>(sizeof(StatementRecord))) {
    *status = kErrCompOutOfMemory;
    return nullptr;
  }
  auto* record = reinterpret_cast<StatementRecord*>(p->records + p->recordBytes);
  *record = StatementRecord{kind, p->statementLine, 0, 0, 0};
  *status = kOk;
  return record;
}

// The target text comes first, directly behind the fixed part, and the expression text follows at
// PaddedTextBytes(targetLength).
char* RecordText(StatementRecord* record) {
  return reinterpret_cast<char*>(record) + sizeof(StatementRecord);
}

// Bytes left for text if a record is started at recordBytes. It already deducts the fixed part, so
// it is meant for the uncommitted record and can be negative when not even that fits.
int32_t RecordRoom(const Parser* p) {
  return p->recordCapacity - p->recordBytes - static_cast<int32_t>(sizeof(StatementRecord));
}

// Zero-pads the expression text and keeps the record.
Status CommitRecord(Parser* p, StatementRecord* record) {
  // targetLength and textLength must be final here, as they fix both where the expression starts
  // and how far recordBytes moves. The room is tested again because padding may reach beyond the
  // text that was collected.
  char* text = RecordText(record);
  const int32_t expressionAt = PaddedTextBytes(record->targetLength);
  const int32_t end = expressionAt + PaddedTextBytes(record->textLength);
  if (end > RecordRoom(p)) return kErrCompOutOfMemory;
  for (int32_t i = expressionAt + record->textLength; i < end; ++i) text[i] = 0;
  // Clears the gap between the targets and the expression as well, so no stale bytes of the data
  // stack stay in the record.
  for (int32_t i = record->targetLength; i < expressionAt; ++i) text[i] = 0;
  p->recordBytes += StatementRecordBytes(record);
  return kOk;
}

// A record whose expression text is given.
Status AddTextRecord(Parser* p, int32_t kind, const char* text, int32_t length) {
  Status status = kOk;
  StatementRecord* record = NewRecord(p, kind, &status);
  if (record == nullptr) return status;
  // There are no targets, so the text goes to the start of the text area. A length of 0 is fine
  // and is used for the "end" record of a default value.
  if (length > RecordRoom(p)) return kErrExprTooLarge;
  std::memcpy(RecordText(record), text, static_cast<size_t>(length));
  record->textLength = length;
  return CommitRecord(p, record);
}

// Collects the rest of the statement as one record; with splitTargets the
// assignment's targets are split off.
Status CollectRecord(Parser* p, StatementRecord* record, bool splitTargets, int32_t length) {
  // Leaves the separator at pos and the record uncommitted; the caller still has to call
  // ConsumeSeparator and CommitRecord. length is a parameter so that the text can be cut off
  // before the end of the source.
  int32_t textLength = 0;
  StatementTargets targets;
  if (Status status =
          CollectStatementText(&textLength, &p->pos, p->ctx, p->text, length, RecordText(record),
                               RecordRoom(p), splitTargets ? &targets : nullptr, &p->line)) {
    return status;
  }
  record->targets = targets.count;
  record->targetLength = targets.length;
  record->textLength = textLength;
  return kOk;
}

// The separator that ended a statement decides whether it is displayed.
int32_t ConsumeSeparator(Parser* p) {
  // "a = 1;" is silent; "a = 1," and "a = 1" at a line end are displayed. A line end is not
  // consumed here but left to the blank skipping before the next statement.
  const uint8_t c = At(p, p->pos);
  if (c == ';') {
    ++p->pos;
    return kStmtSilent;
  }
  if (c == ',') ++p->pos;
  return kStmtDisplayed;
}

// The record starts with a provisional kind, because the separator that decides it comes after the
// text. pos must stand on the first byte of the statement, or behind the "=" of a definition.
Status ParseExpressionStatement(Parser* p, bool constantDefinition) {
  Status status = kOk;
  StatementRecord* record = NewRecord(p, kStmtDisplayed, &status);
  if (record == nullptr) return status;
  const int32_t nameLength = IdentifierLength(p, p->pos);
  // Command syntax is tried first, since its words would otherwise be collected as an expression.
  // It yields text without targets, so nothing is registered for it. The value of a definition is
  // not tested for it.
  if (!constantDefinition && IsNameStartByte(At(p, p->pos)) &&
      IsCommandSyntax(p->text, p->length, p->pos + nameLength)) {
    int32_t textLength = 0;
    if (Status s = RewriteCommandSyntax(&p->pos, &textLength, RecordText(record), p->ctx, p->text,
                                        p->length, RecordRoom(p), &p->line)) {
      return s;
    }
    record->textLength = textLength;
  } else if (Status s = CollectRecord(p, record, !constantDefinition, p->length)) {
    return s;
  }
  const int32_t kind = ConsumeSeparator(p);
  // A definition keeps the displayed kind even when ";" ends it; the separator is consumed all the
  // same.
  record->kind = constantDefinition ? kStmtDisplayed : kind;
  // Registration reads the targets from the record, where they stand split from the expression,
  // and not from the source. It has to come before the code generation, which finds the variables
  // by these names.
  if (record->targets > 0) {
    if (Status s = RegisterTargets(p, RecordText(record), record->targetLength)) return s;
  }
  return CommitRecord(p, record);
}

// if, elseif, switch, case, while, until: the rest is the expression.
Status ParseKeywordWithExpression(Parser* p, int32_t kind) {
  Status status = kOk;
  StatementRecord* record = NewRecord(p, kind, &status);
  if (record == nullptr) return status;
  if (Status s = CollectRecord(p, record, false, p->length)) return s;
  // A keyword such as "if" or "while" with nothing behind it fails here, so the record is not
  // committed without its expression.
  if (record->textLength == 0) return kErrMissingExpr;
  ConsumeSeparator(p);
  return CommitRecord(p, record);
}

// "for i = 1:10" gives the target "i" and the expression "1:10". Exactly one target is accepted:
// no "=" gives none, and a list of several is refused, with an error that depends on the keyword.
Status ParseFor(Parser* p, int32_t kind) {
  Status status = kOk;
  StatementRecord* record = NewRecord(p, kind, &status);
  if (record == nullptr) return status;
  if (Status s = CollectRecord(p, record, true, p->length)) return s;
  if (record->targets != 1) return kind == kStmtFor ? kErrBadForAssignment : kErrBadParforAssignment;
  ConsumeSeparator(p);
  if (Status s = RegisterTargets(p, RecordText(record), record->targetLength)) return s;
  return CommitRecord(p, record);
}

Status ParseCatch(Parser* p) {
  Status status = kOk;
  StatementRecord* record = NewRecord(p, kStmtCatch, &status);
  if (record == nullptr) return status;
  // A bare "catch" leaves targets at 0. Otherwise the text is kept as the target part with
  // textLength 0, so the record has a target but no expression.
  if (!AtStatementEnd(p)) {
    // The catch variable: collected as text; the generator checks it.
    int32_t textLength = 0;
    if (Status s = CollectStatementText(&textLength, &p->pos, p->ctx, p->text, p->length,
                                        RecordText(record), RecordRoom(p), nullptr, &p->line)) {
      return s;
    }
    record->targets = 1;
    record->targetLength = textLength;
    // Just the leading identifier is registered, by passing its length n instead of the whole
    // text, so whatever follows it does not disturb the name table.
    if (IsNameStartByte(static_cast<uint8_t>(RecordText(record)[0]))) {
      int32_t pos = 0;
      int32_t index = 0;
      const char* name = RecordText(record);
      int32_t n = 0;
      while (n < textLength && IsIdentifierByte(static_cast<uint8_t>(name[n]))) ++n;
      if (Status s = RegisterName(p, name, n, &pos, false, &index, nullptr)) return s;
    }
  }
  ConsumeSeparator(p);
  return CommitRecord(p, record);
}

// global and persistent: names separated by blanks.
Status ParseDeclarations(Parser* p, int32_t kind) {
  // A persistent variable needs a function to belong to, so the two modes without a header refuse
  // it before a record is begun. global has no such test.
  if (kind == kStmtPersistent) {
    if (p->request->mode == kModeStatements || p->request->mode == kModeInlineExpression) {
      return kErrUnexpectedPersistent;
    }
    if (p->ctx->stmtInfo == 0) return kErrNotSupported;
  }
  Status status = kOk;
  StatementRecord* record = NewRecord(p, kind, &status);
  if (record == nullptr) return status;
  char* out = RecordText(record);
  int32_t n = 0;
  // The names are rejoined with commas: "global a b c" becomes the target text "a,b,c", with
  // targets 3 and targetLength 5. A comma in the source ends the statement, so in "global a, b"
  // the b starts a new one.
  while (!AtStatementEnd(p)) {
    const uint8_t c = At(p, p->pos);
    if (!IsNameStartByte(c)) {
      return RaiseErrorFromTemplate(p->ctx, kErrUnrecognizedToken, -1, 0, c, nullptr);
    }
    const int32_t start = p->pos;
    int32_t index = 0;
    if (Status s = RegisterName(p, p->text, p->length, &p->pos, false, &index, nullptr)) return s;
    const int32_t length = p->pos - start;
    // The extra byte pays for the comma written before the second and later names; the test must
    // precede both writes.
    if (n + length + 1 > RecordRoom(p)) return kErrExprTooLarge;
    if (n > 0) out[n++] = ',';
    std::memcpy(out + n, p->text + start, static_cast<size_t>(length));
    n += length;
    ++record->targets;
  }
  record->targetLength = n;
  ConsumeSeparator(p);
  return CommitRecord(p, record);
}

// else, end, break, ...: only the end of the statement may follow, except
// after else, otherwise, try and repeat.
Status ParseBareKeyword(Parser* p, int32_t kind) {
  Status status = kOk;
  StatementRecord* record = NewRecord(p, kind, &status);
  if (record == nullptr) return status;
  // After these four the rest of the line is a statement of its own: "else x = 1" gives an else
  // record, and pos stays before x for the next round. "break x" is an error instead.
  const bool mayContinue = kind == kStmtElse || kind == kStmtOtherwise || kind == kStmtTry ||
                           kind == kStmtRepeat;
  if (!mayContinue) {
    if (!AtStatementEnd(p)) return kErrUnexpectedExpr;
    ConsumeSeparator(p);
  }
  return CommitRecord(p, record);
}

// --- the header ------------------------------------------------------------------------

Status CheckOutputName(int32_t special) {
  // These two names collect inputs, so they cannot be outputs. varargout passes, and the caller
  // sets its flag.
  if (special == kNameVarargin) return kErrMisplacedVarargin;
  if (special == kNameNamedargin) return kErrMisplacedNamedargin;
  return kOk;
}

// Entered with pos on the opening bracket, and left behind the "=". Names must be new, so a
// repeated output is refused at registration. "~" is stepped over without counting as an output.
Status ParseOutputList(Parser* p) {
  const uint8_t close = At(p, p->pos) == '[' ? ']' : ')';
  ++p->pos;
  for (;;) {
    while (At(p, p->pos) == ',' || IsBlankByte(At(p, p->pos))) ++p->pos;
    const uint8_t c = At(p, p->pos);
    if (c == close) {
      ++p->pos;
      break;
    }
    if (c == 0 || IsLineEndByte(c)) return kErrBadFunHeader;
    if (c == '~') {
      ++p->pos;
      continue;
    }
    if (!IsNameStartByte(c)) return kErrBadFunHeader;
    int32_t index = 0;
    int32_t special = 0;
    if (Status s = RegisterName(p, p->text, p->length, &p->pos, true, &index, &special)) return s;
    if (Status s = CheckOutputName(special)) return s;
    ++p->outputCount;
    // varargout has to be the last entry: "[a, varargout]" is accepted, "[varargout, a]" is not.
    // Blanks before the closing bracket are allowed.
    if (special == kNameVarargout) {
      p->flags |= kFnVarargout;
      while (IsBlankByte(At(p, p->pos))) ++p->pos;
      if (At(p, p->pos) == ',') return kErrMisplacedVarargout;
      if (At(p, p->pos) != close) return kErrMisplacedVarargout;
    }
  }
  SkipGapOnLine(p);
  // The second test keeps "==" from being taken for the assignment sign.
  if (At(p, p->pos) != '=' || At(p, p->pos + 1) == '=') return kErrBadFunHeader;
  ++p->pos;
  return kOk;
}

// Default value of an input: if ~isdefined(name), name = value, end.
Status AddDefaultValueRecords(Parser* p, int32_t nameStart, int32_t nameLength, int32_t valueEnd) {
  // For "f(a = 2)" this adds three records: an if with "~isdefined(a)", the assignment of 2 to a,
  // and an end. They come before those of the body and in input order, so a later default can use
  // an earlier input. The fixed text takes 12 of the 16 extra bytes, which relies on nameLength
  // being at most kMaxNameLength.
  char test[kMaxNameLength + 16];
  int32_t n = 0;
  std::memcpy(test, "~isdefined(", 11);
  n = 11;
  std::memcpy(test + n, p->text + nameStart, static_cast<size_t>(nameLength));
  n += nameLength;
  test[n++] = ')';
  if (Status s = AddTextRecord(p, kStmtIf, test, n)) return s;
  Status status = kOk;
  StatementRecord* record = NewRecord(p, kStmtSilent, &status);
  if (record == nullptr) return status;
  // The cursor goes back to the name so that the collector sees "name = value" as an ordinary
  // assignment, and valueEnd serves as the text's end so that it cannot run into the next input.
  // Lines are counted in a copy, because p->line has already passed the gap before the "=".
  const int32_t resume = p->pos;
  p->pos = nameStart;
  int32_t line = p->line;
  int32_t textLength = 0;
  StatementTargets targets;
  if (Status s = CollectStatementText(&textLength, &p->pos, p->ctx, p->text, valueEnd,
                                      RecordText(record), RecordRoom(p), &targets, &line)) {
    return s;
  }
  p->pos = resume;
  record->targets = targets.count;
  record->targetLength = targets.length;
  record->textLength = textLength;
  // Refuses an empty value, as in "f(a = )", before the record is committed.
  if (targets.count != 1 || textLength == 0) return kErrBadFunHeader;
  if (Status s = CommitRecord(p, record)) return s;
  return AddTextRecord(p, kStmtEnd, "", 0);
}

// The end of a default value: the "," or ")" that ends the input.
int32_t DefaultValueEnd(const Parser* p, int32_t pos) {
  // In "f(a = g(1,2), b)" the comma between 1 and 2 is at depth 1 and is passed; the one after
  // "g(1,2)" is at depth 0 and ends the value. The terminator itself is not consumed.
  int32_t depth = 0;
  while (pos < p->length) {
    const char c = p->text[pos];
    if (c == '\'' || c == '"') {
      // A string left open at the line end or the text end ends the value
      // there (the statement collector reports it); never past the text.
      ++pos;
      while (pos < p->length && p->text[pos] != c && !IsLineEndByte(At(p, pos))) {
        if (p->text[pos] == '\\' && pos + 1 < p->length && !IsLineEndByte(At(p, pos + 1))) ++pos;
        ++pos;
      }
      if (pos < p->length && p->text[pos] == c) ++pos;
      continue;
    }
    // A line end stops the scan even inside brackets.
    if (IsLineEndByte(static_cast<uint8_t>(c))) return pos;
    if (c == '(' || c == '[' || c == '{') ++depth;
    if (c == ')' || c == ']' || c == '}') {
      // A closing bracket that the value did not open belongs to the input list itself.
      if (depth == 0) return pos;
      --depth;
    }
    if (c == ',' && depth == 0) return pos;
    ++pos;
  }
  return pos;
}

// Writes one word per input into the output from word 5 on: the index of its variable, or -1 for
// "~". Entered with pos on "(" and left behind ")".
Status ParseInputList(Parser* p) {
  ++p->pos;  // "("
  SkipGapOnLine(p);
  if (At(p, p->pos) == ')') {
    ++p->pos;
    return kOk;
  }
  for (;;) {
    SkipGapOnLine(p);
    // The input words grow up towards namesWord, where the names already registered lie; going on
    // would overwrite them. With namesWord 6, one input fits and a second fails.
    if (5 + p->inputCount >= p->namesWord) return kErrCodeOverflow;  // no room, as above
    int32_t index = -1;
    if (At(p, p->pos) == '~') {
      ++p->pos;
    } else {
      if (!IsNameStartByte(At(p, p->pos))) return kErrBadVarName;
      const int32_t nameStart = p->pos;
      int32_t special = 0;
      // An input may bear the name of an output, as in "function x = f(x)", and then shares its
      // variable; so the name need not be new. Two inputs of one name are caught after the loop.
      if (Status s = RegisterName(p, p->text, p->length, &p->pos, false, &index, &special))
        return s;
      const int32_t nameLength = p->pos - nameStart;
      if (special == kNameVarargout) return kErrMisplacedVarargout;
      // These tests stand before the flags are set for this name, so they speak of earlier inputs:
      // nothing named may follow namedargin, and after varargin just namedargin may.
      if ((p->flags & kFnNamedargin) != 0) return kErrMisplacedNamedargin;
      if ((p->flags & kFnVarargin) != 0 && special != kNameNamedargin) {
        return kErrMisplacedVarargin;
      }
      if (special == kNameVarargin) p->flags |= kFnVarargin;
      if (special == kNameNamedargin) p->flags |= kFnNamedargin;
      SkipGapOnLine(p);
      if (At(p, p->pos) == '=' && At(p, p->pos + 1) != '=') {
        const int32_t valueEnd = DefaultValueEnd(p, p->pos + 1);
        if (Status s = AddDefaultValueRecords(p, nameStart, nameLength, valueEnd)) return s;
        p->pos = valueEnd;
      }
    }
    // Catches a "~" after namedargin, which skipped the tests above because it has no name.
    if ((p->flags & kFnNamedargin) != 0 && index < 0) return kErrMisplacedNamedargin;
    p->output[5 + p->inputCount++] = ToCodeWord(index);
    SkipGapOnLine(p);
    const uint8_t c = At(p, p->pos);
    ++p->pos;
    if (c == ')') break;
    if (c != ',') return kErrBadFunHeader;
  }
  // Compares the stored words in pairs. Negative words are left out, so "f(~, ~)" passes while
  // "f(a, a)" is refused.
  for (int32_t i = 0; i < p->inputCount; ++i) {
    for (int32_t k = i + 1; k < p->inputCount; ++k) {
      const int32_t a = CodeWordValue(p->output[5 + i]);
      if (a >= 0 && a == CodeWordValue(p->output[5 + k])) return kErrReusedVarName;
    }
  }
  return kOk;
}

// Reads from behind "function" to the end of the header statement. Outputs are registered before
// inputs. The header written first has zero counts; it keeps the source line, which FinishHeader
// reads back when the real counts are known.
Status ParseFunctionHeader(Parser* p) {
  p->headerRead = true;
  WriteCompiledFunctionHeader(p->output, {0, 0, 0, 0, p->request->startLine});
  SkipGapOnLine(p);
  if (AtStatementEnd(p)) return kErrMissingFunName;
  const uint8_t first = At(p, p->pos);
  if (first == '[' || first == '(') {
    if (Status s = ParseOutputList(p)) return s;
  } else if (IsNameStartByte(first)) {
    // A name alone does not tell an output from the function's own name, so the scan looks beyond
    // it without moving pos: in "y = f(x)" a single "=" follows and y is an output; in "f(x)" pos
    // stays and f is read below as the function name.
    int32_t look = p->pos + IdentifierLength(p, p->pos);
    while (IsBlankByte(At(p, look))) ++look;
    if (At(p, look) == '=' && At(p, look + 1) != '=') {
      int32_t index = 0;
      int32_t special = 0;
      if (Status s = RegisterName(p, p->text, p->length, &p->pos, true, &index, &special)) return s;
      if (Status s = CheckOutputName(special)) return s;
      if (special == kNameVarargout) p->flags |= kFnVarargout;
      p->outputCount = 1;
      p->pos = look + 1;
    }
  } else {
    return kErrBadFunHeader;
  }
  SkipGapOnLine(p);
  if (AtStatementEnd(p)) return kErrMissingFunName;
  if (!IsNameStartByte(At(p, p->pos))) return kErrBadFunHeader;
  // The function's name, with its "::" parts, is checked and passed over; it is neither registered
  // as a variable nor stored here.
  p->pos += IdentifierLength(p, p->pos);
  while (At(p, p->pos) == ':' && At(p, p->pos + 1) == ':' && IsNameStartByte(At(p, p->pos + 2))) {
    p->pos += 2;
    p->pos += IdentifierLength(p, p->pos);
  }
  // The input list may be missing altogether, which leaves inputCount at 0.
  if (!AtStatementEnd(p)) {
    if (At(p, p->pos) != '(') return kErrBadFunHeader;
    if (Status s = ParseInputList(p)) return s;
    if (!AtStatementEnd(p)) return kErrBadFunHeader;
  }
  ConsumeSeparator(p);
  return kOk;
}

// "define k = 3" leaves one displayed record with the expression "3". The name k is checked but
// not registered, and FinishHeader later writes a header without variables or inputs.
Status ParseDefinition(Parser* p) {
  p->headerRead = true;
  p->flags = kFnConstantDefinition;
  WriteCompiledFunctionHeader(p->output, {kFnConstantDefinition, 0, 0, 0, p->statementLine});
  SkipGapOnLine(p);
  const int32_t n = IdentifierLength(p, p->pos);
  if (n == 0 || !IsNameStartByte(At(p, p->pos))) return kErrBadDefinition;
  p->pos += n;
  SkipGapOnLine(p);
  if (At(p, p->pos) != '=' || At(p, p->pos + 1) == '=') return kErrBadDefinition;
  ++p->pos;
  if (AtStatementEnd(p)) return kErrBadDefinition;
  return ParseExpressionStatement(p, true);
}

Status ParsePragma(Parser* p) {
  SkipGapOnLine(p);
  const uint8_t c = At(p, p->pos);
  if (!IsIdentifierByte(c)) {
    // The end of the text is reported as -1, which keeps it apart from a real byte.
    return RaiseErrorFromTemplate(p->ctx, kErrUnrecognizedToken, -1, 0, c == 0 ? -1 : c, nullptr);
  }
  if (MatchSourceKeyword(p->length, p->text, &p->pos, "line")) {
    SkipGapOnLine(p);
    int64_t number = 0;
    bool any = false;
    while (IsDigitByte(At(p, p->pos))) {
      // Further digits are dropped once the number reaches 214748364, so the largest result is
      // 2147483639 and the conversion to int32 cannot overflow. "2147483647" therefore gives
      // 214748364.
      if (number < INT32_MAX / 10) number = number * 10 + (At(p, p->pos) - '0');
      any = true;
      ++p->pos;
    }
    if (any) p->line = static_cast<int32_t>(number);
  }
  SkipStatementText(&p->pos, p->ctx, p->text, p->length, &p->line);
  return kOk;
}

// From "function" (already matched) past the matching endfunction, or to
// the end of the text.
void SkipFunctionDefinition(Parser* p) {
  // Blanks are skipped at the top of each round so that "endfunction" is tested where a statement
  // starts, not in the middle of one. A missing endfunction is no error here: the end of the text
  // ends the skip.
  for (;;) {
    SkipSourceBlanks(&p->pos, p->ctx, p->text, p->length, true, true, &p->line);
    if (p->pos >= p->length) return;
    if (MatchSourceKeyword(p->length, p->text, &p->pos, "endfunction")) return;
    // A closing bracket that opens nothing stops the skipper: step over it.
    if (!SkipStatementText(&p->pos, p->ctx, p->text, p->length, &p->line)) ++p->pos;
  }
}

struct KeywordKind {
  const char* keyword;
  int32_t kind;
};

// Searched from the top after ParseStatement has tried the keywords it handles itself; the first
// match decides the kind.
constexpr KeywordKind kStatementKeywords[] = {
    {"if", kStmtIf},           {"elseif", kStmtElseIf},       {"else", kStmtElse},
    {"end", kStmtEnd},         {"switch", kStmtSwitch},       {"case", kStmtCase},
    {"otherwise", kStmtOtherwise}, {"while", kStmtWhile},     {"break", kStmtBreak},
    {"continue", kStmtContinue}, {"for", kStmtFor},           {"parfor", kStmtParfor},
    {"repeat", kStmtRepeat},   {"until", kStmtUntil},         {"spmd", kStmtSpmd},
    {"return", kStmtReturn},   {"try", kStmtTry},             {"catch", kStmtCatch},
    {"global", kStmtGlobal},   {"persistent", kStmtPersistent},
};

// pos already stands behind the keyword. Kinds not named here, such as end, break or try, carry no
// text and go to ParseBareKeyword, so a new keyword with an expression needs its own case.
Status ParseKeywordStatement(Parser* p, int32_t kind) {
  switch (kind) {
    case kStmtIf:
    case kStmtElseIf:
    case kStmtSwitch:
    case kStmtCase:
    case kStmtWhile:
    case kStmtUntil: return ParseKeywordWithExpression(p, kind);
    case kStmtFor:
    case kStmtParfor: return ParseFor(p, kind);
    case kStmtCatch: return ParseCatch(p);
    case kStmtGlobal:
    case kStmtPersistent: return ParseDeclarations(p, kind);
    default: return ParseBareKeyword(p, kind);
  }
}

// kEndOfText ends the parse without an error, at endfunction or before a further header, even if
// text remains.
enum class Step { kNext, kEndOfText };

// One statement at p->pos (blanks already skipped).
Status ParseStatement(Parser* p, Step* step) {
  *step = Step::kNext;
  const int32_t start = p->pos;
  const int32_t mode = p->request->mode;
  const bool headerlessMode = mode == kModeStatements || mode == kModeInlineExpression;
  if (MatchSourceKeyword(p->length, p->text, &p->pos, "function")) {
    // Tested before the header rules, so with skipFunctionDefinitions set a definition is passed
    // over in whatever mode and place it occurs.
    if (p->request->skipFunctionDefinitions) {
      SkipFunctionDefinition(p);
      return kOk;
    }
    // A header is welcome once, before the first record, and in a header mode. Elsewhere it either
    // ends this text, when the caller asked for stopAtNextHeader, or is an error.
    if (p->headerRead || p->recordBytes > 0 || !p->headerMode) {
      if (!p->request->stopAtNextHeader) return kErrUnexpectedFunHeader;
      p->pos = start;
      *step = Step::kEndOfText;
      return kOk;
    }
    return ParseFunctionHeader(p);
  }
  if (MatchSourceKeyword(p->length, p->text, &p->pos, "endfunction")) {
    // Code without a header has no function to close.
    if (headerlessMode) return kErrUnexpectedEndFunction;
    if (!AtStatementEnd(p)) return kErrSyntaxErr;
    *step = Step::kEndOfText;
    return kOk;
  }
  if (MatchSourceKeyword(p->length, p->text, &p->pos, "define")) {
    if (p->request->skipFunctionDefinitions) {
      SkipStatementText(&p->pos, p->ctx, p->text, p->length, &p->line);
      return kOk;
    }
    if (p->headerRead || p->recordBytes > 0 || !p->headerMode) {
      if (!p->request->stopAtNextHeader) return kErrUnexpectedConstDef;
      p->pos = start;
      *step = Step::kEndOfText;
      return kOk;
    }
    return ParseDefinition(p);
  }
  if (MatchSourceKeyword(p->length, p->text, &p->pos, "_pragma")) return ParsePragma(p);
  if (MatchSourceKeyword(p->length, p->text, &p->pos, "public") ||
      MatchSourceKeyword(p->length, p->text, &p->pos, "private") ||
      MatchSourceKeyword(p->length, p->text, &p->pos, "hideimplementation")) {
    return kOk;  // the declarations are the function table's; what follows is read next
  }
  // Stands after the tests for function, define, _pragma and the qualifiers, because those may
  // come before or begin a header. Anything else before it is refused here, so no body statement
  // is parsed without one.
  if (p->headerMode && !p->headerRead) return kErrExpectedFunHeader;
  // Passed over up to the ";" or the line end, commas included, and leaves no record.
  if (MatchSourceKeyword(p->length, p->text, &p->pos, "use") ||
      MatchSourceKeyword(p->length, p->text, &p->pos, "useifexists")) {
    while (p->pos < p->length && At(p, p->pos) != ';' && !IsLineEndByte(At(p, p->pos))) ++p->pos;
    return kOk;
  }
  if (MatchSourceKeyword(p->length, p->text, &p->pos, "include") ||
      MatchSourceKeyword(p->length, p->text, &p->pos, "includeifexists")) {
    return kErrIncludeNotPermitted;
  }
  for (const KeywordKind& keyword : kStatementKeywords) {
    if (MatchSourceKeyword(p->length, p->text, &p->pos, keyword.keyword)) {
      return ParseKeywordStatement(p, keyword.kind);
    }
  }
  // What no keyword claimed is an expression, an assignment or a command.
  return ParseExpressionStatement(p, false);
}

// Moves the names behind the input words and completes the header.
int32_t FinishHeader(Parser* p) {
  // Must run after the last statement: the body still registers variables, so the count is not
  // final earlier. Afterwards p->names no longer points at the table's final place. The result is
  // the word at which the code begins, or 0 when there was no header.
  if (!p->headerRead) return 0;
  if ((p->flags & kFnConstantDefinition) != 0) {
    WriteCompiledFunctionHeader(p->output, {p->flags, 0, 0, 0, HeaderSourceLine(p->output)});
    return kHeaderFixedWords;
  }
  const int32_t variables = *p->count;
  const int32_t namesAt = kHeaderFixedWords + p->inputCount;
  // The source and target may overlap, hence memmove. The room test in ParseInputList keeps the
  // target at or below namesWord, so the names move down and the input words stay intact.
  std::memmove(p->output + namesAt, p->output + p->namesWord,
               static_cast<size_t>(variables) * kVariableNameBytes);
  WriteCompiledFunctionHeader(p->output, {p->flags, variables, p->inputCount, p->outputCount,
                                          HeaderSourceLine(p->output)});
  return namesAt + kVariableNameWords * variables;
}

}  // namespace

// The first pass: turns the source into records and, in the header modes, writes the header.
// recordBytes and headerLength stay 0 on failure. errorLine gets the line of the last statement
// begun, except when the output is too small for a header, where the caller's value stands.
Status ParseFunctionSource(InterpreterContext* ctx, const CompileSourceRequest& request,
                           uint8_t* records, int32_t recordCapacity, int32_t* recordBytes,
                           int32_t* headerLength, int32_t* errorLine) {
  Parser p{};
  p.ctx = ctx;
  p.request = &request;
  p.text = request.text;
  p.length = request.length;
  p.line = request.startLine;
  p.statementLine = request.startLine;
  p.headerMode = IsFunctionMode(request.mode);
  p.output = request.output;
  p.records = records;
  p.recordCapacity = recordCapacity;
  *recordBytes = 0;
  *headerLength = 0;
  if (p.headerMode) {
    // The names wait in the upper part of the output while the header is
    // read; this bounds a function's variables.
    p.namesWord = request.outputSpace / 17;
    p.names = reinterpret_cast<char*>(request.output + p.namesWord);
    p.count = &p.ownCount;
    // With 1700 output words, the names start at word 100 and at most 95 variables are allowed, or
    // kMaxCompiledVariables if that is less.
    p.maxCount = std::clamp(p.namesWord - 5, 0, kMaxCompiledVariables);
    if (request.outputSpace < kHeaderFixedWords) return kErrCodeOverflow;
  } else if (request.mode == kModeStatements) {
    // New names go straight into the caller's table, so they can remain there when a later
    // statement fails.
    p.names = request.callerNames;
    p.count = request.callerCount;
    p.maxCount = std::min(request.callerMaxCount, kMaxCompiledVariables);
  }
  Status status = kOk;
  for (int64_t statements = 0;; ++statements) {
    SkipSourceBlanks(&p.pos, ctx, p.text, p.length, true, true, &p.line);
    if (p.pos >= p.length) break;
    // Text of untrusted code pays for its compile with its stretch's time.
    if (statements % kCompilePollStatements == kCompilePollStatements - 1) {
      status = PollUntrustedCompile(ctx);
      if (status != 0) break;
    }
    // Set after the blanks are skipped, so it is the line of the statement's first byte and not
    // that of an empty line before it. The context gets it too, for errors raised inside the
    // called functions.
    p.statementLine = p.line;
    ctx->errorLine = p.line;
    Step step = Step::kNext;
    status = ParseStatement(&p, &step);
    if (status != 0 || step == Step::kEndOfText) break;
  }
  *errorLine = p.statementLine;
  if (status != 0) return status;
  if (p.headerMode && !p.headerRead) return kErrExpectedFunHeader;
  *recordBytes = p.recordBytes;
  *headerLength = FinishHeader(&p);
  return kOk;
}

// Runs two passes: ParseFunctionSource makes records, then GenerateStatementCode turns them into
// code behind the header. The parser writes no header for an inline expression, so that one is
// written here beforehand. dataTop is not raised over the records, so they last just as long as
// nothing else is put there.
Status CompileSource(InterpreterContext* ctx, const CompileSourceRequest& request) {
  ctx->errorFlag = 0;
  if (request.wordsWritten != nullptr) *request.wordsWritten = 0;
  int32_t headerLength = 0;
  int32_t errorLine = request.startLine;
  Status status = kOk;
  if (request.mode == kModeInlineExpression) {
    if (request.outputSpace < kHeaderFixedWords) return kErrCodeOverflow;
    WriteCompiledFunctionHeader(request.output, {kFnNoVariableNames, 0, 0, request.resultsWanted,
                                                 request.startLine});
  }
  // Records in the free part of the data stack.
  auto* records = reinterpret_cast<uint8_t*>(ctx->dataBase + ctx->dataTop);
  // Computed in 64 bits, since a stack of 300000000 free elements already has 2400000000 bytes,
  // more than an int32 holds. The capacity is then limited to INT32_MAX, and a negative amount
  // becomes 0.
  const int64_t freeBytes = (int64_t{ctx->dataCapacity} - ctx->dataTop) * 8;
  const int32_t recordCapacity = freeBytes > INT32_MAX ? INT32_MAX
                                                        : static_cast<int32_t>(freeBytes < 0 ? 0 : freeBytes);
  int32_t recordBytes = 0;
  int32_t parsedHeader = 0;
  status = ParseFunctionSource(ctx, request, records, recordCapacity, &recordBytes, &parsedHeader,
                               &errorLine);
  if (request.mode == kModeInlineExpression) {
    headerLength = kHeaderFixedWords;
  } else {
    headerLength = parsedHeader;
  }
  bool constantDefinition = false;
  const char* names = nullptr;
  int32_t nameCount = 0;
  if (status == 0) {
    // The caller's count is read after the parse, so it includes the names this source has just
    // added.
    if (request.mode == kModeStatements) {
      names = request.callerNames;
      nameCount = request.callerCount != nullptr ? *request.callerCount : 0;
    } else if (request.mode != kModeInlineExpression) {
      constantDefinition = (HeaderFlags(request.output) & kFnConstantDefinition) != 0;
      if (HeaderHasVariableNames(request.output)) {
        names = reinterpret_cast<const char*>(request.output +
                                              HeaderVariableNamePosition(request.output, 0));
        nameCount = HeaderVariableCount(request.output);
      }
    }
    // The code starts right behind the header, and its capacity is what the header left of the
    // output.
    CodeBuffer code{request.output + headerLength, 0, request.outputSpace - headerLength};
    // Control and operator stacks in the free part of the descriptor stack.
    int32_t* freeInts = ctx->descBase + ctx->descTop;
    const int32_t free = ctx->descCapacity - ctx->descTop;
    // A quarter goes to the control stack, up to its limit, and the rest to the operator stack:
    // 400 free ints split into 100 and 300 while the limit is not reached.
    int32_t controlInts = free / 4;
    if (controlInts > kMaxControlEntries * kControlEntryInts) {
      controlInts = kMaxControlEntries * kControlEntryInts;
    }
    StatementRequest statements{};
    statements.records = records;
    statements.recordBytes = recordBytes;
    statements.code = &code;
    statements.mode = request.mode;
    statements.constantDefinition = constantDefinition;
    // A constant definition has one value whatever the caller asked for, and reports no expression
    // count.
    statements.resultsWanted = constantDefinition ? 1 : request.resultsWanted;
    statements.expressionCount = constantDefinition ? nullptr : request.expressionCount;
    statements.variableNames = names;
    statements.variableCount = nameCount;
    statements.ansVariable = request.ansVariable;
    statements.forwardReferences = request.forwardReferences;
    statements.library = request.library;
    statements.errorLine = &errorLine;
    status = GenerateStatementCode(ctx, freeInts, controlInts, freeInts + controlInts,
                                   free - controlInts, statements);
    // Level 2 runs the jump pass, and level 3 or more also turns on its last argument. It has to
    // run before the length is reported.
    if (status == 0 && ctx->optimizationLevel > 1) {
      OptimizeJumps(code.words, code.position, ctx->optimizationLevel > 2);
    }
    if (status == 0 && request.wordsWritten != nullptr) {
      *request.wordsWritten = headerLength + code.position;
    }
  }
  if (status != 0) {
    // The error names the statement and the code being compiled.
    const int32_t function = request.mode >= 0 ? request.mode
                             : request.mode == kModeStatements ? -1
                                                               : -2;
    // errorLine comes from whichever pass failed. A mode of 0 or more is itself the function
    // number, so mode 5 reports function 5, statements report -1 and the inline modes -2.
    ctx->errorLine = errorLine;
    ctx->errorFunction = function;
    // There may be no current frame, and then the context alone carries the position.
    if (CallFrame* frame = CurrentFrame(ctx)) {
      frame->line = errorLine;
      frame->function = function;
    }
    return status;
  }
  // Clears the line that the parser stored for each statement, so that a successful compile leaves
  // no error position behind.
  ctx->errorFunction = -1;
  ctx->errorLine = 0;
  return kOk;
}

}  // namespace kx
