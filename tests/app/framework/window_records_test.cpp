// Window records: creation, deletion in creation order, host data through
// the single-window flag, the current window, and the display-list block
// a window opens and commits.
#include "app/framework/window_records.h"
#include "engine/machine/sandbox.h"

#include <gtest/gtest.h>

#include <vector>

#include "app/framework/state_store.h"
#include "lib/figure_records/display_list.h"
#include "lib/figure_records/subplot_record.h"
#include "tests/app/framework/framework_fixture.h"

namespace kx {
namespace {

class WindowRecordTest : public testing::FrameworkTest {
 protected:
  std::vector<int32_t> IdsInOrder() {
    std::vector<int32_t> ids;
    for (int32_t i = 0; i < WindowCount(h()); ++i) ids.push_back(WindowIdOf(WindowRecordAt(h(), i)));
    return ids;
  }
};

TEST_F(WindowRecordTest, NewWindowDefaults) {
  const int32_t id = fm.NewWindow();
  ASSERT_EQ(id, 0);
  const uint8_t* w = FindWindowRecord(id, h());
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(WindowFlags(w), kUpdateVariables);
  EXPECT_EQ(ReadField(w, kWinLanguage), -2);
  EXPECT_EQ(ReadField(w, kWinPendingHandler), -1);
  EXPECT_EQ(ReadField(w, kWinHostHandle), 0);
  EXPECT_EQ(ReadField(w, kWinLastIdle), -1);
  EXPECT_EQ(ReadField(w, kWinIdleEnabled), 1);
  EXPECT_EQ(ReadField(w, kWinRows), 1);
  EXPECT_EQ(ReadField(w, kWinColumns), 1);
  EXPECT_EQ(ReadField(w, kWinSubplotCapacity), 25);
  EXPECT_EQ(ReadField(BytesAt(w, kWinSubplots), kSpFigure), kNoFigure);
  EXPECT_EQ(ReadField(BytesAt(w, kWinSubplots), kSpOptions), kDefaultSubplotOptions);
  EXPECT_EQ(std::memcmp(BytesAt(w, kWinFigureStyle),
                        BytesAt(HeaderBytes(h()), kHdrDefaultFigureStyle), 624),
            0);
  // The window's variables are declared in its state table.
  for (int32_t code : {100, 102, 101, 103, 104, 105, 106, 107, 108, 38}) {
    EXPECT_TRUE(IsStateVariable(fm.store(), id, code)) << code;
  }
  // The heap gave up the record's room.
  EXPECT_EQ(HeapLength(fm.heap()), (fm.region(kPlotRegion) - 31000) / 8 - 4);
}

TEST_F(WindowRecordTest, DeletingTheFirstOfThreeKeepsTheOthersInOrder) {
  for (int i = 0; i < 3; ++i) ASSERT_EQ(fm.NewWindow(), i);
  WriteHeader(h(), kHdrCurrentWindow, 0);
  WriteField(FindWindowRecord(2, h()), kWinUiOptions, 77);
  DeleteWindowRecord(h(), 0);
  EXPECT_EQ(IdsInOrder(), (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(ReadField(FindWindowRecord(2, h()), kWinUiOptions), 77);
  EXPECT_EQ(ReadHeader(h(), kHdrCurrentWindow), -1);  // it was the current one
  EXPECT_FALSE(IsStateVariable(fm.store(), 0, 100));
  EXPECT_EQ(HeapLength(fm.heap()), (fm.region(kPlotRegion) - 2 * 31000) / 8 - 4);
  EXPECT_EQ(fm.NewWindow(), 3);
  EXPECT_EQ(IdsInOrder(), (std::vector<int32_t>{1, 2, 3}));
}

TEST_F(WindowRecordTest, HostDataWithTheSingleWindowFlag) {
  ASSERT_EQ(ReadHeader(h(), kHdrSingleWindow), 1);
  const int32_t a = fm.NewWindow();
  WriteHeader(h(), kHdrCurrentWindow, a);
  EXPECT_EQ(SetWindowHostData(57, h(), 0xABCD), a);  // any id stands for the one window
  uint32_t data = 0;
  EXPECT_EQ(GetWindowHostData(-1, h(), &data), a);
  EXPECT_EQ(data, 0xABCDu);

  const int32_t b = fm.NewWindow();
  EXPECT_EQ(GetWindowHostData(57, h(), &data), -1);
  EXPECT_EQ(data, 0u);
  EXPECT_EQ(SetWindowHostData(b, h(), 0x1234), a);
  EXPECT_EQ(GetWindowHostData(b, h(), &data), a);
  EXPECT_EQ(data, 0x1234u);
  EXPECT_EQ(GetWindowHostData(-1, h(), &data), a);  // the current window
  EXPECT_EQ(data, 0xABCDu);

  WriteHeader(h(), kHdrSingleWindow, 0);
  DeleteWindowRecord(h(), b);
  EXPECT_EQ(GetWindowHostData(57, h(), &data), -1);  // without the flag only exact ids
}

TEST_F(WindowRecordTest, FlagsSandboxAndRepaintOrder) {
  const int32_t a = fm.NewWindow(), b = fm.NewWindow(), c = fm.NewWindow();
  AddWindowFlags(FindWindowRecord(b, h()), kUpdateRepaint);
  AddWindowFlags(FindWindowRecord(c, h()), kUpdateRepaint);
  EXPECT_EQ(NextWindowToRepaint(-1, h()), b);
  EXPECT_EQ(NextWindowToRepaint(b, h()), c);
  EXPECT_EQ(NextWindowToRepaint(c, h()), -1);
  EXPECT_TRUE(WindowNeedsRepaint(c, h()));
  EXPECT_FALSE(WindowNeedsRepaint(a, h()));
  MarkAllWindowsUpdated(h());
  EXPECT_TRUE(WindowFlags(FindWindowRecord(a, h())) & kUpdateEvent);
  ClearWindowFlags(FindWindowRecord(a, h()), 0xFFFF);
  SetWindowSandbox(a, h(), true);
  EXPECT_TRUE(IsWindowSandboxed(a, h()));
  EXPECT_EQ(WindowFlags(FindWindowRecord(a, h())), kUpdateVariables);
  EXPECT_FALSE(IsWindowSandboxed(99, h()));
  EXPECT_EQ(GetWindowUpdateFlags(99, h()), nullptr);
}

// A window belongs to its maker and to the maker's maker, never to a window
// that made neither; a chain of makers that loops (as a dump may hold)
// ends the walk. Code that came from no window owns what it made by its
// origin token; a maker of -1 (such code whose run has ended) is no one's.
TEST_F(WindowRecordTest, WindowsBelongToTheWindowsWhoseRestrictedCodeMadeThem) {
  const int32_t a = fm.NewWindow(), b = fm.NewWindow(), c = fm.NewWindow();
  const int32_t d = fm.NewWindow(), e = fm.NewWindow(), f = fm.NewWindow();
  const int32_t g = fm.NewWindow(), k = fm.NewWindow();
  auto made = [&](int32_t id, int32_t maker) {
    WriteField(FindWindowRecord(id, h()), kWinUntrustedMade, 1);
    WriteField(FindWindowRecord(id, h()), kWinMaker, maker);
  };
  made(b, a);  // a made b, b made c
  made(c, b);
  made(d, -1);  // made outside every instance
  made(e, f);   // e and f made each other
  made(f, e);
  made(g, kFirstOriginToken - 3);  // made by code from no window
  made(k, g);
  struct Row {
    int32_t target, owner;
    bool belongs;
  };
  const Row rows[] = {
      {a, a, true},
      {b, a, true},
      {c, a, true},
      {c, b, true},
      {a, b, false},
      {b, c, false},
      {d, -1, false},
      {d, a, false},
      {a, -1, false},
      {e, f, true},
      {e, a, false},
      {99, a, false},
      {-1, a, false},
      {-1, -1, false},
      {g, kFirstOriginToken - 3, true},
      {k, kFirstOriginToken - 3, true},
      {g, kFirstOriginToken - 4, false},
      {g, kFirstOriginToken, false},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(WindowBelongsTo(h(), r.target, r.owner), r.belongs) << r.target << " of " << r.owner;
  }
}

TEST_F(WindowRecordTest, DisplayListBlockOpenedAppendedAndCommitted) {
  const int32_t id = fm.NewWindow();
  ASSERT_EQ(BeginDisplayListBlock(true, id, h()), kOk);
  OpenDisplayList list;
  ASSERT_TRUE(GetOpenDisplayList(h(), &list));
  EXPECT_EQ(list.used, 0);
  EXPECT_EQ(list.capacity, HeapLength(fm.heap()) - 2);
  AppendSubplotMarker(&list.used, list.data, 0);
  SetOpenDisplayListUsed(h(), list.used);
  EndDisplayListBlock(h());
  EXPECT_EQ(ReadHeader(h(), kHdrOpenBlockWindow), -1);
  int32_t position = 0, length = 0;
  ASSERT_TRUE(FindDisplayListBlock(fm.heap(), id, &position, &length));
  EXPECT_EQ(length, 5);
  // Reopened to append: the marker is still there.
  ASSERT_EQ(BeginDisplayListBlock(false, id, h()), kOk);
  ASSERT_TRUE(GetOpenDisplayList(h(), &list));
  EXPECT_EQ(list.used, 5);
  EXPECT_EQ(list.data[0], 78);
  // A block left empty leaves the window without a list.
  EndDisplayListBlock(h());
  ASSERT_EQ(BeginDisplayListBlock(true, id, h()), kOk);
  EndDisplayListBlock(h());
  EXPECT_FALSE(FindDisplayListBlock(fm.heap(), id, &position, &length));
}

TEST_F(WindowRecordTest, CreatingAWindowWhileABlockIsOpenKeepsTheBlock) {
  const int32_t a = fm.NewWindow();
  ASSERT_EQ(BeginDisplayListBlock(true, a, h()), kOk);
  OpenDisplayList list;
  ASSERT_TRUE(GetOpenDisplayList(h(), &list));
  for (int i = 0; i < 10; ++i) list.data[i] = i;
  SetOpenDisplayListUsed(h(), 10);
  // The heap shrinks (and compacts) for the new record.
  ASSERT_GE(fm.NewWindow(), 0);
  ASSERT_TRUE(GetOpenDisplayList(h(), &list));
  EXPECT_EQ(list.windowId, a);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(list.data[i], i);
  EndDisplayListBlock(h());
  int32_t position = 0, length = 0;
  ASSERT_TRUE(FindDisplayListBlock(fm.heap(), a, &position, &length));
  EXPECT_EQ(length, 10);
}

// Appends a record {code, -1, -1, payload length} whose payload double
// `countAt` holds the count (the rest zero) to the open list.
void AppendCountedRecord(OpenDisplayList* list, int32_t code, int32_t length, int32_t countAt,
                         int32_t count) {
  double* r = list->data + list->used;
  r[0] = code;
  r[1] = -1;
  r[2] = -1;
  r[3] = length;
  for (int32_t k = 0; k < length; ++k) r[4 + k] = 0;
  r[4 + countAt] = count;
  list->used += 4 + length;
}

// The room to draw is that of the largest record of any list's 2-D
// sections (a 3-D subplot draws through its own buffer), and the free room
// counts the open block's unused part as it will be once committed.
TEST_F(WindowRecordTest, TheDrawingRoomIsThatOfTheLargestRecordInTwoDimensions) {
  const int32_t a = fm.NewWindow();
  const int32_t b = fm.NewWindow();
  WriteField(SubplotOf(FindWindowRecord(a, h()), 1), kSp3D, 1);
  ASSERT_EQ(BeginDisplayListBlock(true, a, h()), kOk);
  OpenDisplayList list;
  ASSERT_TRUE(GetOpenDisplayList(h(), &list));
  AppendSubplotMarker(&list.used, list.data, 0);
  AppendCountedRecord(&list, kDlLine2D, 9 + 2 * 10, 8, 10);  // 10 points
  AppendSubplotMarker(&list.used, list.data, 1);
  AppendCountedRecord(&list, kDlLine3D, 9 + 3 * 1000, 8, 1000);  // drawn in 3-D
  const int32_t lengthA = list.used;
  SetOpenDisplayListUsed(h(), list.used);
  EndDisplayListBlock(h());
  EXPECT_EQ(LargestDrawingRoom(h()), PointRunDrawingDoubles(10));
  ASSERT_EQ(BeginDisplayListBlock(true, b, h()), kOk);
  ASSERT_TRUE(GetOpenDisplayList(h(), &list));
  AppendSubplotMarker(&list.used, list.data, 0);
  AppendCountedRecord(&list, kDlCircle, 5 + 3 * 30, 4, 30);  // 30 circles
  const int32_t lengthB = list.used;
  SetOpenDisplayListUsed(h(), list.used);
  EXPECT_EQ(LargestDrawingRoom(h()), CircleDrawingDoubles(30));
  // Each list and the free block keep a head of two doubles.
  const int64_t free = HeapLength(fm.heap()) - lengthA - lengthB - 6;
  EXPECT_EQ(FreeDrawingRoom(h()), free);
  EndDisplayListBlock(h());
  EXPECT_EQ(FreeDrawingRoom(h()), free);
  EXPECT_EQ(LargestDrawingRoom(h()), CircleDrawingDoubles(30));
}

}  // namespace
}  // namespace kx
