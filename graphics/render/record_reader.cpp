// Checked record reading: the saturating count conversion and the record
// header walk.
#include "graphics/render/record_reader.h"

#include <cmath>

namespace kx {

// Converts untrusted doubles to counts and steps through a list, ReadRecord taking a header and
// NextRecordPosition finding the next one. The limits are tested before the cast, which is
// undefined for values outside int32.
int32_t SaturatingCount(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return 2147483647;
  if (v <= -2147483648.0) return -2147483647 - 1;
  return static_cast<int32_t>(v);
}

bool ReadRecord(double* list, int64_t position, int64_t end, RecordView* record) {
  if (list == nullptr || position < 0 || end - position < kRecordHeaderDoubles) return false;
  record->list = list;
  record->position = position;
  record->code = SaturatingCount(list[position + kRecordCode]);
  int64_t n = SaturatingCount(list[position + kRecordPayloadLength]);
  if (n < 0) n = 0;
  const int64_t room = end - position - kRecordHeaderDoubles;
  // With 10 doubles stated and 4 left, the length is 4.
  record->length = n < room ? n : room;
  return true;
}

// Uses the stated length, not the cut one, so after a cut record the position lies past the end
// and ReadRecord returns false.
int64_t NextRecordPosition(const RecordView& record) {
  int64_t n = SaturatingCount(record.list[record.position + kRecordPayloadLength]);
  if (n < 0) n = 0;
  return record.position + kRecordHeaderDoubles + n;
}

}  // namespace kx
