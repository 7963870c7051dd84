// Context images: the writer, the reader, and the validation between them.
//
// The reader takes the whole image into host memory first, checks it there
// (sizes, checksum, symbol table, function table and every stretch of code
// it owns, the heap chain and every variable's value, the frames and values
// of the main stacks and of every thread, every code location), and only
// then copies it into the context, converting the stored forms described in
// image.h back into the context's own.
#include "engine/core/image.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/machine/builtins.h"
#include "engine/machine/frames.h"
#include "engine/values/heap.h"
#include "engine/values/keys.h"
#include "engine/machine/ref.h"
#include "engine/values/boxes.h"
#include "engine/values/shares.h"
#include "engine/status/status.h"
#include "engine/machine_tables/value.h"
#include "engine/machine/vars.h"
#include "engine/machine_tables/bytecode.h"

namespace kx {

namespace {

constexpr int32_t kMaxInlineCodeWords = 65535;

enum ImagePart { kPartHeader, kPartDesc, kPartData, kPartHeap, kPartTable, kPartCode, kPartSymbols };

const char* const kFixedKeyNames[] = {"dim", "fd", "id", "tol", "type", "subs", "throwAsCaller"};
KeyId InterpreterContext::*const kFixedKeySlots[] = {
    &InterpreterContext::keyDim,  &InterpreterContext::keyFd,   &InterpreterContext::keyId,
    &InterpreterContext::keyTol,  &InterpreterContext::keyType, &InterpreterContext::keySubs,
    &InterpreterContext::keyThrowAsCaller};

// Integer arithmetic on stored words wraps: the words come from outside.
int32_t AddWrapped(int32_t value, int64_t delta) {
  return static_cast<int32_t>(static_cast<uint32_t>(value) + static_cast<uint32_t>(delta));
}

uint32_t AddToChecksum(uint32_t crc, const void* bytes, size_t n) {
  const Bytef* p = static_cast<const Bytef*>(bytes);
  while (n > 0) {
    uInt chunk = n > (1u << 30) ? (1u << 30) : static_cast<uInt>(n);
    crc = static_cast<uint32_t>(crc32(crc, p, chunk));
    p += chunk;
    n -= chunk;
  }
  return crc;
}

uint32_t LoadU32(const void* p) { return static_cast<uint32_t>(LoadI32(p)); }

// --- conversions shared by the writer and the reader -------------------------------

// Moves every code-area location of the frames of one stack by `words`.
void ShiftFrameCodeLocations(int32_t* desc, int64_t descTop, int32_t frameIndex, int64_t words) {
  int64_t index = frameIndex;
  for (int64_t guard = 0; index >= 0 && index + kFrameHeaderInts <= descTop && guard <= descTop;
       ++guard) {
    CallFrame* f = FrameOfWords(desc + index);
    if (f->returnArea == kAreaCode) f->returnOffset = AddWrapped(f->returnOffset, 2 * words);
    if (f->catchArea == kAreaCode) f->catchOffset = AddWrapped(f->catchOffset, 2 * words);
    if (f->debugArea == kAreaCode) f->debugOffset = AddWrapped(f->debugOffset, 2 * words);
    if (f->names > 0) f->names = AddWrapped(f->names, words);
    if (f->link <= 0) break;
    index -= f->link;
  }
}

// Converts the thread states listed from `head` in a heap between the
// context's form (offsets from the context start) and the image's (offsets
// from the heap start): toImage subtracts heapOffset and codeWords, the
// other direction adds them. The frames on each thread's descriptor stack
// follow.
void ConvertThreadStates(double* heap, int32_t heapCells, int32_t head, int64_t heapOffset,
                         int64_t codeWords, bool toImage) {
  const int64_t shift = toImage ? -heapOffset : heapOffset;
  const int64_t codeShift = toImage ? -codeWords : codeWords;
  int32_t id = head;
  for (int64_t guard = 0; id != 0 && guard <= heapCells; ++guard) {
    if (id < 1 || int64_t{id} + kStateCells > heapCells) return;
    ExecutionStateRecord s;
    std::memcpy(&s, heap + id, sizeof s);
    const int64_t descInHeap = toImage ? int64_t{s.descBaseOffset} + shift : s.descBaseOffset;
    if (descInHeap >= 0 && descInHeap % 4 == 0 && s.descTop >= 0 &&
        descInHeap + int64_t{s.descTop} * 4 <= int64_t{heapCells} * 8) {
      int32_t* desc = reinterpret_cast<int32_t*>(reinterpret_cast<uint8_t*>(heap) + descInHeap);
      ShiftFrameCodeLocations(desc, s.descTop, s.frameIndex, codeShift);
    }
    s.descBaseOffset = AddWrapped(s.descBaseOffset, shift);
    s.dataBaseOffset = AddWrapped(s.dataBaseOffset, shift);
    if (s.timerOffset >= 0) s.timerOffset = AddWrapped(s.timerOffset, shift);
    if (s.locArea == kAreaCode) s.locOffset = AddWrapped(s.locOffset, 2 * codeShift);
    std::memcpy(heap + id, &s, sizeof s);
    id = s.nextState;
  }
}

// --- host memory -----------------------------------------------------------------------

// One allocation cut into aligned slices.
struct Arena {
  uint8_t* base = nullptr;
  size_t size = 0;
  size_t used = 0;
};

size_t AlignUp(size_t n) { return (n + 15) / 16 * 16; }

bool OpenArena(Arena* a, size_t bytes) {
  a->size = bytes;
  a->used = 0;
  a->base = static_cast<uint8_t*>(std::malloc(bytes > 0 ? bytes : 16));
  return a->base != nullptr;
}

void* TakeFromArena(Arena* a, size_t bytes) {
  void* p = a->base + a->used;
  a->used += AlignUp(bytes);
  return p;
}

// --- the image in host memory ----------------------------------------------------------

struct StagedImage {
  int32_t h[kImageHeaderWords];
  int32_t* desc;
  double* data;
  double* heap;
  int32_t* table;
  uint16_t* code;
  uint8_t* symbols;
};

size_t PartBytes(const int32_t* h, int part) {
  switch (part) {
    case kPartHeader: return kImageHeaderBytes;
    case kPartDesc: return static_cast<size_t>(h[kImgDescInts]) * 4;
    case kPartData: return static_cast<size_t>(h[kImgDataCells]) * 8;
    case kPartHeap: return static_cast<size_t>(h[kImgHeapCells]) * 8;
    case kPartTable: return static_cast<size_t>(h[kImgEntries]) * 16;
    case kPartCode: return static_cast<size_t>(h[kImgCodeWords]) * 2;
    default: return static_cast<size_t>(h[kImgSymbolBytes]);
  }
}

// The size checks made before anything is read past the header.
Status CheckImageSizes(const InterpreterContext* ctx, const int32_t* h) {
  for (int w = kImgDescInts; w <= kImgSymbolBytes; ++w) {
    if (h[w] < 0) return kErrInit;
  }
  if (h[kImgEntries] < 1 || h[kImgSymbolBytes] > kSymbolTableMaxBytes) return kErrInit;
  if (h[kImgDescInts] > ctx->descCapacity) return kErrStackOverflow;
  if (h[kImgDataCells] > ctx->dataCapacity) return kErrDataOverflow;
  if (h[kImgHeapCells] > ctx->heapSize) return kErrVarOverflow;
  const int64_t capacity = std::max(ctx->funcTableCapacity, h[kImgEntries]);
  const int64_t bytes = capacity * kFunctionEntryWords * 2 + int64_t{h[kImgCodeWords]} * 2 +
                        h[kImgSymbolBytes];
  if (bytes > int64_t{ctx->codeSize} * 2) return kErrCodeOverflow;
  return kOk;
}

// --- validation ---------------------------------------------------------------------------

// Whether a value is a reference naming a shared record (shares.h).
bool IsSharedReference(int32_t flags, int32_t cells, const double* data) {
  return flags == kFlagVariableReference && cells == kReferenceCells &&
         LoadI32(reinterpret_cast<const uint8_t*>(data) + 4 * kRefTag) == kRefTagShared;
}

// Code that lies in values of one area (a data stack, or the heap), each
// value walked once however many locations point into it: instruction
// starts per word of the area, and per value start cell the end of its
// code (0 not walked yet, -1 not sound code).
struct ValueCodeWalks {
  const double* base;
  int64_t cells;
  uint8_t* starts;
  int32_t* ends;
};

// A stretch of the code area that a table entry points at.
struct CodeOwner {
  int32_t start;  // words after the table
  int32_t end;    // the next owner's start, or the end of the code
  int32_t entry;
  int32_t names;      // word position of a function's name table, -1 none
  int32_t variables;  // a function's variable count
};

// A run of element records whose headers were checked and whose values are
// still to be checked, and how far the walk has come in it.
struct PendingRecords {
  const double* data;
  int64_t cells;
  int64_t at;
};

struct Checker {
  InterpreterContext* ctx;
  StagedImage* s;
  int32_t builtinCount;
  uint8_t* keyStarts;   // per symbol byte: 1 where an entry starts
  uint8_t* codeStarts;  // per code word: 1 where an instruction of a function starts
  int32_t* cellOwner;   // per heap cell: -(block index) for a header, block index for data
  uint8_t* claimed;     // per heap cell: 1 when the block named by that index is held
  uint8_t* scratch;     // instruction starts of one inline function's code
  CodeOwner* owners;
  int32_t ownerCount;
  ValueCodeWalks heapWalks;  // code in variables' values, walked once each
  std::vector<PendingRecords> pending;  // element records of nested values still to check
};

int32_t Entries(const Checker* c) { return c->s->h[kImgEntries]; }
int32_t HeapCells(const Checker* c) { return c->s->h[kImgHeapCells]; }
const uint8_t* ImageEntry(const Checker* c, int32_t e) {
  return FunctionTableEntry(c->s->table, e);
}

bool IsKey(const Checker* c, int64_t key) {
  const int64_t at = c->s->h[kImgSymbolBytes] + key;
  return key < 0 && at >= 0 && c->keyStarts[at] != 0;
}

bool IsLibraryIndex(const Checker* c, int64_t e) {
  return e >= 0 && e < Entries(c) && IsLibraryEntry(ImageEntry(c, static_cast<int32_t>(e)));
}

// The symbol table: entries {length, name} from its lowest byte to the end
// of the area, none empty, and the keys that every context holds.
bool CheckSymbols(Checker* c) {
  const int32_t n = c->s->h[kImgSymbolBytes];
  const uint8_t* bytes = c->s->symbols;
  std::memset(c->keyStarts, 0, static_cast<size_t>(n));
  for (int32_t at = 0; at < n;) {
    const int32_t length = bytes[at];
    if (length == 0 || int64_t{at} + 1 + length > n) return false;
    c->keyStarts[at] = 1;
    at += 1 + length;
  }
  for (const char* name : kFixedKeyNames) {
    bool found = false;
    const int32_t length = static_cast<int32_t>(std::strlen(name));
    for (int32_t at = 0; at < n && !found; at += 1 + bytes[at]) {
      found = bytes[at] == length && std::memcmp(bytes + at + 1, name, length) == 0;
    }
    if (!found) return false;
  }
  return true;
}

KeyId StagedKey(const StagedImage* s, const char* name) {
  const int32_t n = s->h[kImgSymbolBytes];
  const int32_t length = static_cast<int32_t>(std::strlen(name));
  for (int32_t at = 0; at < n; at += 1 + s->symbols[at]) {
    if (s->symbols[at] == length && std::memcmp(s->symbols + at + 1, name, length) == 0) {
      return at - n;
    }
  }
  return 0;
}

bool IsVariableOperandOpcode(int32_t op) {
  switch (op) {
    case kOpGlobal:
    case kOpGetVar:
    case kOpSetVar:
    case kOpShowVar:
    case kOpSetShowVar:
    case kOpShowWithVarName:
    case kOpInc:
    case kOpDec:
    case kOpClearOp:
    case kOpPushVarRefGet:
    case kOpPushVarRefSet:
    case kOpIsDefined:
      return true;
    default:
      return false;
  }
}

// The operands of one instruction that name something outside the code.
bool CheckOperands(const Checker* c, const uint16_t* code, int32_t p, int32_t first, int32_t end,
                   int32_t variables, const uint8_t* starts) {
  const uint16_t* instr = code + p;
  const int32_t op = InstructionOpcode(instr);
  if (op >= kFirstBuiltinOpcode) return op - kFirstBuiltinOpcode < c->builtinCount;
  if (IsJumpOpcode(op)) {
    const int32_t d = WordOperand(instr, 0);
    if (op == kOpSetCatch && d <= 0) return true;  // removes the catch target
    const int64_t target = int64_t{p} + InstructionLength(instr) + d;
    return target >= first && target < end && starts[target] != 0;
  }
  if (IsVariableOperandOpcode(op)) {
    const int32_t v = WordOperand(instr, 0);
    return v >= 0 && (variables <= 0 || v < variables);
  }
  switch (op) {
    case kOpPushKey:
    case kOpExtractField:
    case kOpCall:
      return IsKey(c, WordOperand(instr, 0));
    case kOpStr2FunInContext: {
      const int32_t scope = WordOperand(instr, 0);
      return scope == -1 || IsLibraryIndex(c, scope);
    }
    case kOpStmtInfo:
      return WordOperand(instr, 0) >= -2 && WordOperand(instr, 0) < Entries(c);
    default:
      return true;
  }
}

// Walks code from `first` and validates it. The code ends after the first
// ret, retexpr or jump that no earlier jump passes: nothing after it can be
// reached, so padding and abandoned blocks that follow are left alone.
// Marks the instruction starts in starts[first, end) and returns end, or -1
// when the walk meets an undecodable word or the limit first, or an operand
// is out of range.
int32_t WalkCode(const Checker* c, const uint16_t* code, int32_t first, int32_t limit,
                 int32_t variables, uint8_t* starts) {
  if (first < 0 || first >= limit) return -1;
  std::memset(starts + first, 0, static_cast<size_t>(limit - first));
  int64_t farthest = -1;
  int32_t end = -1;
  for (int32_t p = first; p < limit;) {
    const int32_t n = InstructionLengthWithin(code + p, code + limit);
    if (n <= 0) return -1;
    starts[p] = 1;
    const int32_t op = InstructionOpcode(code + p);
    if (IsJumpOpcode(op)) {
      const int32_t d = WordOperand(code + p, 0);
      if (!(op == kOpSetCatch && d <= 0)) farthest = std::max(farthest, int64_t{p} + n + d);
    }
    p += n;
    if ((op == kOpRet || op == kOpRetExpr || op == kOpJump) && farthest < p) {
      end = p;
      break;
    }
  }
  if (end < 0) return -1;
  for (int32_t p = first; p < end; p += InstructionLengthWithin(code + p, code + end)) {
    if (!CheckOperands(c, code, p, first, end, variables, starts)) return -1;
  }
  return end;
}

// Element records: headers {flags, cells, aux, key} and their data, filling
// exactly `cells` cells. Reports the count and the last record's header;
// the records' values are left to the caller's walk.
bool CheckRecordHeaders(const Checker* c, const double* data, int32_t cells, int32_t* count,
                        const uint8_t** last) {
  *count = 0;
  *last = nullptr;
  for (int64_t at = 0; at < cells;) {
    if (at + 2 > cells) return false;
    const uint8_t* h = reinterpret_cast<const uint8_t*>(data + at);
    const int32_t n = LoadI32(h + 4), key = LoadI32(h + 12);
    if (n < 0 || at + 2 + n > cells) return false;
    if (key != 0 && !IsKey(c, key)) return false;
    *last = h;
    ++*count;
    at += 2 + int64_t{n};
  }
  return true;
}

// Records whose headers passed and whose values are still to be checked.
void AwaitRecords(Checker* c, const double* data, int32_t cells) {
  c->pending.push_back(PendingRecords{data, cells, 0});
}

// The dimension record of a cell array or structure array: an int32
// NumericArray of size [1 m]; returns the m values' address.
const int32_t* DimensionValues(const uint8_t* record, int32_t* m) {
  if (LoadI32(record) != kFlagTypedBlock || LoadI32(record + 8) != kBlockNumericArray) return nullptr;
  const int32_t cells = LoadI32(record + 4);
  const int32_t* w = reinterpret_cast<const int32_t*>(record + 16);
  if (cells < 2 || w[0] != kElemInt32 || w[1] != 2 || w[2] != 1 || w[3] < 0) return nullptr;
  if (int64_t{w[3]} * 4 + 16 > int64_t{cells} * 8) return nullptr;
  *m = w[3];
  return w + 4;
}

bool CheckContainer(Checker* c, int32_t kind, const double* data, int32_t cells) {
  if (kind >= 5 || (kind < 0 && !IsKey(c, kind))) return false;
  int32_t records = 0;
  const uint8_t* last = nullptr;
  if (!CheckRecordHeaders(c, data, cells, &records, &last)) return false;
  AwaitRecords(c, data, cells);
  if (kind != kContCell && kind != kContStructArray) return true;
  int32_t m = 0;
  const int32_t* dims = records > 0 ? DimensionValues(reinterpret_cast<const uint8_t*>(data), &m)
                                    : nullptr;
  if (dims == nullptr) return false;
  const int32_t ndims = kind == kContCell ? m : m - 1;
  if (ndims < 2) return false;
  int64_t numel = 1;
  for (int32_t k = 0; k < ndims; ++k) {
    if (dims[k] < 0) return false;
    numel *= dims[k];
    if (numel > records) return false;
  }
  const int64_t fields = kind == kContCell ? 1 : dims[ndims];
  return fields >= 0 && numel * fields == records - 1;
}

bool CheckTypedArray(int32_t kind, const double* data, int32_t cells) {
  if (cells < 1) return false;
  const int32_t* w = reinterpret_cast<const int32_t*>(data);
  const int32_t code = w[0], ndims = w[1];
  if (ndims < 2 || ndims > kMaxDims || ArrayHeaderCells(ndims) > cells) return false;
  bool codeOk = false;
  switch (kind) {
    case kBlockCharArray: codeOk = code == kElemChar; break;
    case kBlockLogicalArray: codeOk = code == kElemLogical; break;
    default:
      codeOk = IsIntegerCode(code) || code == kElemDouble || code == kElemComplexDouble ||
               code == kElemSingle || code == kElemComplexSingle;
  }
  if (!codeOk) return false;
  // The element count, saturated just past what the block could hold.
  const int64_t limit = int64_t{cells} * 8;
  int64_t count = 1;
  bool empty = false;
  for (int32_t k = 0; k < ndims; ++k) {
    const int32_t d = w[2 + k];
    if (d < 0) return false;
    if (d == 0) {
      empty = true;
    } else {
      count = count > limit / d ? limit + 1 : count * d;
    }
  }
  if (empty) count = 0;
  const int64_t parts = (code == kElemComplexDouble || code == kElemComplexSingle) ? 2 : 1;
  return int64_t{ArrayHeaderCells(ndims)} * 8 + count * ElementBytes(code) * parts <=
         int64_t{cells} * 8;
}

bool CheckInlineFunction(Checker* c, const double* data, int32_t cells) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(data);
  const int64_t bytes = int64_t{cells} * 8;
  if (bytes < 4) return false;
  const int32_t words = LoadU16(p);
  const int64_t sourceLengthAt = 2 + 2 * int64_t{words};
  if (sourceLengthAt + 2 > bytes) return false;
  const int64_t sourceEnd = sourceLengthAt + 2 + LoadU16(p + sourceLengthAt);
  if (sourceEnd > bytes) return false;
  const uint16_t* code = reinterpret_cast<const uint16_t*>(p + 2);
  if (!IsCompiledFunctionHeaderSound(code, words)) return false;
  if (WalkCode(c, code, HeaderLength(code), words, HeaderVariableCount(code), c->scratch) < 0) {
    return false;
  }
  const int64_t used = (sourceEnd + 7) / 8;
  if (cells == used) return true;
  // The bound values' record: its two header cells are read only when the
  // value has them.
  const int64_t rest = cells - used;
  if (rest < 2) return false;
  const int32_t n = LoadI32(reinterpret_cast<const uint8_t*>(data + used) + 4);
  if (n < 0 || int64_t{n} + 2 != rest) return false;
  AwaitRecords(c, data + used, static_cast<int32_t>(rest));
  return true;
}

bool CheckTypedBlock(Checker* c, int32_t kind, const double* data, int32_t cells) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(data);
  const int64_t bytes = int64_t{cells} * 8;
  switch (kind) {
    case kBlockRawBytes:
    case 1:  // compiled text run from the data stack
      return true;
    case kBlockNull:
      return cells == 0;
    case kBlockInline:
      return CheckInlineFunction(c, data, cells);
    case kBlockFunctionReference: {
      if (bytes < 5) return false;
      const int64_t length = LoadU16(p);
      const int32_t scope = static_cast<int16_t>(LoadU16(p + 2));
      return 4 + length + 1 <= bytes && p[4 + length] == 0 &&
             (scope == -1 || IsLibraryIndex(c, scope));
    }
    case kBlockNumericArray:
    case kBlockCharArray:
    case kBlockLogicalArray:
      return CheckTypedArray(kind, data, cells);
    case kBlockFunctionName: {
      int32_t records = 0;
      const uint8_t* last = nullptr;
      if (!CheckRecordHeaders(c, data, cells, &records, &last) || last == nullptr ||
          LoadI32(last) != kFlagResumeMarker || !IsKey(c, LoadI32(last + 8))) {
        return false;
      }
      AwaitRecords(c, data, cells);
      return true;
    }
    default: {
      int length = 0;
      return kind >= kBlockFirstNativeClass && GetNativeClassName(c->ctx, kind, &length) != nullptr;
    }
  }
}

// One value without the values nested in it, which it leaves to the walk.
bool CheckOneValue(Checker* c, int32_t flags, int32_t cells, int32_t aux, const double* data) {
  if (cells < 0) return false;
  switch (flags) {
    case kFlagPlain:
      return aux >= 0 && (aux == 0 ? cells == 0 : cells % aux == 0);
    case kFlagComplex:
      return aux >= 0 && (aux == 0 ? cells == 0 : cells % (2 * int64_t{aux}) == 0);
    case kFlagTypedBlock:
      return CheckTypedBlock(c, aux, data, cells);
    case kFlagContainer:
      return CheckContainer(c, aux, data, cells);
    case kFlagVariableReference:
      return cells == 4 && aux == 0;
    case kFlagVoid:
    case kFlagResumeMarker:
      return cells == 0;
    case kFlagNamedArgKey:
      return cells == 0 && IsKey(c, aux);
    default:
      return false;
  }
}

// A value and everything nested in it, however deep: the element records
// still to be checked wait on a stack of their own, never on the
// program's, so a value that the program could build always reads back.
bool CheckValue(Checker* c, int32_t flags, int32_t cells, int32_t aux, const double* data) {
  c->pending.clear();
  if (!CheckOneValue(c, flags, cells, aux, data)) return false;
  while (!c->pending.empty()) {
    PendingRecords& run = c->pending.back();
    if (run.at >= run.cells) {
      c->pending.pop_back();
      continue;
    }
    // The headers were checked: each record lies inside its run.
    const uint8_t* h = reinterpret_cast<const uint8_t*>(run.data + run.at);
    const int32_t f = LoadI32(h), n = LoadI32(h + 4), a = LoadI32(h + 8);
    const double* value = run.data + run.at + 2;
    run.at += 2 + int64_t{n};  // before a push moves the stack
    if (!CheckOneValue(c, f, n, a, value)) return false;
  }
  return true;
}

// Function-table entries, and the stretches of code they own.
bool CheckEntryWords(const Checker* c, int32_t e) {
  const uint8_t* w = ImageEntry(c, e);
  if (e == 0 && (!IsLibraryEntry(w) || ReadField(w, kLibName) != 0)) return false;
  if (IsFunctionEntry(w)) {
    const int32_t code = ReadField(w, kFnCode), cls = ReadField(w, kFnClass);
    return IsKey(c, ReadField(w, kFnName)) && IsLibraryIndex(c, EntryLibrary(w)) && code >= -1 &&
           (cls == 0 || IsKey(c, cls));
  }
  switch (ReadField(w, kEntryHead)) {
    case kEntryKindLibrary:
      return (e == 0 || IsKey(c, ReadField(w, kLibName))) && ReadField(w, kLibUses) >= -1 &&
             ReadField(w, kLibSpare) == 0;
    case kEntryKindVariable: {
      const int32_t owner = ReadField(w, kGlobalOwner);
      return IsKey(c, ReadField(w, kGlobalName)) &&
             (owner == -1 ||
              (owner >= 1 && owner < Entries(c) && IsFunctionEntry(ImageEntry(c, owner))));
    }
    case kEntryKindPrecedence: {
      const int32_t superior = ReadField(w, kPrecSuperior);
      return IsKey(c, ReadField(w, kPrecClass)) && ReadField(w, kPrecList) > 0 &&
             (superior == 0 || superior == 1);
    }
    default:
      return false;
  }
}

bool CheckUseList(const Checker* c, const CodeOwner& o) {
  const uint16_t* b = c->s->code + o.start;
  if (o.end - o.start < 2) return false;
  const int32_t listAt = CodeWordValue(b[0]), slots = CodeWordValue(b[1]);
  if (listAt < 3 || slots < 0 || int64_t{o.start} + listAt + slots > o.end) return false;
  const uint8_t* folder = reinterpret_cast<const uint8_t*>(b) + 4;
  if (std::memchr(folder, 0, static_cast<size_t>(listAt) * 2 - 4) == nullptr) return false;
  for (int32_t k = 0; k < slots; ++k) {
    const int32_t used = CodeWordValue(b[listAt + k]);
    if (used != -1 && !IsLibraryIndex(c, used)) return false;
  }
  return true;
}

bool CheckClassList(const Checker* c, const CodeOwner& o) {
  const uint16_t* b = c->s->code + o.start;
  const int32_t count = CodeWordValue(b[0]);
  if (count < 0 || int64_t{o.start} + 1 + count > o.end) return false;
  for (int32_t k = 0; k < count; ++k) {
    if (!IsKey(c, CodeWordValue(b[1 + k]))) return false;
  }
  return true;
}

bool CheckFunctionCode(Checker* c, CodeOwner* o) {
  const uint16_t* header = c->s->code + o->start;
  if (o->start % 4 != 0 || !IsCompiledFunctionHeaderSound(header, o->end - o->start)) return false;
  o->variables = HeaderVariableCount(header);
  o->names = HeaderHasVariableNames(header) && o->variables > 0
                 ? o->start + HeaderVariableNamePosition(header, 0)
                 : -1;
  return WalkCode(c, c->s->code, o->start + HeaderLength(header), o->end, o->variables,
                  c->codeStarts) >= 0;
}

bool CheckFunctionTable(Checker* c) {
  const int32_t entries = Entries(c), codeWords = c->s->h[kImgCodeWords];
  std::memset(c->codeStarts, 0, static_cast<size_t>(codeWords));
  c->ownerCount = 0;
  for (int32_t e = 0; e < entries; ++e) {
    if (!CheckEntryWords(c, e)) return false;
    const uint8_t* w = ImageEntry(c, e);
    const int32_t place = ReadField(w, kEntryPlace);
    if (IsVariableEntry(w) || place <= 0) continue;
    if (place - 1 >= codeWords) return false;
    c->owners[c->ownerCount++] = CodeOwner{place - 1, codeWords, e, -1, 0};
  }
  std::sort(c->owners, c->owners + c->ownerCount,
            [](const CodeOwner& a, const CodeOwner& b) { return a.start < b.start; });
  for (int32_t k = 0; k < c->ownerCount; ++k) {
    if (k + 1 < c->ownerCount) {
      if (c->owners[k + 1].start == c->owners[k].start) return false;
      c->owners[k].end = c->owners[k + 1].start;
    }
    CodeOwner& o = c->owners[k];
    const int32_t kind = ReadField(ImageEntry(c, o.entry), kEntryHead);
    bool ok = kind < 0                    ? CheckFunctionCode(c, &o)
              : kind == kEntryKindLibrary ? CheckUseList(c, o)
                                          : CheckClassList(c, o);
    if (!ok) return false;
  }
  return true;
}

// The heap chain covers exactly the image's cells; every variable block in
// use holds a sound value.
bool CheckHeap(Checker* c) {
  const int32_t cells = HeapCells(c);
  double* heap = c->s->heap;
  std::memset(c->claimed, 0, static_cast<size_t>(cells));
  for (int32_t h = 0; h < cells;) {
    const uint32_t header = LoadU32(heap + h);
    const int64_t next = int64_t{h} + (header & kHeapLengthMask) + 1;
    if (next > cells) return false;
    c->cellOwner[h] = -(h + 1);
    for (int64_t k = h + 1; k < next; ++k) c->cellOwner[k] = h + 1;
    h = static_cast<int32_t>(next);
  }
  for (int32_t h = 0; h < cells;) {
    const uint32_t header = LoadU32(heap + h);
    const int32_t length = static_cast<int32_t>(header & kHeapLengthMask);
    if ((header & kHeapInUse) && (header & kHeapVariableFlag)) {
      const int32_t* d = reinterpret_cast<const int32_t*>(heap + h + 1);
      if (length < kVarBlockHeaderCells || d[1] < 0 ||
          int64_t{d[1]} + kVarBlockHeaderCells > length ||
          !CheckValue(c, d[0], d[1], d[2], heap + h + 1 + kVarBlockHeaderCells) ||
          IsSharedReference(d[0], d[1], heap + h + 1 + kVarBlockHeaderCells)) {
        return false;  // a view never goes into an image: its record does
      }
    }
    h += length + 1;
  }
  return true;
}

// Data cells of the block in use named by index, or -1.
int32_t BlockLength(const Checker* c, int64_t index, bool variable) {
  if (index < 1 || index > HeapCells(c) || c->cellOwner[index - 1] != -index) return -1;
  const uint32_t header = LoadU32(c->s->heap + index - 1);
  if (!(header & kHeapInUse) || ((header & kHeapVariableFlag) != 0) != variable) return -1;
  return static_cast<int32_t>(header & kHeapLengthMask);
}

// Takes a variable block for one holder (a frame slot or a global).
bool ClaimVariableBlock(Checker* c, int32_t index) {
  if (BlockLength(c, index, true) < kVarBlockHeaderCells || c->claimed[index - 1]) return false;
  c->claimed[index - 1] = 1;
  return true;
}

// Whether the record at `offset` of the variable block `block` of the
// image's heap is the block's value or a record nested in it.
bool IsNestedImageRecord(const Checker* c, int32_t block, int32_t offset) {
  const int32_t length = BlockLength(c, block, true);
  if (length < kVarBlockHeaderCells || offset < 0) return false;
  const double* b = c->s->heap + block;
  auto cellsOf = [&](int64_t at) { return LoadI32(reinterpret_cast<const uint8_t*>(b + at) + 4); };
  const int64_t used = kVarBlockHeaderCells + int64_t{cellsOf(0)};
  if (cellsOf(0) < 0 || used > length) return false;
  int64_t cur = 0;
  for (int64_t guard = 0; cur != offset && guard <= used; ++guard) {
    if (LoadI32(b + cur) != kFlagContainer) return false;
    int64_t at = cur + kVarBlockHeaderCells;
    const int64_t end = at + cellsOf(cur);
    if (end > used || offset < at || offset >= end) return false;
    for (;;) {
      const int64_t n = cellsOf(at);
      if (end - at < kVarBlockHeaderCells || n < 0 || n > end - at - kVarBlockHeaderCells) {
        return false;
      }
      if (offset < at + kVarBlockHeaderCells + n) break;
      at += kVarBlockHeaderCells + n;
    }
    cur = at;
  }
  return cur == offset && cellsOf(offset) >= 0 &&
         offset + kVarBlockHeaderCells + int64_t{cellsOf(offset)} <= used;
}

bool CheckGlobals(Checker* c) {
  for (int32_t e = 1; e < Entries(c); ++e) {
    const uint8_t* w = ImageEntry(c, e);
    const int32_t block = ReadField(w, kGlobalBlock);
    if (IsVariableEntry(w) && block != -1 && !ClaimVariableBlock(c, block)) return false;
  }
  return true;
}

// A region of heap bytes inside the data of one non-variable block in use.
bool IsInsideRawBlock(const Checker* c, int64_t byteOffset, int64_t bytes) {
  if (byteOffset < 0 || bytes <= 0 || byteOffset + bytes > int64_t{HeapCells(c)} * 8) return false;
  const int32_t block = c->cellOwner[byteOffset / 8];
  const int32_t length = block > 0 ? BlockLength(c, block, false) : -1;
  return length >= 0 && byteOffset + bytes <= (int64_t{block} + length) * 8;
}

// --- stacks ------------------------------------------------------------------------------

int64_t FrameIntsChecked(const CallFrame* f) {
  if (f->varCount < 0 || f->namedVarCount < 0) return -1;
  return f->namedVarCount > 0 ? kFrameHeaderInts + 9 * int64_t{f->namedVarCount}
                              : kFrameHeaderInts + int64_t{f->varCount};
}

// Where the words of code that lies in a value begin, and how
// many there are: an inline function's code after its header, or compiled
// text (a typed block of kind 1 or a row of doubles) from its first word.
bool ValueCode(int32_t flags, int32_t cells, int32_t aux, const double* data,
               const uint16_t** words, int32_t* first, int32_t* limit) {
  const uint16_t* w = reinterpret_cast<const uint16_t*>(data);
  if (flags == kFlagTypedBlock && aux == kBlockInline) {
    *words = w + 1;
    *limit = w[0];
    *first = HeaderLength(w + 1);  // the header was checked with the value
    return true;
  }
  if ((flags == kFlagTypedBlock && aux == 1) || (flags == kFlagPlain && aux == cells)) {
    *words = w;
    *limit = cells > INT32_MAX / 4 ? INT32_MAX : cells * 4;
    *first = 0;
    return true;
  }
  return false;
}

ValueCodeWalks OpenWalks(const double* base, int64_t cells) {
  return ValueCodeWalks{base, cells, nullptr, nullptr};
}

void CloseWalks(ValueCodeWalks* w) {
  std::free(w->starts);
  std::free(w->ends);
}

// A location in code that lies in the value whose data start at startCell
// (areas 3 and 4): the offset must be an instruction start of the value's
// code, and a callback frame's return point must follow a builtin call.
bool CheckValueCodeLocation(Checker* c, ValueCodeWalks* w, int64_t startCell, const int32_t* d,
                            int64_t byteOffset, bool afterBuiltin) {
  if (w->starts == nullptr) {
    w->starts = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(w->cells) * 4 + 1, 1));
    w->ends = static_cast<int32_t*>(std::calloc(static_cast<size_t>(w->cells) + 1, 4));
    if (w->starts == nullptr || w->ends == nullptr) return false;
  }
  const double* data = w->base + startCell;
  const uint16_t* words = nullptr;
  int32_t first = 0, limit = 0;
  if (!ValueCode(d[0], d[1], d[2], data, &words, &first, &limit)) return false;
  const uint16_t* areaWords = reinterpret_cast<const uint16_t*>(w->base);
  const int64_t skip = words - areaWords;
  if (skip + limit > INT32_MAX) return false;  // word positions are int32
  if (w->ends[startCell] == 0) {
    const int32_t end = WalkCode(c, areaWords, static_cast<int32_t>(skip + first),
                                 static_cast<int32_t>(skip + limit), 0, w->starts);
    w->ends[startCell] = end < 0 ? -1 : end;
  }
  const int64_t end = w->ends[startCell];
  const int64_t at = byteOffset / 2;
  if (end < 0 || byteOffset % 2 != 0 || at < skip + first || at >= end || !w->starts[at]) {
    return false;
  }
  return !afterBuiltin || (at - 3 >= skip + first && w->starts[at - 3] &&
                           InstructionOpcode(areaWords + at - 3) >= kFirstBuiltinOpcode);
}

// Where each data-stack cell's value begins, and the descriptor position of
// the value that begins at a cell.
struct DataOwners {
  int32_t* startOf;
  int32_t* descOf;
};

// One code location of a stack: area, byte offset (code-area offsets
// measured from the first code word after the table).
bool CheckLocation(Checker* c, const StackView& v, const DataOwners& owners,
                   ValueCodeWalks* dataWalks, int32_t area, int32_t offset, bool afterBuiltin) {
  switch (area) {
    case kAreaNone:
      return true;
    case kAreaCode: {
      const int64_t at = offset / 2;
      if (offset < 0 || offset % 2 != 0 || at >= c->s->h[kImgCodeWords] || !c->codeStarts[at]) {
        return false;
      }
      return !afterBuiltin || (at >= 3 && c->codeStarts[at - 3] &&
                               InstructionOpcode(c->s->code + at - 3) >= kFirstBuiltinOpcode);
    }
    case kAreaDataStack: {
      if (offset < 0 || offset / 8 >= v.dataTop) return false;
      const int32_t start = owners.startOf[offset / 8];
      return CheckValueCodeLocation(c, dataWalks, start, v.desc + owners.descOf[start], offset,
                                    afterBuiltin);
    }
    case kAreaHeap: {
      if (offset < 0 || offset / 8 >= HeapCells(c)) return false;
      const int32_t block = c->cellOwner[offset / 8];
      if (block <= 0 || BlockLength(c, block, true) < kVarBlockHeaderCells) return false;
      const int32_t* d = reinterpret_cast<const int32_t*>(c->s->heap + block);
      return CheckValueCodeLocation(c, &c->heapWalks, int64_t{block} + kVarBlockHeaderCells, d,
                                    offset, afterBuiltin);
    }
    default:
      return false;
  }
}

// Where a frame's variable names lie (CallFrame::names).
bool CheckFrameNames(const Checker* c, const StackView& v, const CallFrame* f) {
  const int32_t where = f->names;
  const int64_t slots = FrameSlotCount(f);
  if (where == -1) return true;
  if (where == 0) return f->namedVarCount > 0 || slots == 0;
  if (where < -1) return int64_t{-int64_t{where}} + slots * kVariableNameBytes <= int64_t{v.dataTop} * 8;
  // In the code area: the name table of a compiled function.
  const CodeOwner* o = std::upper_bound(c->owners, c->owners + c->ownerCount, where,
                                        [](int32_t at, const CodeOwner& x) { return at < x.start; });
  if (o == c->owners) return false;
  --o;
  return o->names == where && slots <= o->variables;
}

bool CheckFrameWords(Checker* c, const StackView& v, CallFrame* f) {
  const int32_t r = f->returnArea;
  if (r != kAreaNone && r != kAreaCode && r != kAreaDataStack && r != kAreaHeap &&
      r != kAreaTopLevelEnd) {
    return false;
  }
  for (int32_t area : {f->catchArea, f->debugArea}) {
    if (area != kAreaNone && area != kAreaCode && area != kAreaDataStack && area != kAreaHeap) {
      return false;
    }
  }
  if (f->catchKeep < 0 || (f->expression != 0 && f->expression != 1)) return false;
  if (f->scope != -1 && !IsLibraryIndex(c, f->scope)) return false;
  if (f->classContext != 0 && !IsKey(c, f->classContext)) return false;
  if (f->outputsRequested < -2 || f->inputs < 0 || f->outputsToReturn < 0) return false;
  if (f->callback != 0 && f->callback != 1) return false;
  if (f->function < -2 || f->function >= Entries(c)) return false;
  if (f->debugMode < 0 || f->debugMode > 3) return false;
  if (!CheckFrameNames(c, v, f)) return false;
  int32_t* slots = FrameSlots(f);
  for (int32_t k = 0, n = FrameSlotCount(f); k < n; ++k) {
    if (slots[k] != -1 && !ClaimVariableBlock(c, slots[k])) return false;
  }
  return true;
}

// The values between lower and upper (descriptor words), from the top down;
// *dataEnd is the data-stack cell where the values' data end.
bool CheckValueRun(Checker* c, const StackView& v, int32_t lower, int32_t upper, int64_t* dataEnd,
                   const DataOwners& owners) {
  if ((upper - lower) % 3 != 0) return false;
  for (int32_t q = upper - 3; q >= lower; q -= 3) {
    const int32_t* d = v.desc + q;
    if (d[1] < 0 || d[1] > *dataEnd) return false;
    *dataEnd -= d[1];
    if (!CheckValue(c, d[0], d[1], d[2], v.data + *dataEnd)) return false;
    if (IsSharedReference(d[0], d[1], v.data + *dataEnd)) {
      const uint8_t* w = reinterpret_cast<const uint8_t*>(v.data + *dataEnd);
      if (!IsNestedImageRecord(c, LoadI32(w + 4 * kRefBlock), LoadI32(w + 4 * kRefOffset))) {
        return false;
      }
    }
    for (int64_t k = *dataEnd; k < *dataEnd + d[1]; ++k) {
      owners.startOf[k] = static_cast<int32_t>(*dataEnd);
    }
    if (d[1] > 0) owners.descOf[*dataEnd] = q;
  }
  return true;
}

// A descriptor stack with its frames and values and the data stack under
// them, then every code location of its frames and the current one.
bool CheckStack(Checker* c, const StackView& v, int32_t area, int32_t offset) {
  if (v.descTop < 0 || v.dataTop < 0) return false;
  const size_t cells = static_cast<size_t>(v.dataTop) + 1;
  DataOwners owners{static_cast<int32_t*>(std::calloc(cells, 4)),
                    static_cast<int32_t*>(std::calloc(cells, 4))};
  ValueCodeWalks dataWalks = OpenWalks(v.data, v.dataTop);
  int64_t dataEnd = v.dataTop;
  int32_t upper = v.descTop, index = v.frameIndex;
  bool ok = index >= -1 && owners.startOf != nullptr && owners.descOf != nullptr;
  while (ok) {
    if (index < 0) {
      ok = CheckValueRun(c, v, 0, upper, &dataEnd, owners);
      break;
    }
    if (int64_t{index} + kFrameHeaderInts > upper) {
      ok = false;
      break;
    }
    CallFrame* f = FrameOfWords(v.desc + index);
    const int64_t ints = FrameIntsChecked(f);
    ok = ints >= 0 && index + ints <= upper && CheckFrameWords(c, v, f) &&
         CheckValueRun(c, v, static_cast<int32_t>(index + ints), upper, &dataEnd, owners);
    upper = index;
    if (f->link > 0) {
      index -= f->link;
      ok = ok && index >= 0;
    } else {
      index = -1;
    }
  }
  ok = ok && dataEnd == 0;
  // Locations, once every value of the stack is known.
  for (int32_t i = v.frameIndex; ok && i >= 0;) {
    const CallFrame* f = FrameOfWords(v.desc + i);
    const int32_t back = f->returnArea == kAreaTopLevelEnd ? kAreaNone : f->returnArea;
    ok = CheckLocation(c, v, owners, &dataWalks, back, f->returnOffset, f->callback != 0) &&
         CheckLocation(c, v, owners, &dataWalks, f->catchArea, f->catchOffset, false) &&
         CheckLocation(c, v, owners, &dataWalks, f->debugArea, f->debugOffset, false);
    i = f->link > 0 ? i - f->link : -1;
  }
  const int32_t current = area == kAreaTopLevelEnd ? kAreaNone : area;
  ok = ok && CheckLocation(c, v, owners, &dataWalks, current, offset, false);
  CloseWalks(&dataWalks);
  std::free(owners.startOf);
  std::free(owners.descOf);
  return ok;
}

// --- threads -------------------------------------------------------------------------------

struct HeapRegion {
  int64_t start, end;  // heap bytes
};

bool CheckThreadState(Checker* c, int32_t id, HeapRegion* regions, int32_t* regionCount,
                      int32_t* next) {
  if (BlockLength(c, id, false) < kStateCells || c->claimed[id - 1]) return false;
  c->claimed[id - 1] = 1;
  ExecutionStateRecord s;
  std::memcpy(&s, c->s->heap + id, sizeof s);
  *next = s.nextState;
  const int64_t desc = s.descBaseOffset, data = s.dataBaseOffset;
  if (s.descCapacity < 1 || s.descTop < 0 || s.descTop > s.descCapacity || desc % 4 != 0 ||
      !IsInsideRawBlock(c, desc, int64_t{s.descCapacity} * 4)) {
    return false;
  }
  if (s.dataCapacity < 1 || s.dataTop < 0 || s.dataTop > s.dataCapacity || data % 8 != 0 ||
      !IsInsideRawBlock(c, data, int64_t{s.dataCapacity} * 8)) {
    return false;
  }
  if (s.timerOffset >= 0 && (s.timerOffset % 8 != 0 || !IsInsideRawBlock(c, s.timerOffset, 8))) {
    return false;
  }
  if (s.locArea != kAreaNone && s.locArea != kAreaCode && s.locArea != kAreaDataStack &&
      s.locArea != kAreaHeap) {
    return false;
  }
  if (s.errorFunction < -2 || s.errorFunction >= Entries(c) || s.counter < 0 || s.increment < 0) {
    return false;
  }
  regions[(*regionCount)++] = HeapRegion{int64_t{id} * 8, int64_t{id} * 8 + int64_t{sizeof s}};
  regions[(*regionCount)++] = HeapRegion{desc, desc + int64_t{s.descCapacity} * 4};
  regions[(*regionCount)++] = HeapRegion{data, data + int64_t{s.dataCapacity} * 8};
  if (s.timerOffset >= 0) regions[(*regionCount)++] = HeapRegion{s.timerOffset, s.timerOffset + 8};
  uint8_t* heapBytes = reinterpret_cast<uint8_t*>(c->s->heap);
  const StackView v{reinterpret_cast<int32_t*>(heapBytes + desc), s.descTop, s.frameIndex,
                    reinterpret_cast<double*>(heapBytes + data), s.dataTop};
  return CheckStack(c, v, s.locArea, s.locOffset);
}

// The list of thread states: distinct blocks, each state's stacks and timer
// slot inside blocks of their own kind, no two of them overlapping.
bool CheckThreads(Checker* c) {
  const int64_t most = HeapCells(c) / (kStateCells + 1) + 1;
  HeapRegion* regions = static_cast<HeapRegion*>(std::malloc(static_cast<size_t>(most) * 4 * sizeof(HeapRegion)));
  if (regions == nullptr) return false;
  int32_t count = 0;
  bool ok = true;
  for (int32_t id = c->s->h[kImgStateListHead]; ok && id != 0;) {
    int32_t next = 0;
    ok = count + 4 <= most * 4 && CheckThreadState(c, id, regions, &count, &next);
    id = next;
  }
  if (ok) {
    std::sort(regions, regions + count,
              [](const HeapRegion& a, const HeapRegion& b) { return a.start < b.start; });
    for (int32_t k = 1; ok && k < count; ++k) ok = regions[k].start >= regions[k - 1].end;
  }
  std::free(regions);
  return ok;
}

Status ValidateImage(InterpreterContext* ctx, StagedImage* s) {
  const int32_t* h = s->h;
  Checker c{};
  c.ctx = ctx;
  c.s = s;
  c.builtinCount = InstalledBuiltinCount(ctx);
  Arena a;
  const size_t bytes = AlignUp(h[kImgSymbolBytes]) + AlignUp(h[kImgCodeWords]) +
                       AlignUp(size_t{4} * h[kImgHeapCells]) + AlignUp(h[kImgHeapCells]) +
                       AlignUp(kMaxInlineCodeWords) + AlignUp(sizeof(CodeOwner) * h[kImgEntries]);
  if (!OpenArena(&a, bytes)) return kErrOutOfMem;
  c.keyStarts = static_cast<uint8_t*>(TakeFromArena(&a, h[kImgSymbolBytes]));
  c.codeStarts = static_cast<uint8_t*>(TakeFromArena(&a, h[kImgCodeWords]));
  c.cellOwner = static_cast<int32_t*>(TakeFromArena(&a, size_t{4} * h[kImgHeapCells]));
  c.claimed = static_cast<uint8_t*>(TakeFromArena(&a, h[kImgHeapCells]));
  c.scratch = static_cast<uint8_t*>(TakeFromArena(&a, kMaxInlineCodeWords));
  c.owners = static_cast<CodeOwner*>(TakeFromArena(&a, sizeof(CodeOwner) * h[kImgEntries]));
  c.heapWalks = OpenWalks(s->heap, h[kImgHeapCells]);
  const StackView main{s->desc, h[kImgDescInts], h[kImgFrameIndex], s->data, h[kImgDataCells]};
  const bool ok = CheckSymbols(&c) && CheckFunctionTable(&c) && CheckHeap(&c) &&
                  CheckGlobals(&c) &&
                  CheckStack(&c, main, h[kImgLocationArea], h[kImgLocationOffset]) &&
                  CheckThreads(&c);
  CloseWalks(&c.heapWalks);
  std::free(a.base);
  return ok ? kOk : kErrInit;
}

// --- commit ----------------------------------------------------------------------------------

void CommitImage(InterpreterContext* ctx, const StagedImage* s) {
  const int32_t* h = s->h;
  const int32_t capacity = std::max(ctx->funcTableCapacity, h[kImgEntries]);
  const int64_t tableWords = int64_t{capacity} * kFunctionEntryWords;
  const int64_t heapOffset =
      reinterpret_cast<uint8_t*>(ctx->heapBase) - ContextBlockStart(ctx);

  std::memcpy(ctx->descBase, s->desc, PartBytes(h, kPartDesc));
  ctx->descTop = h[kImgDescInts];
  ctx->slotReferencesAbsent = 0;
  ctx->frameIndex = h[kImgFrameIndex];
  ForgetScopeCache(ctx);
  ShiftFrameCodeLocations(ctx->descBase, ctx->descTop, ctx->frameIndex, tableWords);
  std::memcpy(ctx->dataBase, s->data, PartBytes(h, kPartData));
  ctx->dataTop = h[kImgDataCells];
  RelocateVariableHeap(s->heap, h[kImgHeapCells], ctx->heapBase, ctx->heapSize);
  ResetHeapScanStart(ctx);
  ConvertThreadStates(ctx->heapBase, h[kImgHeapCells], h[kImgStateListHead], heapOffset,
                      tableWords, false);

  // The image's entries replace the table's; of the entries past them only
  // those the context had in use can hold anything. The rest of a large
  // table in a freshly grown block is left untouched, as nothing reads
  // entries past the ones in use.
  const int64_t usedBefore = std::min(ctx->funcTableUsed, ctx->funcTableCapacity);
  const int64_t clearedWords = std::max<int64_t>(usedBefore, h[kImgEntries]) * kFunctionEntryWords;
  std::memset(ctx->codeBase, 0, static_cast<size_t>(clearedWords) * 2);
  std::memcpy(ctx->codeBase, s->table, PartBytes(h, kPartTable));
  for (int32_t e = 0; e < h[kImgEntries]; ++e) {
    uint8_t* w = EntryAt(ctx, e);
    const int32_t place = ReadField(w, kEntryPlace);
    if (!IsVariableEntry(w) && place > 0) {
      WriteField(w, kEntryPlace, static_cast<int32_t>(place + tableWords - 1));
    }
  }
  ctx->funcTableCapacity = capacity;
  ctx->funcTableUsed = h[kImgEntries];
  NoteFunctionTableChange(ctx);
  ctx->codeEnd = static_cast<int32_t>(tableWords + h[kImgCodeWords]);
  std::memcpy(ctx->codeBase + tableWords, s->code, PartBytes(h, kPartCode));
  std::memcpy(CodeAreaEnd(ctx) - h[kImgSymbolBytes], s->symbols, PartBytes(h, kPartSymbols));
  ctx->symbolExtent = -h[kImgSymbolBytes];
  ctx->keyIndexSerial = 0;  // the names are new: their index is built again

  ctx->location.area = h[kImgLocationArea];
  ctx->location.safe = static_cast<uint8_t>(h[kImgLocationSafe]);
  ctx->location.offset = h[kImgLocationArea] == kAreaCode
                             ? static_cast<int32_t>(h[kImgLocationOffset] + 2 * tableWords)
                             : h[kImgLocationOffset];
  ctx->stateListHead = h[kImgStateListHead];
  ctx->runningState = 0;
  ctx->imageWord40 = h[kImgWord40];
  for (int k = 0; k < 3; ++k) ctx->imageWords45[k] = h[kImgWords45 + k];
  ctx->display.digits = h[kImgDisplayDigits];
  ctx->display.type = static_cast<uint8_t>(h[kImgDisplayType]);
  ctx->display.imagUnit = static_cast<uint8_t>(h[kImgDisplayImagUnit]);
  ctx->display.loose = static_cast<uint8_t>(h[kImgDisplayLoose]);
  ctx->display.intSetting = h[kImgDisplayIntSetting];
  ctx->display.flagWord = h[kImgDisplayFlag] != 0 ? 0 : -1;

  // The replaced areas take with them what the context named inside them:
  // its fixed keys are looked up in the new table, and heap blocks and
  // function indices of the old state are dropped.
  for (size_t k = 0; k < sizeof kFixedKeyNames / sizeof kFixedKeyNames[0]; ++k) {
    ctx->*kFixedKeySlots[k] = StagedKey(s, kFixedKeyNames[k]);
  }
  ctx->lastErrorSlot = -1;
  ctx->currentErrorSlot = -1;
  ctx->trustedLastErrorSlot = -1;
  ctx->lastErrorUntrusted = 0;
  ctx->sandboxFrame = -1;
  ctx->untrustedFrame = -1;
  ctx->breakpointBlock = -1;
  ctx->breakpointCount = 0;
  ctx->profileBlock = -1;
  ctx->profiledFunction = -1;
  ctx->profilerActive = 0;
  ctx->tracedFunction = -1;
  // The image's blocks come with no counts of their holders.
  RecountShares(ctx);
}

bool ReadParts(StagedImage* s, DumpStream* stream, void* const* destinations, uint32_t* crc) {
  for (int part = kPartDesc; part <= kPartSymbols; ++part) {
    const size_t n = PartBytes(s->h, part);
    if (!ReadDumpBlock(destinations[part], n, stream)) return false;
    *crc = AddToChecksum(*crc, destinations[part], n);
  }
  return true;
}

}  // namespace

bool IsValueRecordSound(InterpreterContext* ctx, const double* record, int64_t available) {
  if (available < 2) return false;
  const uint8_t* head = reinterpret_cast<const uint8_t*>(record);
  const int32_t flags = LoadI32(head), cells = LoadI32(head + 4), aux = LoadI32(head + 8);
  const int32_t symbolBytes = -ctx->symbolExtent;
  if (cells < 0 || cells > available - 2 || symbolBytes < 0 || ctx->funcTableUsed < 1) return false;
  // The context's own symbol table and function table stand where the
  // checker reads an image's.
  StagedImage s{};
  s.h[kImgEntries] = ctx->funcTableUsed;
  s.h[kImgSymbolBytes] = symbolBytes;
  s.table = reinterpret_cast<int32_t*>(ctx->codeBase);
  s.symbols = CodeAreaEnd(ctx) - symbolBytes;
  Checker c{};
  c.ctx = ctx;
  c.s = &s;
  c.builtinCount = InstalledBuiltinCount(ctx);
  Arena a;
  if (!OpenArena(&a, AlignUp(static_cast<size_t>(symbolBytes)) + AlignUp(kMaxInlineCodeWords))) {
    return false;
  }
  c.keyStarts = static_cast<uint8_t*>(TakeFromArena(&a, static_cast<size_t>(symbolBytes)));
  c.scratch = static_cast<uint8_t*>(TakeFromArena(&a, kMaxInlineCodeWords));
  const bool ok = CheckSymbols(&c) && CheckValue(&c, flags, cells, aux, record + 2);
  std::free(a.base);
  return ok;
}

Status WriteContextImageParts(DumpStream* stream, const ContextImageParts& parts) {
  uint32_t crc = 0;
  for (int part = 0; part < kImagePartCount; ++part) {
    if (!WriteDumpBlock(parts.data[part], parts.bytes[part], stream)) return kErrIoErr;
    crc = AddToChecksum(crc, parts.data[part], parts.bytes[part]);
  }
  uint8_t trailer[4];
  StoreI32(trailer, static_cast<int32_t>(crc));
  return WriteDumpBlock(trailer, 4, stream) ? kOk : kErrIoErr;
}

// --- writing: a block of its own for every holder's value ------------------------------------

// The image keeps its format, where each variable's value lies in a block of
// its own: a block that several holders share (shares.h) is written once
// more for each holder beyond the first, the record a view names as a
// block of its own in the view's place, and every count of holders as 0.
// The shared values on the stacks stay as they are (their blocks stay in
// use), but for one naming a block that holds boxes, which names a copy of
// its own laid flat; the reader counts the holders again.
struct ImageHolders {
  InterpreterContext* ctx;
  int32_t* desc;                 // the main descriptor stack (the context's, or the image's copy)
  double* data;                  // the main data stack (the context's, or the image's copy)
  uint8_t* table;                // the function table
  double* heap;                  // the heap (thread stacks lie in blocks of it)
  bool write;                    // false: only count the cells the copies take
  int32_t cells;                 // the heap's cells, the copies appended so far included
  // The blocks a holder has kept: a set of the few holders' blocks, so that
  // an image costs what is live, not what the heap could hold.
  std::unordered_set<int32_t> claimed;
  // Per block, how many of its holders the image gave a copy of their own
  // (a view, a holder beyond the first, a value that holds boxes, laid
  // flat, and the boxes of a block the image drops): one that keeps none
  // of its holders is free in the image.
  std::unordered_map<int32_t, int32_t> given;
  // The shared values on the stacks given a copy of their own.
  int32_t stackValuesGiven = 0;
};

// Appends a variable block holding a copy of the record at place, each box
// in it laid flat (an image holds no box).
int32_t AppendRecordBlock(ImageHolders* h, ValuePlace place) {
  ValueDescriptor d{};
  // A value too large to lay flat is no value the reader would take.
  if (PlaceValueOutDescriptor(h->ctx, place, &d) != 0) d = PlaceDescriptor(h->ctx, place);
  ++h->given[place.block];
  const int32_t index = h->cells + 1;
  const int32_t n = d.cells + kVarBlockHeaderCells;
  if (h->write) {
    uint32_t* header = reinterpret_cast<uint32_t*>(h->heap + h->cells);
    header[0] = static_cast<uint32_t>(n) | kHeapInUse | kHeapVariableFlag;
    header[1] = 0;
    WriteRecordHeader(h->heap + index, d.flags, d.cells, d.aux, 0);
    // At once: an image is written whole, whoever runs.
    // From the context's heap, whose records the image's copy holds as they are.
    (void)CopyPlaceValueOut(h->ctx, place, d.cells, h->heap + index + kVarBlockHeaderCells,
                            CopyOutPoll::kAtOnce);
  }
  h->cells += n + 1;
  return index;
}

// One holder word: its value keeps the block when it is the first to hold
// it, else gets a copy of its own.
void GiveOwnBlock(ImageHolders* h, int32_t* word) {
  InterpreterContext* ctx = h->ctx;
  const int32_t held = *word;
  if (held < 0 || HeapBlockLength(ctx, held) < kVarBlockHeaderCells ||
      IsGlobalLinkBlock(ctx, held)) {
    return;
  }
  const ValuePlace place = HolderPlace(ctx, held);
  if (place.block < 0) return;
  if (IsViewBlock(ctx, held)) {
    const int32_t copy = AppendRecordBlock(h, place);
    if (h->write) {
      *word = copy;
      *reinterpret_cast<uint32_t*>(h->heap + held - 1) &= ~kHeapInUse;  // the view goes
    }
    return;
  }
  bool boxed = false;
  if (BlockHoldsBoxes(ctx, held))
    ForEachBoxOfRecord(ctx, place, [&](const double*) { boxed = true; });
  if (!boxed && h->claimed.insert(held).second) return;
  const int32_t copy = AppendRecordBlock(h, place);
  if (h->write) *word = copy;
}

// Whether the block holds a box at any depth (its mark alone may be stale).
bool BlockHoldsAnyBox(InterpreterContext* ctx, int32_t block) {
  if (!BlockHoldsBoxes(ctx, block)) return false;
  bool boxed = false;
  ForEachBoxOfRecord(ctx, ValuePlace{block, 0}, [&](const double*) { boxed = true; });
  return boxed;
}

// The shared values of a stack that name a block holding boxes: each names
// a block of its own holding its value laid flat, so that no box stays in
// the image for the values on a stopped stack.
void GiveStackValuesOwnBlocks(ImageHolders* h, const StackView& v) {
  WalkStack(
      v, [](int32_t) {},
      [&](const int32_t* d, const double* data) {
        if (!IsSharedValue(d, data)) return;
        const ValuePlace place = SharedValuePlace(data);
        if (!BlockHoldsAnyBox(h->ctx, place.block)) return;
        const int32_t copy = AppendRecordBlock(h, place);
        ++h->stackValuesGiven;
        if (!h->write) return;
        uint8_t* words = reinterpret_cast<uint8_t*>(v.data + (data - v.data));
        StoreI32(words + 4 * kRefBlock, copy);
        StoreI32(words + 4 * kRefOffset, 0);
      });
}

// Marks free in the image's heap every block holding boxes whose holders
// all got copies of their own, and then the blocks that only its boxes
// held (a work list: boxes nest as deep as a tree).
void DropBlocksGivenAway(ImageHolders* h) {
  InterpreterContext* ctx = h->ctx;
  std::vector<int32_t> work;
  // Only blocks that hold boxes, and those their boxes name: an image of a
  // context without boxes is as it always was.
  for (const auto& [block, count] : h->given) {
    if (BlockHoldsBoxes(ctx, block)) work.push_back(block);
  }
  while (!work.empty()) {
    const int32_t block = work.back();
    work.pop_back();
    const auto it = h->given.find(block);
    if (it == h->given.end() || h->claimed.count(block) != 0 ||
        int64_t{it->second} != int64_t{ShareCount(ctx, block)} + 1) {
      continue;
    }
    it->second = -1;  // dropped once
    if (BlockHoldsBoxes(ctx, block)) {
      ForEachBoxOfRecord(ctx, ValuePlace{block, 0}, [&](const double* box) {
        const int32_t target = BoxTarget(box);
        ++h->given[target];
        work.push_back(target);
      });
    }
    if (h->write) *reinterpret_cast<uint32_t*>(h->heap + block - 1) &= ~kHeapInUse;
  }
}

// The frame slots of a stack whose frames end at descTop, current at frameIndex.
void GiveStackSlotsOwnBlocks(ImageHolders* h, int32_t* desc, int32_t descTop, int32_t frameIndex) {
  int32_t upper = descTop;
  for (int32_t index = frameIndex, guard = 0; index >= 0 && guard <= descTop; ++guard) {
    if (int64_t{index} + kFrameHeaderInts > upper) return;
    CallFrame* f = FrameOfWords(desc + index);
    if (FrameInts(f) < kFrameHeaderInts || int64_t{index} + FrameInts(f) > upper) return;
    int32_t* slots = FrameSlots(f);
    for (int32_t k = 0, n = FrameSlotCount(f); k < n; ++k) GiveOwnBlock(h, slots + k);
    upper = index;
    if (f->link <= 0) return;
    index -= f->link;
  }
}

void GiveHoldersOwnBlocks(ImageHolders* h) {
  InterpreterContext* ctx = h->ctx;
  h->claimed.clear();
  h->given.clear();
  for (int32_t e = 1; e < EntriesInUse(ctx); ++e) {
    uint8_t* entry = FunctionTableEntry(h->table, e);
    if (IsVariableEntry(entry)) GiveOwnBlock(h, GlobalBlockHolder(entry));
  }
  GiveStackSlotsOwnBlocks(h, h->desc, ctx->descTop, ctx->frameIndex);
  h->stackValuesGiven = 0;
  GiveStackValuesOwnBlocks(
      h, StackView{h->desc, ctx->descTop, ctx->frameIndex, h->data, ctx->dataTop});
  const int64_t heapOffset = reinterpret_cast<uint8_t*>(ctx->heapBase) - ContextBlockStart(ctx);
  uint8_t* heapBytes = reinterpret_cast<uint8_t*>(h->heap);
  int guard = 0;
  for (int32_t id = ctx->stateListHead; id != 0 && guard < ctx->heapSize; ++guard) {
    ExecutionStateRecord state{};
    if (HeapBlockLength(ctx, id) < static_cast<int32_t>(sizeof state / 8)) break;
    std::memcpy(&state, ctx->heapBase + id, sizeof state);
    const int64_t at = int64_t{state.descBaseOffset} - heapOffset;
    if (at < 0 || at % 4 != 0 || at + int64_t{state.descTop} * 4 > int64_t{ctx->heapSize} * 8) {
      break;
    }
    GiveStackSlotsOwnBlocks(h, reinterpret_cast<int32_t*>(heapBytes + at), state.descTop,
                            state.frameIndex);
    const int64_t dataAt = int64_t{state.dataBaseOffset} - heapOffset;
    if (dataAt >= 0 && dataAt % 8 == 0 &&
        dataAt + int64_t{state.dataTop} * 8 <= int64_t{ctx->heapSize} * 8) {
      GiveStackValuesOwnBlocks(
          h, StackView{reinterpret_cast<int32_t*>(heapBytes + at), state.descTop, state.frameIndex,
                       reinterpret_cast<double*>(heapBytes + dataAt), state.dataTop});
    }
    id = state.nextState;
  }
  DropBlocksGivenAway(h);
}

// Sets the second word of every header of a heap copy to 0.
void ClearHolderCounts(double* heap, int32_t cells) {
  for (int32_t h = 0; h < cells;) {
    uint32_t* header = reinterpret_cast<uint32_t*>(heap + h);
    header[1] = 0;
    const int64_t next = int64_t{h} + (header[0] & kHeapLengthMask) + 1;
    if (next > cells) return;
    h = static_cast<int32_t>(next);
  }
}

Status SaveContextImage(InterpreterContext* ctx, DumpStream* stream) {
  if (ctx->running || ctx->runningState != 0) return kErrBadContext;
  const int64_t tableWords = int64_t{ctx->funcTableCapacity} * kFunctionEntryWords;
  if (ctx->funcTableUsed < 1 || ctx->funcTableUsed > ctx->funcTableCapacity ||
      ctx->codeEnd < tableWords || ctx->codeEnd > ctx->codeSize || ctx->descTop < 0 ||
      ctx->descTop > ctx->descCapacity || ctx->dataTop < 0 || ctx->dataTop > ctx->dataCapacity ||
      ctx->symbolExtent > 0 || -int64_t{ctx->symbolExtent} > int64_t{ctx->codeSize} * 2) {
    return kErrBadContext;
  }
  int32_t h[kImageHeaderWords] = {};
  h[kImgDescInts] = ctx->descTop;
  h[kImgDataCells] = ctx->dataTop;
  h[kImgHeapCells] = HeapCellsInUseWithoutSpare(ctx->heapBase, ctx->heapSize, false);
  h[kImgEntries] = ctx->funcTableUsed;
  h[kImgCodeWords] = static_cast<int32_t>(ctx->codeEnd - tableWords);
  h[kImgSymbolBytes] = -ctx->symbolExtent;
  h[kImgFrameIndex] = ctx->frameIndex;
  h[kImgLocationArea] = ctx->location.area;
  h[kImgLocationSafe] = ctx->location.safe;
  h[kImgLocationOffset] = ctx->location.area == kAreaCode
                              ? AddWrapped(ctx->location.offset, -2 * tableWords)
                              : ctx->location.offset;
  h[kImgStateListHead] = ctx->stateListHead;
  h[kImgWord40] = ctx->imageWord40;
  for (int k = 0; k < 3; ++k) h[kImgWords45 + k] = ctx->imageWords45[k];
  h[kImgDisplayDigits] = ctx->display.digits;
  h[kImgDisplayType] = ctx->display.type;
  h[kImgDisplayImagUnit] = ctx->display.imagUnit;
  h[kImgDisplayLoose] = ctx->display.loose;
  h[kImgDisplayIntSetting] = ctx->display.intSetting;
  h[kImgDisplayFlag] = ctx->display.flagWord == 0 ? 1 : 0;

  // The cells that the copies of shared values take in the image's heap.
  ImageHolders holders{ctx,
                       ctx->descBase,
                       ctx->dataBase,
                       reinterpret_cast<uint8_t*>(ctx->codeBase),
                       ctx->heapBase,
                       false,
                       h[kImgHeapCells],
                       {},
                       {}};
  GiveHoldersOwnBlocks(&holders);
  const int32_t usedCells = h[kImgHeapCells];
  h[kImgHeapCells] = holders.cells;

  // Converted copies of the parts that hold context-dependent forms; the
  // data stack's only when a value on it names a copy of its own.
  const bool dataCopied = holders.stackValuesGiven > 0;
  const size_t dataCopyBytes = dataCopied ? AlignUp(PartBytes(h, kPartData)) : 0;
  Arena a;
  if (!OpenArena(&a, AlignUp(PartBytes(h, kPartDesc)) + AlignUp(PartBytes(h, kPartHeap)) +
                         AlignUp(PartBytes(h, kPartTable)) + dataCopyBytes)) {
    return kErrOutOfMem;
  }
  int32_t* desc = static_cast<int32_t*>(TakeFromArena(&a, PartBytes(h, kPartDesc)));
  double* heap = static_cast<double*>(TakeFromArena(&a, PartBytes(h, kPartHeap)));
  int32_t* table = static_cast<int32_t*>(TakeFromArena(&a, PartBytes(h, kPartTable)));
  double* data = ctx->dataBase;
  if (dataCopied) {
    data = static_cast<double*>(TakeFromArena(&a, PartBytes(h, kPartData)));
    std::memcpy(data, ctx->dataBase, PartBytes(h, kPartData));
  }
  std::memcpy(desc, ctx->descBase, PartBytes(h, kPartDesc));
  ShiftFrameCodeLocations(desc, h[kImgDescInts], ctx->frameIndex, -tableWords);
  std::memcpy(heap, ctx->heapBase, static_cast<size_t>(usedCells) * 8);
  // The room grown values keep for growing is no part of them.
  DropSpareRoomOfCopy(heap, usedCells);
  std::memcpy(table, ctx->codeBase, PartBytes(h, kPartTable));
  // The write pass makes the count pass's choices again, on the copies.
  holders.desc = desc;
  holders.data = data;
  holders.table = reinterpret_cast<uint8_t*>(table);
  holders.heap = heap;
  holders.write = true;
  holders.cells = usedCells;
  GiveHoldersOwnBlocks(&holders);
  ClearHolderCounts(heap, h[kImgHeapCells]);
  const int64_t heapOffset = reinterpret_cast<uint8_t*>(ctx->heapBase) - ContextBlockStart(ctx);
  ConvertThreadStates(heap, h[kImgHeapCells], ctx->stateListHead, heapOffset, tableWords, true);
  for (int32_t e = 0; e < h[kImgEntries]; ++e) {
    uint8_t* w = FunctionTableEntry(table, e);
    const int32_t place = ReadField(w, kEntryPlace);
    if (!IsVariableEntry(w) && place > 0) {
      WriteField(w, kEntryPlace, AddWrapped(place, 1 - tableWords));
    }
  }

  uint8_t header[kImageHeaderBytes];
  for (int k = 0; k < kImageHeaderWords; ++k) StoreI32(header + 4 * k, h[k]);
  ContextImageParts parts{};
  const void* sources[kImagePartCount] = {header,
                                          desc,
                                          data,
                                          heap,
                                          table,
                                          ctx->codeBase + tableWords,
                                          CodeAreaEnd(ctx) - h[kImgSymbolBytes]};
  for (int part = 0; part < kImagePartCount; ++part) {
    parts.data[part] = sources[part];
    parts.bytes[part] = PartBytes(h, part);
  }
  const Status status = WriteContextImageParts(stream, parts);
  std::free(a.base);
  return status;
}

Status RestoreContextImage(InterpreterContext* ctx, DumpStream* stream) {
  uint8_t header[kImageHeaderBytes];
  if (!ReadDumpBlock(header, kImageHeaderBytes, stream)) return kErrEof;
  StagedImage s{};
  for (int k = 0; k < kImageHeaderWords; ++k) s.h[k] = LoadI32(header + 4 * k);
  Status status = CheckImageSizes(ctx, s.h);
  if (status != 0) return status;

  Arena a;
  size_t total = 0;
  for (int part = kPartDesc; part <= kPartSymbols; ++part) total += AlignUp(PartBytes(s.h, part));
  if (!OpenArena(&a, total)) return kErrOutOfMem;
  void* destinations[kImagePartCount] = {};
  for (int part = kPartDesc; part <= kPartSymbols; ++part) {
    destinations[part] = TakeFromArena(&a, PartBytes(s.h, part));
  }
  s.desc = static_cast<int32_t*>(destinations[kPartDesc]);
  s.data = static_cast<double*>(destinations[kPartData]);
  s.heap = static_cast<double*>(destinations[kPartHeap]);
  s.table = static_cast<int32_t*>(destinations[kPartTable]);
  s.code = static_cast<uint16_t*>(destinations[kPartCode]);
  s.symbols = static_cast<uint8_t*>(destinations[kPartSymbols]);

  uint32_t crc = AddToChecksum(0, header, kImageHeaderBytes);
  uint8_t trailer[4];
  if (!ReadParts(&s, stream, destinations, &crc) || !ReadDumpBlock(trailer, 4, stream) ||
      LoadU32(trailer) != crc) {
    status = kErrInit;
  } else {
    status = ValidateImage(ctx, &s);
  }
  if (status == 0) CommitImage(ctx, &s);
  std::free(a.base);
  return status;
}

Status SaveContextImageToMemory(InterpreterContext* ctx, uint8_t** bytes, size_t* size) {
  DumpStream stream;
  OpenMemoryDumpWriter(&stream);
  const Status status = SaveContextImage(ctx, &stream);
  if (status != 0) {
    CloseDumpStream(&stream);
    return status;
  }
  *bytes = stream.bytes;
  *size = stream.size;
  return kOk;
}

Status RestoreContextImageFromMemory(InterpreterContext* ctx, const void* bytes, size_t size) {
  DumpStream stream;
  OpenMemoryDumpReader(&stream, bytes, size);
  return RestoreContextImage(ctx, &stream);
}

}  // namespace kx
