// Indexing of values on the value stack: parenthesis indexing a(...) of
// arrays, lists, cells and structure arrays (extractmat), brace indexing
// c{...} (extractlistel), structure-array elements s(...).f, field access
// s.f and s.(name), the size keywords beginning, end, matrixrow and
// matrixcol inside index expressions, and the builtin subsref.
//
// The navigation opcodes accept a variable reference in place of the value:
// they then move the reference (ref.h) instead of copying the variable. An
// operation that fails leaves its operands on the stack; on an object of a
// user class it fails with kErrWrongVarType, kErrFieldOfNonStruct, kErrElementOfNonList,
// kErrUndefField, kErrInvalidFieldAccess or kErrWrongArgType, which lets the machine hand the
// operation to the class's subsref, subsasgn or keyword method.
#pragma once

#include <cstdint>

#include "engine/machine_tables/context_fwd.h"
#include "engine/status/status.h"
#include "engine/machine_tables/value.h"

namespace kx {

// a(...): n subscripts (colon mask as in subscript.h), nargout results
// (-1: as many as given). A function value indexed without colon is called
// with the index values as arguments: the code location then points at the
// callee (the caller saved the return location).
Status extractmat(InterpreterContext* ctx, int32_t n, int32_t colonMask, int32_t nargout);
// c{...}.
Status extractlistel(InterpreterContext* ctx, int32_t n, int32_t colonMask);
// s(...).f, and s(...).(name) with the name on top of the index values.
Status ExtractStructArrayElement(InterpreterContext* ctx, int32_t n, int32_t colonMask, KeyId key);
Status ExtractStructArrayElementByName(InterpreterContext* ctx, int32_t n, int32_t colonMask);
// s.f, and s.(name) with the name on top.
Status ExtractField(InterpreterContext* ctx, KeyId key);
Status ExtractIndirectField(InterpreterContext* ctx);

// beginning (end false) and end (end true) in subscript `position` (from 1)
// of `count`, the indexed value lying at `depth`.
Status PushIndexBound(InterpreterContext* ctx, int32_t depth, int32_t position, int32_t count,
                      bool end);
// matrixrow (columns false) and matrixcol (columns true).
Status PushRowColNumbers(InterpreterContext* ctx, int32_t depth, int32_t count, bool columns);

// Builtin subsref(a, s): a and s on the stack, s on top; one result.
Status subsref(InterpreterContext* ctx);

// Shared with the reference and assignment layers.

// The class context of the running frame (0 outside methods).
KeyId CurrentClassContext(InterpreterContext* ctx);
// kErrTooManyArgout for two or more results asked, kErrTooFewArgout for -2 and below, else 0.
Status CheckSingleOutputCount(int32_t nargout);
// Replaces the value on top by its field key (structures, objects inside
// their class's methods) or by the value sequence of that field of every
// structure (structure arrays).
Status FieldOfValue(InterpreterContext* ctx, KeyId key, KeyId classContext);
// Reads the field name on top (text, at most 32 characters) as a key and
// pops it; wrongType is the code for a value that is not text.
Status PopFieldNameKey(InterpreterContext* ctx, Status wrongType, KeyId* key);
// The element-wise selection of extractlistel on a container value below
// its k index values: a value sequence of the selected elements (brace
// mode) or of their field key (structure mode).
Status SelectElementsAsSequence(InterpreterContext* ctx, int32_t n, int32_t colonMask, int32_t k,
                                bool structMode, KeyId key);

// Shared by subsref and subsasgn. The default subscript type of a value:
// "()" for numeric, char and logical arrays, "{}" for lists and cells, "."
// for structures and structure arrays; kErrWrongArgType for anything else.
Status DefaultSubscriptType(const ValueDescriptor& d, double* data, char* type);
// The subscript description on top: a structure with the fields "type"
// (text, into type[3]) and "subs" is replaced by its subs; anything else
// stays as the subs and keeps the default type.
Status TakeSubscriptType(InterpreterContext* ctx, char* type);
// Spreads the subs on top into subscript values (a list or cell: its
// elements; anything else: one value); the texts ":" become colons (other
// texts kErrBadIndexType). kErrOutOfRangeArg for more than 16 subscripts.
Status SpreadSubscripts(InterpreterContext* ctx, int32_t* n, int32_t* colonMask);

}  // namespace kx
