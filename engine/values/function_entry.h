// The entries of the FunctionTable: one four-word record (16 bytes, 8 code
// words) per user function, library, global or persistent variable and
// class precedence, side by side at the start of the code area. Images
// keep the table as it is, so every offset here is part of their format.
//
// Word 0 tells the kind: a function's is its name's KeyId (negative), the
// others' an EntryKind. The other words mean what the kind says; each is
// read and written through the typed field of its kind:
//   function:   {name, flags | library, code state, class}
//   library:    {0, name (0: the base library), -1 | 0 | use-list offset, 0}
//   variable:   {1, name, heap block or -1, owner function or -1}
//   precedence: {2, class, list offset, 1 superiorto | 0 inferiorto}
#pragma once

#include <cstdint>

#include "engine/machine_tables/context_record.h"
#include "engine/values/record_field.h"

namespace kx {

constexpr int32_t kFunctionEntryBytes = 16;
constexpr int kFunctionEntryWords = kFunctionEntryBytes / 2;  // code words

// Word 0 of every entry.
inline constexpr RecordField<int32_t> kEntryHead{0};

// Entry kinds (word 0) other than functions, whose word 0 is negative.
enum FunctionEntryKind : int32_t {
  kEntryKindLibrary = 0,
  kEntryKindVariable = 1,
  kEntryKindPrecedence = 2,
};

// Functions.
inline constexpr RecordField<int32_t> kFnName{0};    // KeyId, negative
inline constexpr RecordField<uint32_t> kFnWord{4};   // the flag bits below and the library
inline constexpr RecordField<int32_t> kFnCode{8};    // code state (kCodePending, ...)
inline constexpr RecordField<int32_t> kFnClass{12};  // KeyId; 0 none

// The bits of a function's word 1.
constexpr uint32_t kEntryPrivateBit = 1u << 31;
constexpr uint32_t kEntryRestrictedBit = 1u << 30;
constexpr uint32_t kEntryHiddenBit = 1u << 29;
constexpr uint32_t kEntryLibraryMask = (1u << 29) - 1;

// Code states of a function; above 0 the word offset of its compiled header.
constexpr int32_t kCodePending = -1;
constexpr int32_t kCodeDeclared = 0;

// Libraries.
inline constexpr RecordField<int32_t> kLibName{4};    // KeyId; 0 the base library
inline constexpr RecordField<int32_t> kLibUses{8};    // -1 not read, 0 read, > 0 use-list offset
inline constexpr RecordField<int32_t> kLibSpare{12};  // 0

// Global and persistent variables.
inline constexpr RecordField<int32_t> kGlobalName{4};
inline constexpr RecordField<int32_t> kGlobalBlock{8};   // heap block; -1 unset
inline constexpr RecordField<int32_t> kGlobalOwner{12};  // the persistent's function; -1 global

// Class precedences.
inline constexpr RecordField<int32_t> kPrecClass{4};
inline constexpr RecordField<int32_t> kPrecList{8};       // word offset of the class list
inline constexpr RecordField<int32_t> kPrecSuperior{12};  // 1 superiorto, 0 inferiorto

// Word 2 of every kind: where the entry's body lies (a function's code, a
// library's use list, a variable's heap block, a precedence's list); -1
// while it is not there. Of all kinds but variables, a positive word 2 is
// a word offset in the code area (EntryHoldsCodeOffset).
inline constexpr RecordField<int32_t> kEntryPlace{8};

static_assert(kFunctionEntryWords * 2 == kFunctionEntryBytes);
static_assert(FieldsLaidOut(kFunctionEntryBytes, kFnName, kFnWord, kFnCode, kFnClass));
static_assert(FieldsLaidOut(kFunctionEntryBytes, kEntryHead, kLibName, kLibUses, kLibSpare));
static_assert(FieldsLaidOut(kFunctionEntryBytes, kEntryHead, kGlobalName, kGlobalBlock,
                            kGlobalOwner));
static_assert(FieldsLaidOut(kFunctionEntryBytes, kEntryHead, kPrecClass, kPrecList, kPrecSuperior));
static_assert(kFnName.offset == kEntryHead.offset && kFnCode.offset == kEntryPlace.offset &&
              kLibUses.offset == kEntryPlace.offset && kGlobalBlock.offset == kEntryPlace.offset &&
              kPrecList.offset == kEntryPlace.offset);

// Entry `index` of a table at the start of a code area (the context's own
// or an image's copy of one).
inline uint8_t* FunctionTableEntry(void* table, int32_t index) {
  return static_cast<uint8_t*>(table) + int64_t{index} * kFunctionEntryBytes;
}
inline const uint8_t* FunctionTableEntry(const void* table, int32_t index) {
  return static_cast<const uint8_t*>(table) + int64_t{index} * kFunctionEntryBytes;
}

// A variable's block word itself, for code that keeps a block index
// through the place that holds it (a frame slot or this word).
inline int32_t* GlobalBlockHolder(uint8_t* entry) {
  return reinterpret_cast<int32_t*>(FieldAddress(entry, kGlobalBlock));
}

inline bool IsFunctionEntry(const uint8_t* entry) { return ReadField(entry, kEntryHead) < 0; }
inline bool IsLibraryEntry(const uint8_t* entry) {
  return ReadField(entry, kEntryHead) == kEntryKindLibrary;
}
inline bool IsVariableEntry(const uint8_t* entry) {
  return ReadField(entry, kEntryHead) == kEntryKindVariable;
}
inline bool IsPrecedenceEntry(const uint8_t* entry) {
  return ReadField(entry, kEntryHead) == kEntryKindPrecedence;
}
// Whether word 2 (kEntryPlace), when positive, is a word offset in the code
// area.
inline bool EntryHoldsCodeOffset(const uint8_t* entry) {
  const int32_t head = ReadField(entry, kEntryHead);
  return head < 0 || head == kEntryKindLibrary || head == kEntryKindPrecedence;
}

// A function's library and flag bits.
inline int32_t EntryLibrary(const uint8_t* entry) {
  return static_cast<int32_t>(ReadField(entry, kFnWord) & kEntryLibraryMask);
}
inline bool EntryHasBit(const uint8_t* entry, uint32_t bit) {
  return (ReadField(entry, kFnWord) & bit) != 0;
}

// The KeyId an entry names: a function's name, a library's, a variable's,
// a precedence's class (word 1 of every kind but functions).
static_assert(kLibName.offset == kGlobalName.offset && kLibName.offset == kPrecClass.offset);
inline int32_t EntryNameKey(const uint8_t* entry) {
  return IsFunctionEntry(entry) ? ReadField(entry, kFnName) : ReadField(entry, kLibName);
}

// Entry `index` of a context's FunctionTable.
inline uint8_t* EntryAt(InterpreterContext* ctx, int32_t index) {
  return FunctionTableEntry(ctx->codeBase, index);
}
// The entries in use, within the table's capacity.
inline int32_t EntriesInUse(const InterpreterContext* ctx) {
  return ctx->funcTableUsed < ctx->funcTableCapacity ? ctx->funcTableUsed : ctx->funcTableCapacity;
}
inline bool IsValidEntryIndex(InterpreterContext* ctx, int32_t index) {
  return index >= 1 && index < ctx->funcTableUsed && index < ctx->funcTableCapacity;
}
inline bool IsHiddenFunctionEntry(InterpreterContext* ctx, int32_t index) {
  const uint8_t* e = EntryAt(ctx, index);
  return IsFunctionEntry(e) && EntryHasBit(e, kEntryHiddenBit);
}

}  // namespace kx
