// The door of a builtin that compiles straight to an operation: one record
// per name, kept beside the builtin's kernel, that says everything the
// compiler and the machine need of it: the name, its place in the list of
// inline builtins, the argument counts, the opcode the compiler emits, the
// function the opcode runs and what restricted code may do with it.
//
// The compiler's list of inline builtins (InlineBuiltinTable, bytecode.h)
// and the machine's operation table (OperationOf, vm_internal.h) are both
// read off the doors, once, so a name reaches its kernel by one row only.
// A family of builtins keeps its doors in one array in its own file and
// names it in the list of door sets (kOperationDoorSets,
// operation_door_sets.cpp), which the making of a context installs.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/machine_tables/bytecode.h"
#include "engine/machine_tables/context_fwd.h"
#include "engine/status/status.h"

namespace kx {

// An operation bound to an opcode: gets the instruction (opcode word first)
// and returns the instruction's status.
using OpFn = Status (*)(InterpreterContext* ctx, const uint16_t* instr);

enum OpFlags : uint8_t {
  kOpPlain = 0,
  kOpReloadPc = 1,  // may move execution: the loop reloads the pc from the location
  // Reads its inputs where they are, shared values included, and writes
  // none of them (see shares.h); the others get copies of shared values.
  kOpSharedInputs = 2,
};

// What restricted code may do with an inline builtin. Every one is open to
// it: those that reach the host check the frame themselves (the stream
// rule, global declarations). A long one runs with the stop test open to
// its kernels, which end it at the break key or when untrusted code has
// spent its time (RunWithKernelStop, break_poll.h).
enum class RestrictedUse : uint8_t {
  kQuick = 0,
  kLong = 1,
};

struct OperationDoor {
  char name[sizeof(InlineBuiltinEntry::name)];
  int16_t opcode;
  // Its place in the list of inline builtins: the order names are found
  // and listed in (info('builtins')), kept from one version to the next.
  int16_t place;
  int32_t inputs;  // argument counts, as InlineBuiltinEntry
  int32_t outputs;
  // What the opcode runs; null in a second name of an opcode whose door
  // holds the function (inf and Inf, i and j).
  OpFn run;
  RestrictedUse restricted;
  uint8_t flags;  // OpFlags of the operation
};

// A door of a table in the program's data.
template <size_t N>
constexpr OperationDoor Door(const char (&name)[N], int32_t opcode, int32_t place, int32_t inputs,
                             int32_t outputs, OpFn run,
                             RestrictedUse restricted = RestrictedUse::kQuick,
                             uint8_t flags = kOpPlain) {
  static_assert(N <= sizeof(OperationDoor::name),
                "inline builtin names have at most 15 characters");
  OperationDoor door{};
  for (size_t i = 0; i + 1 < N; ++i) door.name[i] = name[i];
  door.opcode = static_cast<int16_t>(opcode);
  door.place = static_cast<int16_t>(place);
  door.inputs = inputs;
  door.outputs = outputs;
  door.run = run;
  door.restricted = restricted;
  door.flags = flags;
  return door;
}

// A family's doors.
struct OperationDoorSet {
  const OperationDoor* doors;
  int32_t count;
};

template <int32_t N>
constexpr OperationDoorSet DoorSetOf(const OperationDoor (&doors)[N]) {
  return OperationDoorSet{doors, N};
}

// The most inline builtins there is room for.
constexpr int32_t kInlineBuiltinRoom = 512;

// The door sets of every family, ended by a set with no doors. Some lie in
// libraries above the machine, so the list is handed to it by the making of
// a context (InstallMachineLayers, machine_state.h), which builds the
// machine's operation table from it once for the process. Installing the
// same list again does nothing; no other list may follow it.
void InstallOperationDoorSets(const OperationDoorSet* const* sets);

// The installed list; in the test configuration a read before the
// installation stops the program. Unchecked builds see a list with no doors.
const OperationDoorSet* const* OperationDoorSets();

// The machine's own door set (ops_table.cpp).
extern const OperationDoorSet kCoreDoorSet;

// The families' door sets, each kept beside its kernels.
extern const OperationDoorSet kReductionDoorSet;       // engine/machine/array/reduce.cpp
extern const OperationDoorSet kAnyAllDoorSet;          // engine/machine/array/any_all.cpp
extern const OperationDoorSet kClassTestDoorSet;       // engine/machine/array/class_tests.cpp
extern const OperationDoorSet kCompareLogicalDoorSet;  // engine/machine/array/compare_logical.cpp
extern const OperationDoorSet kConcatenationDoorSet;   // engine/machine/array/concatenate.cpp
extern const OperationDoorSet kConstantDoorSet;        // engine/machine/array/constants.cpp
extern const OperationDoorSet kConvolutionDoorSet;     // engine/machine/array/convolution.cpp
extern const OperationDoorSet kDiffKronDoorSet;        // engine/machine/array/diff_kron.cpp
extern const OperationDoorSet
    kElementwiseBinaryDoorSet;                      // engine/machine/array/elementwise_binary.cpp
extern const OperationDoorSet kEqualityDoorSet;     // engine/machine/array/equality.cpp
extern const OperationDoorSet kFindRangeDoorSet;    // engine/machine/array/find_range.cpp
extern const OperationDoorSet kGridDoorSet;         // engine/machine/array/grids.cpp
extern const OperationDoorSet kMatrixDoorSet;       // engine/machine/array/matrix_ops.cpp
extern const OperationDoorSet kMinMaxDoorSet;       // engine/machine/array/minmax.cpp
extern const OperationDoorSet kRandomDoorSet;       // engine/machine/array/random_arrays.cpp
extern const OperationDoorSet kRearrangeDoorSet;    // engine/machine/array/rearrange.cpp
extern const OperationDoorSet kRoundExpLogDoorSet;  // engine/machine/array/round_explog.cpp
extern const OperationDoorSet kSetDoorSet;          // engine/machine/array/sets.cpp
extern const OperationDoorSet kShapeDoorSet;        // engine/machine/array/shape.cpp
extern const OperationDoorSet kSortDoorSet;         // engine/machine/array/sorting.cpp
extern const OperationDoorSet kStringDoorSet;       // engine/machine/array/strings.cpp
extern const OperationDoorSet kTrigDoorSet;         // engine/machine/array/trig.cpp
extern const OperationDoorSet kUnaryDoorSet;        // engine/machine/array/unary_ops.cpp
extern const OperationDoorSet kContainerDoorSet;    // engine/machine/container_builtins.cpp
extern const OperationDoorSet kConversionDoorSet;   // engine/machine/convert.cpp
extern const OperationDoorSet kErrorRecordDoorSet;  // engine/machine/error_builtins.cpp
extern const OperationDoorSet kObjectDoorSet;       // engine/machine/objects.cpp
// Above the machine, in kx_streams:
extern const OperationDoorSet kDisplayDoorSet;  // engine/streams/display.cpp
extern const OperationDoorSet kFileIoDoorSet;   // engine/streams/fileio_builtins.cpp
extern const OperationDoorSet kPrintfDoorSet;   // engine/streams/printf.cpp
extern const OperationDoorSet kScanfDoorSet;    // engine/streams/scanf.cpp

// The argument and result counts an instruction of a described opcode
// carries: the fixed counts of its row or its count words.
// Both come from one read: the counts are a pure function of the
// instruction, so a door that asks for both makes one call.
[[gnu::pure]] uint64_t OperationStackCounts(const uint16_t* instr);
inline int OperationInputs(const uint16_t* instr) {
  return static_cast<int32_t>(static_cast<uint32_t>(OperationStackCounts(instr)));
}
inline int OperationOutputs(const uint16_t* instr) {
  return static_cast<int32_t>(static_cast<uint32_t>(OperationStackCounts(instr) >> 32));
}

// The value of an instruction's k-th operand word (after the opcode word).
inline int OperationWord(const uint16_t* instr, int k) { return CodeWordValue(instr[1 + k]); }

// A door's operation written as the status expression it returns, with the
// context `ctx` and the instruction `instr` in scope.
#define DOOR_OPERATION(body)                                     \
  [](InterpreterContext* ctx, const uint16_t* instr) -> Status { \
    (void)ctx;                                                   \
    (void)instr;                                                 \
    return body;                                                 \
  }

// The door whose function an opcode runs, or null for an opcode that is
// no inline builtin's.
const OperationDoor* DoorOfOpcode(int32_t opcode);

// kOk when the doors of these sets (ended by a set with no doors) agree:
// every name set, ended and used by one door only, every opcode in range
// and none the machine runs with its own operation, every place from 0 to
// the last taken once, every opcode named by a door run by exactly one of
// them. kErrInit otherwise.
Status CheckOperationDoors(const OperationDoorSet* const* sets);

}  // namespace kx
