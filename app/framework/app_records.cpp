// Word access to the record stream of the record region. Addresses are
// derived from the header on every call and never kept.
#include "app/framework/app_records.h"

#include <cstring>

#include "app/framework/framework_errors.h"
#include "engine/core/status.h"
#include "engine/core/value.h"

namespace kx {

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

uint8_t* RecordWordAddress(FrameworkHeader* h, int32_t index) {
  return RegionStart(h, kRecordRegion) + int64_t{index} * 4;
}

int32_t RecordWord(FrameworkHeader* h, int32_t index) {
  return LoadI32(RecordWordAddress(h, index));
}

void SetRecordWord(FrameworkHeader* h, int32_t index, int32_t value) {
  StoreI32(RecordWordAddress(h, index), value);
}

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
  if (n < 0 || n > (end - index - 1) * 4 - 1) return false;
  *text = reinterpret_cast<const char*>(RecordWordAddress(h, index + kStringFieldTextWord));
  *length = n;
  return true;
}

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
  std::memset(field, 0, static_cast<size_t>(words) * 4);
  StoreI32(field, length);
  if (length > 0) std::memcpy(field + 4 * kStringFieldTextWord, text, static_cast<size_t>(length));
  SetRecordWordsUsed(h, used + words);
  return kOk;
}

}  // namespace kx
