// The status vocabulary: every status code of the interpreter (its errors and
// control codes) and of the application framework, each named once here (0 is
// success). Codes travel up the call chain unchanged; the tables that give each
// code its identifier and message are error_table.cpp and the framework's
// framework_errors.cpp.
#pragma once

#include <cstdint>

// On the declaration of a function that returns a status: dropping the status
// is a compile warning. A caller that means to drop it writes (void) and why.
// A function that returns `Status` needs no mark: the type carries it.
#define KX_MUST_USE [[nodiscard]]

namespace kx {

// Every status of the system is one of these names: the interpreter's errors,
// its control codes, the drawing services' answers, the framework's errors and
// control codes. Dropping a returned `Status` is a compile warning.
enum KX_MUST_USE Status : int32_t {
  // The interpreter's errors: identifiers and messages in error_table.cpp.
  kOk = 0,
  kErrStackOverflow = 1,
  kErrStackOverflowVar = 2,
  kErrDataOverflow = 3,
  kErrDataOverflowVar = 4,
  kErrVarOverflow = 5,
  kErrCodeOverflow = 6,
  kErrSymbTableTooLarge = 7,
  kErrOutOfMem = 8,
  kErrNoConvergence = 9,
  kErrUser = 10,
  kErrUnknown = 11,
  kErrIllegal = 12,
  kErrIncompSize = 20,
  kErrBadSize = 21,
  kErrNonVector = 22,
  kErrNonColumnVector = 23,
  kErrNonRowVector = 24,
  kErrNonMatrix = 25,
  kErrNonSquareSize = 26,
  kErrBadIndexType = 27,
  kErrNonIntegerIndex = 28,
  kErrIndexOutOfRange = 29,
  kErrDelMultipleDim = 30,
  kErrBadListIndex = 31,
  kErrWrongNumInd = 32,
  kErrIncompSizeSel = 33,
  kErrBadDim = 34,
  kErrWrongVarType = 35,
  kErrVarargoutNotList = 36,
  kErrFieldOfNonStruct = 37,
  kErrElementOfNonList = 38,
  kErrUndefField = 39,
  kErrUndefFieldAsgn = 40,
  kErrInvalidKey = 41,
  kErrInvalidFieldAccess = 42,
  kErrIncompAsgnSize = 43,
  kErrValueSeqAsgn = 44,
  kErrWrongBoolType = 45,
  kErrWrongType = 46,
  kErrWrongArgType = 47,
  kErrComplex = 48,
  kErrInvalidMultiIn = 49,
  kErrInvalidMIMO = 50,
  kErrInvalidID = 100,
  kErrSemAlrdyUnlocked = 101,
  kErrNonIntArg = 102,
  kErrNonPosIntArg = 103,
  kErrOutOfRangeArg = 104,
  kErrNonScalarArg = 105,
  kErrNonObjectArg = 106,
  kErrNonPermutation = 107,
  kErrBadArg = 108,
  kErrUnknownOpt = 109,
  kErrObjTooLarge = 110,
  kErrMissingString = 111,
  kErrUndefVar = 120,
  kErrUndefFun = 121,
  kErrUndefFunOrVar = 122,
  kErrUndefArgin = 123,
  kErrTooManyArgin = 124,
  kErrTooFewArgin = 125,
  kErrTooManyArgout = 126,
  kErrTooFewArgout = 127,
  kErrNotEnoughVarargoutEl = 128,
  kErrFreeListAssignment = 129,
  kErrUnknownNamedArg = 130,
  kErrNamedArgReassign = 131,
  kErrIllegalNamedArg = 132,
  kErrBadIsDefArg = 133,
  kErrNotInMethod = 134,
  kErrSyntaxErr = 150,
  kErrInline = 151,
  kErrInlineVarOutArgs = 152,
  kErrMissingFunName = 153,
  kErrBadFunHeader = 154,
  kErrBadDefinition = 155,
  kErrMisplacedVarargin = 156,
  kErrMisplacedVarargout = 157,
  kErrMisplacedNamedargin = 158,
  kErrUnexpectedPersistent = 159,
  kErrBadLibName = 160,
  kErrIncludeNotPermitted = 161,
  kErrBadInlineDataType = 162,
  kErrBadBase64Data = 163,
  kErrMissingExpr = 164,
  kErrUnexpectedExpr = 165,
  kErrIncompleteExpr = 166,
  kErrBadForAssignment = 167,
  kErrBadParforAssignment = 168,
  kErrBadVarName = 169,
  kErrUnterminatedString = 170,
  kErrUnknownEscape = 171,
  kErrUnexpectedComma = 172,
  kErrUnexpectedSemicolon = 173,
  kErrUnexpectedRightPar = 174,
  kErrUnexpectedRightBracket = 175,
  kErrUnexpectedRightBrace = 176,
  kErrUnexpectedColon = 177,
  kErrMisplacedListFlattening = 178,
  kErrUnsupportedIntSize = 179,
  kErrUnrecognizedToken = 180,
  kErrMisplacedEnd = 181,
  kErrMisplacedBeginning = 182,
  kErrMisplacedMatrixrow = 183,
  kErrMisplacedMatrixcol = 184,
  kErrWrongIndex = 185,
  kErrCompOutOfMemory = 186,
  kErrTooManyNestedSubexpr = 187,
  kErrVarTableOverflow = 188,
  kErrExprTooLarge = 189,
  kErrTooManyNestedPar = 190,
  kErrTooManyNestedBlocks = 191,
  kErrIncorrectNargin = 192,
  kErrIncorrectNargout = 193,
  kErrNamedArg = 194,
  kErrTooManyIndices = 195,
  kErrVarNotFound = 196,
  kErrUnboundedConstruct = 197,
  kErrUnexpectedEnd = 198,
  kErrUnexpectedElse = 199,
  kErrUnexpectedCase = 200,
  kErrUnexpectedCatch = 201,
  kErrUnexpectedBreak = 202,
  kErrUnexpectedUntil = 203,
  kErrIllegalParBreak = 204,
  kErrReusedVarName = 205,
  kErrTooManyUserFun = 206,
  kErrFunAlreadyDefined = 207,
  kErrFunNotFound = 208,
  kErrUnknownFun = 209,
  kErrUnexpectedExprEnd = 210,
  kErrUnexpectedStatement = 211,
  kErrNullName = 212,
  kErrNameTooLong = 213,
  kErrBadFunRef = 214,
  kErrBadAnonFun = 215,
  kErrUnexpectedFunHeader = 216,
  kErrUnexpectedEndFunction = 217,
  kErrUnexpectedConstDef = 218,
  kErrExpectedFunHeader = 219,
  kErrBadAsgnVar = 220,
  kErrBadForVar = 221,
  kErrBadCatchVar = 222,
  kErrSrcNotFound = 223,
  kErrLibNotFound = 224,
  kErrIncludeSyntax = 225,
  kErrIncludeDepth = 226,
  kErrFileNotFound = 300,
  kErrDirNotFound = 301,
  kErrBadFileID = 302,
  kErrIoErr = 303,
  kErrSeekErr = 304,
  kErrTooManyOpenFiles = 305,
  kErrEof = 306,
  kErrTimeout = 307,
  kErrCharset = 308,
  kErrOS = 309,
  kErrBadContext = 400,
  kErrAssert = 401,
  kErrSecViolation = 403,
  kErrSecViolationGlobal = 404,
  kErrInit = 600,
  kErrExt = 601,
  kErrNotSupported = 1000,

  // Control codes: they travel like errors but are messages between the parts.
  // 500, 501 and 505 also have rows in the error table, for when one is shown.
  kCtlSuspended = 500,     // execution pending, resumable
  kCtlHalted = 501,        // halted by the user: never caught
  kCtlRetryLater = 502,    // run the instruction again later
  kCtlNeedInput = 503,     // the host must supply input
  kCtlSkipAndYield = 504,  // skip the instruction and yield
  kCtlDebugStop = 505,     // stopped for the debugger (or asked to step)
  // A quiet stop, handled like an error but without a traceback: a handler
  // declined the event or was cancelled, or another handler runs.
  kCtlDeclined = 402,
  // Two hooks answer with an error code that the caller takes as a message:
  // the code is the error's, named here for what it tells the caller.
  kCtlHookNotMine = kErrBadFileID,       // a stream hook: the descriptor is not its own
  kCtlSourceMissing = kErrFileNotFound,  // a reader hook: the source is not there

  // The drawing services' statuses besides 0 and kKxNonexistentInstance (no
  // such window): codes of their own, which no message table has; the shell
  // says what they mean where it reports an export or a paint.
  kDrawUnknownFileType = 700,  // an export path of another extension
  kDrawCannotWrite = 701,      // the surface or the file cannot be made

  // The application framework's codes (the family 10000-10063). Their "KX:"
  // identifiers and messages are the framework's table (framework_errors.cpp);
  // the codes are here, below every layer, because the libraries' plot
  // builders return them too.
  kKxExhaustedResources = 10000,
  kKxPlotOverflow = 10001,
  kKxTooSmallNameBuffer = 10002,
  kKxNoMoreNameSlot = 10003,
  kKxTooSmallBuffer = 10004,
  kKxTooSmallUndoBuffer = 10005,
  kKxNotEnoughMemoryForFile = 10006,
  kKxCircularMake = 10007,
  kKxTooManyVariablesForUndo = 10008,
  kKxVariableTooLargeForUndo = 10009,
  kKxVariableNotFound = 10010,
  kKxVariableExists = 10011,
  kKxUnexpectedStandard = 10012,
  kKxSyntaxError = 10013,
  kKxUnknownKeyword = 10014,
  kKxUnknownUiOption = 10015,
  kKxUnexpectedChar = 10016,
  kKxEmptyString = 10017,
  kKxBlockExpected = 10018,
  kKxUnterminatedBlock = 10019,
  kKxStringExpected = 10020,
  kKxCharExpected = 10021,
  kKxUnterminatedString = 10022,
  kKxBadVarDecl = 10023,
  kKxBadDefine = 10024,
  kKxBadLabelEnd = 10025,
  kKxMissingHandler = 10026,
  kKxBadUse = 10027,
  kKxUnterminatedOutputs = 10028,
  kKxUnterminatedInArgs = 10029,
  kKxUnexpectedCharOutArgs = 10030,
  kKxUnbalancedOutputs = 10031,
  kKxUnexpectedCharInArgs = 10032,
  kKxMissingEqual = 10033,
  kKxBadFunName = 10034,
  kKxVarNameAsFunName = 10035,
  kKxUnexpectedCharAfterFunDecl = 10036,
  kKxBadHandlerAssignment = 10037,
  kKxMissingVariableList = 10038,
  kKxUnterminatedVariableList = 10039,
  kKxBadVariableList = 10040,
  kKxBadFunBlock = 10041,
  kKxUndefinedElement = 10042,
  kKxNonexistentInstance = 10043,
  kKxCreateFigureUnsupported = 10044,
  kKxCannotCreateFigure = 10045,
  kKxInvalidFigureId = 10046,
  kKxNonexistentUndoSet = 10047,
  kKxMultipleDeclaration = 10048,
  kKxDeclarationNotHere = 10049,
  kKxEndMenuMismatch = 10050,
  kKxEndSubmenuMismatch = 10051,
  kKxNestedMenu = 10052,
  kKxNestedSubmenu = 10053,
  kKxMissingEndMenu = 10054,
  kKxMissingEndSubmenu = 10055,
  kKxMenuOutsideBlock = 10056,
  kKxExtAfterFunctions = 10057,
  kKxNotDataFile = 10058,
  kKxCannotOpenLib = 10059,
  kKxSourceNotAvailable = 10060,
  kKxCannotUndo = 10061,
  kKxCannotRedo = 10062,
  kKxInitInstanceFailed = 10063,

  // The framework's control codes: statuses passed between the framework, the
  // interaction layer and the shell, never shown as errors (402 is kCtlDeclined).
  kCtlEventNotUsed = 10200,  // nothing used the event (or a document has no host)
  kCtlNotNow = 10201,        // a script already runs, or the idle handler is not due
  kCtlMoveDropped = 10202,   // a pointer move came too soon after the last one
  // The application compiler's extension loader installed the library an
  // "extension" section names: the compile ends, and the caller compiles the
  // text again so that its builtins are numbered with the new table.
  kStatusExtensionInstalled = -kErrExt,
  // The start-up restore found no dump (kErrEof) and the user chose an
  // application file instead: the caller opens it as File > Open does.
  kStatusChoseApplicationFile = -kErrEof,
};

}  // namespace kx
