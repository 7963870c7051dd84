// The doors of the inline builtins: the check that refuses doors that
// disagree, and the two tables read off them (the compiler's list of inline
// builtins and the machine's operation table) against the doors.
#include "engine/machine/operation_door.h"

#include <gtest/gtest.h>

#include <cstring>

#include "engine/machine_tables/bytecode.h"
#include "engine/core/machine_state.h"
#include "engine/core/operation_door_sets.h"
#include "engine/status/status.h"
#include "engine/machine/vm_internal.h"
#include "tests/engine/core/machine_layers.h"

namespace kx {
namespace {

Status RunNothing(InterpreterContext*, const uint16_t*) { return kOk; }

constexpr OperationDoorSet kNoDoors{nullptr, 0};

Status CheckDoors(const OperationDoor* doors, int32_t count) {
  const OperationDoorSet set{doors, count};
  const OperationDoorSet* const sets[] = {&set, &kNoDoors};
  return CheckOperationDoors(sets);
}

TEST(OperationDoors, TheDoorsOfTheBuildAgree) {
  EXPECT_EQ(CheckOperationDoors(kOperationDoorSets), kOk);
}

// The table is built once for the process: the list is installed again
// with every context, and another list after it is a fault of the host.
TEST(OperationDoors, TheListIsInstalledOnceForTheProcess) {
  const OpEntry* sum = &OperationOf(kOpSum);
  InstallMachineLayers();
  EXPECT_EQ(OperationDoorSets(), kOperationDoorSets);
  EXPECT_EQ(&OperationOf(kOpSum), sum);
  EXPECT_EQ(DoorOfOpcode(kOpSum)->run, sum->fn);
#if defined(KX_CHECK_INVARIANTS) && KX_CHECK_INVARIANTS
  const OperationDoorSet* const other[] = {&kCoreDoorSet, &kNoDoors};
  EXPECT_DEATH(InstallOperationDoorSets(other), "invariant broken");
#endif
}

TEST(OperationDoors, DoorsThatDisagreeAreRefused) {
  OperationDoor unterminated = Door("sum", kOpSum, 1, 1, 1, &RunNothing);
  std::memset(unterminated.name, 'x', sizeof unterminated.name);
  struct Case {
    const char* what;
    OperationDoor first;
    OperationDoor second;
    Status expected;
  };
  const Case cases[] = {
      {"two places, two opcodes", Door("sum", kOpSum, 0, 1, 1, &RunNothing),
       Door("prod", kOpProd, 1, 1, 1, &RunNothing), kOk},
      {"a second name of a run opcode", Door("inf", kOpPushInf, 1, 0, 1, &RunNothing),
       Door("Inf", kOpPushInf, 0, 0, 1, nullptr), kOk},
      {"one place twice", Door("sum", kOpSum, 0, 1, 1, &RunNothing),
       Door("prod", kOpProd, 0, 1, 1, &RunNothing), kErrInit},
      {"a place past the last", Door("sum", kOpSum, 0, 1, 1, &RunNothing),
       Door("prod", kOpProd, 2, 1, 1, &RunNothing), kErrInit},
      {"a negative place", Door("sum", kOpSum, 0, 1, 1, &RunNothing),
       Door("prod", kOpProd, -1, 1, 1, &RunNothing), kErrInit},
      {"an opcode run twice", Door("inf", kOpPushInf, 0, 0, 1, &RunNothing),
       Door("Inf", kOpPushInf, 1, 0, 1, &RunNothing), kErrInit},
      {"an opcode run by none", Door("inf", kOpPushInf, 0, 0, 1, nullptr),
       Door("Inf", kOpPushInf, 1, 0, 1, nullptr), kErrInit},
      {"an opcode past the table", Door("sum", kOpSum, 0, 1, 1, &RunNothing),
       Door("prod", kOpcodeCount, 1, 1, 1, &RunNothing), kErrInit},
      {"an empty name", Door("sum", kOpSum, 0, 1, 1, &RunNothing),
       Door("", kOpProd, 1, 1, 1, &RunNothing), kErrInit},
      {"a name without its end", Door("sum", kOpSum, 0, 1, 1, &RunNothing), unterminated, kErrInit},
      {"an opcode the machine runs itself", Door("sum", kOpSum, 0, 1, 1, &RunNothing),
       Door("nnz", kOpGetVar, 1, 1, 1, &RunNothing), kErrInit},
      {"one name at two places", Door("cummax", kOpCumMax, 0, 1, 1, &RunNothing),
       Door("cummax", kOpCumMin, 1, 1, 1, &RunNothing), kErrInit},
  };
  for (const Case& c : cases) {
    const OperationDoor doors[] = {c.first, c.second};
    EXPECT_EQ(CheckDoors(doors, 2), c.expected) << c.what;
  }
}

// Each door's entry of the compiler's list stands at its place with its
// name, opcode and counts, and its opcode runs its operation: at once, or
// inside the stop test when it can run long, with the door's flags.
TEST(OperationDoors, TheInlineListAndTheOperationTableFollowTheDoors) {
  const InlineBuiltinEntry* table = InlineBuiltinTable();
  int32_t doorCount = 0;
  for (const OperationDoorSet* const* set = kOperationDoorSets; (*set)->doors != nullptr; ++set) {
    for (int32_t k = 0; k < (*set)->count; ++k, ++doorCount) {
      const OperationDoor& door = (*set)->doors[k];
      SCOPED_TRACE(door.name);
      ASSERT_LT(door.place, InlineBuiltinCount());
      const InlineBuiltinEntry& entry = table[door.place];
      EXPECT_STREQ(entry.name, door.name);
      EXPECT_EQ(entry.opcode, door.opcode);
      EXPECT_EQ(entry.inputs, door.inputs);
      EXPECT_EQ(entry.outputs, door.outputs);
      if (door.run == nullptr) continue;
      EXPECT_EQ(DoorOfOpcode(door.opcode), &door);
      const OpEntry& operation = OperationOf(door.opcode);
      EXPECT_EQ(operation.flags, door.flags);
      if (door.restricted == RestrictedUse::kQuick) {
        EXPECT_EQ(operation.fn, door.run);
      } else {
        EXPECT_NE(operation.fn, nullptr);
        EXPECT_NE(operation.fn, door.run);
      }
    }
  }
  EXPECT_EQ(doorCount, InlineBuiltinCount());
}

// The loop checks an operation's inputs against the count its entry
// keeps: the opcode table's description, a fixed count or one read from the
// first operand word, and none for isdefined (a variable) or an opcode
// described by no count.
TEST(OperationDoors, EachEntryKeepsTheInputsTheOpcodeTableDescribes) {
  InstallMachineLayers();
  for (int32_t op = 0; op < kOpcodeCount; ++op) {
    SCOPED_TRACE(op);
    uint16_t instr[8] = {ToCodeWord(op), ToCodeWord(5), ToCodeWord(6), ToCodeWord(7)};
    int32_t inputs = 0;
    const Status described = InstructionStackEffect(instr, &inputs, nullptr);
    const int8_t kept = OperationOf(op).inputs;
    if (op == kOpIsDefined || described != 0) {
      EXPECT_EQ(kept, kInputsUnchecked);
    } else if (kept == kInputsInOperand) {
      EXPECT_EQ(inputs, 5);
    } else {
      EXPECT_EQ(kept, inputs);
    }
  }
}

// The counts a door's operation is given are the instruction's stack
// effect, fixed or read from its count words, for every door's opcode.
TEST(OperationDoors, ADoorIsGivenTheCountsOfItsInstruction) {
  InstallMachineLayers();
  for (int32_t op = 0; op < kOpcodeCount; ++op) {
    if (DoorOfOpcode(op) == nullptr) continue;
    SCOPED_TRACE(op);
    for (const int32_t count : {0, 3, 32767}) {
      const uint16_t instr[4] = {ToCodeWord(op), ToCodeWord(count), ToCodeWord(count / 3 + 1), 0};
      // An opcode described by no count gives none.
      int32_t inputs = 0, outputs = 0;
      (void)InstructionStackEffect(instr, &inputs, &outputs);
      EXPECT_EQ(OperationInputs(instr), inputs);
      EXPECT_EQ(OperationOutputs(instr), outputs);
    }
  }
}

TEST(OperationDoors, OpcodesOfNoBuiltinHaveNoDoor) {
  for (int32_t op : {kOpPushRealInt, kOpGetVar, kOpSetVar, kOpMakeList, kOpCall}) {
    EXPECT_EQ(DoorOfOpcode(op), nullptr) << op;
    EXPECT_EQ(FindInlineBuiltinByOpcode(op), nullptr) << op;
  }
  EXPECT_EQ(DoorOfOpcode(-1), nullptr);
  EXPECT_EQ(DoorOfOpcode(kOpcodeCount), nullptr);
}

}  // namespace
}  // namespace kx
