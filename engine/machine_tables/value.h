// The value model: every value is a three-word descriptor on the descriptor
// stack and a run of 8-byte cells on the data stack, in the same order.
//
// A value holds no addresses and no offsets: where its data lie follows from
// the sizes of the values above it, so values can be moved, rotated and
// copied as plain cells. Pointers to a value's data stay valid only until the
// next push or pop that moves data at or below them.
#pragma once

#include <cstdint>
#include <cstring>

namespace kx {

// ValueTypeFlags (descriptor word 0).
enum ValueFlags : int32_t {
  kFlagPlain = 0,
  kFlagComplex = 1,
  kFlagTypedBlock = 2,
  kFlagContainer = 4,
  kFlagVariableReference = 8,
  kFlagVoid = 16,
  kFlagNamedArgKey = 32,
  kFlagResumeMarker = 64,
};

// BlockKind (aux word of a typed block).
enum BlockKind : int32_t {
  kBlockRawBytes = 0,
  kBlockNull = 2,
  kBlockInline = 3,
  kBlockFunctionReference = 4,
  kBlockNumericArray = 5,
  kBlockCharArray = 6,
  kBlockLogicalArray = 7,
  kBlockFunctionName = 8,
  kBlockFirstNativeClass = 9,
};

// A function-reference block starts with the name's length and the reference's
// scope (two 16-bit words); the name's characters follow.
constexpr int kFunctionReferenceHeaderBytes = 4;

// ElementCode (first header word of numeric, char and logical blocks).
enum ElementCode : int32_t {
  kElemInt8 = 1,
  kElemInt16 = 2,
  kElemInt32 = 4,
  kElemInt64 = 8,
  kElemUInt8 = 129,
  kElemUInt16 = 130,
  kElemUInt32 = 132,
  kElemUInt64 = 136,
  kElemDouble = 64,
  kElemComplexDouble = 65,
  kElemSingle = 66,
  kElemComplexSingle = 67,
  kElemChar = 130,
  kElemLogical = 129,
};

// ContainerKind (aux word of a container); negative: object of a user class.
enum ContainerKind : int32_t {
  kContList = 0,
  kContStruct = 1,
  kContCell = 2,
  kContStructArray = 3,
  kContValueSequence = 4,
};

// Size limits of the allocators.
constexpr int64_t kMaxIntegerElements = 268435455;  // 2^28 - 1
constexpr int64_t kMaxFloatElements = 1073741823;   // 2^30 - 1
constexpr int64_t kMaxPlainCells = 2147483647;
constexpr int kMaxDims = 16;

struct ValueDescriptor {
  int32_t flags;
  int32_t cells;
  int32_t aux;
};
static_assert(sizeof(ValueDescriptor) == 12);
// The words of one descriptor on the descriptor stack.
constexpr int32_t kDescWords = static_cast<int32_t>(sizeof(ValueDescriptor) / sizeof(int32_t));

// Header of a container element record: the element's descriptor and the
// KeyId of its field name (0 when unnamed). Two cells.
struct ElementHeader {
  int32_t flags;
  int32_t cells;
  int32_t aux;
  int32_t key;
};
static_assert(sizeof(ElementHeader) == 16);

// The header at the start of an element record (records are cell-aligned,
// not necessarily aligned for the header's words, hence the copies).
inline ElementHeader ReadRecordHeader(const double* record) {
  ElementHeader h;
  std::memcpy(&h, record, sizeof h);
  return h;
}
inline void WriteRecordHeader(double* record, const ElementHeader& h) {
  std::memcpy(record, &h, sizeof h);
}
inline void WriteRecordHeader(double* record, int32_t flags, int32_t cells, int32_t aux,
                              int32_t key) {
  WriteRecordHeader(record, ElementHeader{flags, cells, aux, key});
}

// --- descriptor tests -------------------------------------------------------

inline bool IsPlainDouble(int32_t flags) { return (flags & 126) == 0; }
inline bool IsRealPlainDouble(int32_t flags) { return (flags & 127) == 0; }
inline bool IsNamedArgKey(int32_t flags) { return flags == kFlagNamedArgKey; }
inline bool IsTypedBlock(const ValueDescriptor& d) { return d.flags == kFlagTypedBlock; }
inline bool IsContainer(const ValueDescriptor& d) { return d.flags == kFlagContainer; }
inline bool IsObjectKind(int32_t containerKind) {
  return containerKind < 0 || containerKind >= 5;
}

// Header cells of an n-dimensional typed array.
inline int32_t ArrayHeaderCells(int32_t ndims) { return (ndims + 3) / 2; }

// Element size in bytes of an ElementCode (complex counts one part).
inline int32_t ElementBytes(int32_t code) {
  switch (code) {
    case kElemDouble:
    case kElemComplexDouble:
      return 8;
    case kElemSingle:
    case kElemComplexSingle:
      return 4;
    default:
      return code & 127;
  }
}
inline bool IsIntegerCode(int32_t code) {
  int32_t s = code & 127;
  return (code == s || code == s + 128) && (s == 1 || s == 2 || s == 4 || s == 8);
}
inline bool IsUnsignedCode(int32_t code) { return code >= 128; }

// Typed-array header, read from a block's data.
struct ArrayHeaderView {
  int32_t code;
  int32_t ndims;
  const int32_t* dims;  // ndims entries
};
inline ArrayHeaderView ReadArrayHeader(const double* data) {
  const int32_t* w = reinterpret_cast<const int32_t*>(data);
  return ArrayHeaderView{w[0], w[1], w + 2};
}

// Writes a typed-array header (code, ndims, dims, a zero word when ndims is
// odd) and returns the address of the first element.
inline void* WriteArrayHeader(double* data, int32_t code, int32_t ndims, const int32_t* dims) {
  int32_t* w = reinterpret_cast<int32_t*>(data);
  w[0] = code;
  w[1] = ndims;
  for (int i = 0; i < ndims; ++i) w[2 + i] = dims[i];
  if (ndims & 1) w[ndims + 2] = 0;
  return data + ArrayHeaderCells(ndims);
}

// Little-endian load/store of persisted words (the block itself is native
// little-endian; these keep unaligned access defined).
inline int32_t LoadI32(const void* p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline void StoreI32(void* p, int32_t v) { std::memcpy(p, &v, 4); }
inline uint16_t LoadU16(const void* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
inline void StoreU16(void* p, uint16_t v) { std::memcpy(p, &v, 2); }
inline double LoadF64(const void* p) {
  double v;
  std::memcpy(&v, p, 8);
  return v;
}
inline void StoreF64(void* p, double v) { std::memcpy(p, &v, 8); }

}  // namespace kx
