// Objects and classes. A user-class object is a container whose kind word is
// the KeyId of its class name (negative); its parents are stored inside it
// as leading elements whose field key equals their own class (parent
// parts). Native objects are typed blocks whose kind is a ClassId.
//
// Owns: the class name of every value, the search of parent parts, the
// builtins class, isobject, isa, methods, superclasses, inferiorto,
// superiorto and isnull, and the machine's operator overloading: when an
// instruction fails on a user-class object with kErrWrongVarType, kErrFieldOfNonStruct,
// kErrElementOfNonList, kErrUndefField, kErrInvalidFieldAccess or kErrWrongArgType, the class's
// method takes it over (disp for the display instructions, subsref and subsasgn for indexing,
// beginning, end, matrixrow and matrixcol for the size keywords, the operation's own name
// otherwise). Native objects take the same path to the method records of their class (never to user
// functions, and never for assignments: their classes are read only through indexing).
#pragma once

#include <cstdint>

#include "engine/machine/context.h"
#include "engine/status/status.h"
#include "engine/machine_tables/value.h"

namespace kx {

// The class name of the top value (not changed): "double", "char", a user
// class's name, a native class's name, ... false when the value has none.
// The name is not terminated.
bool ClassNameOfValue(InterpreterContext* ctx, const char** name, int* length);

// The part of class `wanted` inside an object of class objectClass whose
// data (cells of them) are given: the object itself (offset 0) or a parent
// part, searched depth-first in element order. *offset receives the cell
// offset of the part's data from the object's data, *partCells its cells.
// 0 found, kErrUndefField none, kErrWrongType for class 0 or damaged records, kErrDataOverflow when
// the free data stack cannot hold the search (two cells per level of nesting).
Status FindClassPart(InterpreterContext* ctx, KeyId objectClass, const double* data, int32_t cells,
                     KeyId wanted, int32_t* offset, int32_t* partCells);

// The user class of the value at position, or of the element a variable
// reference there designates: the container kind when it is negative or 5
// and above, else 0.
int32_t ObjectKindAt(InterpreterContext* ctx, int position);

// --- builtins (opcodes 317-324) -----------------------------------------------------------

// class(x): the class name ("???" without one); class(s, name, parents...):
// s stamped with the class name and the parents inserted in front.
Status class_(InterpreterContext* ctx, int nargin);
Status isobject(InterpreterContext* ctx);
Status isnull(InterpreterContext* ctx);
// isa(x, name): the class, an ancestor class, or "numeric", "integer",
// "float", "cell".
Status isa(InterpreterContext* ctx);
// methods(name) with nargout results: a list of the method names (1), or
// lines on standard output (0; a negative count also pushes void).
Status methods(InterpreterContext* ctx, int nargout);
// superclasses(obj): list of the classes of the direct parent parts.
Status superclasses(InterpreterContext* ctx);
// inferiorto(names...) (superior false) and superiorto(names...) (true),
// inside a method: records the precedence of the method's class.
Status DeclareClassPrecedence(InterpreterContext* ctx, int nargin, bool superior);

// --- arguments of the methods that take over a failed instruction ------------------------

// For the indexing instruction at instr (-extractfield, extractindfield,
// extractmat, extractlistel, getvarindfromref) whose operands lie on the
// stack: replaces them by the object (copied out of a variable reference)
// and the subscript structure {type, subs}. kErrInvalidFieldAccess for other instructions.
Status BuildSubsrefArguments(InterpreterContext* ctx, const uint16_t* instr);
// For -extractfield, extractindfield, extractlistel and setvarindfromref
// with the assigned value below the reference: leaves the reference, then
// the object, the subscript structure and the value on top. kErrInvalidFieldAccess otherwise.
Status BuildSubsasgnArguments(InterpreterContext* ctx, const uint16_t* instr);
// For getexprbeg, getexprend, matrixrow and matrixcol in an index: pushes the
// indexed object, the subscript position k and the count n (doubles).
Status BuildSizeMethodArguments(InterpreterContext* ctx, const uint16_t* instr);

}  // namespace kx
