// Typed fields of the byte records kept in the memory block (framework
// header, window and subplot records, and the like). A field carries its
// offset and the type stored there, so a field is read and written at its
// own width only: `ReadField(record, kSpLower[axis])` yields a double, and
// passing a field of another type where a double field is asked for does
// not compile. Narrowing a value into a field is caught by -Wconversion.
//
// Records stay bytes, as dumps store them: every access goes through
// memcpy at the fixed offset, so unaligned fields stay defined.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

namespace kx {

template <typename T>
struct RecordField {
  static_assert(std::is_trivially_copyable_v<T> && std::is_arithmetic_v<T>);
  int32_t offset;
  // The byte just past the field.
  constexpr int32_t End() const { return offset + static_cast<int32_t>(sizeof(T)); }
};

// `count` fields of one type side by side; element i is a field of its own.
template <typename T, int32_t N>
struct RecordArray {
  static_assert(N > 0);
  int32_t offset;
  static constexpr int32_t count = N;
  constexpr RecordField<T> operator[](int32_t i) const {
    return {offset + i * static_cast<int32_t>(sizeof(T))};
  }
  constexpr int32_t End() const { return offset + N * static_cast<int32_t>(sizeof(T)); }
};

// A run of bytes read as a whole: texts, nested records, reserved room.
struct RecordBytes {
  int32_t offset;
  int32_t size;
  constexpr int32_t End() const { return offset + size; }
};

template <typename T>
inline T ReadField(const uint8_t* record, RecordField<T> field) {
  T value;
  std::memcpy(&value, record + field.offset, sizeof(T));
  return value;
}

template <typename T>
inline void WriteField(uint8_t* record, RecordField<T> field, std::type_identity_t<T> value) {
  std::memcpy(record + field.offset, &value, sizeof(T));
}

// Whether the fields, given in the order of their offsets, lie inside a
// record of `size` bytes without overlapping (for layout static_asserts).
template <typename... Fields>
constexpr bool FieldsLaidOut(int32_t size, Fields... fields) {
  int32_t end = 0;
  bool inside = true;
  ((inside = inside && fields.offset >= end && fields.End() > fields.offset, end = fields.End()),
   ...);
  return inside && end <= size;
}

// Whether `inRecord`, a field of a record placed at `record`, is the same
// bytes as `outer`, the enclosing record's own name for it (for static_asserts).
constexpr bool SameField(RecordBytes record, auto inRecord, auto outer) {
  return record.offset + inRecord.offset == outer.offset;
}

inline uint8_t* BytesAt(uint8_t* record, RecordBytes bytes) { return record + bytes.offset; }
inline const uint8_t* BytesAt(const uint8_t* record, RecordBytes bytes) {
  return record + bytes.offset;
}

// For packed fields handed to code that works on raw words (a 16-bit code,
// an array of doubles copied at once): the address of the first byte.
template <typename T>
inline uint8_t* FieldAddress(uint8_t* record, RecordField<T> field) {
  return record + field.offset;
}
template <typename T, int32_t N>
inline uint8_t* FieldAddress(uint8_t* record, RecordArray<T, N> field) {
  return record + field.offset;
}

}  // namespace kx
