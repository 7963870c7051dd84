// Running register programs (translated in vm_register_translation.cpp).
//
// Every statement keeps the meaning of its instructions. A run of a loop
// program first looks at the variables and fields the program uses; as the
// program itself only ever stores real double scalars into them, in place,
// what it finds holds for the whole run. A statement that would find
// anything else -- a variable of another class or size, an unset variable,
// a missing field -- is replaced for the run by a leave: the program stops
// at the statement's first instruction, with the stacks as the instructions
// expect them there (the states of the enclosing loops and nothing else),
// and the machine runs the statement itself, with its errors, messages and
// traceback. The same happens when a value decides it (an index that is not
// an integer or lies outside the array, a square root of a negative
// number). A statement stores only at its end, so a statement that leaves
// has changed nothing. A function program that meets such a value, or
// recurses deeper than the stacks would allow the machine, or finds a
// deferred call waiting, gives the whole call up; nothing has changed, and
// the machine makes the call itself. Statement information, the break poll
// and the sandbox budget are kept as the instructions keep them.
//
// Nothing here allocates in the memory block, calls a builtin or enters a
// frame (a draw of rand or randn moves the generator alone); variable
// blocks are written in place only where they already hold a value of the
// size stored, so no block moves while a program runs.
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "engine/machine/builtins.h"
#include "engine/machine_tables/bytecode.h"
#include "engine/values/containers.h"
#include "engine/values/element_index.h"
#include "engine/machine_tables/random.h"
#include "engine/machine/frames.h"
#include "engine/text_kernels/numconv.h"
#include "engine/values/push.h"
#include "engine/machine/sandbox.h"
#include "engine/values/shares.h"
#include "engine/machine/subscript.h"
#include "engine/machine_tables/value.h"
#include "engine/machine/vm_internal.h"
#include "engine/machine/vm_register_program.h"
#include "engine/machine/calls/lookup.h"
#include "engine/math/elementary.h"
#include "engine/machine/array/real_rules.h"

namespace kx {
namespace registers {

namespace {

// A loop program's instruction with its operands resolved for one run.
struct Step {
  uint8_t op;
  int32_t statement;
  int32_t x, y, z;
  int32_t line, function;
  double* d;
  const double* a;
  const double* b;
};

struct RegisterCallFrame {
  const Program* program;
  const CallInstr* next;
  double* registers;
  uint16_t result;
};

// A field of a structure array's element that a step looks for at the
// place it had in the first structure when the steps were written.
struct FieldPlace {
  int32_t variable;
  KeyId key;
  int32_t position;
};
constexpr int32_t kMaxFieldPlaces = 16;

// What a variable held, as far as the steps written for it tell: the kind
// of its value and, for a real double scalar, the block whose cell the
// steps name.
struct VariableKind {
  const double* scalarCells = nullptr;
  int32_t typedKind = 0;
  int32_t containerKind = -1;
  uint8_t flags = 0;
};

// A variable as a run of a loop program finds it.
struct BoundVariable {
  double* cells = nullptr;                // the variable's block: descriptor cells, then data
  int32_t length = 0;                     // cells of the block
  bool scalar = false;                    // holds a real double scalar
  bool scalarBlock = false;               // ... in a block of exactly its size
  bool matrix = false;                    // holds a real double matrix
  bool writable = false;                  // nothing else holds the block (shares.h)
  int32_t numel = 0, rows = 0, cols = 0;  // of a matrix or a container
  // A char or logical matrix (kind kBlockCharArray or kBlockLogicalArray;
  // 0 for any other value), its elements, and for a scalar its value.
  int32_t typedKind = 0;
  bool typedScalar = false;
  bool typedBlock = false;  // a scalar in a block of exactly its size that nothing else holds
  const uint8_t* elements = nullptr;
  double number = 0.0;
  // A list, cell array or structure array (its kind; -1 for any other
  // value): its data, the offset there of its first element record, the
  // records of each element (a structure's fields), and the offsets of the
  // element records from its element index (null: the records are walked).
  int32_t containerKind = -1;
  double* data = nullptr;
  int32_t firstAt = 0;
  int32_t perElement = 1;
  const int32_t* offsets = nullptr;
  int32_t leading = 0;  // the index's slot of the first element record
};

// What a loop program's steps read and write for the length of one run:
// the bound variables and fields, the registers, and the cell of operands
// that no statement that runs reads.
struct LoopBindings {
  BoundVariable vars[kMaxVariables];
  double* fields[kMaxFields];
  double r[kRegisters];
  double scratch = 0.0;
  bool named[kMaxNamedUses];  // the call by name finds the builtin it found when translated
};

// What the cache's steps were last written from beyond their program's
// instructions: a loop entered again and again (the inner loop of an outer
// one) whose variables hold values of the same kinds in the same places
// runs the steps as they are.
struct WrittenSteps {
  const Program* program = nullptr;        // null: no steps are kept
  uint32_t translations = 0;               // the store's count of translations then
  int32_t placeCount = 0;
  FieldPlace places[kMaxFieldPlaces];
  VariableKind vars[kMaxVariables];
  const double* fields[kMaxFields];
  bool named[kMaxNamedUses];
};

struct RegisterCache {
  ProgramStore store;
  bool running = false;  // a program is running (a nested run uses none)
  Step steps[kMaxInstrs];
  double callRegisters[kCallRegisters];
  RegisterCallFrame callFrames[kMaxCallDepth];
  WrittenSteps written;  // of steps
  // Kept from run to run in one place, so that steps written for one run
  // name the same registers and cells in the next, and a variable that
  // holds what it held at the last run keeps its binding.
  LoopBindings bindings;
};

thread_local std::unique_ptr<RegisterCache> tCache;

RegisterCache* Cache() {
  if (!tCache) tCache.reset(new (std::nothrow) RegisterCache);
  return tCache.get();
}

// --- calls of pure functions --------------------------------------------------------

// Resolves the callees of a program for the current run, and theirs: a
// callee that the machine has not called yet from the same scope, or that
// is no pure function taking that many arguments, stays unresolved (a call
// of it gives the run up).
void LinkCallees(InterpreterContext* ctx, RegisterCache& cache, Program& p, int32_t scope) {
  p.stamp = cache.store.stamp;
  for (int32_t k = 0; k < p.calleeCount; ++k) {
    p.links[k] = nullptr;
    int32_t library = 0;
    const uint16_t* header = RememberedCallee(ctx, p.callees[k].key, scope, &library);
    if (header == nullptr) continue;
    Program* callee =
        ProgramFor(ctx, cache.store, header, ctx->codeBase + ctx->codeEnd, true, library);
    if (callee == nullptr || callee->refused || callee->inputCount != p.callees[k].nargin ||
        !BuiltinsStillFound(ctx, *callee)) {
      continue;
    }
    p.links[k] = callee;
    if (callee->stamp != cache.store.stamp) LinkCallees(ctx, cache, *callee, callee->scope);
  }
}

enum class CallOutcome { kDone, kGivenUp, kStopped };

// The state of the calls made by one run of the machine's instruction.
struct CallRun {
  InterpreterContext* ctx;
  RegisterCache* cache;
  int poll;  // the machine's poll counter, carried through the calls
  Status status = kOk;
  int32_t descLeft = 0;  // descriptor ints the machine would still have for frames
};

inline bool PollDue(CallRun& run, int32_t passes) {
  run.poll += passes;
  if (run.poll <= kPollInterval + 1) return false;
  run.poll = 0;
  return true;
}

// Polls; kStopped on a break or a spent budget, kGivenUp when a deferred
// call waits (the machine runs it), kDone otherwise.
CallOutcome Poll(CallRun& run) {
  run.status = PollInterrupts(run.ctx);
  if (run.status != 0) return CallOutcome::kStopped;
  return run.ctx->pendingCallCount > 0 ? CallOutcome::kGivenUp : CallOutcome::kDone;
}

// Sets up the registers of a call of p at regs: the literals, then the
// arguments.
inline void EnterCall(const Program& p, double* regs, const double* args, int32_t nargin) {
  std::memcpy(regs, p.consts, static_cast<size_t>(p.constCount) * sizeof(double));
  for (int32_t k = 0; k < nargin; ++k) {
    if (p.inputRegisters[k] >= 0) regs[p.inputRegisters[k]] = args[k];
  }
}

// Runs a call of the function program p whose registers (literals and
// arguments set) start at regs; *result receives its result.
CallOutcome RunCall(CallRun& run, const Program* p, double* regs, double* result) {
  double* const limit = run.cache->callRegisters + kCallRegisters;
  RegisterCallFrame* frames = run.cache->callFrames;
  int32_t depth = 0;
  const CallInstr* code = p->calls;
  const CallInstr* ip = code;
  run.descLeft -= p->frameInts;
  if (run.descLeft < 0) return CallOutcome::kGivenUp;
  for (;;) {
    const CallInstr& in = *ip++;
    switch (in.op) {
      case kRegMove: regs[in.d] = regs[in.a]; continue;
      case kRegAdd: regs[in.d] = regs[in.a] + regs[in.b]; continue;
      case kRegSubtract: regs[in.d] = regs[in.a] - regs[in.b]; continue;
      case kRegMultiply: regs[in.d] = regs[in.a] * regs[in.b]; continue;
      case kRegDivide: regs[in.d] = regs[in.a] / regs[in.b]; continue;
      case kRegNegate: regs[in.d] = -regs[in.a]; continue;
      case kRegAbsolute: regs[in.d] = std::fabs(regs[in.a]); continue;
      case kRegSquareRoot:
        if (regs[in.a] < 0) return CallOutcome::kGivenUp;  // the result would be complex
        regs[in.d] = std::sqrt(regs[in.a]);
        continue;
      case kRegLess: regs[in.d] = regs[in.a] < regs[in.b] ? 1.0 : 0.0; continue;
      case kRegGreater: regs[in.d] = regs[in.a] > regs[in.b] ? 1.0 : 0.0; continue;
      case kRegLessEqual: regs[in.d] = regs[in.a] <= regs[in.b] ? 1.0 : 0.0; continue;
      case kRegGreaterEqual: regs[in.d] = regs[in.a] >= regs[in.b] ? 1.0 : 0.0; continue;
      case kRegEqual: regs[in.d] = regs[in.a] == regs[in.b] ? 1.0 : 0.0; continue;
      case kRegNotEqual: regs[in.d] = regs[in.a] != regs[in.b] ? 1.0 : 0.0; continue;
      case kRegRemainder: regs[in.d] = std::fmod(regs[in.a], regs[in.b]); continue;
      case kRegModulus: regs[in.d] = RealMod(regs[in.a], regs[in.b]); continue;
      case kRegRoundDown: regs[in.d] = std::floor(regs[in.a]); continue;
      case kRegRoundUp: regs[in.d] = std::ceil(regs[in.a]); continue;
      case kRegTruncate: regs[in.d] = std::trunc(regs[in.a]); continue;
      case kRegRoundHalf: regs[in.d] = RoundHalfUp(regs[in.a]); continue;
      case kRegExponential: regs[in.d] = ElementaryExp(regs[in.a]); continue;
      case kRegLogarithm:
        if (regs[in.a] < 0) return CallOutcome::kGivenUp;  // the result would be complex
        regs[in.d] = ElementaryLog(regs[in.a]);
        continue;
      case kRegSine: regs[in.d] = ElementarySin(regs[in.a]); continue;
      case kRegCosine: regs[in.d] = ElementaryCos(regs[in.a]); continue;
      case kRegElementPower:
        if (!RealElementPower(regs[in.a], regs[in.b], &regs[in.d])) return CallOutcome::kGivenUp;
        continue;
      case kRegScalarPower:
        if (!RealScalarPower(regs[in.a], regs[in.b], &regs[in.d])) return CallOutcome::kGivenUp;
        continue;
      case kRegMinimum: regs[in.d] = RealPairExtreme(regs[in.a], regs[in.b], false); continue;
      case kRegMaximum: regs[in.d] = RealPairExtreme(regs[in.a], regs[in.b], true); continue;
      case kRegGoto:
        if (in.y > 0 && PollDue(run, in.y)) {
          const CallOutcome o = Poll(run);
          if (o != CallOutcome::kDone) return o;
        }
        ip = code + in.x;
        continue;
      case kRegGotoStep: {
        if (PollDue(run, in.y)) {
          const CallOutcome o = Poll(run);
          if (o != CallOutcome::kDone) return o;
        }
        const CallInstr& step = code[in.x];
        ip = NextCountedValue(regs + step.d, &regs[step.a]) ? code + in.x + 1 : code + step.x;
        continue;
      }
      case kRegGotoIfFalse:
        if (!(regs[in.a] != 0)) ip = code + in.x;
        continue;
      case kRegGotoIfTrue:
        if (regs[in.a] != 0) ip = code + in.x;
        continue;
      case kRegStartLoop:
        if (in.y == 3) {
          StartCountedLoop(regs + in.d, regs[in.a], regs[in.b], regs[in.x]);
        } else {
          StartCountedLoop(regs + in.d, regs[in.a], 1.0, regs[in.b]);
        }
        continue;
      case kRegStepLoop:
        if (!NextCountedValue(regs + in.d, &regs[in.a])) ip = code + in.x;
        continue;
      case kRegCallPure: {
        const Program* callee = p->links[in.x];
        if (callee == nullptr || depth >= kMaxCallDepth) return CallOutcome::kGivenUp;
        double* next = regs + p->frameRegisters;
        run.descLeft -= callee->frameInts;
        if (run.descLeft < 0 || next + callee->frameRegisters > limit) {
          return CallOutcome::kGivenUp;
        }
        if (PollDue(run, callee->callPasses)) {
          const CallOutcome o = Poll(run);
          if (o != CallOutcome::kDone) return o;
        }
        EnterCall(*callee, next, regs + in.a, in.y);
        frames[depth++] = RegisterCallFrame{p, ip, regs, in.d};
        p = callee;
        code = p->calls;
        ip = code;
        regs = next;
        continue;
      }
      case kRegReturn: {
        const double value = regs[in.a];
        run.descLeft += p->frameInts;
        if (depth == 0) {
          *result = value;
          return CallOutcome::kDone;
        }
        const RegisterCallFrame& f = frames[--depth];
        p = f.program;
        code = p->calls;
        ip = f.next;
        regs = f.registers;
        regs[f.result] = value;
        continue;
      }
      default:
        return CallOutcome::kGivenUp;
    }
  }
}

// Calls the linked function program p with nargin arguments from args, as
// one call of the machine's: a call given up leaves the poll counter and
// the sandbox budget as they were. The call loop (RunCall) is inlined here:
// the function starts on a cache line, so that the loop's speed does not
// move with where the linker happens to place it.
__attribute__((aligned(64))) CallOutcome CallPure(CallRun& run, const Program* p,
                                                  const double* args, int32_t nargin,
                                                  double* result) {
  if (p == nullptr) return CallOutcome::kGivenUp;
  const int pollBefore = run.poll;
  const int32_t budgetBefore = run.ctx->sandboxInstructionsLeft;
  const uint8_t spentBefore = run.ctx->untrustedSpent;
  double* regs = run.cache->callRegisters;
  EnterCall(*p, regs, args, nargin);
  CallOutcome o = CallOutcome::kDone;
  if (PollDue(run, p->callPasses)) o = Poll(run);
  if (o == CallOutcome::kDone) o = RunCall(run, p, regs, result);
  if (o == CallOutcome::kGivenUp) {
    run.poll = pollBefore;
    run.ctx->sandboxInstructionsLeft = budgetBefore;
    run.ctx->untrustedSpent = spentBefore;
  }
  return o;
}

// --- running loops ---------------------------------------------------------------------

// Whether the element record holds a real double scalar, where it lies:
// the loop programs read and write it there. Its flags tell a box apart.
inline bool IsRealScalarElement(const double* record) {
  int32_t w[3];
  std::memcpy(w, record, sizeof w);
  return w[0] == kFlagPlain && w[1] == 1 && w[2] == 1;
}

// A char or logical matrix held in the variable.
void BindTypedMatrix(BoundVariable* v, const int32_t* w) {
  if ((w[2] != kBlockCharArray && w[2] != kBlockLogicalArray) || w[1] < 2 ||
      int64_t{w[1]} + 2 > v->length) {
    return;
  }
  int32_t h[4];
  std::memcpy(h, v->cells + 2, sizeof h);
  const int32_t code = w[2] == kBlockCharArray ? kElemChar : kElemLogical;
  if (h[0] != code || h[1] != 2 || h[2] < 0 || h[3] < 0) return;
  const int64_t numel = int64_t{h[2]} * h[3];
  if (numel > kMaxIntegerElements || 16 + numel * ElementBytes(code) > int64_t{w[1]} * 8) return;
  v->typedKind = w[2];
  v->elements = reinterpret_cast<const uint8_t*>(v->cells + 4);
  v->numel = static_cast<int32_t>(numel);
  v->rows = h[2];
  v->cols = h[3];
  v->typedScalar = numel == 1 && w[1] == 3;
  if (v->typedScalar) {
    v->number = code == kElemChar ? LoadU16(v->elements) : v->elements[0];
    v->typedBlock = v->length == 5 && v->writable;
  }
}

// A list, cell array or structure array held in the variable, with its
// element index when it has one (or one is built: indexesLeft counts
// those a run may look up, so that none of them replaces another's table).
void BindContainer(InterpreterContext* ctx, BoundVariable* v, int* indexesLeft) {
  const ElementHeader root = ReadRecordHeader(v->cells);
  if (root.cells < 0 || int64_t{root.cells} + kElementHeaderCells > v->length ||
      (root.aux != kContList && root.aux != kContCell && root.aux != kContStructArray)) {
    return;
  }
  const int32_t block = static_cast<int32_t>(v->cells - ctx->heapBase);
  double* data = v->cells + kElementHeaderCells;
  const ValueDescriptor d{root.flags, root.cells, root.aux};
  ElementIndex index;
  const bool indexed = *indexesLeft > 0 && FindElementIndex(ctx, block, 0, true, &index);
  if (indexed) --*indexesLeft;
  ContainerIndexSize size;
  const Status status = indexed ? ReadCountedContainerIndexSize(d, data, index.records, &size)
                                : ReadContainerIndexSize(d, data, &size);
  if (status != 0) return;
  const int32_t per = root.aux == kContStructArray ? size.fields : 1;
  if (per < 1) return;
  v->containerKind = root.aux;
  v->data = data;
  v->firstAt = static_cast<int32_t>(size.first - data);
  v->perElement = per;
  v->numel = size.numel;
  if (!indexed) return;
  const int32_t leading = RecordAtOrBefore(index, v->firstAt);
  if (leading >= 0 && index.offsets[leading] == v->firstAt &&
      int64_t{index.records} - leading == int64_t{size.numel} * per) {
    v->offsets = index.offsets + leading;
    v->leading = leading;
  }
}

// A container's index may have been replaced by another built after it:
// the records of such a container are walked instead.
void CheckContainerIndexes(InterpreterContext* ctx, BoundVariable* vars, int32_t count) {
  for (int32_t k = 0; k < count; ++k) {
    BoundVariable& v = vars[k];
    if (v.offsets == nullptr) continue;
    ElementIndex index;
    const int32_t block = static_cast<int32_t>(v.cells - ctx->heapBase);
    if (!FindElementIndex(ctx, block, 0, false, &index) || index.offsets + v.leading != v.offsets) {
      v.offsets = nullptr;
    }
  }
}

// Whether *v binds a real double matrix at cells, of the block length and
// header words w, that is private or not as `writable` says: what such a
// binding holds follows from these alone.
bool BindsSameMatrix(const BoundVariable& v, const double* cells, int32_t length, const int32_t* w,
                     bool writable) {
  return v.matrix && v.cells == cells && v.length == length && v.writable == writable &&
         w[0] == kFlagPlain && w[1] == v.numel && w[2] == v.cols;
}

// Binds *v, in place (a run's bindings are kept from run to run: no copy of
// the record is made), to what local variable `slot` holds now. True when
// *v already bound a real double matrix that the variable holds as it was
// (same block, length, shape and holders): the binding stays as it is.
bool BindVariable(InterpreterContext* ctx, ScopeCache* scope, int32_t slot, int* indexesLeft,
                  BoundVariable* v) {
  int32_t length = 0;
  double* cells = LocalVarBlock(ctx, scope, slot, &length);
  if (cells == nullptr) {
    *v = BoundVariable{};
    return false;
  }
  const bool writable = IsBlockPrivate(ctx, cells);
  int32_t w[3];
  std::memcpy(w, cells, sizeof w);
  if (BindsSameMatrix(*v, cells, length, w, writable)) return true;
  *v = BoundVariable{};
  v->cells = cells;
  v->length = length;
  v->writable = writable;
  if (w[0] == kFlagTypedBlock) {
    BindTypedMatrix(v, w);
    return false;
  }
  if (w[0] == kFlagContainer) {
    BindContainer(ctx, v, indexesLeft);
    return false;
  }
  if (w[0] != kFlagPlain || w[1] < 0 || int64_t{w[1]} + 2 > v->length) return false;
  v->matrix = true;
  v->numel = w[1];
  v->cols = w[2];
  v->rows = v->cols > 0 ? v->numel / v->cols : 0;
  v->scalar = v->numel == 1 && v->cols == 1;
  v->scalarBlock = v->scalar && v->length == 3 && v->writable;
  return false;
}

// The record of a structure's field holding a real double scalar, or null.
double* BindField(const BoundVariable& v, KeyId key) {
  double* cells = v.cells;
  if (cells == nullptr) return nullptr;
  const ElementHeader root = ReadRecordHeader(cells);
  if (root.flags != kFlagContainer || root.aux != kContStruct || root.cells < 0 ||
      int64_t{root.cells} + kElementHeaderCells > v.length) {
    return nullptr;
  }
  const int64_t end = kElementHeaderCells + int64_t{root.cells};
  for (int64_t at = kElementHeaderCells; at + kElementHeaderCells <= end;) {
    const ElementHeader h = ReadRecordHeader(cells + at);
    if (h.cells < 0 || at + kElementHeaderCells + h.cells > end) return nullptr;
    if (h.key == key) return IsRealScalarElement(cells + at) ? cells + at : nullptr;
    at += kElementHeaderCells + h.cells;
  }
  return nullptr;
}

enum class Outcome { kRefused, kLeftEarly, kProgressed };

// Keeps count of the runs of the code at code that left within their first
// iteration (or gave the call up), one after the other: code that always
// does is refused, and so is code that cannot be translated. Code sharing a
// slot with other code starts counting anew.
void NoteOutcome(RegisterRefusals& r, const uint16_t* code, Outcome outcome) {
  const int k = RefusalSlot(code);
  if (r.code[k] != code) {
    if (outcome == Outcome::kProgressed) return;
    r.code[k] = code;
    r.leaves[k] = 0;
  }
  switch (outcome) {
    case Outcome::kRefused: r.leaves[k] = kLeavesBeforeRefusal; break;
    case Outcome::kLeftEarly: ++r.leaves[k]; break;
    case Outcome::kProgressed: r.leaves[k] = 0; break;
  }
}

// Whether the machine may run code from a register program now: no
// debugger, profiler or trace wants to see its statements.
bool MayRunPrograms(InterpreterContext* ctx) {
  return ctx->breakpointCount == 0 && ctx->frameIndex >= 0 && ctx->profilerActive == 0 &&
         ctx->tracedFunction == -1 && FrameAt(ctx, ctx->frameIndex)->debugMode == 0;
}

// Whether the first of a pair holds a scalar of the class of the second's
// values, in a block of exactly its size that nothing else holds.
bool HoldsLike(const BoundVariable& target, const BoundVariable& source) {
  if (source.matrix) return target.scalarBlock;
  return source.typedKind != 0 && target.typedBlock && target.typedKind == source.typedKind;
}

bool NeedMet(const Program& p, const Need& need, const BoundVariable* vars, double* const* fields,
             const bool* named) {
  const BoundVariable& v = vars[need.index];
  switch (need.kind) {
    case kNeedNamedOperation: return named[need.index];
    case kNeedScalar: return v.scalar;
    case kNeedScalarBlock: return v.scalarBlock;
    case kNeedMatrix: return v.matrix;
    case kNeedMatrixWritten: return v.matrix && v.writable;
    case kNeedFieldWritten:
      return fields[need.index] != nullptr && vars[p.fields[need.index].variable].writable;
    case kNeedNumber: return v.scalar || v.typedScalar;
    case kNeedNumericMatrix: return v.matrix || v.typedKind != 0;
    case kNeedEitherDouble: {
      const VariablePair& pair = p.pairs[need.index];
      return vars[pair.a].matrix || vars[pair.b].matrix;
    }
    case kNeedLikeBlock: {
      const VariablePair& pair = p.pairs[need.index];
      return HoldsLike(vars[pair.a], vars[pair.b]);
    }
    case kNeedLogicalBlock: return v.typedBlock && v.typedKind == kBlockLogicalArray;
    case kNeedCells: return v.containerKind == kContList || v.containerKind == kContCell;
    case kNeedCellsWritten:
      return (v.containerKind == kContList || v.containerKind == kContCell) && v.writable;
    case kNeedStructs: return v.containerKind == kContStructArray;
    case kNeedStructsWritten: return v.containerKind == kContStructArray && v.writable;
    default: return fields[need.index] != nullptr;
  }
}

// The element of a bound matrix that *a (and *b for two subscripts) name;
// null when they are not integers inside its size.
inline double* ElementCell(const BoundVariable& v, const Step& s) {
  int32_t i = 0;
  if (!DoubleToInt32Exact(*s.a, &i) || i < 1) return nullptr;
  if (s.y == 1) return i <= v.numel ? v.cells + 2 + (i - 1) : nullptr;
  int32_t j = 0;
  if (i > v.rows || !DoubleToInt32Exact(*s.b, &j) || j < 1 || j > v.cols) return nullptr;
  return v.cells + 2 + int64_t{i - 1} * v.cols + (j - 1);
}

// The value of the element of a bound char or logical matrix that the
// subscripts name, as ElementCell finds it; false when there is none.
inline bool TypedElementValue(const BoundVariable& v, const Step& s, double* value) {
  int32_t i = 0, j = 0;
  int64_t e = 0;
  if (!DoubleToInt32Exact(*s.a, &i) || i < 1) return false;
  if (s.y == 1) {
    if (i > v.numel) return false;
    e = i - 1;
  } else {
    if (i > v.rows || !DoubleToInt32Exact(*s.b, &j) || j < 1 || j > v.cols) return false;
    e = int64_t{i - 1} * v.cols + (j - 1);
  }
  *value = v.typedKind == kBlockCharArray ? LoadU16(v.elements + 2 * e) : v.elements[e];
  return true;
}

// Writes the value of a char or logical scalar into its variable's block.
inline void StoreTypedScalar(const BoundVariable& v, double value) {
  uint8_t* element = reinterpret_cast<uint8_t*>(v.cells + 4);
  if (v.typedKind == kBlockCharArray) {
    StoreU16(element, static_cast<uint16_t>(value));
  } else {
    *element = static_cast<uint8_t>(value);
  }
}

// Record r (0-based, counted from the first element record) of a bound
// container.
inline double* ContainerRecord(const BoundVariable& v, int64_t r) {
  if (v.offsets != nullptr) return v.data + v.offsets[r];
  double* at = v.data + v.firstAt;
  for (int64_t k = 0; k < r; ++k) at += kElementHeaderCells + ReadRecordHeader(at).cells;
  return at;
}

// The data cell of the real double scalar that element *s.a of a bound
// list or cell array holds; null for any other element.
inline double* CellElementCell(const BoundVariable& v, const Step& s) {
  int32_t i = 0;
  if (!DoubleToInt32Exact(*s.a, &i) || i < 1 || i > v.numel) return nullptr;
  double* record = ContainerRecord(v, i - 1);
  return IsRealScalarElement(record) ? record + kElementHeaderCells : nullptr;
}

// The data cell of the real double scalar in field s.y (a key) of
// structure *s.a of a bound structure array, the field found at position
// s.z among the fields; null for anything else.
inline double* ElementFieldCell(const BoundVariable& v, const Step& s) {
  int32_t i = 0;
  if (s.z < 0 || !DoubleToInt32Exact(*s.a, &i) || i < 1 || i > v.numel) return nullptr;
  double* record = ContainerRecord(v, int64_t{i - 1} * v.perElement + s.z);
  return ReadRecordHeader(record).key == s.y && IsRealScalarElement(record)
             ? record + kElementHeaderCells
             : nullptr;
}

// The position of field key among the fields of the first structure of a
// bound structure array; -1 when it has none.
int32_t FieldPosition(const BoundVariable& v, KeyId key) {
  if (v.containerKind != kContStructArray || v.numel < 1) return -1;
  for (int32_t f = 0; f < v.perElement; ++f) {
    if (ReadRecordHeader(ContainerRecord(v, f)).key == key) return f;
  }
  return -1;
}


// The loop program of the counted loop at the getcount instr, when the
// machine may run it now: a program refused or not translatable is noted
// so, and a stack without room for its run leaves it to the machine.
Program* LoopProgramToRun(InterpreterContext* ctx, const uint16_t* instr,
                          RegisterRefusals* refusals, RegisterCache** cacheOut) {
  if (IsRefused(*refusals, instr) || !MayRunPrograms(ctx) || !HasRealCountedLoopState(ctx)) {
    return nullptr;
  }
  const uint16_t* end = CodeAreaEnd(ctx, ctx->location.area);
  if (end == nullptr || instr >= end) return nullptr;
  RegisterCache* cache = Cache();
  if (cache == nullptr || cache->running) return nullptr;
  ++cache->store.stamp;
  Program* program = ProgramFor(ctx, cache->store, instr, end, false, 0);
  if (program == nullptr || program->refused || !BuiltinsStillFound(ctx, *program)) {
    NoteOutcome(*refusals, instr, Outcome::kRefused);
    return nullptr;
  }
  if (FreeDescriptorInts(ctx) < program->stackInts + kStackMargin ||
      FreeDataCells(ctx) < program->stackCells + kStackMargin) {
    return nullptr;
  }
  LinkCallees(ctx, *cache, *program, CurrentScope(ctx));
  *cacheOut = cache;
  return program;
}

// Whether each call by name of the program finds now the builtin it found
// when translated, and would run it at once as the machine would: not
// from a restricted frame, whose calls are charged one by one.
void BindNamedUses(InterpreterContext* ctx, const Program& p, bool* found) {
  const CallFrame* frame = FrameAt(ctx, ctx->frameIndex);
  const bool trusted = frame != nullptr && frame->restricted == 0;
  const int32_t scope = CurrentScope(ctx);
  for (int32_t k = 0; k < p.namedCount; ++k) {
    const NamedUse& u = p.named[k];
    found[k] =
        trusted && AtOnceOperationOfName(ctx, u.name, u.length, u.arguments, scope) == u.opcode;
  }
}

// The steps whose work depends on what the variables hold: a store of a
// value of a variable's class becomes a move into a double or a store of a
// char or logical scalar, an element load from a char or logical matrix
// reads its class's element, and a field of a structure-array element is
// looked for at the place it has in the first structure.
void BindStepToClasses(const BoundVariable* vars, Step* s) {
  switch (s->op) {
    case kRegStoreLike:
      s->op = vars[s->x].scalarBlock  ? kRegMove
              : vars[s->x].typedBlock ? kRegStoreTyped
                                      : kRegLeave;
      break;
    case kRegLoadElement:
      if (vars[s->x].typedKind != 0) s->op = kRegLoadTyped;
      break;
    case kRegLoadLike:
      s->op = vars[s->z].scalarBlock  ? kRegLoadElement
              : vars[s->z].typedBlock ? kRegLoadTypedInto
                                      : kRegLeave;
      break;
    case kRegLoadElementField:
    case kRegStoreElementField: s->z = FieldPosition(vars[s->x], s->y); break;
    default: break;
  }
}

// Binds the program's variables, fields and calls by name as they are now
// (what they hold holds for the whole run), and sets its constants. True
// when every variable kept the binding it had.
bool BindLoopProgram(InterpreterContext* ctx, ScopeCache* scope, const Program& program,
                     LoopBindings* b) {
  int indexesLeft = kElementIndexSlots;
  bool kept = true;
  for (int32_t k = 0; k < program.variableCount; ++k) {
    kept &= BindVariable(ctx, scope, program.variables[k], &indexesLeft, &b->vars[k]);
  }
  CheckContainerIndexes(ctx, b->vars, program.variableCount);
  for (int32_t k = 0; k < program.fieldCount; ++k) {
    const FieldRef& f = program.fields[k];
    b->fields[k] = BindField(b->vars[f.variable], f.key);
  }
  BindNamedUses(ctx, program, b->named);
  std::memcpy(b->r, program.consts, static_cast<size_t>(program.constCount) * sizeof(double));
  return kept;
}

// Writes the steps of a run from the bindings: operands resolved to cells,
// a statement whose variables or fields hold anything else turned into a
// leave, loop-closing jumps whose step leaves turned into plain jumps.
void WriteLoopSteps(const Program& program, Step* steps, LoopBindings* b) {
  auto resolve = [b](const Operand& o) -> double* {
    switch (o.kind) {
      case kRegister: return b->r + o.index;
      case kVariable: {
        BoundVariable& v = b->vars[o.index];
        return v.scalar ? v.cells + 2 : v.typedScalar ? &v.number : &b->scratch;
      }
      case kField: return b->fields[o.index] != nullptr ? b->fields[o.index] + 2 : &b->scratch;
      default: return &b->scratch;
    }
  };
  for (int32_t k = 0; k < program.instrCount; ++k) {
    const Instr& in = program.instrs[k];
    Step& s = steps[k];
    s.op = in.op;
    s.statement = in.statement;
    s.x = in.x;
    s.y = in.y;
    s.z = in.z;
    s.line = in.line;
    s.function = in.function;
    s.d = resolve(in.d);
    s.a = resolve(in.a);
    s.b = resolve(in.b);
    BindStepToClasses(b->vars, &s);
  }
  // A statement whose variables or fields hold anything else leaves.
  for (int32_t k = 0; k < program.statementCount; ++k) {
    const Statement& st = program.statements[k];
    for (int32_t n = st.firstNeed; n < st.firstNeed + st.needCount; ++n) {
      if (!NeedMet(program, program.needs[n], b->vars, b->fields, b->named)) {
        steps[st.firstInstr].op = kRegLeave;
        steps[st.firstInstr].statement = k;
        break;
      }
    }
  }

  // A jump closing a loop runs the loop's step, or, when the step leaves,
  // jumps to it.
  for (int32_t k = 0; k < program.instrCount; ++k) {
    Step& s = steps[k];
    if (s.op == kRegLine) {
      s.line = s.x;
      s.function = s.y;
    }
  }
  for (int32_t k = 0; k < program.instrCount; ++k) {
    Step& s = steps[k];
    if (s.op == kRegGotoStep && steps[s.x].op != kRegLoopStep) s.op = kRegGoto;
  }
}

VariableKind KindOf(const BoundVariable& v) {
  VariableKind kind;
  kind.scalarCells = v.scalar ? v.cells : nullptr;
  kind.typedKind = v.typedKind;
  kind.containerKind = v.containerKind;
  kind.flags = static_cast<uint8_t>((v.scalar ? 1 : 0) | (v.scalarBlock ? 2 : 0) |
                                    (v.matrix ? 4 : 0) | (v.writable ? 8 : 0) |
                                    (v.typedScalar ? 16 : 0) | (v.typedBlock ? 32 : 0));
  return kind;
}

// Notes what the steps just written for the program from the bindings b
// were written from; a program with more fields of structure-array
// elements than are noted keeps none.
void NoteWrittenSteps(const Program& program, const Step* steps, const LoopBindings* b,
                      uint32_t translations, WrittenSteps* w) {
  w->program = &program;
  w->translations = translations;
  w->placeCount = 0;
  for (int32_t k = 0; k < program.instrCount; ++k) {
    const Step& s = steps[k];
    if (s.op != kRegLoadElementField && s.op != kRegStoreElementField) continue;
    if (w->placeCount == kMaxFieldPlaces) {
      w->program = nullptr;
      return;
    }
    w->places[w->placeCount++] = FieldPlace{s.x, static_cast<KeyId>(s.y), s.z};
  }
  for (int32_t k = 0; k < program.variableCount; ++k) w->vars[k] = KindOf(b->vars[k]);
  std::memcpy(w->fields, b->fields, static_cast<size_t>(program.fieldCount) * sizeof(double*));
  std::memcpy(w->named, b->named, static_cast<size_t>(program.namedCount) * sizeof(bool));
}

bool SameKind(const VariableKind& a, const VariableKind& b) {
  return a.scalarCells == b.scalarCells && a.typedKind == b.typedKind &&
         a.containerKind == b.containerKind && a.flags == b.flags;
}

// Whether the steps written last are the ones WriteLoopSteps would write
// now for the program from the bindings b (the cache's, where the steps'
// registers always lie): the same translation, every variable of the same kind (a scalar
// in the same block), the same field records and calls by name, and each
// structure-array field in the same place. varsKept: every variable kept
// the binding it had at the program's last run (no other program binds
// between two runs of one whose steps are kept), so its kind is the one
// noted.
bool WrittenStepsHold(const WrittenSteps& w, uint32_t translations, const Program& program,
                      const LoopBindings* b, bool varsKept) {
  if (w.program != &program || w.translations != translations) return false;
  for (int32_t k = 0; k < program.variableCount && !varsKept; ++k) {
    if (!SameKind(w.vars[k], KindOf(b->vars[k]))) return false;
  }
  for (int32_t k = 0; k < program.fieldCount; ++k) {
    if (w.fields[k] != b->fields[k]) return false;
  }
  for (int32_t k = 0; k < program.namedCount; ++k) {
    if (w.named[k] != b->named[k]) return false;
  }
  for (int32_t k = 0; k < w.placeCount; ++k) {
    const FieldPlace& f = w.places[k];
    if (FieldPosition(b->vars[f.variable], f.key) != f.position) return false;
  }
  return true;
}

// Binds the program's variables and fields as they are now, in the cache's
// bindings, and makes the cache's steps for the run: those written for the
// last run when they still hold (a loop entered once an iteration of an
// outer one), else written anew. The loop of steps reads the variables
// from run, on its own stack (where its code was laid out to find them):
// they are copied there. Called once a run, out of the loop of steps,
// whose code then stays as it is whatever the binding does.
[[gnu::noinline]] void PrepareLoopSteps(InterpreterContext* ctx, ScopeCache* scope,
                                        RegisterCache* cache, const Program& program,
                                        LoopBindings* run) {
  LoopBindings* b = &cache->bindings;
  const bool varsKept = BindLoopProgram(ctx, scope, program, b);
  std::memcpy(static_cast<void*>(run->vars), b->vars,
              static_cast<size_t>(program.variableCount) * sizeof(BoundVariable));
  WrittenSteps& w = cache->written;
  if (WrittenStepsHold(w, cache->store.translations, program, b, varsKept)) return;
  w.program = nullptr;
  WriteLoopSteps(program, cache->steps, b);
  NoteWrittenSteps(program, cache->steps, b, cache->store.translations, &w);
}

}  // namespace
}  // namespace registers

using namespace registers;

namespace {

// A draw of the generator into the step's register, called out of the
// loop of steps.
[[gnu::noinline]] void Draw(InterpreterContext* ctx, const Step& s) {
  *s.d = RngDraw(ctx, s.x == 0 ? RngDrawKind::kUniform : RngDrawKind::kNormal);
}

}  // namespace

RegisterRun RunScalarLoop(InterpreterContext* ctx, ScopeCache* scope, const uint16_t* instr,
                          const uint16_t** pc, int* pollCounter, RegisterRefusals* refusals,
                          Status* stopStatus) {
  RegisterCache* cache = nullptr;
  Program* program = LoopProgramToRun(ctx, instr, refusals, &cache);
  if (program == nullptr) return RegisterRun::kNotRun;
  LoopBindings bound;
  Step* steps = cache->steps;
  PrepareLoopSteps(ctx, scope, cache, *program, &bound);
  const BoundVariable* vars = bound.vars;

  cache->running = true;
  const int pollAtEntry = *pollCounter;
  int poll = pollAtEntry;
  int polls = 0;
  CallRun calls{ctx, cache, 0};
  calls.descLeft = FreeDescriptorInts(ctx) - program->stackInts - kStackMargin;
  // The state of the innermost loop: the value on top.
  double* state = ctx->dataBase + ctx->dataTop - kCountedLoopCells;
  int32_t resume = 0;      // code offset where the machine goes on
  int32_t statement = -1;  // the statement left at, -1 none
  const Step* lineStep = nullptr;  // the last statement information taken
  Status status = kOk;
  bool stopped = false;

  // Dispatch through a table of labels, one jump per instruction: the
  // order follows RegisterOp.
  // clang-format off
  static const void* const kDispatch[] = {
      // values
      &&move, &&add, &&subtract, &&multiply, &&divide, &&negate, &&absolute, &&squareRoot,
      &&less, &&greater, &&lessEqual, &&greaterEqual, &&equal, &&notEqual, &&remainder,
      &&modulus, &&roundDown, &&roundUp, &&truncate, &&roundHalf, &&exponential, &&logarithm,
      &&sine, &&cosine, &&elementPower, &&scalarPower, &&minimum, &&maximum,
      // jumps and calls
      &&jump, &&jumpStep, &&jumpIfFalse, &&jumpIfTrue, &&callPure,
      // loop programs
      &&loadElement, &&storeElement, &&lineInfo, &&pushLoop, &&loopStep, &&popLoop, &&exit,
      &&leave,
      // loop programs over char, logical and container values (a store of
      // a variable's class is bound to another step before a run)
      &&leave, &&storeTyped, &&loadTyped, &&leave, &&loadTypedInto, &&loadCell, &&storeCell,
      &&loadElementField, &&storeElementField,
      // a draw of the generator (the entry of leave tells it apart)
      &&leave,
      // function programs: never in a loop program
      &&leave, &&leave, &&leave,
  };
  // clang-format on
  static_assert(sizeof kDispatch / sizeof kDispatch[0] == kRegReturn + 1);
  const Step* s = steps;
#define KX_NEXT() goto* kDispatch[(s++)->op]
  KX_NEXT();
move:
  *s[-1].d = *s[-1].a;
  KX_NEXT();
add:
  *s[-1].d = *s[-1].a + *s[-1].b;
  KX_NEXT();
subtract:
  *s[-1].d = *s[-1].a - *s[-1].b;
  KX_NEXT();
multiply:
  *s[-1].d = *s[-1].a * *s[-1].b;
  KX_NEXT();
divide:
  *s[-1].d = *s[-1].a / *s[-1].b;
  KX_NEXT();
negate:
  *s[-1].d = -*s[-1].a;
  KX_NEXT();
absolute:
  *s[-1].d = std::fabs(*s[-1].a);
  KX_NEXT();
squareRoot:
  if (*s[-1].a < 0) goto leave;  // the result would be complex
  *s[-1].d = std::sqrt(*s[-1].a);
  KX_NEXT();
less:
  *s[-1].d = *s[-1].a < *s[-1].b ? 1.0 : 0.0;
  KX_NEXT();
greater:
  *s[-1].d = *s[-1].a > *s[-1].b ? 1.0 : 0.0;
  KX_NEXT();
lessEqual:
  *s[-1].d = *s[-1].a <= *s[-1].b ? 1.0 : 0.0;
  KX_NEXT();
greaterEqual:
  *s[-1].d = *s[-1].a >= *s[-1].b ? 1.0 : 0.0;
  KX_NEXT();
equal:
  *s[-1].d = *s[-1].a == *s[-1].b ? 1.0 : 0.0;
  KX_NEXT();
notEqual:
  *s[-1].d = *s[-1].a != *s[-1].b ? 1.0 : 0.0;
  KX_NEXT();
remainder:
  *s[-1].d = std::fmod(*s[-1].a, *s[-1].b);
  KX_NEXT();
modulus:
  *s[-1].d = RealMod(*s[-1].a, *s[-1].b);
  KX_NEXT();
roundDown:
  *s[-1].d = std::floor(*s[-1].a);
  KX_NEXT();
roundUp:
  *s[-1].d = std::ceil(*s[-1].a);
  KX_NEXT();
truncate:
  *s[-1].d = std::trunc(*s[-1].a);
  KX_NEXT();
roundHalf:
  *s[-1].d = RoundHalfUp(*s[-1].a);
  KX_NEXT();
exponential:
  *s[-1].d = ElementaryExp(*s[-1].a);
  KX_NEXT();
logarithm:
  if (*s[-1].a < 0) goto leave;  // the result would be complex
  *s[-1].d = ElementaryLog(*s[-1].a);
  KX_NEXT();
sine:
  *s[-1].d = ElementarySin(*s[-1].a);
  KX_NEXT();
cosine:
  *s[-1].d = ElementaryCos(*s[-1].a);
  KX_NEXT();
elementPower:
  if (!RealElementPower(*s[-1].a, *s[-1].b, s[-1].d)) goto leave;  // a complex result
  KX_NEXT();
scalarPower:
  if (!RealScalarPower(*s[-1].a, *s[-1].b, s[-1].d)) goto leave;  // a complex result
  KX_NEXT();
minimum:
  *s[-1].d = RealPairExtreme(*s[-1].a, *s[-1].b, false);
  KX_NEXT();
maximum:
  *s[-1].d = RealPairExtreme(*s[-1].a, *s[-1].b, true);
  KX_NEXT();
loadElement: {
  const double* e = ElementCell(vars[s[-1].x], s[-1]);
  if (e == nullptr) goto leave;
  *s[-1].d = *e;
  KX_NEXT();
}
storeElement: {
  double* e = ElementCell(vars[s[-1].x], s[-1]);
  if (e == nullptr) goto leave;
  *e = *s[-1].d;
  KX_NEXT();
}
storeTyped:
  *s[-1].d = *s[-1].a;
  StoreTypedScalar(vars[s[-1].x], *s[-1].a);
  KX_NEXT();
loadTyped:
  if (!TypedElementValue(vars[s[-1].x], s[-1], s[-1].d)) goto leave;
  KX_NEXT();
loadTypedInto:
  if (!TypedElementValue(vars[s[-1].x], s[-1], s[-1].d)) goto leave;
  StoreTypedScalar(vars[s[-1].z], *s[-1].d);
  KX_NEXT();
loadCell : {
  const double* e = CellElementCell(vars[s[-1].x], s[-1]);
  if (e == nullptr) goto leave;
  *s[-1].d = *e;
  KX_NEXT();
}
storeCell : {
  double* e = CellElementCell(vars[s[-1].x], s[-1]);
  if (e == nullptr) goto leave;
  *e = *s[-1].d;
  KX_NEXT();
}
loadElementField : {
  const double* e = ElementFieldCell(vars[s[-1].x], s[-1]);
  if (e == nullptr) goto leave;
  *s[-1].d = *e;
  KX_NEXT();
}
storeElementField : {
  double* e = ElementFieldCell(vars[s[-1].x], s[-1]);
  if (e == nullptr) goto leave;
  *e = *s[-1].d;
  KX_NEXT();
}
callPure: {
  calls.poll = poll;
  const CallOutcome o = CallPure(calls, program->links[s[-1].x], s[-1].a, s[-1].y, s[-1].d);
  poll = calls.poll;
  if (o == CallOutcome::kDone) KX_NEXT();
  if (o == CallOutcome::kStopped) {
    status = calls.status;
    stopped = true;
  }
  goto leave;
}
jump:
  if (s[-1].line >= 0) lineStep = s - 1;
  if (s[-1].y > 0) {
    // A backward jump: the poll falls due here.
    poll += s[-1].y;
    if (poll > kPollInterval + 1) goto pollAtJump;
  }
  s = steps + s[-1].x;
  KX_NEXT();
jumpStep: {
  // A backward jump to the step of the loop it closes, which it runs. The
  // statement information it carries matters only once the loop is left:
  // every statement of the body that can leave knows its own.
  poll += s[-1].y;
  if (poll > kPollInterval + 1) goto pollAtJump;
  const Step* loop = steps + s[-1].x;
  if (NextCountedValue(state, loop->d)) {
    s = loop + 1;
    KX_NEXT();
  }
  if (s[-1].line >= 0) lineStep = s - 1;
  s = steps + loop->x;
  KX_NEXT();
}
pollAtJump:
  if (s[-1].line >= 0) lineStep = s - 1;
  poll = 0;
  ++polls;
  status = PollInterrupts(ctx);
  if (status != 0 || ctx->pendingCallCount > 0) {
    stopped = status != 0;
    resume = s[-1].z;
    goto done;
  }
  if (s[-1].op == kRegGotoStep) {
    const Step* loop = steps + s[-1].x;
    s = NextCountedValue(state, loop->d) ? loop + 1 : steps + loop->x;
  } else {
    s = steps + s[-1].x;
  }
  KX_NEXT();
jumpIfFalse:
  if (!(*s[-1].a != 0)) {
    if (s[-1].line >= 0) lineStep = s - 1;
    s = steps + s[-1].x;
  }
  KX_NEXT();
jumpIfTrue:
  if (*s[-1].a != 0) {
    if (s[-1].line >= 0) lineStep = s - 1;
    s = steps + s[-1].x;
  }
  KX_NEXT();
lineInfo:
  lineStep = s - 1;
  KX_NEXT();
pushLoop: {
  const Step& p = s[-1];
  double* data = ctx->dataBase + ctx->dataTop;
  if (p.y == 3) {
    StartCountedLoop(data, *p.a, *p.b, *p.d);
  } else {
    StartCountedLoop(data, *p.a, 1.0, *p.b);
  }
  int32_t* d = ctx->descBase + ctx->descTop;
  d[0] = kFlagPlain;
  d[1] = kCountedLoopCells;
  d[2] = kCountedLoopCells;
  ctx->descTop += kDescWords;
  ctx->dataTop += kCountedLoopCells;
  state = data;
  KX_NEXT();
}
loopStep:
  if (!NextCountedValue(state, s[-1].d)) s = steps + s[-1].x;
  KX_NEXT();
popLoop:
  ctx->descTop -= kDescWords;
  ctx->dataTop -= kCountedLoopCells;
  state = ctx->dataBase + ctx->dataTop - kCountedLoopCells;
  KX_NEXT();
exit:
  resume = s[-1].x;
  goto done;
leave:
  // A draw of the generator shares this entry, kept out of the steps that
  // run most so that their code stays as it is.
  if (s[-1].op == kRegDraw) {
    Draw(ctx, s[-1]);
    KX_NEXT();
  }
  statement = s[-1].statement;
#undef KX_NEXT

done:
  cache->running = false;
  *pollCounter = poll;
  bool lineSeen = lineStep != nullptr;
  int32_t line = lineSeen ? lineStep->line : 0;
  int32_t function = lineSeen ? lineStep->function : 0;
  if (statement >= 0) {
    const Statement& st = program->statements[statement];
    resume = st.offset;
    if (st.lineKnown) {
      lineSeen = true;
      line = st.line;
      function = st.function;
    }
  }
  // Every backward jump counts passes, so a run that took one moved the
  // poll counter or polled.
  const bool iterated = poll != pollAtEntry || polls > 0;
  NoteOutcome(*refusals, instr,
              statement >= 0 && !iterated && !stopped ? Outcome::kLeftEarly
                                                      : Outcome::kProgressed);
  if (lineSeen) {
    CallFrame* frame = FrameAt(ctx, ctx->frameIndex);
    frame->line = line;
    frame->function = function;
  }
  if (stopped) {
    *stopStatus = status;
    *pc = instr + resume;
    return RegisterRun::kStopped;
  }
  // Leaving at the getcount itself: the machine runs it (a program that
  // left there again would make no progress).
  if (resume == 0) return RegisterRun::kNotRun;
  *pc = instr + resume;
  return RegisterRun::kRan;
}

RegisterRun RunScalarCall(InterpreterContext* ctx, const uint16_t* instr, const uint16_t** pc,
                          int* pollCounter, RegisterRefusals* refusals, Status* stopStatus) {
  const KeyId key = CodeWordValue(instr[1]);
  const int32_t nargin = CodeWordValue(instr[2]);
  const int32_t nargout = CodeWordValue(instr[3]);
  if (IsRefused(*refusals, instr) || (nargout != 1 && nargout != -1) || nargin < 0 ||
      nargin > kMaxInputs || ctx->descTop < kDescWords * nargin ||
      FreeDescriptorInts(ctx) < kStackMargin || FreeDataCells(ctx) < kStackMargin ||
      !MayRunPrograms(ctx)) {
    return RegisterRun::kNotRun;
  }
  // Real double scalars only: no object to dispatch on, no named argument.
  for (int32_t k = 0; k < nargin; ++k) {
    const int32_t* d = ctx->descBase + ctx->descTop - kDescWords * (k + 1);
    if (d[0] != kFlagPlain || d[1] != 1 || d[2] != 1) return RegisterRun::kNotRun;
  }
  int32_t library = 0;
  const uint16_t* header = RememberedCallee(ctx, key, CurrentScope(ctx), &library);
  if (header == nullptr) return RegisterRun::kNotRun;
  RegisterCache* cache = Cache();
  if (cache == nullptr || cache->running) return RegisterRun::kNotRun;
  ++cache->store.stamp;
  Program* program =
      ProgramFor(ctx, cache->store, header, ctx->codeBase + ctx->codeEnd, true, library);
  if (program == nullptr || program->refused || program->inputCount != nargin ||
      !BuiltinsStillFound(ctx, *program)) {
    NoteOutcome(*refusals, instr, Outcome::kRefused);
    return RegisterRun::kNotRun;
  }
  LinkCallees(ctx, *cache, *program, program->scope);
  cache->running = true;
  CallRun run{ctx, cache, *pollCounter};
  run.descLeft = FreeDescriptorInts(ctx) - kStackMargin;
  double result = 0.0;
  const CallOutcome o = CallPure(run, program, ctx->dataBase + ctx->dataTop - nargin, nargin,
                                 &result);
  *pollCounter = run.poll;
  cache->running = false;
  // Calls that keep being given up are left to the machine.
  NoteOutcome(*refusals, instr,
              o == CallOutcome::kGivenUp ? Outcome::kLeftEarly : Outcome::kProgressed);
  if (o == CallOutcome::kGivenUp) return RegisterRun::kNotRun;
  if (o == CallOutcome::kStopped) {
    *stopStatus = run.status;
    *pc = instr;
    return RegisterRun::kStopped;
  }
  // The arguments (one cell each) become the result; the room for it was
  // checked first.
  ctx->descTop -= kDescWords * nargin;
  ctx->dataTop -= nargin;
  (void)PushRealScalar(ctx, result);  // the room was checked first
  *pc = instr + 4;
  return RegisterRun::kRan;
}

}  // namespace kx
