// Saving and restoring the framework regions around a command. Each part
// is stored as its length and its bytes, in an order in which every part's
// place follows from the parts restored before it (the header first); the
// free space after the used part of a heap is written back as one free
// block.
#include "shell/host/framework_snapshot.h"

#include <cstring>

#include "app/framework/name_table.h"
#include "app/framework/state_store.h"
#include "app/framework/window_records.h"
#include "lib/figure_records/display_list.h"

namespace kx {

namespace {

enum PartIndex : int { kHeader, kHeap, kWindows, kRecords, kNames, kStoreTables, kStoreHeap, kParts };

// Where part k lies in the block (after the parts before it are in place)
// and, when saving, how many bytes it has.
uint8_t* PartAddress(FrameworkHeader* h, int k) {
  switch (k) {
    case kHeader:
      return HeaderBytes(h);
    case kHeap:
      return reinterpret_cast<uint8_t*>(DisplayListHeapOf(h));
    case kWindows: {
      const int32_t n = WindowCount(h);
      return n > 0 ? WindowRecordAt(h, n - 1) : RegionStart(h, kPlotRegion);
    }
    case kRecords:
      return RegionStart(h, kRecordRegion);
    case kNames:
      return RegionStart(h, kNameRegion);
    case kStoreTables:
      return RegionStart(h, kStateRegion);
    default:
      return StateHeapStart(RegionStart(h, kStateRegion));
  }
}

int64_t PartBytes(FrameworkHeader* h, int k) {
  switch (k) {
    case kHeader:
      return kFrameworkHeaderBytes;
    case kHeap:
      return (int64_t{DisplayListHeapExtent(DisplayListHeapOf(h))} + 1) * 8;
    case kWindows:
      return int64_t{WindowCount(h)} * kWindowRecordBytes;
    case kRecords: return int64_t{ReadHeader(h, kHdrRecordWordsUsed)} * 4;
    case kNames:
      return kNameTableHeadBytes +
             int64_t{NameTableCount(RegionStart(h, kNameRegion))} * kNameEntryBytes;
    case kStoreTables:
      return StateTableBytesInUse(RegionStart(h, kStateRegion));
    default:
      return int64_t{StateHeapExtent(RegionStart(h, kStateRegion))} * 8;
  }
}

}  // namespace

void SaveFrameworkState(FrameworkHeader* h, std::vector<uint8_t>* saved) {
  int64_t bytes[kParts];
  int64_t total = 0;
  for (int k = 0; k < kParts; ++k) {
    bytes[k] = PartBytes(h, k);
    total += 8 + bytes[k];
  }
  saved->resize(static_cast<size_t>(total));
  uint8_t* out = saved->data();
  for (int k = 0; k < kParts; ++k) {
    std::memcpy(out, &bytes[k], 8);
    std::memcpy(out + 8, PartAddress(h, k), static_cast<size_t>(bytes[k]));
    out += 8 + bytes[k];
  }
}

void RestoreFrameworkState(FrameworkHeader* h, const std::vector<uint8_t>& saved) {
  const uint8_t* in = saved.data();
  for (int k = 0; k < kParts; ++k) {
    int64_t bytes = 0;
    std::memcpy(&bytes, in, 8);
    std::memcpy(PartAddress(h, k), in + 8, static_cast<size_t>(bytes));
    in += 8 + bytes;
    if (k == kHeap) FreeDisplayListTail(DisplayListHeapOf(h), static_cast<int32_t>(bytes / 8 - 1));
    if (k == kStoreHeap) {
      FreeStateHeapTail(RegionStart(h, kStateRegion), static_cast<int32_t>(bytes / 8));
    }
  }
}

}  // namespace kx
