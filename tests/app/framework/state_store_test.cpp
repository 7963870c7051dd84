// The instance state store: levels, undo and redo, not-dumpable
// variables, making room by compaction and by dropping levels, level
// checks, and the restore of a dumped store.
#include "app/framework/state_store.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <type_traits>
#include <vector>

#include "engine/machine_tables/dump_blocks.h"
#include "engine/machine_tables/value.h"

namespace kx {
namespace {

constexpr int32_t kWindow = 4;
constexpr int32_t kA = 200, kB = 201, kHidden = 202;

// Every call names the store, then the window; a level has a type of its
// own, so a call that swaps a level and a variable code does not compile.
template <auto F, typename... Args>
constexpr bool kTakes = std::is_invocable_v<decltype(F), Args...>;
using StoreBytes = const uint8_t*;
static_assert(kTakes<IsStateValueSet, StoreBytes, int32_t, LevelsBack, int32_t>);
static_assert(!kTakes<IsStateValueSet, StoreBytes, int32_t, int32_t, LevelsBack>);
static_assert(!kTakes<IsStateValueSet, StoreBytes, int32_t, int32_t, int32_t>);
static_assert(kTakes<IsStateSlotOtherThanAt, StoreBytes, int32_t, int32_t, LevelIndex>);
static_assert(!kTakes<IsStateSlotOtherThanAt, StoreBytes, int32_t, LevelIndex, int32_t>);
static_assert(!kTakes<IsStateSlotOtherThanAt, StoreBytes, int32_t, int32_t, LevelsBack>);
static_assert(!kTakes<ClearChangeMarks, uint8_t*, int32_t, int32_t>);
static_assert(!kTakes<ClearStateTable, int32_t, uint8_t*>);

class StateStoreTest : public ::testing::Test {
 protected:
  std::vector<uint8_t> region = std::vector<uint8_t>(16384);
  uint8_t* store = region.data();

  void SetUp() override {
    ASSERT_EQ(InitStateStore(store, 16384), kOk);
    ASSERT_EQ(CreateStateTable(store, kWindow), kOk);
    ASSERT_EQ(AddStateVariable(store, kWindow, kA, 0), kOk);
    ASSERT_EQ(AddStateVariable(store, kWindow, kB, 0), kOk);
    ASSERT_EQ(AddStateVariable(store, kWindow, kHidden, kStateFlagNotDumpable), kOk);
    ASSERT_EQ(ClearStateTable(store, kWindow), kOk);
  }

  // Stores a value of `units` units whose first data unit is `mark`.
  Status Store(int32_t code, int32_t units, double mark, int32_t back = 0, bool dropLevels = true) {
    double* data = nullptr;
    const Status status =
        SetStateValue(store, kWindow, LevelsBack{back}, code, units, &data, dropLevels);
    if (status == 0 && data != nullptr) data[0] = mark;
    return status;
  }
  double Mark(int32_t code, int32_t back = 0) {
    int32_t units = 0;
    const double* data = nullptr;
    if (GetStateValue(store, kWindow, LevelsBack{back}, code, &units, &data) != 0 ||
        data == nullptr)
      return -1;
    return data[0];
  }
  std::pair<int32_t, int32_t> Levels() {
    int32_t levels = 0, current = 0;
    (void)GetStateLevels(store, kWindow, &levels, &current);  // a missing table reads as no levels
    return {levels, current};
  }
  int32_t HeapUnits() { return LoadI32(store + 16); }
};

TEST_F(StateStoreTest, SixteenPushesKeepSixteenLevels) {
  for (int i = 0; i < 16; ++i) {
    ASSERT_EQ(PushUndoLevel(store, kWindow), kOk);
    ASSERT_EQ(Store(kA, 3, i), kOk);
  }
  EXPECT_EQ(Levels(), std::make_pair(16, 15));
  int undos = 0;
  while (StateUndo(store, kWindow) == 0) ++undos;
  EXPECT_EQ(undos, 15);
  EXPECT_EQ(StateUndo(store, kWindow), kKxCannotUndo);
  EXPECT_EQ(Mark(kA), 0);  // the oldest kept level holds the first push's value
  EXPECT_EQ(StateRedo(store, kWindow), kOk);
  EXPECT_EQ(Mark(kA), 1);
}

TEST_F(StateStoreTest, StoringAfterUndoDiscardsTheRedoLevels) {
  ASSERT_EQ(Store(kA, 3, 1), kOk);
  ASSERT_EQ(PushUndoLevel(store, kWindow), kOk);
  ASSERT_EQ(Store(kA, 3, 2), kOk);
  ASSERT_EQ(PushUndoLevel(store, kWindow), kOk);
  ASSERT_EQ(Store(kA, 3, 3), kOk);
  ASSERT_EQ(StateUndo(store, kWindow), kOk);
  ASSERT_EQ(StateUndo(store, kWindow), kOk);
  EXPECT_EQ(Mark(kA), 1);
  ASSERT_EQ(PushUndoLevel(store, kWindow), kOk);
  ASSERT_EQ(Store(kA, 3, 9), kOk);
  EXPECT_EQ(Levels(), std::make_pair(2, 1));
  EXPECT_EQ(StateRedo(store, kWindow), kKxCannotRedo);
  EXPECT_EQ(Mark(kA, 1), 1);  // the level below is shared, unchanged
}

TEST_F(StateStoreTest, NotDumpableStoreDiscardsOlderLevels) {
  for (int i = 0; i < 4; ++i) {
    ASSERT_EQ(Store(kA, 3, i), kOk);
    ASSERT_EQ(PushUndoLevel(store, kWindow), kOk);
  }
  EXPECT_EQ(Levels(), std::make_pair(5, 4));
  ASSERT_EQ(Store(kHidden, 2, 7), kOk);
  EXPECT_EQ(Levels(), std::make_pair(1, 0));
  EXPECT_EQ(Mark(kHidden), 7);
  EXPECT_EQ(Mark(kA), 3);
}

TEST_F(StateStoreTest, LevelsBackAreCheckedAndMinusOneIsTheCurrentLevel) {
  ASSERT_EQ(PushUndoLevel(store, kWindow), kOk);
  ASSERT_EQ(PushUndoLevel(store, kWindow), kOk);
  EXPECT_EQ(Store(kA, 3, 1, 3), kKxNonexistentUndoSet);  // three back from level 2
  EXPECT_EQ(Store(kA, 3, 1, -2), kKxNonexistentUndoSet);
  ASSERT_EQ(Store(kA, 3, 5, -1), kOk);
  EXPECT_EQ(Mark(kA, 0), 5);
  EXPECT_EQ(Mark(kA, 2), -1);  // level 0 untouched
  int32_t units = 0;
  const double* data = nullptr;
  EXPECT_EQ(GetStateValue(store, kWindow, LevelsBack{-1}, kA, &units, &data),
            kKxNonexistentUndoSet);
  EXPECT_EQ(GetStateValue(store, kWindow, LevelsBack{0}, 999, &units, &data), kKxVariableNotFound);
  EXPECT_EQ(GetStateValue(store, 9, LevelsBack{0}, kA, &units, &data), kKxNonexistentUndoSet);
  EXPECT_EQ(DropUndoLevel(store, kWindow), kOk);
  EXPECT_EQ(DropUndoLevel(store, kWindow), kOk);
  EXPECT_EQ(DropUndoLevel(store, kWindow), kKxNonexistentUndoSet);  // only one level left
}

TEST_F(StateStoreTest, RoomComesFromCompactionThenOldLevelsThenRedoLevels) {
  const int32_t heap = HeapUnits();
  ASSERT_EQ(heap, 1788);
  // A fragmented heap: A, B and a small value, then B released; a value
  // larger than either free piece fits only after compaction.
  ASSERT_EQ(Store(kA, 500, 1), kOk);
  ASSERT_EQ(Store(kB, 500, 2), kOk);
  ASSERT_EQ(Store(kHidden, 10, 3), kOk);
  ASSERT_EQ(Store(kB, 0, 0), kOk);
  ASSERT_EQ(Store(kB, 780, 4), kOk);
  EXPECT_EQ(Mark(kA), 1);
  EXPECT_EQ(Mark(kHidden), 3);

  // Old levels go next; the level below the target stays.
  ASSERT_EQ(Store(kB, 0, 0), kOk);
  ASSERT_EQ(PushUndoLevel(store, kWindow), kOk);
  ASSERT_EQ(Store(kA, 500, 5), kOk);
  ASSERT_EQ(PushUndoLevel(store, kWindow), kOk);
  ASSERT_EQ(Store(kA, 500, 6), kOk);
  EXPECT_EQ(Levels(), std::make_pair(3, 2));
  ASSERT_EQ(Store(kB, 500, 7), kOk);
  EXPECT_EQ(Levels(), std::make_pair(2, 1));
  EXPECT_EQ(Mark(kA, 1), 5);
  EXPECT_EQ(Mark(kA), 6);

  // Then the redo levels.
  ASSERT_EQ(StateUndo(store, kWindow), kOk);
  ASSERT_EQ(Store(kB, 1000, 8), kOk);
  EXPECT_EQ(Levels(), std::make_pair(1, 0));
  EXPECT_EQ(Mark(kA), 5);

  // Then kKxVariableTooLargeForUndo, with the variable's value kept, whether or not dropping
  // levels was allowed.
  EXPECT_EQ(Store(kB, heap, 9), kKxVariableTooLargeForUndo);
  EXPECT_EQ(Store(kB, heap, 9, 0, false), kKxVariableTooLargeForUndo);
  EXPECT_EQ(Mark(kB), 8);
  EXPECT_EQ(Mark(kA), 5);
}

// Levels go for room only when the caller lets them (no larger store is to
// come) and when dropping them can make the room: levels dropped in vain
// would lose history and store nothing.
TEST_F(StateStoreTest, LevelsAreDroppedOnlyWhenAllowedAndOfUse) {
  struct Case {
    const char* what;
    int32_t units;
    bool dropLevels;
    Status status;
    std::pair<int32_t, int32_t> levels;
  };
  const Case cases[] = {
      {"room by dropping the oldest level", 500, true, kOk, {2, 1}},
      {"the same, a larger store to come", 500, false, kKxVariableTooLargeForUndo, {3, 2}},
      {"just room without the oldest level", 780, true, kOk, {2, 1}},
      {"no room even without every droppable level", 800, true, kKxVariableTooLargeForUndo, {3, 2}},
  };
  for (const Case& c : cases) {
    SetUp();
    ASSERT_EQ(HeapUnits(), 1788);
    for (int k = 0; k < 3; ++k) {
      if (k > 0) {
        ASSERT_EQ(PushUndoLevel(store, kWindow), kOk);
      }
      ASSERT_EQ(Store(kA, 500, k), kOk);
    }
    EXPECT_EQ(Store(kB, c.units, 9, 0, c.dropLevels), c.status) << c.what;
    EXPECT_EQ(Levels(), c.levels) << c.what;
    EXPECT_EQ(Mark(kA), 2) << c.what;
    EXPECT_EQ(Mark(kA, 1), 1) << c.what;
    EXPECT_EQ(Mark(kB), c.status == 0 ? 9 : -1) << c.what;
  }
}

TEST_F(StateStoreTest, MarksAndVariableCodes) {
  ASSERT_EQ(Store(kA, 3, 1), kOk);
  ASSERT_EQ(MarkStateChanged(store, kWindow, LevelsBack{0}, kA), kOk);
  EXPECT_TRUE(IsStateValueChanged(store, kWindow, LevelsBack{0}, kA));
  EXPECT_FALSE(IsStateValueSet(store, kWindow, LevelsBack{0}, kA));
  ASSERT_EQ(ClearChangeMarks(store, kWindow, LevelsBack{0}), kOk);
  EXPECT_FALSE(IsStateValueChanged(store, kWindow, LevelsBack{0}, kA));
  int32_t code = 0;
  ASSERT_EQ(StateVariableCode(store, kWindow, 2, false, &code), kOk);
  EXPECT_EQ(code, kHidden);
  EXPECT_EQ(StateVariableCode(store, kWindow, 2, true, &code), kKxVariableNotFound);
  EXPECT_TRUE(IsStateVariable(store, kWindow, kB));
  EXPECT_EQ(AddStateVariable(store, kWindow, kB, 0), kKxVariableExists);
  EXPECT_EQ(AddStateVariable(store, 99, kB, 0), kKxNonexistentUndoSet);
}

TEST_F(StateStoreTest, TablesOfSeveralWindowsAndADroppedTable) {
  ASSERT_EQ(CreateStateTable(store, 5), kOk);
  ASSERT_EQ(AddStateVariable(store, 5, kA, 0), kOk);
  ASSERT_EQ(ClearStateTable(store, 5), kOk);
  ASSERT_EQ(Store(kA, 3, 11), kOk);
  double* data = nullptr;
  ASSERT_EQ(SetStateValue(store, 5, LevelsBack{0}, kA, 3, &data), kOk);
  data[0] = 22;
  // A variable added to the first table after its levels exist.
  ASSERT_EQ(AddStateVariable(store, kWindow, 203, 0), kOk);
  EXPECT_FALSE(IsStateValueSet(store, kWindow, LevelsBack{0}, 203));
  EXPECT_EQ(Mark(kA), 11);
  int32_t units = 0;
  const double* value = nullptr;
  ASSERT_EQ(GetStateValue(store, 5, LevelsBack{0}, kA, &units, &value), kOk);
  EXPECT_EQ(value[0], 22);
  ASSERT_EQ(DropStateTable(store, kWindow), kOk);
  ASSERT_EQ(GetStateValue(store, 5, LevelsBack{0}, kA, &units, &value), kOk);
  EXPECT_EQ(value[0], 22);
  EXPECT_EQ(DropStateTable(store, kWindow), kKxNonexistentUndoSet);
}

TEST_F(StateStoreTest, TableAreaLimit) {
  std::vector<uint8_t> small(8192);
  ASSERT_EQ(InitStateStore(small.data(), 8192), kOk);  // 254 table words
  ASSERT_EQ(CreateStateTable(small.data(), 1), kOk);
  Status status = kOk;
  int32_t code = 300;
  while ((status = AddStateVariable(small.data(), 1, code, 0)) == 0) ++code;
  EXPECT_EQ(status, kKxTooManyVariablesForUndo);
  // With their levels five variables leave at least 128 of the 254 words.
  EXPECT_EQ(code - 300, 5);
  EXPECT_EQ(InitStateStore(small.data(), 8191), kKxTooSmallUndoBuffer);
}

TEST_F(StateStoreTest, CompactionClearsOnlyTheUnitsTheBlocksLeft) {
  // A (1 + 20 units), B (1 + 30), C (1 + 10), then B released: C moves
  // down by 31 units. The free tail beyond C is filled with a pattern that
  // compaction must not touch (a restored store's tail may be gigabytes).
  ASSERT_EQ(Store(kA, 20, 1), kOk);
  ASSERT_EQ(Store(kB, 30, 2), kOk);
  ASSERT_EQ(Store(kHidden, 10, 3), kOk);
  ASSERT_EQ(Store(kB, 0, 0), kOk);
  const int32_t start = LoadI32(store + 20);
  const int32_t length = HeapUnits();
  uint8_t* heap = store + int64_t{start} * 8;
  const int32_t oldExtent = 63;
  ASSERT_EQ(StateHeapExtent(store), oldExtent);
  std::memset(heap + (oldExtent + 1) * 8, 0xAB, static_cast<size_t>(length - oldExtent - 1) * 8);

  CompactStateStore(store);
  EXPECT_EQ(StateHeapExtent(store), 32);
  EXPECT_EQ(Mark(kA), 1);
  EXPECT_EQ(Mark(kHidden), 3);
  // One free block from unit 32 on; the units C left are zero.
  EXPECT_EQ(LoadI32(heap + 32 * 8), 0);
  EXPECT_EQ(LoadI32(heap + 32 * 8 + 4), length - 32 - 1);
  for (int32_t u = 33; u < oldExtent; ++u) {
    EXPECT_EQ(LoadI32(heap + u * 8) | LoadI32(heap + u * 8 + 4), 0) << "unit " << u;
  }
  for (int32_t u = oldExtent + 1; u < length; ++u) {
    ASSERT_EQ(heap[u * 8], 0xAB) << "unit " << u << " of " << length;
  }
}

// A level opened over a full history (15 steps back) holds the oldest
// level aside: the oldest comes back when the new level is dropped, or
// folded into the level below it, and goes only when the new level is
// kept. Compaction while it is held keeps it; nothing leaks either way.
TEST_F(StateStoreTest, AFullHistoryLosesItsOldestLevelOnlyWhenTheNewLevelIsKept) {
  const auto push = [](uint8_t* s) { return PushUndoLevel(s, kWindow); };
  struct Case {
    const char* what;
    int32_t levelsBefore;
    std::function<Status()> end;  // after a push and a store
    std::pair<int32_t, int32_t> levels;
    double oldest;  // the value of A at the oldest level then
  };
  const Case cases[] = {
      {"dropped", 16, [this] { return DropUndoLevel(store, kWindow); }, {16, 15}, 0},
      {"dropped, history not full",
       14,
       [this] { return DropUndoLevel(store, kWindow); },
       {14, 13},
       0},
      {"compacted, then dropped",
       16,
       [this] {
         CompactStateStore(store);
         return DropUndoLevel(store, kWindow);
       },
       {16, 15},
       0},
      {"kept", 16, [this] { return CommitUndoLevel(store, kWindow); }, {16, 15}, 1},
      {"kept by the undo that follows",
       16,
       [this] { return StateUndo(store, kWindow); },
       {16, 14},
       1},
      {"kept with every held level (a dump)",
       16,
       [this] {
         CommitHeldUndoLevels(store);
         return DropUndoLevel(store, kWindow);
       },
       {15, 14},
       1},
      // A press: mousedown's level, then a second that the release folds
      // into it; the press as a whole is kept.
      {"folded into a second level",
       16,
       [this, push] {
         if (Status status = push(store)) return status;
         if (Status status = Store(kB, 3, 98)) return status;
         return FoldUndoLevel(store, kWindow);
       },
       {16, 15},
       1},
  };
  for (const Case& c : cases) {
    SetUp();
    // A hole at the heap's start, so that compaction moves blocks.
    ASSERT_EQ(Store(kB, 40, -1), kOk);
    ASSERT_EQ(Store(kA, 3, 0), kOk);
    ASSERT_EQ(Store(kB, 0, 0), kOk);
    for (int i = 1; i < c.levelsBefore; ++i) {
      ASSERT_EQ(push(store), kOk);
      ASSERT_EQ(Store(kA, 3, i), kOk);
    }
    ASSERT_EQ(push(store), kOk) << c.what;
    ASSERT_EQ(Store(kA, 3, 99), kOk) << c.what;
    ASSERT_EQ(c.end(), kOk) << c.what;
    EXPECT_EQ(Levels(), c.levels) << c.what;
    // Every level back holds its own value, down to the oldest.
    for (int32_t back = 1; back <= c.levels.second; ++back) {
      EXPECT_EQ(Mark(kA, back), c.oldest + c.levels.second - back) << c.what << ", back " << back;
    }
    while (StateUndo(store, kWindow) == 0) {
    }
    EXPECT_EQ(Mark(kA), c.oldest) << c.what;
    // Nothing is left over once the table lets its values go.
    ASSERT_EQ(ClearStateTable(store, kWindow), kOk);
    EXPECT_EQ(StateHeapExtent(store), 0) << c.what;
  }
}

// A store short of room takes the held level first (it is older than every
// level in the table), before a level of the table goes.
TEST_F(StateStoreTest, AStoreShortOfRoomReleasesTheHeldLevelFirst) {
  ASSERT_EQ(Store(kA, 100, 0), kOk);
  for (int i = 1; i < 16; ++i) {
    ASSERT_EQ(PushUndoLevel(store, kWindow), kOk);
    ASSERT_EQ(Store(kA, 100, i), kOk);
  }
  ASSERT_EQ(PushUndoLevel(store, kWindow), kOk);
  ASSERT_EQ(Store(kA, 200, 99), kOk);
  EXPECT_EQ(Levels(), std::make_pair(16, 15));
  EXPECT_EQ(Mark(kA, 15), 1);
  // The held level went for the room: a drop now leaves the history short.
  ASSERT_EQ(DropUndoLevel(store, kWindow), kOk);
  EXPECT_EQ(Levels(), std::make_pair(15, 14));
  EXPECT_EQ(Mark(kA), 15);
  EXPECT_EQ(Mark(kA, 14), 1);
}

TEST_F(StateStoreTest, RestoreOfADumpedStore) {
  ASSERT_EQ(Store(kA, 3, 1), kOk);
  ASSERT_EQ(PushUndoLevel(store, kWindow), kOk);
  ASSERT_EQ(Store(kB, 5, 2), kOk);
  ASSERT_EQ(Store(kHidden, 0, 0), kOk);  // drops level 0: one level is left
  // The dump: header and tables, then the heap's used blocks (A: 1 + 3
  // units, B: 1 + 5 units), compact as the dump writer leaves it.
  const int32_t heapStart = LoadI32(store + 20);
  const int32_t tableBytes = 28 + 4 * LoadI32(store + 8);
  DumpStream writer;
  OpenMemoryDumpWriter(&writer);
  ASSERT_TRUE(WriteDumpBlock(store, static_cast<size_t>(tableBytes), &writer));
  ASSERT_TRUE(WriteDumpBlock(store + heapStart * 8, 10 * 8, &writer));

  std::vector<uint8_t> target(32768);
  ASSERT_EQ(InitStateStore(target.data(), 32768), kOk);
  DumpStream reader;
  OpenMemoryDumpReader(&reader, writer.bytes, writer.size);
  ASSERT_EQ(RestoreStateStore(&reader, target.data(), {tableBytes, 10}), kOk);
  CloseDumpStream(&writer);
  EXPECT_EQ(LoadI32(target.data()), 32768);
  EXPECT_EQ(target[24], 1);  // compacted
  // The free space lies at the end of the heap.
  const int32_t start = LoadI32(target.data() + 20);
  const int32_t length = LoadI32(target.data() + 16);
  EXPECT_EQ(LoadI32(target.data() + (start + 10) * 8), 0);
  EXPECT_EQ(LoadI32(target.data() + (start + 10) * 8 + 4), length - 10 - 1);
  int32_t units = 0;
  const double* value = nullptr;
  ASSERT_EQ(GetStateValue(target.data(), kWindow, LevelsBack{0}, kB, &units, &value), kOk);
  EXPECT_EQ(units, 5);
  EXPECT_EQ(value[0], 2);
  ASSERT_EQ(GetStateValue(target.data(), kWindow, LevelsBack{0}, kA, &units, &value), kOk);
  EXPECT_EQ(value[0], 1);
  // The restored store works on: a new level and a new value.
  ASSERT_EQ(PushUndoLevel(target.data(), kWindow), kOk);
  double* data = nullptr;
  ASSERT_EQ(SetStateValue(target.data(), kWindow, LevelsBack{0}, kA, 100, &data), kOk);
}

// A dumped store whose heap fits the region's bytes but not the heap the
// region's layout gives it (the tables take an eighth): the restore, and
// the resize of such a store laid out tightly, refuse before a byte moves.
TEST_F(StateStoreTest, ALayoutShorterThanTheHeapIsRefusedBeforeAnythingMoves) {
  constexpr int32_t kRegion = 16384;
  constexpr int32_t kGuard = 4096;
  // 1900 units: the region's 2048 units hold it with the tables; its
  // layout's heap (1788 units) does not.
  constexpr int32_t kHeapUnits = 1900;
  ASSERT_EQ(Store(kA, 3, 1), kOk);
  const int32_t tableBytes = StateTableBytesInUse(store);
  ASSERT_EQ(StateHeapExtent(store), 4);
  std::vector<uint8_t> tables(store, store + tableBytes);
  std::vector<uint8_t> heap(static_cast<size_t>(kHeapUnits) * 8, 0);
  std::memcpy(heap.data(), StateHeapStart(store), 4 * 8);
  StoreI32(heap.data() + 4 * 8 + 4, kHeapUnits - 4 - 1);  // one free block to the end
  ASSERT_FALSE(StateStoreHolds(kRegion, tableBytes, kHeapUnits));
  ASSERT_TRUE(StateStoreHolds(StateStoreBytesFor(tableBytes, kHeapUnits), tableBytes, kHeapUnits));

  const auto fresh = [&](std::vector<uint8_t>* target) {
    target->assign(kRegion + kGuard, 0xAB);
    ASSERT_EQ(InitStateStore(target->data(), kRegion), kOk);
  };
  const auto guardKept = [&](const std::vector<uint8_t>& target) {
    for (int32_t i = kRegion; i < kRegion + kGuard; ++i) {
      if (target[static_cast<size_t>(i)] != 0xAB) return false;
    }
    return true;
  };

  // The restore: refused with the memory code, so that the caller grows
  // the region or reports it.
  DumpStream writer;
  OpenMemoryDumpWriter(&writer);
  ASSERT_TRUE(WriteDumpBlock(tables.data(), tables.size(), &writer));
  ASSERT_TRUE(WriteDumpBlock(heap.data(), heap.size(), &writer));
  std::vector<uint8_t> target;
  fresh(&target);
  DumpStream reader;
  OpenMemoryDumpReader(&reader, writer.bytes, writer.size);
  EXPECT_EQ(RestoreStateStore(&reader, target.data(), {tableBytes, kHeapUnits}),
            kKxVariableTooLargeForUndo);
  EXPECT_TRUE(guardKept(target));
  // In a region of the size it asks for, the same dump restores.
  std::vector<uint8_t> roomy(static_cast<size_t>(StateStoreBytesFor(tableBytes, kHeapUnits)));
  ASSERT_EQ(InitStateStore(roomy.data(), static_cast<int32_t>(roomy.size())), kOk);
  OpenMemoryDumpReader(&reader, writer.bytes, writer.size);
  EXPECT_EQ(RestoreStateStore(&reader, roomy.data(), {tableBytes, kHeapUnits}), kOk);
  int32_t units = 0;
  const double* value = nullptr;
  ASSERT_EQ(GetStateValue(roomy.data(), kWindow, LevelsBack{0}, kA, &units, &value), kOk);
  EXPECT_EQ(value[0], 1);
  CloseDumpStream(&writer);

  // The resize itself, of the store as a restore lays it out (the tables
  // as tight as their words, the heap right after them).
  fresh(&target);
  std::memcpy(target.data(), tables.data(), tables.size());
  const int32_t capacity = (tableBytes - 28) / 4;
  const int32_t start = (4 * capacity + 35) / 8;
  std::memcpy(target.data() + start * 8, heap.data(), heap.size());
  StoreI32(target.data() + 8, capacity);
  StoreI32(target.data() + 16, kHeapUnits);
  StoreI32(target.data() + 20, start);
  StoreI32(target.data(), (start + kHeapUnits) * 8);
  const std::vector<uint8_t> before = target;
  EXPECT_EQ(ResizeStateStore(target.data(), kRegion), kKxVariableTooLargeForUndo);
  EXPECT_TRUE(target == before);
}

TEST_F(StateStoreTest, RestoreRefusesBadStores) {
  const int32_t tableBytes = 28 + 4 * LoadI32(store + 8);
  const int32_t heapStart = LoadI32(store + 20);
  ASSERT_EQ(Store(kA, 3, 1), kOk);
  struct Case {
    const char* what;
    int32_t word;   // byte offset into the heap copy (or -1: into the tables)
    int32_t value;
  };
  // A slot past the heap, a block length past the heap, a used block that
  // no slot names.
  const int32_t slotA = 28 + 4 * (5 + 2 * 3 + 1);
  const Case cases[] = {{"slot", -slotA, 40}, {"length", 4, 1000}, {"unnamed block", 32, 1}};
  for (const Case& c : cases) {
    std::vector<uint8_t> tables(store, store + tableBytes);
    std::vector<uint8_t> heap(store + heapStart * 8, store + heapStart * 8 + 8 * 8);
    StoreI32(heap.data() + 4 * 8, 0);
    StoreI32(heap.data() + 4 * 8 + 4, 3);
    if (c.word < 0) {
      StoreI32(tables.data() - c.word, c.value);
    } else {
      StoreI32(heap.data() + c.word, c.value);
    }
    DumpStream writer;
    OpenMemoryDumpWriter(&writer);
    ASSERT_TRUE(WriteDumpBlock(tables.data(), tables.size(), &writer));
    ASSERT_TRUE(WriteDumpBlock(heap.data(), heap.size(), &writer));
    std::vector<uint8_t> target(32768);
    ASSERT_EQ(InitStateStore(target.data(), 32768), kOk);
    DumpStream reader;
    OpenMemoryDumpReader(&reader, writer.bytes, writer.size);
    EXPECT_EQ(RestoreStateStore(&reader, target.data(), {tableBytes, 8}), kErrInit) << c.what;
    CloseDumpStream(&writer);
  }
  std::vector<uint8_t> target(16384);
  ASSERT_EQ(InitStateStore(target.data(), 16384), kOk);
  DumpStream empty;
  OpenMemoryDumpReader(&empty, nullptr, 0);
  EXPECT_EQ(RestoreStateStore(&empty, target.data(), {tableBytes, 3000}),
            kKxVariableTooLargeForUndo);
}

}  // namespace
}  // namespace kx
