// The bytecode format: code words, opcode numbers, operand kinds and their
// encodings, relative jumps, the header of a compiled function, and the static
// tables that describe the 360 machine operations, the builtins compiled
// inline and the operators.
//
// Owns: the format and its helpers. The tables themselves are data in
// opcode_table.cpp; what the operations do at run time belongs to the virtual
// machine, and what code to emit belongs to the compiler. Code is stored in
// the code area and in context images, so everything here is a stored format.
//
// Code words are 16-bit, little-endian, kept as uint16_t and read as signed
// values. Operands wider than one word (32-bit and 64-bit integers, doubles)
// are always moved with memcpy, never through a cast pointer: the host is
// little-endian, so the memory image of the words is the value, low word
// first. Nothing here allocates.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/status/status.h"

namespace kx {

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "code words are stored little-endian and moved with memcpy"
#endif

// Status codes returned here: kErrBadArg, kErrCompOutOfMemory and kErrInit.

// Opcodes 0-359 are machine operations; 360 + n calls builtin record n of the
// installed libraries: [360 + n][nargin][nargout].
constexpr int32_t kOpcodeCount = 360;
constexpr int32_t kFirstBuiltinOpcode = 360;
constexpr int32_t kBuiltinCallWords = 3;

// Machine operations, named after their listing names; operations without
// one are named after the inline builtin that compiles to them, or their role.
// What each one takes and leaves is said above its row of kOpcodeTable
// (opcode_table.cpp).
enum Opcode : int32_t {
  kOpNop = 0,
  kOpPush0 = 1,
  kOpPush1 = 2,
  kOpPushJ = 3,
  kOpPushPi = 4,
  kOpPushGoldenRatio = 5,
  kOpPushInf = 6,
  kOpPushNan = 7,
  kOpRealmin = 8,  // inline builtin realmin
  kOpRealmax = 9,  // inline builtin realmax
  kOpFlintmax = 10,  // inline builtin flintmax
  kOpEps = 11,
  kOpNull = 12,
  kOpPushTrue = 13,
  kOpPushFalse = 14,
  kOpPushRealInt = 15,
  kOpPushIntImag = 16,
  kOpPushReal = 17,
  kOpPushImag = 18,
  kOpPushSingleReal = 19,
  kOpPushSingleImag = 20,
  kOpPushInt8 = 21,
  kOpPushInt16 = 22,
  kOpPushInt32 = 23,
  kOpPushUint8 = 24,
  kOpPushUint16 = 25,
  kOpPushUint32 = 26,
  kOpPushInt32Wide = 27,  // int32 literal, 32-bit operand
  kOpPushUint32Wide = 28,  // uint32 literal, 32-bit operand
  kOpPushInt64Short = 29,  // int64 literal, 16-bit operand
  kOpPushUint64Short = 30,  // uint64 literal, 16-bit operand
  kOpPushInt64Wide = 31,  // int64 literal, 64-bit operand
  kOpPushUint64Wide = 32,  // uint64 literal, 64-bit operand
  kOpPushIntRange = 33,
  kOpPushString = 34,
  kOpPushWString = 35,
  kOpPushUint8Array = 36,
  kOpPushVoid = 37,
  kOpPushKey = 38,
  kOpDispString = 39,
  kOpDispWString = 40,
  kOpPop = 41,
  kOpPickN = 42,
  kOpRollN = 43,
  kOpShow = 44,
  kOpRat = 45,  // inline builtin rat
  kOpFormat = 46,
  kOpSprintf = 47,
  kOpFprintf = 48,
  kOpSscanf = 49,
  kOpFscanf = 50,
  kOpFgetl = 51,
  kOpFgets = 52,
  kOpFread = 53,
  kOpSread = 54,
  kOpFwrite = 55,
  kOpSwrite = 56,
  kOpBwrite = 57,
  kOpFclose = 58,
  kOpRedirect = 59,
  kOpFflush = 60,
  kOpFseek = 61,
  kOpFrewind = 62,
  kOpFtell = 63,
  kOpFeof = 64,
  kOpClc = 65,
  kOpPushEmptyA = 66,
  kOpHorzCat = 67,
  kOpVertCat = 68,
  kOpCat = 69,
  kOpStructMerge = 70,
  kOpMakeList = 71,
  kOpAddToList = 72,
  kOpPrependToList = 73,
  kOpJoin = 74,
  kOpCell = 75,
  kOpNDims = 76,
  kOpSize = 77,
  kOpLength = 78,
  kOpNumel = 79,
  kOpReshape = 80,
  kOpSqueeze = 81,
  kOpPermute = 82,
  kOpIPermute = 83,
  kOpZeros = 84,
  kOpOnes = 85,
  kOpEye = 86,
  kOpRand = 87,
  kOpRandn = 88,
  kOpRandi = 89,
  kOpRng = 90,
  kOpMagic = 91,
  kOpColon = 92,
  kOpSub2Ind = 93,
  kOpInd2Sub = 94,
  kOpGlobal = 95,
  kOpClear = 96,
  kOpGetVar = 97,
  kOpSubsRef = 98,
  kOpSetVar = 99,
  kOpSubsAsgn = 100,
  kOpShowVar = 101,
  kOpSetShowVar = 102,
  kOpShowWithVarName = 103,
  kOpInc = 104,
  kOpDec = 105,
  kOpClearOp = 106,
  kOpExtractField = 107,
  kOpExtractIndField = 108,
  kOpExtractMat = 109,
  kOpExtractListEl = 110,
  kOpExtractStructArrayEl = 111,
  kOpExtractStructArrayElInd = 112,
  kOpGetExprBeg = 113,
  kOpGetExprEnd = 114,
  kOpMatrixRow = 115,  // inline builtin matrixrow
  kOpMatrixCol = 116,  // inline builtin matrixcol
  kOpPushVarRefGet = 117,
  kOpPushVarRefSet = 118,
  kOpGetVarFromRef = 119,
  kOpGetVarIndFromRef = 120,
  kOpSetVarFromRef = 121,
  kOpSetVarIndFromRef = 122,
  kOpNargin = 123,
  kOpNargout = 124,
  kOpDeal = 125,
  kOpVar2Struct = 126,
  kOpUPlus = 127,
  kOpUMinus = 128,
  kOpConj = 129,
  kOpComplex = 130,  // inline builtin complex
  kOpReal = 131,
  kOpImag = 132,
  kOpAbs = 133,
  kOpAngle = 134,
  kOpSign = 135,
  kOpCTranspose = 136,
  kOpTranspose = 137,
  kOpFlipLr = 138,
  kOpFlipUd = 139,
  kOpFlipDim = 140,
  kOpRot90 = 141,
  kOpSort = 142,
  kOpUnique = 143,
  kOpUnion = 144,  // inline builtin union
  kOpIntersect = 145,  // inline builtin intersect
  kOpSetDiff = 146,  // inline builtin setdiff
  kOpSetXor = 147,  // inline builtin setxor
  kOpIsMember = 148,  // inline builtin ismember
  kOpFix = 149,
  kOpFloor = 150,
  kOpCeil = 151,
  kOpRound = 152,
  kOpRoundN = 153,
  kOpExp = 154,
  kOpExpm1 = 155,
  kOpLog = 156,
  kOpLog10 = 157,
  kOpLog1p = 158,
  kOpLog2 = 159,
  kOpRealLog = 160,  // inline builtin reallog
  kOpSin = 161,
  kOpCos = 162,
  kOpTan = 163,
  kOpSec = 164,  // inline builtin sec
  kOpCsc = 165,  // inline builtin csc
  kOpCot = 166,  // inline builtin cot
  kOpSinh = 167,
  kOpCosh = 168,
  kOpTanh = 169,
  kOpSech = 170,  // inline builtin sech
  kOpCsch = 171,  // inline builtin csch
  kOpCoth = 172,  // inline builtin coth
  kOpAsin = 173,
  kOpAcos = 174,
  kOpAtan = 175,
  kOpAsec = 176,  // inline builtin asec
  kOpAcsc = 177,  // inline builtin acsc
  kOpAcot = 178,  // inline builtin acot
  kOpAtan2 = 179,
  kOpAsinh = 180,
  kOpAcosh = 181,
  kOpAtanh = 182,
  kOpAsech = 183,  // inline builtin asech
  kOpAcsch = 184,  // inline builtin acsch
  kOpAcoth = 185,  // inline builtin acoth
  kOpSinc = 186,
  kOpSqrt = 187,
  kOpRealSqrt = 188,  // inline builtin realsqrt
  kOpDet = 189,
  kOpSum = 190,
  kOpProd = 191,
  kOpMean = 192,
  kOpMedian = 193,
  kOpVar = 194,
  kOpStd = 195,
  kOpMoment = 196,
  kOpSkewness = 197,
  kOpKurtosis = 198,
  kOpCov = 199,
  kOpCumSum = 200,
  kOpCumProd = 201,
  kOpCumMax = 202,  // inline builtin cummax
  kOpCumMin = 203,  // inline builtin cummin
  kOpDiag = 204,
  kOpTril = 205,
  kOpTriu = 206,
  kOpRepMat = 207,
  kOpNdGrid = 208,
  kOpMeshGrid = 209,
  kOpLinSpace = 210,
  kOpLogSpace = 211,
  kOpTrace = 212,
  kOpDiff = 213,
  kOpKron = 214,
  kOpIsChar = 215,
  kOpSetStr = 216,
  kOpChar = 217,
  kOpDouble = 218,
  kOpSingle = 219,
  kOpInt8 = 220,
  kOpInt16 = 221,
  kOpInt32 = 222,
  kOpUint8 = 223,
  kOpUint16 = 224,
  kOpUint32 = 225,
  kOpInt64 = 226,
  kOpUint64 = 227,
  kOpIsNumeric = 228,
  kOpIsFloat = 229,
  kOpIsInteger = 230,
  kOpIsScalar = 231,
  kOpIsVector = 232,
  kOpIsColumn = 233,
  kOpIsRow = 234,
  kOpIsMatrix = 235,
  kOpSwapBytes = 236,  // inline builtin swapbytes
  kOpCast = 237,  // inline builtin cast
  kOpTypeCast = 238,  // inline builtin typecast
  kOpIsLetter = 239,
  kOpIsDefined = 240,
  kOpIsDigit = 241,
  kOpIsSpace = 242,
  kOpUpper = 243,
  kOpLower = 244,
  kOpStrCmp = 245,
  kOpStrCmpI = 246,
  kOpStrFind = 247,
  kOpStrMatch = 248,
  kOpStrRep = 249,
  kOpDeBlank = 250,
  kOpStrTrim = 251,
  kOpStrTok = 252,  // inline builtin strtok
  kOpPlus = 253,
  kOpMinus = 254,
  kOpMTimes = 255,
  kOpMRDivide = 256,
  kOpMLDivide = 257,
  kOpTimes = 258,
  kOpRDivide = 259,
  kOpLDivide = 260,
  kOpRem = 261,
  kOpMod = 262,
  kOpConv = 263,
  kOpConv2 = 264,
  kOpDeconv = 265,
  kOpFilter = 266,
  kOpAddPol = 267,
  kOpMPower = 268,
  kOpPower = 269,
  kOpRealPow = 270,  // inline builtin realpow
  kOpInv = 271,
  kOpEq = 272,
  kOpNe = 273,
  kOpSame = 274,
  kOpUnSame = 275,
  kOpIsEqual = 276,  // inline builtin isequal
  kOpLt = 277,
  kOpGt = 278,
  kOpLe = 279,
  kOpGe = 280,
  kOpAnd = 281,
  kOpOr = 282,
  kOpXor = 283,
  kOpNot = 284,
  kOpAny = 285,
  kOpAll = 286,
  kOpMin = 287,
  kOpMax = 288,
  kOpCross = 289,
  kOpDot = 290,
  kOpFind = 291,
  kOpNnz = 292,
  kOpIsEmpty = 293,
  kOpIsLogical = 294,
  kOpLogical = 295,
  kOpIsFinite = 296,
  kOpIsInf = 297,
  kOpIsNan = 298,
  kOpExist = 299,
  kOpNum2List = 300,
  kOpNum2Cell = 301,
  kOpList2Num = 302,
  kOpIsList = 303,
  kOpIsCell = 304,
  kOpRepList = 305,
  kOpStruct = 306,
  kOpStructArray = 307,
  kOpStruct2Cell = 308,
  kOpCell2Struct = 309,
  kOpIsStruct = 310,
  kOpIsField = 311,
  kOpGetField = 312,
  kOpSetField = 313,
  kOpRmField = 314,
  kOpFieldName = 315,
  kOpOrderFields = 316,
  kOpClass = 317,
  kOpIsObject = 318,
  kOpIsA = 319,
  kOpMethods = 320,
  kOpSuperClasses = 321,
  kOpInferiorTo = 322,
  kOpSuperiorTo = 323,
  kOpIsNull = 324,
  kOpEval = 325,
  kOpFeval = 326,
  kOpBuiltin = 327,  // inline builtin builtin
  kOpInline = 328,
  kOpStr2Fun = 329,
  kOpStr2FunInContext = 330,
  kOpFun2Str = 331,
  kOpIsFun = 332,
  kOpJump = 333,
  kOpJumpIfTrue = 334,
  kOpJumpIfFalse = 335,
  kOpDoNotJump = 336,
  kOpJumpIfDiff = 337,
  kOpGetFor = 338,
  kOpGetCount = 339,
  kOpMakeVec = 340,
  kOpDiscardCount = 341,
  kOpJumpOr = 342,
  kOpJumpAnd = 343,
  kOpCall = 344,
  kOpCallLocal = 345,
  kOpFevalFreeListArgs = 346,
  kOpRet = 347,
  kOpRetExpr = 348,
  kOpError = 349,
  kOpWarning = 350,
  kOpRethrow = 351,
  kOpLastErr = 352,
  kOpLastError = 353,
  kOpPushCaughtError = 354,  // push the error caught by the enclosing catch
  kOpSetCatch = 355,
  kOpStmtInfo = 356,
  kOpInfo = 357,
  kOpAssert = 358,  // inline builtin assert
  kOpAbort = 359,
};

// ---------------------------------------------------------------------------
// Operation descriptions

// Operand layout of an operation (c = the row's operand count).
enum OperandKind : int32_t {
  kOperandNone = 0,        // [op]
  kOperandWords = 1,       // [op] then c signed words
  kOperandPairs32 = 2,     // [op] then c 32-bit values of two words (unused)
  kOperandInt32 = 3,       // [op] then c 32-bit integers, low word first
  kOperandInt64 = 4,       // [op] then c 64-bit integers, low word first
  kOperandDouble = 5,      // [op] then c doubles, 8-byte aligned in memory
  kOperandByteString = 6,  // [op][n] then n bytes, two per word, zero-padded
  kOperandWideString = 7,  // [op][n] then n 16-bit units
  kOperandByteArray = 8,   // [op][n low][n high] then n bytes as kind 6
};
constexpr int32_t kLastOperandKind = kOperandByteArray;

// Stack column: (inputs << 4) + outputs; a nibble of 15 means that the count
// is an operand word; -2 when the operation is not described this way.
constexpr int32_t kStackUndescribed = -2;
constexpr int32_t kStackCountInOperand = 15;

// Flags column.
constexpr int32_t kNoSideEffect = 1;  // only computes its outputs from its inputs

// One row per operation, row i describing opcode i.
struct OpcodeInfo {
  int16_t opcode;
  int16_t reserved;
  int32_t operandKind;
  int32_t operandCount;
  int32_t stack;
  int32_t flags;
};
static_assert(sizeof(OpcodeInfo) == 20);

// The operation table: its description and its listing name (null for the
// operations listed by the inline builtin that compiles to them or by role).
struct OpcodeTableRow {
  OpcodeInfo info;
  const char* listingName;
};
extern const OpcodeTableRow kOpcodeTable[kOpcodeCount];

// The row of an operation, or null for a word outside 0-359.
inline const OpcodeInfo* FindOpcodeInfo(int32_t opcode) {
  if (opcode < 0 || opcode >= kOpcodeCount) return nullptr;
  return &kOpcodeTable[opcode].info;
}

// Listing name of an operation, or null when it has none.
const char* OpcodeListingName(int32_t opcode);

// ---------------------------------------------------------------------------
// Builtins compiled inline, and argument counts

// An input or output count: an exact count (bit 15 clear) or a range (bit 15
// set) with the minimum in bits 0-6 and the maximum in bits 7-13, all ones
// there meaning no maximum. Bit 14 with bit 15 on an input count: the builtin
// accepts named arguments.
constexpr int32_t kCountIsRange = 0x8000;
constexpr int32_t kCountNamedArgs = 0x4000;
constexpr int32_t kCountMinimumMask = 0x7f;
constexpr int32_t kCountMaximumMask = 0x3f80;
constexpr int32_t kCountMaximumShift = 7;
constexpr int32_t kCountLargestBound = 126;  // 127 in the field means none

constexpr int32_t CountRange(int32_t minimum, int32_t maximum) {
  return kCountIsRange | minimum | (maximum << kCountMaximumShift);
}
constexpr int32_t CountAtLeast(int32_t minimum) {
  return kCountIsRange | minimum | kCountMaximumMask;
}
constexpr int32_t NamedCountAtLeast(int32_t minimum) {
  return CountAtLeast(minimum) | kCountNamedArgs;
}
constexpr bool IsVariableCount(int32_t count) { return (count & kCountIsRange) != 0; }
constexpr bool CountAcceptsNamedArgs(int32_t count) {
  return (count & (kCountIsRange | kCountNamedArgs)) == (kCountIsRange | kCountNamedArgs);
}
constexpr int32_t CountMinimum(int32_t count) {
  return IsVariableCount(count) ? (count & kCountMinimumMask) : count;
}
// The maximum, or -1 when there is none.
constexpr int32_t CountMaximum(int32_t count) {
  if (!IsVariableCount(count)) return count;
  if ((count & kCountMaximumMask) == kCountMaximumMask) return -1;
  return (count & kCountMaximumMask) >> kCountMaximumShift;
}
constexpr bool CountAdmits(int32_t count, int32_t n) {
  const int32_t maximum = CountMaximum(count);
  return n >= CountMinimum(count) && (maximum < 0 || n <= maximum);
}

// A builtin name that compiles straight to an operation: [op], then the
// nargin word when the input count is variable, then the nargout word when
// the output count is variable. The name is always zero-terminated.
struct InlineBuiltinEntry {
  int16_t opcode;
  int16_t reserved;
  int32_t inputs;
  int32_t outputs;
  char name[16];
};
static_assert(sizeof(InlineBuiltinEntry) == 28);

// The list of inline builtins in the order of their places, ended by an
// entry with opcode -1 and an empty name: read off the doors of the
// builtins (operation_door.h) at its first use. It and the finders below
// are kept with the doors (ops_table.cpp).
const InlineBuiltinEntry* InlineBuiltinTable();
int32_t InlineBuiltinCount();  // entries before the end marker

// The index-th inline builtin's name, or null past the end.
const char* InlineBuiltinNameAt(int32_t index);
// The first entry in table order with this name, or null.
const InlineBuiltinEntry* FindInlineBuiltin(const char* name, size_t length);
// The first entry in table order that compiles to this opcode, or null.
const InlineBuiltinEntry* FindInlineBuiltinByOpcode(int32_t opcode);

// ---------------------------------------------------------------------------
// Operators

enum OperatorKind : int16_t {
  kOperatorBinary = 0,
  kOperatorPrefix = 1,
  kOperatorPostfix = 3,
  kOperatorSpecial = 5,  // "?", "||", "&&": no function
};

struct OperatorEntry {
  int16_t kind;
  int16_t reserved;
  int32_t precedence;  // higher binds tighter
  char token[4];
  char functionName[12];
};
static_assert(sizeof(OperatorEntry) == 24);

// In matching order (the first match wins), ended by kind -1 and an empty token.
extern const OperatorEntry kOperatorTable[];
extern const int32_t kOperatorCount;

// Token of the index-th operator, or null past the end. Kind code: 1 prefix,
// 2 binary, 3 postfix, 4 special; the function name is null for a special
// operator. Each output may be null.
const char* NextOperator(int32_t index, int32_t* kindCode, const char** functionName,
                         int32_t* precedence);

// Token of the first operator whose function has this name, or null.
const char* OperatorTokenForFunction(const char* functionName);

// ---------------------------------------------------------------------------
// Table check and names

// Checks that the format tables agree with each other: every operation row
// sits at its own index, has an operand count exactly when it has operands and
// the operand words its stack column refers to; every operator names its
// token and function. Returns 0, or kErrInit.
Status CheckFormatTables();

// CheckFormatTables, then the doors of the inline builtins
// (CheckOperationDoors, operation_door.h) and the list read off them: every
// inline builtin names an operation and its exact counts and number of
// variable counts agree with that operation's row. Returns 0, or kErrInit.
// The interpreter context refuses to start when it fails. Kept with the
// doors (ops_table.cpp), above the format tables.
Status CheckOpcodeTables();

// Looks up the name of builtin record n across the installed libraries
// (null when n is beyond them); supplied by whoever knows the libraries.
using BuiltinNameLookupFn = const char* (*)(const void* data, int32_t builtinNumber);

constexpr size_t kFunctionNameBufferBytes = 32;

// The name under which an operation is dispatched to a class and reported:
// the first inline builtin that compiles to it, else for an opcode >= 360 the
// builtin's name from `lookup` (may be null: none). With operatorForm, a name
// that is an operator's function becomes the operator's token ("plus" -> "+").
// Fills all 32 bytes of buffer, zero-padded; all zero when there is no name.
void OpcodeFunctionName(int32_t opcode, BuiltinNameLookupFn lookup, const void* lookupData,
                        char* buffer, bool operatorForm);

// ---------------------------------------------------------------------------
// Code words and operands

inline int32_t CodeWordValue(uint16_t word) { return static_cast<int16_t>(word); }
inline uint16_t ToCodeWord(int32_t value) { return static_cast<uint16_t>(value); }

// The opcode of the instruction at instr, as a signed value.
inline int32_t InstructionOpcode(const uint16_t* instr) { return CodeWordValue(instr[0]); }

// Operand word k (0 = the word after the opcode), signed.
inline int32_t WordOperand(const uint16_t* instr, int32_t k) {
  return CodeWordValue(instr[1 + k]);
}

// Multi-word values at a word position, low word first.
inline int32_t LoadInt32Words(const uint16_t* at) {
  int32_t value;
  std::memcpy(&value, at, sizeof value);
  return value;
}
inline void StoreInt32Words(uint16_t* at, int32_t value) {
  std::memcpy(at, &value, sizeof value);
}
inline int64_t LoadInt64Words(const uint16_t* at) {
  int64_t value;
  std::memcpy(&value, at, sizeof value);
  return value;
}
inline void StoreInt64Words(uint16_t* at, int64_t value) {
  std::memcpy(at, &value, sizeof value);
}
inline double LoadDoubleWords(const uint16_t* at) {
  double value;
  std::memcpy(&value, at, sizeof value);
  return value;
}
inline void StoreDoubleWords(uint16_t* at, double value) {
  std::memcpy(at, &value, sizeof value);
}

// The first operand of a kind 3, 4 or 5 instruction.
inline int32_t Int32Operand(const uint16_t* instr) { return LoadInt32Words(instr + 1); }
inline int64_t Int64Operand(const uint16_t* instr) { return LoadInt64Words(instr + 1); }
inline double DoubleOperand(const uint16_t* instr) { return LoadDoubleWords(instr + 1); }

// String operands. The length word of kinds 6 and 7 is a signed count; the
// longest string an instruction can carry is kMaxStringOperandLength, and the
// compiler must refuse longer literals (kErrCompOutOfMemory).
constexpr int32_t kMaxStringOperandLength = 32767;

inline int32_t StringOperandLength(const uint16_t* instr) { return WordOperand(instr, 0); }
inline int32_t ByteArrayOperandLength(const uint16_t* instr) {
  return LoadInt32Words(instr + 1);
}

// Whole-instruction lengths in words for n bytes or units (n >= 0).
constexpr int32_t ByteStringInstructionLength(int32_t n) { return 2 + (n + 1) / 2; }
constexpr int32_t WideStringInstructionLength(int32_t n) { return 2 + n; }
constexpr int32_t ByteArrayInstructionLength(int32_t n) { return 3 + (n + 1) / 2; }

// Copy the data of a string operand out (dest has room for the length).
void CopyByteStringOperand(const uint16_t* instr, uint8_t* dest);
void CopyWideStringOperand(const uint16_t* instr, char16_t* dest);
void CopyByteArrayOperand(const uint16_t* instr, uint8_t* dest);

// Write whole instructions; the caller has checked the room (the lengths
// above) and, for kinds 6 and 7, that n <= kMaxStringOperandLength. Bytes go
// two per word, first byte in the low half, an odd count padded with a zero
// byte. Each returns the number of words written.
int32_t WriteByteStringInstruction(uint16_t* dest, int32_t opcode, const uint8_t* bytes,
                                   int32_t n);
int32_t WriteWideStringInstruction(uint16_t* dest, int32_t opcode, const char16_t* units,
                                   int32_t n);
int32_t WriteByteArrayInstruction(uint16_t* dest, int32_t opcode, const uint8_t* bytes,
                                  int32_t n);
int32_t WriteInt32Instruction(uint16_t* dest, int32_t opcode, int32_t value);
int32_t WriteInt64Instruction(uint16_t* dest, int32_t opcode, int64_t value);
// dest must already be aligned (see NopsBeforeDoubleOperand).
int32_t WriteDoubleInstruction(uint16_t* dest, int32_t opcode, double value);

// Alignment of double operands: the opcode word of a kind 5 instruction sits
// at an address that is 6 modulo 8, so that its operand starts on an 8-byte
// boundary. The compiler emits this many nop words (0-3) before it, the
// opcode word then going at opcodeWord + that count.
inline int32_t NopsBeforeDoubleOperand(const uint16_t* opcodeWord) {
  const uintptr_t address = reinterpret_cast<uintptr_t>(opcodeWord);
  return static_cast<int32_t>(((6 - address % 8) % 8) / 2);
}
// The same for a word position in a buffer whose start is 8-byte aligned.
// Compiled functions start on multiples of 4 words, so positions counted
// from a function's start give the same answer once the code is in place.
inline int32_t NopsBeforeDoubleOperandAt(int32_t position) {
  return static_cast<int32_t>((3 - static_cast<uint32_t>(position) % 4) % 4);
}

// ---------------------------------------------------------------------------
// Instruction length and stack effect

// Length in words of the instruction at instr, for code from the compiler.
// A builtin call is 3 words. A negative opcode word counts as one word (the
// machine rejects it) and a negative string length as zero, so that a walk
// always moves forward.
int32_t InstructionLength(const uint16_t* instr);

// Length of the instruction at instr when it lies entirely before end, or 0
// when it does not (instr at or past end, operand words past end), when its
// opcode word is negative, or when a string length is negative. Walkers of
// code that came from outside (a context image) use this one.
int32_t InstructionLengthWithin(const uint16_t* instr, const uint16_t* end);

// Values the instruction takes from and leaves on the stack. A builtin call
// takes nargin and leaves nargout (its operand words). Returns 0, or
// kErrBadArg for an operation without a stack description
// (nothing stored then). inputs and outputs may be null.
Status InstructionStackEffect(const uint16_t* instr, int32_t* inputs, int32_t* outputs);

// ---------------------------------------------------------------------------
// Relative jumps
//
// The operand is the distance in words from the word after the whole
// instruction to the target: [333][-2] jumps to itself. setcatch [355][d][k]
// counts from after its third word.

bool IsJumpOpcode(int32_t opcode);

// Target position of the jump instruction at position pos (word positions in
// the same buffer).
int32_t JumpTarget(const uint16_t* code, int32_t pos);

// Sets the operand of the jump instruction at pos so that it lands on target.
// Returns 0, or kErrCompOutOfMemory when the distance does not fit a
// signed word.
Status SetJumpTarget(uint16_t* code, int32_t pos, int32_t target);

// Jump operands whose target is not known yet form a chain, held in the
// operands themselves, newest first; an empty chain is kEmptyJumpChain.
// Positions are those of operand words (the word after the opcode).
constexpr int32_t kEmptyJumpChain = -1;

// Links the jump operand at operandPos into the chain whose newest operand is
// *chain, and makes it the newest. Returns 0, or kErrCompOutOfMemory
// when it lies more than 32767 words after the previous operand (that jump
// could never reach past it anyway), or kErrBadArg when operandPos
// does not follow the chain's newest operand.
Status AddToJumpChain(uint16_t* code, int32_t operandPos, int32_t* chain);

// Writes the distance to target into every operand of the chain; a setcatch
// operand also gets catchValueCount as its second operand. codeLength bounds
// the words that may be touched. Returns 0, kErrCompOutOfMemory when a
// distance does not fit a signed word, or kErrBadArg when a link
// does not lead to a jump operand inside the code.
Status ResolveJumpChain(uint16_t* code, int32_t codeLength, int32_t chain, int32_t target,
                        int32_t catchValueCount);

// ---------------------------------------------------------------------------
// Compiled function header
//
// Word 0 flags, 1 number of variables V, 2 number of input-argument words I,
// 3 number of declared outputs, 4 source line; then I words giving each
// input's variable index (-1 for "~"); then V names of 32 bytes each,
// zero-padded (absent with kFnNoVariableNames); then the code.

enum CompiledFunctionFlags : int32_t {
  kFnVarargin = 0x01,
  kFnNamedargin = 0x02,
  kFnVarargout = 0x04,
  kFnConstantDefinition = 0x08,
  kFnNoVariableNames = 0x10,
  kFnTrusted = 0x20,
  kFnRestricted = 0x40,
  kFnHideImplementation = 0x80,
};

constexpr int32_t kHeaderFixedWords = 5;
constexpr int32_t kVariableNameBytes = 32;
constexpr int32_t kVariableNameWords = kVariableNameBytes / 2;

struct CompiledFunctionHeaderFields {
  int32_t flags;
  int32_t variableCount;
  int32_t inputWordCount;
  int32_t outputCount;
  int32_t sourceLine;
};

inline int32_t HeaderFlags(const uint16_t* header) { return CodeWordValue(header[0]); }
inline int32_t HeaderVariableCount(const uint16_t* header) { return CodeWordValue(header[1]); }
inline int32_t HeaderInputWordCount(const uint16_t* header) { return CodeWordValue(header[2]); }
inline int32_t HeaderOutputCount(const uint16_t* header) { return CodeWordValue(header[3]); }
inline int32_t HeaderSourceLine(const uint16_t* header) { return CodeWordValue(header[4]); }
// Variable index of input k, or -1 for an input declared as "~".
inline int32_t HeaderInputVariable(const uint16_t* header, int32_t k) {
  return CodeWordValue(header[kHeaderFixedWords + k]);
}
inline bool HeaderHasVariableNames(const uint16_t* header) {
  return (HeaderFlags(header) & kFnNoVariableNames) == 0;
}
// Word position of variable v's name.
inline int32_t HeaderVariableNamePosition(const uint16_t* header, int32_t v) {
  return kHeaderFixedWords + HeaderInputWordCount(header) + kVariableNameWords * v;
}
// Header length in words: 5 + I + 16 V, or 5 + I without names.
inline int32_t HeaderLength(const uint16_t* header) {
  const int32_t names =
      HeaderHasVariableNames(header) ? kVariableNameWords * HeaderVariableCount(header) : 0;
  return kHeaderFixedWords + HeaderInputWordCount(header) + names;
}
inline const uint16_t* HeaderCode(const uint16_t* header) { return header + HeaderLength(header); }

CompiledFunctionHeaderFields ReadCompiledFunctionHeader(const uint16_t* header);
// Writes the five fixed words; inputs and names are written separately.
void WriteCompiledFunctionHeader(uint16_t* header, const CompiledFunctionHeaderFields& fields);
// Copies variable v's name into out (33 bytes: 32 and a terminating zero).
void CopyHeaderVariableName(const uint16_t* header, int32_t v, char* out);
// Writes variable v's name, zero-padded to 32 bytes (longer names are cut).
void WriteHeaderVariableName(uint16_t* header, int32_t v, const char* name, size_t length);

// True when a header read from outside is usable within availableWords:
// counts not negative, every input index a variable or -1, and the whole
// header (not the code) inside the words.
bool IsCompiledFunctionHeaderSound(const uint16_t* header, int32_t availableWords);

}  // namespace kx
