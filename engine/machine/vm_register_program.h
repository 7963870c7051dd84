// Register programs: the records that scalar code is translated into
// (vm_register_translation.cpp) and run from (vm_register_run.cpp).
// Scalar code run from register programs: counted loops of scalar
// statements, and calls of pure scalar functions.
//
// A counted for loop whose body is made only of scalar statements -- real
// double scalars in local variables, literals, arithmetic, comparisons and
// branches, elements of real double matrices read and written through
// scalar subscripts, scalar fields of structures, nested counted and while
// loops, calls of pure scalar functions -- is translated once into a small
// register program, which then runs without dispatching instructions or
// moving values between the variables and the stacks. Char and logical
// scalars and the elements of char and logical matrices take part where
// their class rules give what a double gives: in comparisons, in
// arithmetic with a double, and copied into a variable of their class; a
// comparison's result may be stored as a logical scalar. Fields of the
// structures of a structure array and elements of lists and cell arrays
// holding real double scalars are read and written through scalar
// subscripts too, and a builtin of the arithmetic above called by name on
// them (the compiler calls by name when an argument may spread into
// several values: abs(p(j).x)) computes in registers while its name finds
// that builtin. rand() and randn() draw from the generator in place; a
// statement that draws keeps nothing after the draw that could leave it,
// so that no statement the machine runs again draws twice.
//
// A user function whose code only computes with its own variables --
// literals, arithmetic, comparisons, branches, counted and while loops,
// calls of such functions, its first output assigned on every way to its
// end -- has no effect but its result. Called with real double scalars for
// all its inputs and asked for one result, it runs from its register
// program without frames, variable blocks or value stacks, and so do the
// calls it makes.
//
// Programs depend only on code words: each is cached, keyed by the address
// of its code (a loop's getcount, a function's header), together with a
// copy of the words, and is used only while the words at that address are
// the same, so code that moved, was discarded or was compiled anew is
// translated again. The cache lives outside the memory block and never
// enters a context image.
#pragma once

#include <cstdint>

#include "engine/machine/builtin_records.h"
#include "engine/machine/context.h"

namespace kx::registers {

// Limits of a program; code beyond them runs one instruction at a time.
constexpr int32_t kMaxRegionWords = 4096;
constexpr int32_t kMaxInstrs = 1024;
constexpr int32_t kMaxStatements = 512;
constexpr int32_t kMaxNeeds = 2048;
constexpr int32_t kConstRegisters = 96;  // registers 0-95 hold the literals
constexpr int32_t kRegisters = 256;
constexpr int32_t kMaxVariables = 64;
constexpr int32_t kMaxFields = 32;
constexpr int32_t kMaxPairs = 32;
constexpr int32_t kMaxCallees = 16;
constexpr int32_t kMaxBuiltinUses = 8;
constexpr int32_t kMaxNamedUses = 8;
constexpr int32_t kMaxNamedLength = 31;
constexpr int32_t kMaxInputs = 16;
constexpr int32_t kMaxOpenLoops = 8;
constexpr int32_t kMaxDepth = 24;  // values a statement keeps on the stack at once
constexpr int32_t kMaxMerges = 32;
constexpr int32_t kMaxFixups = 512;
constexpr int32_t kCachedPrograms = 24;
// Room left on the stacks beyond what the instructions themselves push,
// for the work space of the operations they call.
constexpr int32_t kStackMargin = 256;
// Function calls: registers and frames of the calls in progress.
constexpr int32_t kCallRegisters = 1 << 17;
constexpr int32_t kMaxCallDepth = 1 << 14;

enum RegisterOp : uint8_t {
  kRegMove,  // d = a
  kRegAdd,   // d = a + b, and so on
  kRegSubtract,
  kRegMultiply,
  kRegDivide,
  kRegNegate,  // d = -a
  kRegAbsolute,
  kRegSquareRoot,  // d = sqrt(a) when a is not negative
  kRegLess,        // d = a < b as 1 or 0, and so on
  kRegGreater,
  kRegLessEqual,
  kRegGreaterEqual,
  kRegEqual,
  kRegNotEqual,
  kRegRemainder,  // d = rem(a, b)
  kRegModulus,    // d = mod(a, b)
  kRegRoundDown,  // d = floor(a), and so on
  kRegRoundUp,
  kRegTruncate,
  kRegRoundHalf,
  kRegExponential,
  kRegLogarithm,  // d = log(a) when a is not negative
  kRegSine,
  kRegCosine,
  kRegElementPower,  // d = a .^ b when the result is real
  kRegScalarPower,   // d = a ^ b when the result is real
  kRegMinimum,       // d = min([a b]): a NaN passes, the earlier of two equal values stays
  kRegMaximum,       // d = max([a b]), alike
  kRegGoto,          // to instruction x; y > 0: a backward jump worth y passes, to code offset z
  kRegGotoStep,      // kRegGoto backward to the loop step at x, which it runs
  kRegGotoIfFalse,   // to instruction x when a is zero
  kRegGotoIfTrue,    // to instruction x when a is not zero (NaN is not zero)
  kRegCallPure,      // d = callee x of y arguments from a, a + 1, ...
  // Loop programs.
  kRegLoadElement,       // d = variable x (a), or (a, b) when y is 2
  kRegStoreElement,      // variable x (a), or (a, b) when y is 2, = d
  kRegLine,              // statement information: line x of function y
  kRegPushLoop,          // pushes the state of the loop from a to b (y 2) or from a by b to d (y 3)
  kRegLoopStep,          // the next value of the loop on top into d; to instruction x when done
  kRegPopLoop,           // drops the loop state on top
  kRegExit,              // leaves the loop for code offset x
  kRegLeave,             // the statement cannot run here: the machine runs it
  kRegStoreLike,         // variable x (d) = a, a value of variable y's class: a kRegMove or a
                         // kRegStoreTyped once the variables are bound
  kRegStoreTyped,        // char or logical scalar variable x (its value d) = a
  kRegLoadTyped,         // d = element of char or logical matrix x, as kRegLoadElement
  kRegLoadLike,          // variable z (d) = element of matrix x, as kRegLoadElement: a
                         // kRegLoadElement or a kRegLoadTypedInto once bound
  kRegLoadTypedInto,     // char or logical scalar variable z (its value d) = element of x
  kRegLoadCell,          // d = element a of list or cell array x
  kRegStoreCell,         // element a of list or cell array x = d
  kRegLoadElementField,  // d = field y (a key) of structure a of structure array x
  kRegStoreElementField,  // field y of structure a of structure array x = d
  kRegDraw,               // d = one draw of the generator: uniform (x 0) or normal (x 1)
  // Function programs.
  kRegStartLoop,  // registers d ... d + 3: the state of the loop from a to b (y 2) or
                  // from a by b to x (y 3)
  kRegStepLoop,   // the next value of the loop whose state is at d into a; to x when done
  kRegReturn,     // the result is a
};

// Where an operand lives: a register (a literal, a statement's value, a
// function's variable), a variable's data cell or a field's data cell.
enum OperandKind : uint8_t { kNoOperand, kRegister, kVariable, kField };

// The cache's tables are plain records without initializers, so that a
// run touches only the memory it uses. Operand{} is no operand.
struct Operand {
  uint8_t kind;
  int16_t index;
};

struct Instr {
  uint8_t op;
  Operand d, a, b;
  int32_t x, y, z;
  int32_t statement;
  // A jump of a loop program taken sets the statement information in force
  // (line -1: it does not change it).
  int32_t line, function;
};

// A function program's instruction: registers of the call's frame.
struct CallInstr {
  uint8_t op;
  uint16_t d, a, b;
  int32_t x, y;
};

// What a statement needs of the variables and fields it uses.
enum NeedKind : uint8_t {
  kNeedScalar,          // a real double scalar (read)
  kNeedScalarBlock,     // a real double scalar in a block of exactly its size (written)
  kNeedMatrix,          // a real double matrix (elements read)
  kNeedField,           // a field holding a real double scalar (read)
  kNeedMatrixWritten,   // a real double matrix whose elements are written: in a
                        // block that nothing else holds (shares.h)
  kNeedFieldWritten,    // a field written, in such a block
  kNeedNumber,          // a real double, char or logical scalar (read)
  kNeedNumericMatrix,   // a real double, char or logical matrix (elements read)
  kNeedEitherDouble,    // pair (index of pairs): one of the two holds real doubles
  kNeedLikeBlock,       // pair: the first holds a scalar of the class of the second's values,
                        // in a block of exactly its size that nothing else holds
  kNeedLogicalBlock,    // a logical scalar in such a block
  kNeedCells,           // a list or cell array (elements read)
  kNeedCellsWritten,    // ... whose elements are written, in a block nothing else holds
  kNeedStructs,         // a structure array (fields of its structures read)
  kNeedStructsWritten,  // ... whose fields are written, in such a block
  kNeedNamedOperation,  // a call by name (index of named) still finds its builtin
};

// Two variables (indexes in the program's variables) a need is about.
struct VariablePair {
  int16_t a, b;
};

struct Need {
  uint8_t kind;
  int16_t index;
};

// A place where a loop program may leave: a statement's first instruction.
struct Statement {
  int32_t offset;      // code offset of its first instruction
  int32_t firstInstr;  // its first instruction in the program
  int32_t firstNeed;
  int32_t needCount;
  bool lineKnown;      // the statement information in force there
  int32_t line;
  int32_t function;
};

struct FieldRef {
  int32_t variable;  // index in the program's variables
  KeyId key;
};

struct Callee {
  KeyId key;
  int32_t nargin;
};

// A builtin call run inline: the record it found when translated.
struct BuiltinUse {
  int32_t number;
  BuiltinHandler handler;
};

// A call by name of a builtin run as a register operation (abs(p(j).x),
// whose argument the compiler could not know to be one value): the name,
// looked up again at every run, and the opcode it found.
struct NamedUse {
  char name[kMaxNamedLength];
  int32_t length;
  int32_t arguments;
  int32_t opcode;
};

struct Program {
  const uint16_t* code = nullptr;  // a loop's getcount, or a function's header
  int32_t words = 0;               // code words the program was made from
  bool function = false;
  bool refused = false;  // the code cannot be translated
  uint32_t stamp = 0;    // the run that last used (and linked) the program
  int32_t instrCount = 0;
  int32_t constCount = 0;
  int32_t calleeCount = 0;
  int32_t builtinCount = 0;
  int32_t namedCount = 0;
  // Loop programs.
  int32_t statementCount = 0;
  int32_t needCount = 0;
  int32_t variableCount = 0;
  int32_t fieldCount = 0;
  int32_t pairCount = 0;
  int32_t stackInts = 0;   // descriptor ints the instructions push at most
  int32_t stackCells = 0;  // data cells they push at most
  // Function programs.
  int32_t scope = 0;          // the function's library, where its calls resolve
  int32_t inputCount = 0;     // input words of its header
  int32_t frameRegisters = 0;  // registers of one call
  int32_t frameInts = 0;      // descriptor ints a call of it takes on the machine
  int32_t callPasses = 0;     // loop-head passes of its instructions, once each
  // Tables, filled as far as the counts say.
  Instr instrs[kMaxInstrs];
  double consts[kConstRegisters];
  Callee callees[kMaxCallees];
  BuiltinUse builtins[kMaxBuiltinUses];
  NamedUse named[kMaxNamedUses];
  Program* links[kMaxCallees];  // the callees' programs, for the current run
  Statement statements[kMaxStatements];
  Need needs[kMaxNeeds];
  int32_t variables[kMaxVariables];  // frame slot of each variable
  FieldRef fields[kMaxFields];
  VariablePair pairs[kMaxPairs];
  int16_t inputRegisters[kMaxInputs];  // the register of each input, -1 for "~"
  CallInstr calls[kMaxInstrs];
  uint16_t copy[kMaxRegionWords];  // the code words the program was made from
};

// The cached programs of a thread, and the stamp of the current run.
struct ProgramStore {
  Program programs[kCachedPrograms];
  int32_t next = 0;
  uint32_t stamp = 0;
  uint32_t translations = 0;  // programs translated so far, counted round
};

// The program for the code at code (a loop's getcount, or the header of a
// function of library scope): from the store when its words are still
// there, else translated into a slot that the current run does not use.
// Null when there is no such slot, or for a loop whose words do not have
// the form of a counted loop.
Program* ProgramFor(InterpreterContext* ctx, ProgramStore& store, const uint16_t* code,
                    const uint16_t* end, bool function, int32_t scope);

// Whether the builtins a program runs inline are still the records it was
// made from: another context on this thread may number its builtins apart.
bool BuiltinsStillFound(InterpreterContext* ctx, const Program& p);

}  // namespace kx::registers
