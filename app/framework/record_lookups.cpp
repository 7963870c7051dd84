// Placeholder of the record lookups: no compiled application records exist
// yet, so every instance reads as one without an application. The
// application compiler replaces this file with the walks over the record
// stream; every caller already goes through these functions.
#include "app/framework/record_lookups.h"


namespace kx {

namespace {

constexpr int kUndefinedElement = 10042;
constexpr int kNonexistentInstance = 10043;

}  // namespace

int FindApplicationHeader(FrameworkHeader* h, int32_t id, int32_t* index) {
  (void)h;
  (void)id;
  *index = -1;
  return kNonexistentInstance;
}

int FindSectionRecord(int32_t id, FrameworkHeader* h, int32_t kind, const char** text,
                      int32_t* length) {
  (void)kind;
  *text = nullptr;
  *length = 0;
  int32_t header = 0;
  const int status = FindApplicationHeader(h, id, &header);
  return status != 0 ? status : kUndefinedElement;
}

bool HasFigureRecords(FrameworkHeader* h, int32_t id) {
  (void)h;
  (void)id;
  return false;
}

int FigureRecordName(FrameworkHeader* h, int32_t id, int32_t figure, const char** name,
                     int32_t* length) {
  (void)figure;
  *name = nullptr;
  *length = 0;
  int32_t header = 0;
  const int status = FindApplicationHeader(h, id, &header);
  return status != 0 ? status : kUndefinedElement;
}

int FigureHandlerPositions(FrameworkHeader* h, int32_t id, int32_t figure, int32_t itemId,
                           int32_t positions[11]) {
  (void)figure;
  (void)itemId;
  for (int k = 0; k < 11; ++k) positions[k] = -2;
  int32_t header = 0;
  return FindApplicationHeader(h, id, &header);
}

bool FigureHasMouseHandlerRecords(FrameworkHeader* h, int32_t id, int32_t figure) {
  (void)h;
  (void)id;
  (void)figure;
  return false;
}

}  // namespace kx
