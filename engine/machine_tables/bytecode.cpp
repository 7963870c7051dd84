// Operations on the bytecode format: instruction lengths and stack effects,
// operand readers and writers, jumps and jump chains, compiled-function
// headers, the consistency check of the static tables and the names taken
// from them.
//
// Two kinds of walkers use the lengths: the machine and the compiler's own
// passes work on code that the compiler wrote (InstructionLength), while
// anything that reads code from outside checks every instruction against the
// end of its buffer (InstructionLengthWithin). Neither ever indexes a table
// with an unchecked word.
#include "engine/machine_tables/bytecode.h"
#include "engine/status/status.h"

namespace kx {

namespace {

// The search stops at capacity, so an array filled to its last byte with no zero is reported, not
// read past.
bool IsZeroTerminated(const char* text, size_t capacity) {
  return std::memchr(text, 0, capacity) != nullptr;
}

// Length of the operand part of a kind 6, 7 or 8 instruction from its count,
// plus the words before the data; count is not negative.
int64_t StringInstructionLength(int32_t kind, int64_t count) {
  // A count of 5 gives 2 + 3 = 5 words as bytes and 2 + 5 = 7 as wide units. As a byte array it
  // gives 3 + 3 = 6, since that count takes two words. The + 1 rounds an odd byte count up to a
  // whole word.
  switch (kind) {
    case kOperandByteString: return 2 + (count + 1) / 2;
    case kOperandWideString: return 2 + count;
    default: return 3 + (count + 1) / 2;  // kOperandByteArray
  }
}

// Length is one opcode word plus the operands at their width in words. Two 32-bit operands make 1
// + 2 * 2 = 5.
int64_t FixedInstructionLength(int32_t kind, int32_t count) {
  switch (kind) {
    case kOperandWords: return 1 + int64_t{count};
    case kOperandPairs32:
    case kOperandInt32: return 1 + 2 * int64_t{count};
    case kOperandInt64:
    case kOperandDouble: return 1 + 4 * int64_t{count};
    default: return 1;  // kOperandNone
  }
}

bool IsStringKind(int32_t kind) {
  return kind == kOperandByteString || kind == kOperandWideString || kind == kOperandByteArray;
}

// Words that carry the count of a string operand (after the opcode word).
int32_t StringCountWords(int32_t kind) { return kind == kOperandByteArray ? 2 : 1; }

int64_t StringOperandCount(int32_t kind, const uint16_t* instr) {
  return kind == kOperandByteArray ? ByteArrayOperandLength(instr) : StringOperandLength(instr);
}

// With n of zero or less nothing is touched, so bytes may then be null.
void PackBytes(uint16_t* dest, const uint8_t* bytes, int32_t n) {
  if (n <= 0) return;
  std::memcpy(dest, bytes, static_cast<size_t>(n));
  // An odd n leaves half of the last word unwritten. Zeroing it makes equal data give equal words:
  // for n = 3 the byte at index 3 becomes 0.
  if (n % 2 != 0) reinterpret_cast<uint8_t*>(dest)[n] = 0;
}

bool FitsCodeWord(int64_t value) { return value >= INT16_MIN && value <= INT16_MAX; }

}  // namespace

// ---------------------------------------------------------------------------
// Tables

const char* OpcodeListingName(int32_t opcode) {
  if (opcode < 0 || opcode >= kOpcodeCount) return nullptr;
  return kOpcodeTable[opcode].listingName;
}

// Enumerates the operators by index: callers count up from 0 until null comes back. Each out
// pointer may be null, and none is written when the index is out of range. A special operator
// reports code 4 and a null function name.
const char* NextOperator(int32_t index, int32_t* kindCode, const char** functionName,
                         int32_t* precedence) {
  if (index < 0 || index >= kOperatorCount) return nullptr;
  const OperatorEntry& entry = kOperatorTable[index];
  int32_t code = 4;
  switch (entry.kind) {
    case kOperatorPrefix: code = 1; break;
    case kOperatorBinary: code = 2; break;
    case kOperatorPostfix: code = 3; break;
    default: break;
  }
  if (kindCode != nullptr) *kindCode = code;
  if (functionName != nullptr) {
    *functionName = entry.kind == kOperatorSpecial ? nullptr : entry.functionName;
  }
  if (precedence != nullptr) *precedence = entry.precedence;
  return entry.token;
}

// Takes the first matching row, so where several tokens share a function name the table order
// decides which is returned. Special entries are skipped, just as NextOperator hides their
// function name.
const char* OperatorTokenForFunction(const char* functionName) {
  for (int32_t i = 0; i < kOperatorCount; ++i) {
    const OperatorEntry& entry = kOperatorTable[i];
    if (entry.kind != kOperatorSpecial && std::strcmp(entry.functionName, functionName) == 0) {
      return entry.token;
    }
  }
  return nullptr;
}

namespace {

// The opcode must equal the row index because the length and stack lookups index the table
// directly by opcode.
bool IsOpcodeRowSound(int32_t index) {
  const OpcodeInfo& row = kOpcodeTable[index].info;
  if (row.opcode != index || row.reserved != 0) return false;
  if (row.operandKind < kOperandNone || row.operandKind > kLastOperandKind) return false;
  // A count is present exactly when there is an operand kind; a row with only one of the two is
  // rejected.
  if ((row.operandCount != 0) != (row.operandKind != kOperandNone)) return false;
  if (row.operandCount < 0) return false;
  // Accepted ahead of the range check, so the marker need not fit the byte encoding.
  // InstructionStackEffect refuses such opcodes.
  if (row.stack == kStackUndescribed) return true;
  // The effect is one byte, inputs in the high four bits and outputs in the low four: 0x21 means
  // two in, one out.
  if (row.stack < 0 || row.stack > 0xff) return false;
  // Counts taken from operand words need those words.
  const int32_t wordsNeeded = ((row.stack >> 4) == kStackCountInOperand ? 1 : 0) +
                              ((row.stack & 15) == kStackCountInOperand ? 1 : 0);
  if (wordsNeeded == 0) return true;
  // InstructionStackEffect reads these counts as word operands, so a row that uses the marker in
  // both halves needs at least two of them.
  return row.operandKind == kOperandWords && row.operandCount >= wordsNeeded;
}

bool IsOperatorEntrySound(const OperatorEntry& entry) {
  return entry.token[0] != 0 && IsZeroTerminated(entry.token, sizeof entry.token) &&
         IsZeroTerminated(entry.functionName, sizeof entry.functionName);
}

}  // namespace

Status CheckFormatTables() {
  for (int32_t i = 0; i < kOpcodeCount; ++i) {
    if (!IsOpcodeRowSound(i)) return kErrInit;
  }
  for (int32_t i = 0; i < kOperatorCount; ++i) {
    if (!IsOperatorEntrySound(kOperatorTable[i])) return kErrInit;
  }
  // The table carries one row beyond kOperatorCount as an end mark with kind -1. A wrong count
  // would put some other row here.
  if (kOperatorTable[kOperatorCount].kind != -1) return kErrInit;
  return kOk;
}

// ---------------------------------------------------------------------------
// Operands

void CopyByteStringOperand(const uint16_t* instr, uint8_t* dest) {
  // No terminator is added; dest needs room for just the n bytes, and a count of zero or less
  // copies nothing.
  const int32_t n = StringOperandLength(instr);
  if (n > 0) std::memcpy(dest, instr + 2, static_cast<size_t>(n));
}

void CopyWideStringOperand(const uint16_t* instr, char16_t* dest) {
  const int32_t n = StringOperandLength(instr);
  if (n > 0) std::memcpy(dest, instr + 2, static_cast<size_t>(n) * 2);
}

void CopyByteArrayOperand(const uint16_t* instr, uint8_t* dest) {
  const int32_t n = ByteArrayOperandLength(instr);
  if (n > 0) std::memcpy(dest, instr + 3, static_cast<size_t>(n));
}

// Dest must have room for the returned number of words. The count gets a single word here, so n
// has to fit in it; WriteByteArrayInstruction stores its count in two.
int32_t WriteByteStringInstruction(uint16_t* dest, int32_t opcode, const uint8_t* bytes,
                                   int32_t n) {
  dest[0] = ToCodeWord(opcode);
  dest[1] = ToCodeWord(n);
  PackBytes(dest + 2, bytes, n);
  return ByteStringInstructionLength(n);
}

int32_t WriteWideStringInstruction(uint16_t* dest, int32_t opcode, const char16_t* units,
                                   int32_t n) {
  dest[0] = ToCodeWord(opcode);
  dest[1] = ToCodeWord(n);
  if (n > 0) std::memcpy(dest + 2, units, static_cast<size_t>(n) * 2);
  return WideStringInstructionLength(n);
}

int32_t WriteByteArrayInstruction(uint16_t* dest, int32_t opcode, const uint8_t* bytes,
                                  int32_t n) {
  dest[0] = ToCodeWord(opcode);
  // The 32-bit count fills words 1 and 2, which is why the data starts at word 3.
  StoreInt32Words(dest + 1, n);
  PackBytes(dest + 3, bytes, n);
  return ByteArrayInstructionLength(n);
}

int32_t WriteInt32Instruction(uint16_t* dest, int32_t opcode, int32_t value) {
  dest[0] = ToCodeWord(opcode);
  StoreInt32Words(dest + 1, value);
  return 3;
}

int32_t WriteInt64Instruction(uint16_t* dest, int32_t opcode, int64_t value) {
  dest[0] = ToCodeWord(opcode);
  StoreInt64Words(dest + 1, value);
  return 5;
}

int32_t WriteDoubleInstruction(uint16_t* dest, int32_t opcode, double value) {
  dest[0] = ToCodeWord(opcode);
  StoreDoubleWords(dest + 1, value);
  return 5;
}

// ---------------------------------------------------------------------------
// Lengths and stack effects

int32_t InstructionLength(const uint16_t* instr) {
  const int32_t opcode = InstructionOpcode(instr);
  if (opcode >= kFirstBuiltinOpcode) return kBuiltinCallWords;
  // A negative opcode has no row. Counting it as one word keeps a walker moving forward.
  if (opcode < 0) return 1;
  const OpcodeInfo& row = kOpcodeTable[opcode].info;
  if (!IsStringKind(row.operandKind)) {
    return static_cast<int32_t>(FixedInstructionLength(row.operandKind, row.operandCount));
  }
  int64_t count = StringOperandCount(row.operandKind, instr);
  // A negative count is treated as empty, so the length never drops below the opcode and count
  // words and a walk cannot run backwards.
  if (count < 0) count = 0;
  return static_cast<int32_t>(StringInstructionLength(row.operandKind, count));
}

// Returns 0 for anything that cannot be read whole. No real instruction has that length, so
// callers must test for it before advancing, or they would stay in place.
int32_t InstructionLengthWithin(const uint16_t* instr, const uint16_t* end) {
  if (instr == nullptr || end == nullptr || instr >= end) return 0;
  const int64_t available = end - instr;
  const int32_t opcode = InstructionOpcode(instr);
  int64_t length = 0;
  if (opcode >= kFirstBuiltinOpcode) {
    length = kBuiltinCallWords;
  } else if (opcode < 0) {
    return 0;
  } else {
    const OpcodeInfo& row = kOpcodeTable[opcode].info;
    if (IsStringKind(row.operandKind)) {
      // The count words must lie inside the buffer before they are read. A byte array with only 2
      // words left is refused here, as it needs 3.
      if (available < 1 + StringCountWords(row.operandKind)) return 0;
      const int64_t count = StringOperandCount(row.operandKind, instr);
      if (count < 0) return 0;
      length = StringInstructionLength(row.operandKind, count);
    } else {
      length = FixedInstructionLength(row.operandKind, row.operandCount);
    }
  }
  return length <= available ? static_cast<int32_t>(length) : 0;
}

Status InstructionStackEffect(const uint16_t* instr, int32_t* inputs, int32_t* outputs) {
  const int32_t opcode = InstructionOpcode(instr);
  int32_t stack = 0xff;
  if (opcode < 0) return kErrBadArg;
  if (opcode < kOpcodeCount) stack = kOpcodeTable[opcode].info.stack;
  if (stack == kStackUndescribed) return kErrBadArg;
  // Operand words are used up in order, inputs first. If only the outputs are counted in an
  // operand, that count is operand 0, not operand 1.
  int32_t nextOperand = 0;
  int32_t in = stack >> 4;
  if (in == kStackCountInOperand) in = WordOperand(instr, nextOperand++);
  int32_t out = stack & 15;
  if (out == kStackCountInOperand) out = WordOperand(instr, nextOperand);
  if (inputs != nullptr) *inputs = in;
  if (outputs != nullptr) *outputs = out;
  return kOk;
}

// ---------------------------------------------------------------------------
// Jumps

bool IsJumpOpcode(int32_t opcode) {
  // The range test relies on the opcodes from kOpJump to kOpGetCount being numbered consecutively
  // and all being jumps.
  return (opcode >= kOpJump && opcode <= kOpGetCount) || opcode == kOpJumpOr ||
         opcode == kOpJumpAnd || opcode == kOpSetCatch;
}

// Distances count from the end of the instruction. A two-word jump at 10 with operand 5 lands on
// 10 + 2 + 5 = 17.
int32_t JumpTarget(const uint16_t* code, int32_t pos) {
  return pos + InstructionLength(code + pos) + WordOperand(code + pos, 0);
}

Status SetJumpTarget(uint16_t* code, int32_t pos, int32_t target) {
  const int64_t distance = int64_t{target} - pos - InstructionLength(code + pos);
  // The range is checked before the store, so a jump that is too far leaves the code unchanged.
  if (!FitsCodeWord(distance)) return kErrCompOutOfMemory;
  code[pos + 1] = ToCodeWord(static_cast<int32_t>(distance));
  return kOk;
}

// A link holds the distance back to the previous operand of the chain, 0 at
// the chain's oldest operand. Distances rather than positions keep links
// within a word however long the code grows.
Status AddToJumpChain(uint16_t* code, int32_t operandPos, int32_t* chain) {
  // Operands at 5, 12 and 30, added in that order, get links 0, 7 and 18, and chain ends up as 30.
  int64_t link = 0;
  if (*chain != kEmptyJumpChain) {
    link = int64_t{operandPos} - *chain;
    // Operands must be added at rising positions. A link of 0 would read as the end of the chain
    // and drop the older jumps.
    if (link <= 0) return kErrBadArg;
    if (link > INT16_MAX) return kErrCompOutOfMemory;
  }
  code[operandPos] = ToCodeWord(static_cast<int32_t>(link));
  *chain = operandPos;
  return kOk;
}

Status ResolveJumpChain(uint16_t* code, int32_t codeLength, int32_t chain, int32_t target,
                        int32_t catchValueCount) {
  // Walks from the newest operand to the oldest, replacing each link with its final distance. An
  // error partway leaves the jumps already visited patched.
  int32_t operandPos = chain;
  while (operandPos != kEmptyJumpChain) {
    if (operandPos < 1 || operandPos >= codeLength) return kErrBadArg;
    const int32_t start = operandPos - 1;
    const int32_t opcode = InstructionOpcode(code + start);
    if (!IsJumpOpcode(opcode)) return kErrBadArg;
    const int32_t end = start + InstructionLength(code + start);
    if (end > codeLength) return kErrBadArg;
    // The link shares its word with the distance, so it has to be read before the store below.
    const int32_t link = CodeWordValue(code[operandPos]);
    // With negative links refused, each step goes to a lower position and the walk must end.
    if (link < 0) return kErrBadArg;
    const int64_t distance = int64_t{target} - end;
    if (!FitsCodeWord(distance)) return kErrCompOutOfMemory;
    code[operandPos] = ToCodeWord(static_cast<int32_t>(distance));
    // A catch instruction has a second operand word, which receives the value count; other jumps
    // ignore catchValueCount.
    if (opcode == kOpSetCatch) code[operandPos + 1] = ToCodeWord(catchValueCount);
    operandPos = link == 0 ? kEmptyJumpChain : operandPos - link;
  }
  return kOk;
}

// ---------------------------------------------------------------------------
// Compiled function header

CompiledFunctionHeaderFields ReadCompiledFunctionHeader(const uint16_t* header) {
  return {HeaderFlags(header), HeaderVariableCount(header), HeaderInputWordCount(header),
          HeaderOutputCount(header), HeaderSourceLine(header)};
}

void WriteCompiledFunctionHeader(uint16_t* header, const CompiledFunctionHeaderFields& fields) {
  header[0] = ToCodeWord(fields.flags);
  header[1] = ToCodeWord(fields.variableCount);
  header[2] = ToCodeWord(fields.inputWordCount);
  header[3] = ToCodeWord(fields.outputCount);
  header[4] = ToCodeWord(fields.sourceLine);
}

// Out needs kVariableNameBytes + 1 bytes, because a name filling its whole field is stored without
// a terminator.
void CopyHeaderVariableName(const uint16_t* header, int32_t v, char* out) {
  std::memcpy(out, header + HeaderVariableNamePosition(header, v), kVariableNameBytes);
  out[kVariableNameBytes] = 0;
}

void WriteHeaderVariableName(uint16_t* header, int32_t v, const char* name, size_t length) {
  char padded[kVariableNameBytes] = {};
  // Longer names are cut to the field size and shorter ones are padded with zeros.
  std::memcpy(padded, name, length < sizeof padded ? length : sizeof padded);
  std::memcpy(header + HeaderVariableNamePosition(header, v), padded, sizeof padded);
}

bool IsCompiledFunctionHeaderSound(const uint16_t* header, int32_t availableWords) {
  if (header == nullptr || availableWords < kHeaderFixedWords) return false;
  const CompiledFunctionHeaderFields fields = ReadCompiledFunctionHeader(header);
  if (fields.flags < 0 || fields.variableCount < 0 || fields.inputWordCount < 0) return false;
  if (fields.outputCount < 0) return false;
  // The input words must fit in the buffer before the loop reads them. The sum is 64-bit so that
  // it cannot overflow.
  if (int64_t{kHeaderFixedWords} + fields.inputWordCount > availableWords) return false;
  for (int32_t k = 0; k < fields.inputWordCount; ++k) {
    const int32_t v = HeaderInputVariable(header, k);
    // Besides real variable indexes, -1 is allowed, so users of an input entry must handle it
    // before indexing.
    if (v < -1 || v >= fields.variableCount) return false;
  }
  // The full length is compared last, once the counts are known not to be negative.
  return HeaderLength(header) <= availableWords;
}

}  // namespace kx
