// Saving the framework regions before a command and putting them back:
// windows, lists, names, store values and the header return to what they
// were, whatever the command did in between.
#include "shell/host/framework_snapshot.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "app/framework/name_table.h"
#include "app/framework/state_store.h"
#include "app/framework/window_records.h"
#include "lib/figure_records/display_list.h"
#include "shell/host/framework_host.h"

namespace kx {
namespace {

TEST(FrameworkSnapshot, EveryRegionReturnsToTheSavedState) {
  FrameworkHost host;
  ASSERT_EQ(OpenFrameworkHost(&host, 1 << 20, 0), kOk);
  FrameworkHeader* h = HostHeader(&host);
  uint8_t* store = RegionStart(h, kStateRegion);
  uint8_t* names = RegionStart(h, kNameRegion);
  double* heap = DisplayListHeapOf(h);

  int32_t first = -1, code = 0;
  ASSERT_EQ(CreateWindowRecord(h, &first), kOk);
  ASSERT_EQ(InternName("kept", names, -1, &code), kOk);
  ASSERT_EQ(AddStateVariable(store, first, code, 0), kOk);
  ASSERT_EQ(ClearStateTable(store, first), kOk);
  double* data = nullptr;
  ASSERT_EQ(SetStateValue(store, first, LevelsBack{0}, code, 3, &data), kOk);
  data[2] = 7;
  ASSERT_EQ(BeginDisplayListBlock(true, first, h), kOk);
  SetOpenDisplayListUsed(h, 5);
  EndDisplayListBlock(h);

  std::vector<uint8_t> saved;
  SaveFrameworkState(h, &saved);
  const int64_t inUse = FrameworkMemoryInUse(h);
  const int32_t heapLength = HeapLength(heap);

  // What a command may do: new windows and names, values, lists, styles.
  int32_t second = -1;
  ASSERT_EQ(CreateWindowRecord(h, &second), kOk);
  int32_t other = 0;
  ASSERT_EQ(InternName("added", names, -1, &other), kOk);
  ASSERT_EQ(SetStateValue(store, first, LevelsBack{0}, code, 200, &data), kOk);
  ASSERT_EQ(BeginDisplayListBlock(true, second, h), kOk);
  SetOpenDisplayListUsed(h, 40);
  BytesAt(HeaderBytes(h), kHdrDefaultFigureStyle)[0] = 99;

  RestoreFrameworkState(h, saved);
  EXPECT_EQ(WindowCount(h), 1);
  EXPECT_EQ(ReadHeader(h, kHdrNextWindowId), 1);
  EXPECT_EQ(ReadHeader(h, kHdrOpenBlockWindow), -1);
  EXPECT_EQ(HeapLength(heap), heapLength);
  EXPECT_EQ(FrameworkMemoryInUse(h), inUse);
  EXPECT_NE(BytesAt(HeaderBytes(h), kHdrDefaultFigureStyle)[0], 99);
  int32_t found = 0;
  EXPECT_EQ(LookupName("added", names, -1, &found), kKxVariableNotFound);
  int32_t units = 0;
  const double* value = nullptr;
  ASSERT_EQ(GetStateValue(store, first, LevelsBack{0}, code, &units, &value), kOk);
  EXPECT_EQ(units, 3);
  EXPECT_EQ(value[2], 7);
  int32_t position = 0, length = 0;
  ASSERT_TRUE(FindDisplayListBlock(heap, first, &position, &length));
  EXPECT_EQ(length, 5);
  EXPECT_FALSE(FindDisplayListBlock(heap, second, &position, &length));
  // The restored memory works on: the room the command took is free again.
  int32_t capacity = 0, total = 0;
  FindLargestFreeBlock(heap, true, &position, &capacity, &total);
  EXPECT_EQ(total, heapLength - 7);
  ASSERT_EQ(SetStateValue(store, first, LevelsBack{0}, code, 50, &data), kOk);
  int32_t again = -1;
  ASSERT_EQ(CreateWindowRecord(h, &again), kOk);
  EXPECT_EQ(again, 1);
  CloseFrameworkHost(&host);
}

}  // namespace
}  // namespace kx
