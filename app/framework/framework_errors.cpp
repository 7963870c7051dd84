// The framework's error table and the error texts of the shell.
#include "app/framework/framework_errors.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine/machine/errors.h"
#include "engine/core/machine_state.h"

namespace kx {

// Pairs the framework's statuses with identifiers and messages, and turns any status into display
// text. Compile-time checks tie the table to the status list, and lookups walk it up to its null
// row. The text is built in one shared static buffer: first the message, then the suffixes that
// apply, such as the source line or the variable's name. That name is read from the interpreter
// context when the text is built, so it has to be stored there beforehand.
constexpr ErrorTableRow kFrameworkErrorTable[] = {
    {kKxExhaustedResources, "KX:exhaustedRsrc", "Exhausted resources"},
    {kKxPlotOverflow, "KX:plotOverflow", "Plot memory overflow"},
    {kKxTooSmallNameBuffer, "KX:tooSmallNameBuf", "Too small name buffer"},
    {kKxNoMoreNameSlot, "KX:noMoreNameSlot", "No more name slot"},
    {kKxTooSmallBuffer, "KX:notEnoughMemForKX", "Too small KX buffer"},
    {kKxNotEnoughMemoryForFile, "KX:notEnoughMemForKXFile",
     "Not enough memory for decoding KX file"},
    {kKxCircularMake, "KX:circularMakeDep", "Circular make dependence"},
    {kKxTooSmallUndoBuffer, "KX:tooSmallUndoBuf", "Too small Undo buffer"},
    {kKxTooManyVariablesForUndo, "KX:tooManyVarInUndoBuf",
     "Too many variables for the Undo buffer"},
    {kKxVariableTooLargeForUndo, "KX:varTooLargeForUndo", "Variable too large for the Undo buffer"},
    {kKxVariableNotFound, "KX:varNotFound", "Variable not found"},
    {kKxVariableExists, "KX:varDuplicate", "Variable already exists"},
    {kKxUnexpectedStandard, "KX:unexpectedStdVar", "Standard variable unexpected here"},
    {kKxSyntaxError, "KX:syntaxError", "Syntax error in KX file"},
    {kKxUnknownKeyword, "KX:unknownKeyword", "Unknown KX file keyword"},
    {kKxUnknownUiOption, "KX:unknownUIOption", "Unknown userinterface option"},
    {kKxUnexpectedChar, "KX:unexpectedChar", "Unexpected character in KX file"},
    {kKxEmptyString, "KX:emptyString", "Invalid empty string"},
    {kKxBlockExpected, "KX:blockExpected", "Block of text expected"},
    {kKxUnterminatedBlock, "KX:unterminatedBlock", "Unterminated block of text"},
    {kKxStringExpected, "KX:stringExpected", "String expected"},
    {kKxCharExpected, "KX:charExpected", "Character expected"},
    {kKxUnterminatedString, "KX:unterminatedString", "Unterminated string"},
    {kKxBadVarDecl, "KX:badVarDecl", "Bad variable declaration"},
    {kKxBadDefine, "KX:badDef", "Bad definition"},
    {kKxBadLabelEnd, "KX:badFunDef", "Bad function declaration"},
    {kKxMissingHandler, "KX:missingFunDecl", "Missing function declaration"},
    {kKxBadUse, "KX:badUse", "Bad \"use\" statement"},
    {kKxUnterminatedOutputs, "KX:unterminatedOutArgs", "Unterminated list of output arguments"},
    {kKxUnterminatedInArgs, "KX:unterminatedInArgs", "Unterminated list of input arguments"},
    {kKxUnexpectedCharOutArgs, "KX:unexpectedCharOutArgs",
     "Unexpected character in list of output arguments"},
    {kKxUnbalancedOutputs, "KX:unbalancedParOutArgs",
     "Unbalanced parenthesis in list of output arguments"},
    {kKxUnexpectedCharInArgs, "KX:unexpectedCharInArgs",
     "Unexpected character in list of input arguments"},
    {kKxMissingEqual, "KX:missingEqualInFunDecl", "Missing '=' after list of output arguments"},
    {kKxBadFunName, "KX:badFunName", "Bad function name in function declaration"},
    {kKxVarNameAsFunName, "KX:varNameAsFunName", "Variable name used as function name"},
    {kKxUnexpectedCharAfterFunDecl, "KX:unexpectedCharAfterFunDecl",
     "Unexpected character after function declaration"},
    {kKxBadHandlerAssignment, "KX:invalidHandlerAsgn", "Invalid assignment in handler declaration"},
    {kKxMissingVariableList, "KX:missingListOfVar", "Missing list of variables"},
    {kKxUnterminatedVariableList, "KX:unterminatedListOfVar", "Unterminated list of variables"},
    {kKxBadVariableList, "KX:unexpectedCharInListOfVar",
     "Unexpected character in list of variables"},
    {kKxBadFunBlock, "KX:badFunBlock", "Bad block of source code"},
    {kKxUndefinedElement, "KX:undefElement", "Undefined element"},
    {kKxNonexistentInstance, "KX:nonexistentInstance", "Nonexistent instance"},
    {kKxCreateFigureUnsupported, "KX:createFigureUnsupported", "Creating new figure not supported"},
    {kKxCannotCreateFigure, "KX:cannotCreateFigure", "Cannot create new figure"},
    {kKxInvalidFigureId, "KX:invalidFigureId", "Invalid figure ID"},
    {kKxNonexistentUndoSet, "KX:nonexistentUndoSet",
     "Nonexistent set of variables in the Undo buffer"},
    {kKxMultipleDeclaration, "KX:invalidMultipleDecl", "Invalid multiple declaration"},
    {kKxDeclarationNotHere, "KX:invalidDeclHere", "Declaration invalid here"},
    {kKxEndMenuMismatch, "KX:menuendMismatch", "\"endmenu\" not matching \"beginmenu\""},
    {kKxEndSubmenuMismatch, "KX:submenuendMismatch",
     "\"endsubmenu\" not matching \"beginsubmenu\""},
    {kKxNestedMenu, "KX:nestedMenu", "Nested menus"},
    {kKxNestedSubmenu, "KX:nestedSubmenu", "Nested submenus"},
    {kKxMissingEndMenu, "KX:missingEndmenu", "Missing \"endmenu\""},
    {kKxMissingEndSubmenu, "KX:missingEndsubmenu", "Missing \"endsubmenu\""},
    {kKxMenuOutsideBlock, "KX:menuOutsideBeginmenu", "\"menu\" outside \"beginmenu\"/\"endmenu\""},
    {kKxExtAfterFunctions, "KX:extAfterFunctions", "\"extension\" after \"function\""},
    {kKxNotDataFile, "KX:notKXD", "Not a KX data file"},
    {kKxCannotOpenLib, "KX:cannotOpenLib", "Library file cannot be opened in place of KX file"},
    {kKxSourceNotAvailable, "KX:KXSrcNotAvailable", "KX file source code not available"},
    {kKxCannotUndo, "KX:cannotUndo", "Cannot undo"},
    {kKxCannotRedo, "KX:cannotRedo", "Cannot redo"},
    {kKxInitInstanceFailed, "KX:initInstanceFailed", "Instance initialization failed"},
    {kOk, nullptr, nullptr},
};

namespace {

// The codes that must have a row: every framework error of status.h.
constexpr Status kFrameworkCodesWithRows[] = {KX_FRAMEWORK_ERRORS(KX_STATUS_NAME)};

// Adding a code to status.h without a row here stops the build. The null-message test matters
// because TableMessage stops at the first null message, so an early one would hide the rows after
// it.
static_assert(EveryCodeHasRow(kFrameworkErrorTable, kFrameworkCodesWithRows),
              "a framework error of status.h has no row in its table, or a row before the"
              " last has a null message");

constexpr int kTextBytes = 256;  // at most 255 characters and a NUL
// Passed with 1 added, as 253, which stays below the 256 bytes of the text buffer.
constexpr int kInterpreterMessageChars = 252;
// There is no upper bound: a code above the table's range, say 20000, also counts as a framework
// code and comes out as "Error 20000".
constexpr int32_t kFirstFrameworkCode = 10000;
// Used twice: it cuts the name when it is stored and limits how much of it is printed.
constexpr int32_t kErrorVariableChars = 68;

// The errors about one variable of an application, which carry its name.
bool IsVariableError(Status code) {
  return code == kKxVariableNotFound || code == kKxVariableExists || code == kKxUnexpectedStandard;
}

// A linear search by numeric code. It returns null when no row matches, and the caller must handle
// that by printing the number instead.
const char* TableMessage(Status code) {
  for (const ErrorTableRow* row = kFrameworkErrorTable; row->message != nullptr; ++row) {
    if (row->code == code.code()) return row->message;
  }
  return nullptr;
}

}  // namespace

void NameTheErrorVariable(InterpreterContext* ctx, const char* name, int32_t length) {
  // Clamps the length to 0..68: a length of 100 becomes 68, and a negative one becomes 0.
  const int32_t n = std::max(0, std::min(length, kErrorVariableChars));
  NameErrorVariable(ctx, name, n);
}

const char* FrameworkErrorText(Status code, FrameworkHeader* memory) {
  // Every call writes here and returns this same address, so a caller that needs two texts at once
  // must copy the first, and calls must not overlap.
  static char text[kTextBytes];
  // Stays null without a memory; the branches below test it before reading the line, the name or
  // the interpreter's message.
  InterpreterContext* ctx = memory != nullptr ? FrameworkContext(memory) : nullptr;
  // Tested first, so this status gives the same text with or without a memory.
  if (code == kErrInit) {
    std::snprintf(text, sizeof text, "Initialization error");
  } else if (code.code() >= kFirstFrameworkCode) {
    const char* message = TableMessage(code);
    // snprintf returns the length the full text would have, even when it cuts it, or a negative
    // value on failure. Each append below therefore checks n first: an n past the buffer would
    // make the remaining size wrap around to a huge number.
    int n = message != nullptr ? std::snprintf(text, sizeof text, "%s", message)
                               : std::snprintf(text, sizeof text, "Error %d", code.code());
    // A line of 0 or less adds no suffix. At n = 255 just the NUL's byte is left, so nothing could
    // be appended.
    if (ctx != nullptr && CurrentErrorLine(ctx) > 0 && n >= 0 && n < kTextBytes - 1) {
      n += std::snprintf(text + n, sizeof text - static_cast<size_t>(n), " (line %d)",
                         CurrentErrorLine(ctx));
    }
    // A character is expected only as a keydown key: say what a key may be,
    // since the event scripts' names (backspace, enter, ...) are none.
    if (code == kKxCharExpected && n >= 0 && n < kTextBytes - 1) {
      n += std::snprintf(text + n, sizeof text - static_cast<size_t>(n),
                         ": a key is one character or \"up\", \"down\", \"left\", \"right\"");
    }
    // The test for an empty name avoids a bare pair of quotes at the end of the message.
    if (ctx != nullptr && IsVariableError(code) && ErrorVariableName(ctx)[0] != '\0' && n >= 0 &&
        n < kTextBytes - 1) {
      std::snprintf(text + n, sizeof text - static_cast<size_t>(n), " '%.*s'", kErrorVariableChars,
                    ErrorVariableName(ctx));
    }
  } else if (ctx != nullptr) {
    int length = 0;
    // The interpreter writes the whole message here; no line or name is added by this function.
    // The length it reports is not used, since the text is returned as a NUL-terminated string.
    CopyMessageOfCode(ctx, code, text, kInterpreterMessageChars + 1, &length);
  } else {
    // Without a context there is no interpreter to ask for the message, so just the number is
    // shown.
    std::snprintf(text, sizeof text, "ZPA error %d", code.code());
  }
  return text;
}

}  // namespace kx
