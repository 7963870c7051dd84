// The framework's error table and the error texts of the shell.
#include "app/framework/framework_errors.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine/core/errors.h"
#include "engine/core/machine_state.h"

namespace kx {

const ErrorTableRow kFrameworkErrorTable[] = {
    {10000, "KX:exhaustedRsrc", "Exhausted resources"},
    {10001, "KX:plotOverflow", "Plot memory overflow"},
    {10002, "KX:tooSmallNameBuf", "Too small name buffer"},
    {10003, "KX:noMoreNameSlot", "No more name slot"},
    {10004, "KX:notEnoughMemForKX", "Too small KX buffer"},
    {10006, "KX:notEnoughMemForKXFile", "Not enough memory for decoding KX file"},
    {10007, "KX:circularMakeDep", "Circular make dependence"},
    {10005, "KX:tooSmallUndoBuf", "Too small Undo buffer"},
    {10008, "KX:tooManyVarInUndoBuf", "Too many variables for the Undo buffer"},
    {10009, "KX:varTooLargeForUndo", "Variable too large for the Undo buffer"},
    {10010, "KX:varNotFound", "Variable not found"},
    {10011, "KX:varDuplicate", "Variable already exists"},
    {10012, "KX:unexpectedStdVar", "Standard variable unexpected here"},
    {10013, "KX:syntaxError", "Syntax error in KX file"},
    {10014, "KX:unknownKeyword", "Unknown KX file keyword"},
    {10015, "KX:unknownUIOption", "Unknown userinterface option"},
    {10016, "KX:unexpectedChar", "Unexpected character in KX file"},
    {10017, "KX:emptyString", "Invalid empty string"},
    {10018, "KX:blockExpected", "Block of text expected"},
    {10019, "KX:unterminatedBlock", "Unterminated block of text"},
    {10020, "KX:stringExpected", "String expected"},
    {10021, "KX:charExpected", "Character expected"},
    {10022, "KX:unterminatedString", "Unterminated string"},
    {10023, "KX:badVarDecl", "Bad variable declaration"},
    {10024, "KX:badDef", "Bad definition"},
    {10025, "KX:badFunDef", "Bad function declaration"},
    {10026, "KX:missingFunDecl", "Missing function declaration"},
    {10027, "KX:badUse", "Bad \"use\" statement"},
    {10028, "KX:unterminatedOutArgs", "Unterminated list of output arguments"},
    {10029, "KX:unterminatedInArgs", "Unterminated list of input arguments"},
    {10030, "KX:unexpectedCharOutArgs", "Unexpected character in list of output arguments"},
    {10031, "KX:unbalancedParOutArgs", "Unbalanced parenthesis in list of output arguments"},
    {10032, "KX:unexpectedCharInArgs", "Unexpected character in list of input arguments"},
    {10033, "KX:missingEqualInFunDecl", "Missing '=' after list of output arguments"},
    {10034, "KX:badFunName", "Bad function name in function declaration"},
    {10035, "KX:varNameAsFunName", "Variable name used as function name"},
    {10036, "KX:unexpectedCharAfterFunDecl", "Unexpected character after function declaration"},
    {10037, "KX:invalidHandlerAsgn", "Invalid assignment in handler declaration"},
    {10038, "KX:missingListOfVar", "Missing list of variables"},
    {10039, "KX:unterminatedListOfVar", "Unterminated list of variables"},
    {10040, "KX:unexpectedCharInListOfVar", "Unexpected character in list of variables"},
    {10041, "KX:badFunBlock", "Bad block of source code"},
    {10042, "KX:undefElement", "Undefined element"},
    {10043, "KX:nonexistentInstance", "Nonexistent instance"},
    {10044, "KX:createFigureUnsupported", "Creating new figure not supported"},
    {10045, "KX:cannotCreateFigure", "Cannot create new figure"},
    {10046, "KX:invalidFigureId", "Invalid figure ID"},
    {10047, "KX:nonexistentUndoSet", "Nonexistent set of variables in the Undo buffer"},
    {10048, "KX:invalidMultipleDecl", "Invalid multiple declaration"},
    {10049, "KX:invalidDeclHere", "Declaration invalid here"},
    {10050, "KX:menuendMismatch", "\"endmenu\" not matching \"beginmenu\""},
    {10051, "KX:submenuendMismatch", "\"endsubmenu\" not matching \"beginsubmenu\""},
    {10052, "KX:nestedMenu", "Nested menus"},
    {10053, "KX:nestedSubmenu", "Nested submenus"},
    {10054, "KX:missingEndmenu", "Missing \"endmenu\""},
    {10055, "KX:missingEndsubmenu", "Missing \"endsubmenu\""},
    {10056, "KX:menuOutsideBeginmenu", "\"menu\" outside \"beginmenu\"/\"endmenu\""},
    {10057, "KX:extAfterFunctions", "\"extension\" after \"function\""},
    {10058, "KX:notKXD", "Not a KX data file"},
    {10059, "KX:cannotOpenLib", "Library file cannot be opened in place of KX file"},
    {10060, "KX:KXSrcNotAvailable", "KX file source code not available"},
    {10061, "KX:cannotUndo", "Cannot undo"},
    {10062, "KX:cannotRedo", "Cannot redo"},
    {10063, "KX:initInstanceFailed", "Instance initialization failed"},
    {0, nullptr, nullptr},
};

namespace {

constexpr int kTextBytes = 256;  // at most 255 characters and a NUL
constexpr int kInterpreterMessageChars = 252;
constexpr int32_t kFirstFrameworkCode = 10000;
constexpr int32_t kErrorVariableChars = 68;

// The errors about one variable of an application, which carry its name.
bool IsVariableError(int32_t code) {
  return code == kKxVariableNotFound || code == kKxVariableExists || code == kKxUnexpectedStandard;
}

const char* TableMessage(int32_t code) {
  for (const ErrorTableRow* row = kFrameworkErrorTable; row->message != nullptr; ++row) {
    if (row->code == code) return row->message;
  }
  return nullptr;
}

}  // namespace

void NameTheErrorVariable(InterpreterContext* ctx, const char* name, int32_t length) {
  const int32_t n = std::max(0, std::min(length, kErrorVariableChars));
  NameErrorVariable(ctx, name, n);
}

const char* FrameworkErrorText(int32_t code, FrameworkHeader* memory) {
  static char text[kTextBytes];
  InterpreterContext* ctx = memory != nullptr ? FrameworkContext(memory) : nullptr;
  if (code == kErrInit) {
    std::snprintf(text, sizeof text, "Initialization error");
  } else if (code >= kFirstFrameworkCode) {
    const char* message = TableMessage(code);
    int n = message != nullptr ? std::snprintf(text, sizeof text, "%s", message)
                               : std::snprintf(text, sizeof text, "Error %d", code);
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
    if (ctx != nullptr && IsVariableError(code) && ErrorVariableName(ctx)[0] != '\0' && n >= 0 &&
        n < kTextBytes - 1) {
      std::snprintf(text + n, sizeof text - static_cast<size_t>(n), " '%.*s'", kErrorVariableChars,
                    ErrorVariableName(ctx));
    }
  } else if (ctx != nullptr) {
    int length = 0;
    CopyMessageOfCode(ctx, code, text, kInterpreterMessageChars + 1, &length);
  } else {
    std::snprintf(text, sizeof text, "ZPA error %d", code);
  }
  return text;
}

}  // namespace kx
