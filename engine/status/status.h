// The status vocabulary: every status code of the interpreter (its errors and
// control codes) and of the application framework, each named once here (0 is
// success). Codes travel up the call chain unchanged; the tables that give each
// code its identifier and message are error_table.cpp and the framework's
// framework_errors.cpp.
#pragma once

#include <cstdint>
#include <type_traits>

// On the declaration of a function that returns a status: dropping the status
// is a compile warning. A caller that means to drop it writes (void) and why.
// A function that returns `Status` needs no mark: the type carries it.
#define KX_MUST_USE [[nodiscard]]

namespace kx {

// Every code is declared once, in a list of (name, code): the constants of
// type Status at the end are made from the lists, and each message table's
// compile-time check takes its "must have a row" list from the same macro, so
// a code added here without a row does not compile.
//
// The interpreter's errors: identifiers and messages in error_table.cpp.
// clang-format off
#define KX_INTERPRETER_ERRORS(X)      \
  X(kErrStackOverflow, 1)             \
  X(kErrStackOverflowVar, 2)          \
  X(kErrDataOverflow, 3)              \
  X(kErrDataOverflowVar, 4)           \
  X(kErrVarOverflow, 5)               \
  X(kErrCodeOverflow, 6)              \
  X(kErrSymbTableTooLarge, 7)         \
  X(kErrOutOfMem, 8)                  \
  X(kErrNoConvergence, 9)             \
  X(kErrUser, 10)                     \
  X(kErrUnknown, 11)                  \
  X(kErrIllegal, 12)                  \
  X(kErrIncompSize, 20)               \
  X(kErrBadSize, 21)                  \
  X(kErrNonVector, 22)                \
  X(kErrNonColumnVector, 23)          \
  X(kErrNonRowVector, 24)             \
  X(kErrNonMatrix, 25)                \
  X(kErrNonSquareSize, 26)            \
  X(kErrBadIndexType, 27)             \
  X(kErrNonIntegerIndex, 28)          \
  X(kErrIndexOutOfRange, 29)          \
  X(kErrDelMultipleDim, 30)           \
  X(kErrBadListIndex, 31)             \
  X(kErrWrongNumInd, 32)              \
  X(kErrIncompSizeSel, 33)            \
  X(kErrBadDim, 34)                   \
  X(kErrWrongVarType, 35)             \
  X(kErrVarargoutNotList, 36)         \
  X(kErrFieldOfNonStruct, 37)         \
  X(kErrElementOfNonList, 38)         \
  X(kErrUndefField, 39)               \
  X(kErrUndefFieldAsgn, 40)           \
  X(kErrInvalidKey, 41)               \
  X(kErrInvalidFieldAccess, 42)       \
  X(kErrIncompAsgnSize, 43)           \
  X(kErrValueSeqAsgn, 44)             \
  X(kErrWrongBoolType, 45)            \
  X(kErrWrongType, 46)                \
  X(kErrWrongArgType, 47)             \
  X(kErrComplex, 48)                  \
  X(kErrInvalidMultiIn, 49)           \
  X(kErrInvalidMIMO, 50)              \
  X(kErrInvalidID, 100)               \
  X(kErrSemAlrdyUnlocked, 101)        \
  X(kErrNonIntArg, 102)               \
  X(kErrNonPosIntArg, 103)            \
  X(kErrOutOfRangeArg, 104)           \
  X(kErrNonScalarArg, 105)            \
  X(kErrNonObjectArg, 106)            \
  X(kErrNonPermutation, 107)          \
  X(kErrBadArg, 108)                  \
  X(kErrUnknownOpt, 109)              \
  X(kErrObjTooLarge, 110)             \
  X(kErrMissingString, 111)           \
  X(kErrUndefVar, 120)                \
  X(kErrUndefFun, 121)                \
  X(kErrUndefFunOrVar, 122)           \
  X(kErrUndefArgin, 123)              \
  X(kErrTooManyArgin, 124)            \
  X(kErrTooFewArgin, 125)             \
  X(kErrTooManyArgout, 126)           \
  X(kErrTooFewArgout, 127)            \
  X(kErrNotEnoughVarargoutEl, 128)    \
  X(kErrFreeListAssignment, 129)      \
  X(kErrUnknownNamedArg, 130)         \
  X(kErrNamedArgReassign, 131)        \
  X(kErrIllegalNamedArg, 132)         \
  X(kErrBadIsDefArg, 133)             \
  X(kErrNotInMethod, 134)             \
  X(kErrSyntaxErr, 150)               \
  X(kErrInline, 151)                  \
  X(kErrInlineVarOutArgs, 152)        \
  X(kErrMissingFunName, 153)          \
  X(kErrBadFunHeader, 154)            \
  X(kErrBadDefinition, 155)           \
  X(kErrMisplacedVarargin, 156)       \
  X(kErrMisplacedVarargout, 157)      \
  X(kErrMisplacedNamedargin, 158)     \
  X(kErrUnexpectedPersistent, 159)    \
  X(kErrBadLibName, 160)              \
  X(kErrIncludeNotPermitted, 161)     \
  X(kErrBadInlineDataType, 162)       \
  X(kErrBadBase64Data, 163)           \
  X(kErrMissingExpr, 164)             \
  X(kErrUnexpectedExpr, 165)          \
  X(kErrIncompleteExpr, 166)          \
  X(kErrBadForAssignment, 167)        \
  X(kErrBadParforAssignment, 168)     \
  X(kErrBadVarName, 169)              \
  X(kErrUnterminatedString, 170)      \
  X(kErrUnknownEscape, 171)           \
  X(kErrUnexpectedComma, 172)         \
  X(kErrUnexpectedSemicolon, 173)     \
  X(kErrUnexpectedRightPar, 174)      \
  X(kErrUnexpectedRightBracket, 175)  \
  X(kErrUnexpectedRightBrace, 176)    \
  X(kErrUnexpectedColon, 177)         \
  X(kErrMisplacedListFlattening, 178) \
  X(kErrUnsupportedIntSize, 179)      \
  X(kErrUnrecognizedToken, 180)       \
  X(kErrMisplacedEnd, 181)            \
  X(kErrMisplacedBeginning, 182)      \
  X(kErrMisplacedMatrixrow, 183)      \
  X(kErrMisplacedMatrixcol, 184)      \
  X(kErrWrongIndex, 185)              \
  X(kErrCompOutOfMemory, 186)         \
  X(kErrTooManyNestedSubexpr, 187)    \
  X(kErrVarTableOverflow, 188)        \
  X(kErrExprTooLarge, 189)            \
  X(kErrTooManyNestedPar, 190)        \
  X(kErrTooManyNestedBlocks, 191)     \
  X(kErrIncorrectNargin, 192)         \
  X(kErrIncorrectNargout, 193)        \
  X(kErrNamedArg, 194)                \
  X(kErrTooManyIndices, 195)          \
  X(kErrVarNotFound, 196)             \
  X(kErrUnboundedConstruct, 197)      \
  X(kErrUnexpectedEnd, 198)           \
  X(kErrUnexpectedElse, 199)          \
  X(kErrUnexpectedCase, 200)          \
  X(kErrUnexpectedCatch, 201)         \
  X(kErrUnexpectedBreak, 202)         \
  X(kErrUnexpectedUntil, 203)         \
  X(kErrIllegalParBreak, 204)         \
  X(kErrReusedVarName, 205)           \
  X(kErrTooManyUserFun, 206)          \
  X(kErrFunAlreadyDefined, 207)       \
  X(kErrFunNotFound, 208)             \
  X(kErrUnknownFun, 209)              \
  X(kErrUnexpectedExprEnd, 210)       \
  X(kErrUnexpectedStatement, 211)     \
  X(kErrNullName, 212)                \
  X(kErrNameTooLong, 213)             \
  X(kErrBadFunRef, 214)               \
  X(kErrBadAnonFun, 215)              \
  X(kErrUnexpectedFunHeader, 216)     \
  X(kErrUnexpectedEndFunction, 217)   \
  X(kErrUnexpectedConstDef, 218)      \
  X(kErrExpectedFunHeader, 219)       \
  X(kErrBadAsgnVar, 220)              \
  X(kErrBadForVar, 221)               \
  X(kErrBadCatchVar, 222)             \
  X(kErrSrcNotFound, 223)             \
  X(kErrLibNotFound, 224)             \
  X(kErrIncludeSyntax, 225)           \
  X(kErrIncludeDepth, 226)            \
  X(kErrFileNotFound, 300)            \
  X(kErrDirNotFound, 301)             \
  X(kErrBadFileID, 302)               \
  X(kErrIoErr, 303)                   \
  X(kErrSeekErr, 304)                 \
  X(kErrTooManyOpenFiles, 305)        \
  X(kErrEof, 306)                     \
  X(kErrTimeout, 307)                 \
  X(kErrCharset, 308)                 \
  X(kErrOS, 309)                      \
  X(kErrBadContext, 400)              \
  X(kErrAssert, 401)                  \
  X(kErrSecViolation, 403)            \
  X(kErrSecViolationGlobal, 404)      \
  X(kErrInit, 600)                    \
  X(kErrExt, 601)                     \
  X(kErrNotSupported, 1000)

// The control codes that are shown as errors when one reaches the user: rows
// in error_table.cpp as well.
#define KX_SHOWN_CONTROL_CODES(X) \
  X(kCtlSuspended, 500) /* execution pending, resumable */                \
  X(kCtlHalted, 501)    /* halted by the user: never caught */            \
  X(kCtlDebugStop, 505) /* stopped for the debugger (or asked to step) */

// The application framework's errors (the family 10000-10063): their "KX:"
// identifiers and messages are the framework's table (framework_errors.cpp);
// the codes are here, below every layer, because the libraries' plot
// builders return them too.
#define KX_FRAMEWORK_ERRORS(X)            \
  X(kKxExhaustedResources, 10000)         \
  X(kKxPlotOverflow, 10001)               \
  X(kKxTooSmallNameBuffer, 10002)         \
  X(kKxNoMoreNameSlot, 10003)             \
  X(kKxTooSmallBuffer, 10004)             \
  X(kKxTooSmallUndoBuffer, 10005)         \
  X(kKxNotEnoughMemoryForFile, 10006)     \
  X(kKxCircularMake, 10007)               \
  X(kKxTooManyVariablesForUndo, 10008)    \
  X(kKxVariableTooLargeForUndo, 10009)    \
  X(kKxVariableNotFound, 10010)           \
  X(kKxVariableExists, 10011)             \
  X(kKxUnexpectedStandard, 10012)         \
  X(kKxSyntaxError, 10013)                \
  X(kKxUnknownKeyword, 10014)             \
  X(kKxUnknownUiOption, 10015)            \
  X(kKxUnexpectedChar, 10016)             \
  X(kKxEmptyString, 10017)                \
  X(kKxBlockExpected, 10018)              \
  X(kKxUnterminatedBlock, 10019)          \
  X(kKxStringExpected, 10020)             \
  X(kKxCharExpected, 10021)               \
  X(kKxUnterminatedString, 10022)         \
  X(kKxBadVarDecl, 10023)                 \
  X(kKxBadDefine, 10024)                  \
  X(kKxBadLabelEnd, 10025)                \
  X(kKxMissingHandler, 10026)             \
  X(kKxBadUse, 10027)                     \
  X(kKxUnterminatedOutputs, 10028)        \
  X(kKxUnterminatedInArgs, 10029)         \
  X(kKxUnexpectedCharOutArgs, 10030)      \
  X(kKxUnbalancedOutputs, 10031)          \
  X(kKxUnexpectedCharInArgs, 10032)       \
  X(kKxMissingEqual, 10033)               \
  X(kKxBadFunName, 10034)                 \
  X(kKxVarNameAsFunName, 10035)           \
  X(kKxUnexpectedCharAfterFunDecl, 10036) \
  X(kKxBadHandlerAssignment, 10037)       \
  X(kKxMissingVariableList, 10038)        \
  X(kKxUnterminatedVariableList, 10039)   \
  X(kKxBadVariableList, 10040)            \
  X(kKxBadFunBlock, 10041)                \
  X(kKxUndefinedElement, 10042)           \
  X(kKxNonexistentInstance, 10043)        \
  X(kKxCreateFigureUnsupported, 10044)    \
  X(kKxCannotCreateFigure, 10045)         \
  X(kKxInvalidFigureId, 10046)            \
  X(kKxNonexistentUndoSet, 10047)         \
  X(kKxMultipleDeclaration, 10048)        \
  X(kKxDeclarationNotHere, 10049)         \
  X(kKxEndMenuMismatch, 10050)            \
  X(kKxEndSubmenuMismatch, 10051)         \
  X(kKxNestedMenu, 10052)                 \
  X(kKxNestedSubmenu, 10053)              \
  X(kKxMissingEndMenu, 10054)             \
  X(kKxMissingEndSubmenu, 10055)          \
  X(kKxMenuOutsideBlock, 10056)           \
  X(kKxExtAfterFunctions, 10057)          \
  X(kKxNotDataFile, 10058)                \
  X(kKxCannotOpenLib, 10059)              \
  X(kKxSourceNotAvailable, 10060)         \
  X(kKxCannotUndo, 10061)                 \
  X(kKxCannotRedo, 10062)                 \
  X(kKxInitInstanceFailed, 10063)
// clang-format on

// The codes that have no row in a message table: success, and the codes
// that travel like errors but are messages between the parts (500, 501 and
// 505, above, are such control codes too, with rows for when one is shown).
// clang-format off
#define KX_OTHER_CODES(X)                                                   \
  X(kOk, 0)                                                                 \
  X(kCtlRetryLater, 502)   /* run the instruction again later */           \
  X(kCtlNeedInput, 503)    /* the host must supply input */                \
  X(kCtlSkipAndYield, 504) /* skip the instruction and yield */            \
  /* A quiet stop, handled like an error but without a traceback: a     */ \
  /* handler declined the event or was cancelled, or another one runs.  */ \
  X(kCtlDeclined, 402)                                                      \
  /* Two hooks answer with an error code that the caller takes as a     */ \
  /* message: the code is the error's, named for what it tells.         */ \
  X(kCtlHookNotMine, 302)   /* a stream hook: the descriptor is not its own */ \
  X(kCtlSourceMissing, 300) /* a reader hook: the source is not there */    \
  /* The drawing services' statuses besides 0 and kKxNonexistentInstance */ \
  /* (no such window): codes of their own, which no message table has;   */ \
  /* the shell says what they mean where it reports an export or paint.  */ \
  X(kDrawUnknownFileType, 700) /* an export path of another extension */    \
  X(kDrawCannotWrite, 701)     /* the surface or the file cannot be made */ \
  /* The framework's control codes: passed between the framework, the   */ \
  /* interaction layer and the shell, never shown as errors.             */ \
  X(kCtlEventNotUsed, 10200) /* nothing used the event (or no host) */      \
  X(kCtlNotNow, 10201)       /* a script runs, or the idle handler is not due */ \
  X(kCtlMoveDropped, 10202)  /* a pointer move came too soon after the last */ \
  /* The application compiler's extension loader installed the library  */ \
  /* an "extension" section names: the compile ends, and the caller     */ \
  /* compiles the text again so that its builtins are numbered with the */ \
  /* new table (the negative of kErrExt).                                */ \
  X(kStatusExtensionInstalled, -601)                                        \
  /* The start-up restore found no dump (kErrEof) and the user chose an  */ \
  /* application file instead: the caller opens it as File > Open does  */ \
  /* (the negative of kErrEof).                                          */ \
  X(kStatusChoseApplicationFile, -306)
// clang-format on

// One name of a list, for a "must have a row" array.
#define KX_STATUS_NAME(name, code) name,

// Never defined: a comparison of a status with a number other than 0 calls
// it while compiling, which stops the build and names the fault.
void NameTheStatusNotItsNumber();

// The one number a status may be compared with: 0, success. Any other number,
// or a bool, a double or a pointer, does not compile.
struct StatusZero {
  consteval StatusZero(int zero) {  // NOLINT(google-explicit-constructor)
    if (zero != 0) NameTheStatusNotItsNumber();
  }
  template <typename T>
  StatusZero(T) = delete;
};

// Every status of the system is one of the names below: the interpreter's
// errors, its control codes, the drawing services' answers, the framework's
// errors and control codes. A status is a closed type: it converts to no
// number, and to bool only where a condition tests it (`if (status)`); it is
// compared only with another status or with 0; a number becomes a status only
// through FromCode, at the few places where a code arrives as a number (a
// user's error code, an error record, a hook's or an extension's answer, the
// memory header). Dropping a returned `Status` is a compile warning. It is one
// int32_t, trivially copied, and returned in a register.
class KX_MUST_USE Status final {
 public:
  constexpr Status() = default;  // success

  // The status a code names, for the places where a code arrives as a number.
  static constexpr Status FromCode(int32_t code) {
    Status status;
    status.code_ = code;
    return status;
  }
  // The number, for the message tables, the records that keep a status and
  // the messages that print it.
  [[nodiscard]] constexpr int32_t code() const { return code_; }
  // True for every status but success.
  [[nodiscard]] explicit constexpr operator bool() const { return code_ != 0; }
  [[nodiscard]] friend constexpr bool operator==(Status a, Status b) { return a.code_ == b.code_; }
  [[nodiscard]] friend constexpr bool operator==(Status a, StatusZero) { return a.code_ == 0; }
  // Written out, not rewritten from ==, so that a dropped answer is refused
  // as it is for ==; likewise the negation.
  [[nodiscard]] friend constexpr bool operator!=(Status a, Status b) { return a.code_ != b.code_; }
  [[nodiscard]] friend constexpr bool operator!=(Status a, StatusZero) { return a.code_ != 0; }
  [[nodiscard]] constexpr bool operator!() const { return code_ == 0; }

 private:
  int32_t code_ = 0;
};

static_assert(sizeof(Status) == sizeof(int32_t) && std::is_trivially_copyable_v<Status>);

// One constant of a list.
#define KX_STATUS_CONSTANT(name, code) inline constexpr Status name = Status::FromCode(code);

// clang-format off
KX_OTHER_CODES(KX_STATUS_CONSTANT)
KX_INTERPRETER_ERRORS(KX_STATUS_CONSTANT)
KX_SHOWN_CONTROL_CODES(KX_STATUS_CONSTANT)
KX_FRAMEWORK_ERRORS(KX_STATUS_CONSTANT)
// clang-format on

// The codes named after another code keep its number.
static_assert(kCtlHookNotMine == kErrBadFileID && kCtlSourceMissing == kErrFileNotFound);
static_assert(kStatusExtensionInstalled.code() == -kErrExt.code() &&
              kStatusChoseApplicationFile.code() == -kErrEof.code());

}  // namespace kx
