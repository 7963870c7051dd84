// Scanning of source text: there is no token stream. These routines work on
// the source bytes directly: skipping blanks, comments and continuations
// while counting lines, matching keywords, telling command syntax from an
// expression, collecting one statement into its normalised text, skipping a
// statement, reading variable names into a name table, and reading the
// literals (numbers, strings, inline data) into the instructions that push
// them. Only ASCII bytes have lexical meaning.
//
// Owns: the lexical rules of the language and the normalised statement text
// that the expression compiler reads. Positions are byte offsets into the
// text; line counters may be null.
#pragma once

#include <cstdint>

#include "engine/machine/context.h"
#include "engine/machine/name_bytes.h"
#include "engine/status/status.h"
#include "engine/compiler/emit.h"

namespace kx {

inline bool IsNameStartByte(uint8_t c) { return IsAsciiLetterByte(c) || c == '_'; }
inline bool IsBlankByte(uint8_t c) { return c == ' ' || c == '\t'; }
inline bool IsLineEndByte(uint8_t c) { return c == '\n' || c == '\r'; }

constexpr int32_t kMaxNameLength = 32;  // variables, functions, fields, keys
constexpr int32_t kMaxBracketNesting = 30;

// Results of SkipSourceBlanks.
enum SkipResult : int {
  kSkippedNothing = 0,
  kSkippedBlanks = 1,     // blanks, comments or continuations
  kSkippedLineEnd = 2,    // a line end or separator consumed, or the text's end
};

// Skips blanks and, with `comments`, line and block comments; consumes line
// ends and continuations ("..." to the end of the line and the blank lines
// after it) and, with `separators`, "," and ";". Repeats until nothing
// applies.
int SkipSourceBlanks(int32_t* pos, InterpreterContext* ctx, const char* text, int32_t length,
                     bool comments, bool separators, int32_t* lineCounter);

// Skips blanks, comments (with `comments`) and continuations, but stops at a
// plain line end; true when anything was skipped.
bool SkipSourceGap(int32_t* pos, InterpreterContext* ctx, const char* text, int32_t length,
                   bool comments, int32_t* lineCounter);

// Matches `keyword` at *pos when it is not followed by an identifier
// character; the position then moves past it.
bool MatchSourceKeyword(int32_t length, const char* text, int32_t* pos, const char* keyword);

// A statement that starts with a name ending at nameEnd: true when the rest
// is in command syntax (hold on, disp 'text', x -1), false when it is an
// expression (a = 1, a - 1, a (2)).
bool IsCommandSyntax(const char* text, int32_t length, int32_t nameEnd);

// The assignment targets split off a statement: how many, and the bytes of
// their text (both 0 without an assignment).
struct StatementTargets {
  int32_t count = 0;
  int32_t length = 0;
};

// Copies one statement into output, normalised (see lexer.cpp), up to a
// top-level "," or ";" (not consumed) or a line end (consumed). With targets
// (not null), the first top-level "=" splits the statement: the target text
// goes first, zero-padded to a multiple of 4 bytes, then the expression
// text. *textLength is the expression text's length.
Status CollectStatementText(int32_t* textLength, int32_t* pos, InterpreterContext* ctx,
                            const char* text, int32_t length, char* output, int32_t capacity,
                            StatementTargets* targets, int32_t* lineCounter);

// Rewrites a command-syntax statement starting at *pos (the command name) as
// a call: cmd ab cd becomes cmd('ab','cd'). Stops like the collector.
Status RewriteCommandSyntax(int32_t* pos, int32_t* outLength, char* output, InterpreterContext* ctx,
                            const char* text, int32_t length, int32_t capacity,
                            int32_t* lineCounter);

// Passes over one statement without output; true when anything was skipped.
bool SkipStatementText(int32_t* pos, InterpreterContext* ctx, const char* text, int32_t length,
                       int32_t* lineCounter);

// Special variable names.
enum SpecialName : int32_t {
  kNotSpecial = 0,
  kNameVarargin = 1,
  kNameNamedargin = 2,
  kNameVarargout = 3,
};

// Reads a variable name at *pos and finds or appends it in a table of 32-byte
// names. "~" (when allowed) gives index -1. Errors: kErrBadVarName no name there,
// kErrVarNotFound no table or no new name allowed, kErrNameTooLong name too long,
// kErrReusedVarName name not new (with mustBeNew), kErrVarTableOverflow table full.
struct VariableNameRules {
  bool mustBeNew = false;   // a name already in the table is an error
  bool allowTilde = false;  // "~" stands for an output that is not kept
};
Status ParseVariableName(const char* text, int32_t length, int32_t* pos, char* names,
                         int32_t* count, int32_t maxCount, const VariableNameRules& rules,
                         int32_t* index, int32_t* special, InterpreterContext* ctx);

// Index of a name (length bytes) in a table of 32-byte names, or -1.
int32_t FindNameInTable(const char* names, int32_t count, const char* name, int32_t length);

// Raises a template error that names `length` bytes of `name` (%S).
Status RaiseNamedError(InterpreterContext* ctx, Status code, const char* name, int32_t length);

// --- literals -----------------------------------------------------------------

// A number at *pos (a digit, or "." and a digit) into its push instruction.
Status CompileNumberLiteral(InterpreterContext* ctx, CodeBuffer* code, const char* text,
                            int32_t end, int32_t* pos);
// A string at *pos (its opening quote) into -pushstring or pushwstring.
Status CompileStringLiteral(InterpreterContext* ctx, CodeBuffer* code, const char* text,
                            int32_t end, int32_t* pos);
// Base64 data at *pos (just after "@/base64") into pushuint8array.
Status CompileInlineBase64(CodeBuffer* code, const char* text, int32_t end, int32_t* pos);

// --- source markers -------------------------------------------------------------

// Length of the start marker at pos (0 when the feature is off or the marker
// is not there).
int32_t StartMarkerAt(InterpreterContext* ctx, const char* text, int32_t length, int32_t pos);
// Position of the next end marker at or after from, or -1; *markerLength
// receives its length.
int32_t FindEndMarker(InterpreterContext* ctx, const char* text, int32_t length, int32_t from,
                      int32_t* markerLength);
bool IsMarkerFlagSet(const InterpreterContext* ctx);
// Length of the word after pos that names a "?" builtin record (0: none);
// its builtin number goes to *number.
int32_t MarkerProcessorWordAt(InterpreterContext* ctx, const char* text, int32_t length,
                              int32_t pos, int32_t* number);

}  // namespace kx
