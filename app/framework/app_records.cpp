// Word access to the record stream of the record region. Addresses are
// derived from the header on every call and never kept.
#include "app/framework/app_records.h"

#include <cstring>
#include <vector>

#include "app/framework/framework_errors.h"
#include "engine/status/status.h"
#include "engine/machine_tables/value.h"

namespace kx {

// Treats the record region as an array of 32-bit words filled from the front, with the fill count
// kept in the header. Reads clamp that count to 0 through the region's whole-word capacity, so a
// damaged header cannot carry the length checks past the region. Appends write behind the count
// and then raise it. Readers check a record's frame first, then its string field, then the value
// record behind it, each step bounded by the one before.
int32_t RecordWordsUsed(const FrameworkHeader* h) {
  const int32_t used = ReadHeader(h, kHdrRecordWordsUsed);
  const int32_t capacity = RecordWordCapacity(h);
  return used < 0 ? 0 : (used > capacity ? capacity : used);
}

void SetRecordWordsUsed(FrameworkHeader* h, int32_t words) {
  WriteHeader(h, kHdrRecordWordsUsed, words);
}

int32_t RecordWordCapacity(const FrameworkHeader* h) {
  const int32_t bytes = RegionSize(h, kRecordRegion);
  return bytes > 0 ? bytes / 4 : 0;
}

// Does no range check; callers must have bounded the index already.
uint8_t* RecordWordAddress(FrameworkHeader* h, int32_t index) {
  return RegionStart(h, kRecordRegion) + int64_t{index} * 4;
}

int32_t RecordWord(FrameworkHeader* h, int32_t index) {
  return LoadI32(RecordWordAddress(h, index));
}

void SetRecordWord(FrameworkHeader* h, int32_t index, int32_t value) {
  StoreI32(RecordWordAddress(h, index), value);
}

// Returns 0 for an index that starts no complete record, so callers test for 0 before using the
// length.
int32_t RecordLengthAt(FrameworkHeader* h, int32_t index) {
  const int32_t used = RecordWordsUsed(h);
  if (index < 0 || int64_t{index} + kRecordFrameWords > used) return 0;
  const int32_t length = RecordWord(h, index + kRecordLengthWord);
  if (length < kRecordFrameWords || length > used - index) return 0;
  return length;
}

bool ReadStringField(FrameworkHeader* h, int32_t index, int32_t end, const char** text,
                     int32_t* length) {
  if (index < 0 || index >= end) return false;
  const int32_t n = RecordWord(h, index);
  // Leaves at least one byte behind the text within the bound: with index 10 and end 13, two words
  // (8 bytes) follow the length, so n may be at most 7.
  if (n < 0 || n > (end - index - 1) * 4 - 1) return false;
  *text = reinterpret_cast<const char*>(RecordWordAddress(h, index + kStringFieldTextWord));
  *length = n;
  return true;
}

// All or nothing: with capacity 100 and 96 used, 4 words fit and 5 are refused with the stream
// unchanged.
Status AppendRecordWords(FrameworkHeader* h, const int32_t* words, int32_t count) {
  const int32_t used = RecordWordsUsed(h);
  if (count > RecordWordCapacity(h) - used) return kKxNotEnoughMemoryForFile;
  for (int32_t i = 0; i < count; ++i) SetRecordWord(h, used + i, words[i]);
  SetRecordWordsUsed(h, used + count);
  return kOk;
}

Status AppendStringField(FrameworkHeader* h, const char* text, int32_t length) {
  const int32_t used = RecordWordsUsed(h);
  const int32_t words = StringFieldWords(length);
  if (length < 0 || words > RecordWordCapacity(h) - used) return kKxNotEnoughMemoryForFile;
  uint8_t* field = RecordWordAddress(h, used);
  // Clears the padding behind the text too, so no stale bytes stay in the field.
  std::memset(field, 0, static_cast<size_t>(words) * 4);
  StoreI32(field, length);
  if (length > 0) std::memcpy(field + 4 * kStringFieldTextWord, text, static_cast<size_t>(length));
  SetRecordWordsUsed(h, used + words);
  return kOk;
}

// Sets the outputs only on success; *at is a word index from the region start.
bool DataRecordValuesAt(FrameworkHeader* h, int32_t recordIndex, int32_t* at, int32_t* cells) {
  const int32_t length = RecordLengthAt(h, recordIndex);
  if (length == 0 || RecordWord(h, recordIndex + kRecordKindWord) != kRecordData) return false;
  const int32_t end = recordIndex + length;
  const char* text = nullptr;
  int32_t n = 0;
  if (!ReadStringField(h, recordIndex + kRecordPayloadWord, end, &text, &n)) return false;
  // Computed in 64 bits, so a corrupt count cannot overflow the end test below.
  const int64_t values = int64_t{recordIndex} + kRecordPayloadWord + StringFieldWords(n);
  if (values + kValueRecordHeaderWords > end) return false;
  const int32_t count = RecordWord(h, static_cast<int32_t>(values) + kValueRecordCellsWord);
  // The record fills the rest of the data record exactly.
  if (count < 0 || values + kValueRecordHeaderWords + 2 * int64_t{count} != end) return false;
  *at = static_cast<int32_t>(values);
  *cells = count;
  return true;
}

bool ReadDataRecordValues(FrameworkHeader* h, int32_t recordIndex, std::vector<double>* record) {
  int32_t at = 0;
  int32_t cells = 0;
  if (!DataRecordValuesAt(h, recordIndex, &at, &cells)) return false;
  record->resize(static_cast<size_t>(kValueRecordHeaderWords / 2 + int64_t{cells}));
  // Each cell takes two words, hence one double; copying bytes avoids needing 8-byte alignment in
  // the region.
  std::memcpy(record->data(), RecordWordAddress(h, at), record->size() * 8);
  return true;
}

}  // namespace kx
