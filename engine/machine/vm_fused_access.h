// Fused steps of the machine over values other than real double scalars
// and matrices: one element of a char, logical, integer or single array
// read as a number is; scalars of class char and logical in arithmetic with
// a double and in comparisons; a field of an element of a structure array
// read or written, a field named by a text read, written or added,
// isfield of a structure answered where it lies, and an element of a list
// or cell array read, written or grown by a join. Each sequence is done in
// one step only when none of its instructions could fail and the stacks
// and variables end exactly as the instructions one by one leave them
// (a field added by name is given its value in the same step); otherwise
// the first instruction runs alone as usual, with its errors. The machine
// asks these when its own fused steps (vm.cpp) are not taken. Only the
// element of a list or cell array read, and the one grown by a join, look
// into a block that keeps room, through the container's element index as
// the reference instructions do.
#pragma once

#include <cstdint>

#include "engine/machine_tables/bytecode.h"
#include "engine/machine_tables/context_fwd.h"
#include "engine/status/status.h"

namespace kx {

struct ScopeCache;

// [pushvarrefget v] [one or two scalar subscripts] [getvarindfromref n 0 1]
// [getvarfromref] on a char, logical, integer or single array, or
// [pushvarrefget v] [subscript] [extractstructarrayel 1 0 key]
// [getvarfromref] on a structure array, or [pushvarrefget v] [subscript]
// [extractlistel 1 0] [getvarfromref] on a list or cell array (the join of
// FusedElementGrow when the code goes on so): the loop-head passes of the
// sequence done (*pc after it), or 0.
int FusedElementRead(InterpreterContext* ctx, ScopeCache* cache, const uint16_t* instr,
                     const uint16_t** pc);

// The length in words of a scalar operand the fused steps may take at p
// (push0, push1, pushrealint, getvar), read off the code alone: 0 when p
// holds none.
inline int32_t ClassedOperandWords(const uint16_t* p) {
  switch (CodeWordValue(p[0])) {
    case kOpPush0:
    case kOpPush1: return 1;
    case kOpPushRealInt:
    case kOpGetVar: return 2;
    default: return 0;
  }
}

// [getexprend 0 1 1] [push1] [plus] at p: the subscript end + 1 of the
// reference on top, of kEndPlusOneWords words.
constexpr int32_t kEndPlusOneWords = 6;
inline bool IsEndPlusOne(const uint16_t* p) {
  return CodeWordValue(p[0]) == kOpGetExprEnd && CodeWordValue(p[1]) == 0 &&
         CodeWordValue(p[2]) == 1 && CodeWordValue(p[3]) == 1 && CodeWordValue(p[4]) == kOpPush1 &&
         CodeWordValue(p[5]) == kOpPlus;
}

// The code after one scalar subscript (or a sum or difference of two) at
// p, by the code's shape alone; null when p holds none.
inline const uint16_t* AfterScalarSubscript(const uint16_t* p) {
  const int32_t words = ClassedOperandWords(p);
  if (words == 0) return nullptr;
  p += words;
  const int32_t more = ClassedOperandWords(p);
  if (more != 0 && (CodeWordValue(p[more]) == kOpPlus || CodeWordValue(p[more]) == kOpMinus)) {
    p += more + 1;
  }
  return p;
}

// Whether the code after [pushvarrefget v] or [pushvarrefset v] at p is
// one scalar subscript (or a sum or difference of two), then
// [extractstructarrayel]: a field of an element of a structure array, by
// the code's shape alone.
inline bool NamesStructElementField(const uint16_t* p) {
  p = AfterScalarSubscript(p);
  return p != nullptr && CodeWordValue(p[0]) == kOpExtractStructArrayEl;
}

// The words of [extractlistel 1 0] at p: the brace step of one subscript.
inline bool IsListElementStep(const uint16_t* p) {
  return CodeWordValue(p[0]) == kOpExtractListEl && CodeWordValue(p[1]) == 1 &&
         CodeWordValue(p[2]) == 0;
}

// Whether the code at p, after the subscript of [pushvarrefget c], may be
// the read of a join onto the element: [extractlistel 1 0]
// [getvarfromref], then a scalar operand.
inline bool IsElementJoinRead(const uint16_t* p) {
  return IsListElementStep(p) && CodeWordValue(p[3]) == kOpGetVarFromRef &&
         ClassedOperandWords(p + 4) != 0;
}

// Whether the code after [pushvarrefget c] at p may be the read of a join
// onto an element (one scalar subscript first), by its shape alone.
inline bool MayBeElementJoin(const uint16_t* p) {
  p = AfterScalarSubscript(p);
  return p != nullptr && IsElementJoinRead(p);
}

// Whether the code after [pushvarrefget v] at p reads a field of a
// structure-array element or joins onto an element: reads the fused
// element steps take whole (FusedElementRead).
inline bool NamesWholeElementStep(const uint16_t* p) {
  p = AfterScalarSubscript(p);
  return p != nullptr && (CodeWordValue(p[0]) == kOpExtractStructArrayEl || IsElementJoinRead(p));
}

// Whether the code after [pushvarrefset v] at p is, by its shape alone,
// [subscript] [extractlistel 1 0] [subscript] [extractlistel 1 0]
// [setvarfromref] or [extractfield f] [subscript] [extractlistel 1 0]
// [setvarfromref]: a write of c{k}{j} or s.f{k}.
inline bool NamesNestedWrite(const uint16_t* p) {
  const bool field = CodeWordValue(p[0]) == kOpExtractField;
  if (field) p += 2;
  for (int32_t level = field ? 1 : 0; level < 2; ++level) {
    p = AfterScalarSubscript(p);
    if (p == nullptr || CodeWordValue(p[0]) != kOpExtractListEl) return false;
    p += 3;
  }
  return CodeWordValue(p[0]) == kOpSetVarFromRef;
}

// The [isfield] of [getvar s] ([getvar w] or [pushstring name]) [isfield]
// at instr, by the code's shape alone; null when instr holds none.
inline const uint16_t* FieldTestCall(const uint16_t* instr) {
  const uint16_t* name = instr + 2;
  const int32_t op = CodeWordValue(name[0]);
  const uint16_t* call = nullptr;
  if (op == kOpGetVar) {
    call = name + 2;
  } else if (op == kOpPushString) {
    const int32_t n = StringOperandLength(name);
    call = name + ByteStringInstructionLength(n < 0 ? 0 : n);
  } else {
    return nullptr;
  }
  return CodeWordValue(call[0]) == kOpIsField ? call : nullptr;
}
// [getvar s] ([getvar w] or [pushstring name]) [isfield] on a structure
// held in local variable s and a name of 1 to kNameLimit units: whether s
// has the field pushed, read where s lies (not copied). The passes done, or
// 0.
int FusedIsField(InterpreterContext* ctx, ScopeCache* cache, const uint16_t* instr,
                 const uint16_t** pc);
// Whether the code after [pushvarrefget v] or [pushvarrefset v] at p is
// [getvar w] [extractindfield]: a field named by a text.
inline bool NamesIndirectField(const uint16_t* p) {
  return CodeWordValue(p[0]) == kOpGetVar && CodeWordValue(p[2]) == kOpExtractIndField;
}

// The value on top, [pushvarrefset v] [subscript] [extractlistel 1 0] or
// [extractstructarrayel 1 0 key], [setvarfromref] on a list, cell array or
// structure array, the value of as many cells as the element (or the write
// of FusedElementAppend): the passes done, or 0.
int FusedElementWrite(InterpreterContext* ctx, ScopeCache* cache, const uint16_t* instr,
                      const uint16_t** pc);

// [pushvarrefget c] [subscript] [extractlistel 1 0] [getvarfromref], real
// double scalar operands, [horzcat m], then [pushvarrefset c] [the same
// subscript] [extractlistel 1 0] [setvarfromref]: c{k} = [c{k} a b ...] on
// a list or cell array held by local variable c alone, element k [] or a
// real double row, grown in its record. The passes done, or 0.
int FusedElementGrow(InterpreterContext* ctx, ScopeCache* cache, const uint16_t* instr,
                     const uint16_t** pc);

// The real double scalar on top, [pushvarrefset c] [subscript]
// [extractlistel 1 0] and the subscript end + 1, [setvarindfromref 1 0]:
// c{k}(end+1) = x on an element of a list or cell array as
// FusedElementGrow takes it. The passes done, or 0.
int FusedElementAppend(InterpreterContext* ctx, ScopeCache* cache, const uint16_t* instr,
                       const uint16_t** pc);

// The value on top, [pushvarrefset v] [subscript k] [extractlistel 1 0]
// [subscript j] [extractlistel 1 0] [setvarfromref] (c{k}{j} = v) or
// [pushvarrefset v] [extractfield f] [subscript k] [extractlistel 1 0]
// [setvarfromref] (s.f{k} = v) on a list or structure of local variable v,
// room and all, whose inner list takes the value in place of an element or
// behind its last (WriteNestedElement): the passes done, or 0.
int FusedNestedWrite(InterpreterContext* ctx, ScopeCache* cache, const uint16_t* instr,
                     const uint16_t** pc);

// [pushvarrefget v] [getvar w] [extractindfield] [getvarfromref], and the
// value on top, [pushvarrefset v] [getvar w] [extractindfield]
// [setvarfromref] of as many cells as the field: a field named by the char
// row w of a structure held in local variable v, the name interned and the
// field there already. The passes done, or 0.
int FusedIndirectFieldRead(InterpreterContext* ctx, ScopeCache* cache, const uint16_t* instr,
                           const uint16_t** pc);
int FusedIndirectFieldWrite(InterpreterContext* ctx, ScopeCache* cache, const uint16_t* instr,
                            const uint16_t** pc);

// [pushvarrefget v] [getvar w] [extractindfield] [getvarfromref], a real
// double scalar operand (push0, push1, pushrealint, getvar), [plus] or
// [minus], then [pushvarrefset v] [getvar w] [extractindfield]
// [setvarfromref]: s.(name) = s.(name) + x (or - x) on a field holding a
// real double scalar of a structure that local variable v alone holds,
// added where it lies. The passes done, or 0.
int FusedIndirectFieldAdd(InterpreterContext* ctx, ScopeCache* cache, const uint16_t* instr,
                          const uint16_t** pc);

// The value on top, [pushvarrefset v] [a] ([getexprend 1 1 1] (+ or - c)
// or [b]) [colon 2] [setvarindfromref 1 0] on a real double row held in a
// local variable, the range a:b inside it and the value a real double row
// of its length or a scalar: the elements written where they lie. The
// passes done, or 0.
int FusedRangeWrite(InterpreterContext* ctx, ScopeCache* cache, const uint16_t* instr,
                    const uint16_t** pc);

// [getvar a] [operand b] [op] then [setvar v], [jumpiffalse d] or
// [jumpiftrue d], where a and b are real double, char or logical scalars
// (b may be a literal): arithmetic (+ - .* * ./) with a double operand into
// a local real double scalar, a comparison into a branch or a logical
// scalar. The passes done, or 0; *backward as for the machine's own scalar
// branch (a backward jumpiffalse taken).
int FusedClassedScalarStep(InterpreterContext* ctx, ScopeCache* cache, const uint16_t* instr,
                           const uint16_t** pc, bool* backward);

// [pushstring name] [fevalfreelistargs n 1], the n - 1 arguments on top,
// where the name finds a builtin that runs as one operation at once
// (numel, size, length, ndims, isempty, sscanf) and no argument is spread
// or an object, in trusted code: the operation runs without the name
// pushed. The passes done (*pc after the call), or 0 when not taken; when
// the operation fails, 0 with *status its error and *failed the call
// instruction, whose failure it is.
int FusedNamedCall(InterpreterContext* ctx, const uint16_t* instr, const uint16_t** pc,
                   Status* status, const uint16_t** failed);

}  // namespace kx
