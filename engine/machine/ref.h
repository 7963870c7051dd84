// Variable references: values that designate a variable's slot and an
// element record inside the variable's heap block (the value itself, a
// field, an element of a list, cell or structure array, at any depth), so
// that indexed reads and assignments reach the part without copying the
// variable. This file owns the reference value, its validation, the moves
// of a reference into fields and elements (creating and growing them for
// assignments), the resizing of element records inside variable blocks and
// the opcodes pushvarrefget, pushvarrefset, getvarfromref, getvarindfromref
// and setvarfromref.
//
// A reference holds a slot position, a block index and a cell offset, never
// an address. Before anything is read or written through it, it is checked
// again: the slot must still hold the block, the block must be in use and
// hold the variable's value, and the offset must be the start of a record
// nested in that value. A subscript evaluated between the push of a
// reference and its use may have reassigned or cleared the variable.
#pragma once

#include <cstdint>

#include "engine/machine/context.h"
#include "engine/status/status.h"
#include "engine/machine/subscript.h"
#include "engine/values/reference_words.h"
#include "engine/machine_tables/value.h"

namespace kx {

// A reference in working form. holder is the word that holds the block
// index: a frame slot, word 2 of a function-table entry, or a caller's own
// word for a value assigned outside any variable (subsasgn).
struct RefTarget {
  int32_t* holder = nullptr;
  int32_t block = -1;
  int32_t offset = 0;
  bool write = false;
  bool created = false;
  int32_t variable = -1;  // -1: no variable to name in messages
  int32_t view = -1;      // a read through a view: the view *holder names
  // A write reference on the value stack: its descriptor index there (-1
  // for one that lies elsewhere), and the serial of the record of what it
  // created (0: none yet; created_records.h).
  int32_t at = -1;
  uint32_t log = 0;
};

// Whether holder is a variable's: a frame's slot or the word of a global's
// or persistent's function-table entry that holds its block.
bool IsVariableHolder(InterpreterContext* ctx, const int32_t* holder);

// Reads and checks the reference at position; kErrIllegal when it is not a
// reference or no longer designates a live record.
Status ReadReference(InterpreterContext* ctx, int position, RefTarget* target);
// The same for the reference whose descriptor lies at descriptor index at
// and whose words at cell data of the data stack (one below the current
// frame's values included).
Status ReadReferenceAt(InterpreterContext* ctx, int32_t at, int32_t data, RefTarget* target);
// Writes the block, offset and creation flag back into the reference at
// position.
void UpdateReference(InterpreterContext* ctx, int position, const RefTarget& target);
// Checks a working reference (holder, block, record); kErrIllegal when stale.
Status CheckTarget(InterpreterContext* ctx, const RefTarget& target);
// Before a write through a reference: a block that others hold too is
// copied first, the holder and target then naming the copy (a reference
// read through a view is never written through).
Status MakeTargetWritable(InterpreterContext* ctx, RefTarget* target);

// The designated element record (header then data) and its descriptor.
double* TargetRecord(InterpreterContext* ctx, const RefTarget& target);
ValueDescriptor TargetDescriptor(InterpreterContext* ctx, const RefTarget& target);
// The index size of the designated list, cell array, structure or
// structure array, found through its element index when it has one.
Status TargetContainerSize(InterpreterContext* ctx, const RefTarget& target,
                           ContainerIndexSize* size);
// The offset of element e (0-based, linear) of the list or cell array that
// is the value of variable block `block`, found as a brace read finds it;
// false when the block holds no list or cell array, e lies outside it or
// the element's value does not lie in its record (ElementHoldsValueInline).
bool ElementOfBlockValue(InterpreterContext* ctx, int32_t block, int64_t e, int32_t* offset);
// How many records enclose the designated one in its variable's value (0
// for the value itself); -1 when the walk fails.
int32_t RecordDepth(InterpreterContext* ctx, const RefTarget& target);
// The offset of the record at that depth on the way from the variable's
// value down to the designated record (the designated record itself at its
// own depth); false when there is none.
bool EnclosingRecordAt(InterpreterContext* ctx, const RefTarget& target, int32_t depth,
                       int32_t* offset);
// The offset of the record of field key of structure e (0-based, linear) of
// the structure array that is the value of variable block `block`, found as
// a reference to s(e + 1).f finds it; false when the block holds no
// structure array, e lies outside it, its structure has no such field or
// the field's value does not lie in its record.
bool FieldOfBlockElement(InterpreterContext* ctx, int32_t block, int64_t e, KeyId key,
                         int32_t* offset);
// Pushes a copy of the designated element.
Status PushTargetValue(InterpreterContext* ctx, const RefTarget& target);
// Replaces the reference at position by a copy of its element.
Status ReplaceReferenceByCopy(InterpreterContext* ctx, int position);

// Raises code with the template naming the variable (and the field key and
// index where the template has them); without a variable the plain code.
Status RaiseVariableError(InterpreterContext* ctx, Status code, int32_t variable, KeyId key,
                          int32_t integer);

// Pushes a reference to a variable of the scope (opcodes pushvarrefget and
// pushvarrefset). A write reference to an unset variable gives it an empty
// list as placeholder and sets the creation flag; a read reference fails
// with kErrUndefVar.
Status PushVariableReference(InterpreterContext* ctx, int32_t variable, bool write);

// --- element records inside variable blocks --------------------------------------------

// Array layout of the designated element: any numeric, char or logical
// array; 35 with the variable's name for another kind.
Status ReadArrayRecord(InterpreterContext* ctx, const RefTarget& target, ArrayLayout* view);

// Grows or shrinks the designated record's data to `cells` (its first cells
// kept, new cells zero), moving what follows it, adjusting the cell counts
// of every enclosing record and growing the variable's block, with room to
// spare, when it must (GrowVarBlock; a shrinking block releases its tail).
// The element indexes of the block follow (NoteRecordResized).
Status ResizeElementRecord(InterpreterContext* ctx, RefTarget* target, int32_t cells);
// The same for a record whose enclosing containers the caller knows:
// enclosing[0 .. depth - 1], the value's root first, as the walk would find
// them; they follow their records.
Status ResizeElementRecordWithin(InterpreterContext* ctx, RefTarget* target, int32_t cells,
                                 int32_t* enclosing, int32_t depth);
// s.(name) = v for a field name (of length bytes, 1 to kNameLimit, none
// of them 0) the structure lacks, in one step: the value
// v on top (a plain, typed or container value of its own, not shared, of
// at most a few thousand cells), target the variable's structure, held by
// its variable alone. The field is appended behind the last by one resize
// and takes v, as the reference's creation of the field and the store
// leave them (the structure's index gains the record). *done false, and
// nothing changed, for every other case (the instructions then run one by
// one, with their errors); v stays on the stack.
Status AppendStructField(InterpreterContext* ctx, RefTarget* target, const char* name,
                         int32_t length, bool* done);
// c{k}{j} = v (field 0) or s.f{k} = v (field f, j unused) in one step, the
// value v on top of the stack a plain or typed array of its own (not
// shared), target the variable's value, held by its variable alone; k and j
// 0-based. The one navigation to the inner list, then one resize: element j
// (k for a field) of that list takes v in place or is appended behind its
// last; c{k}{1} = v one past c's end appends the list {v}. *done false, and
// nothing changed, for every other case (the instructions then run one by
// one, with their errors); v stays on the stack.
Status WriteNestedElement(InterpreterContext* ctx, RefTarget* target, int64_t k, KeyId field,
                          int64_t j, bool* done);
// Stores the value at position into the designated record (its field key
// stays).
Status StoreValueInTarget(InterpreterContext* ctx, RefTarget* target, int position);
// Makes the designated record a value without data ({flags, 0, aux}).
Status StoreEmptyValue(InterpreterContext* ctx, RefTarget* target, int32_t flags, int32_t aux);
// Appends a field holding [] to the designated structure; *fieldOffset
// receives the new record's offset.
Status AppendEmptyField(InterpreterContext* ctx, RefTarget* target, KeyId key,
                        int32_t* fieldOffset);
// Adds a field holding [] to every structure of the designated structure
// array.
Status AddFieldToEveryStructure(InterpreterContext* ctx, RefTarget* target, KeyId key);
// Pushes the container of the given size made of the list, cell array,
// structure or structure array (d, data): old elements in their places, []
// in new cells and in every field of new structures; a list or cell becomes
// a cell array, a structure a structure array.
Status BuildGrownContainer(InterpreterContext* ctx, const ValueDescriptor& d, const double* data,
                           int32_t ndims, const int32_t* dims);
// Rebuilds the designated container with the larger size.
Status GrowContainerRecord(InterpreterContext* ctx, RefTarget* target, int32_t ndims,
                           const int32_t* dims);

// --- moving a reference -----------------------------------------------------------------

// Moves the reference to field key of the designated structure (appending
// it in a write reference). *asValue is set when the element must instead
// be copied out and handled as a value (a structure array).
Status NavigateToField(InterpreterContext* ctx, RefTarget* target, KeyId key, KeyId classContext,
                       bool* asValue);
// Moves the reference from a list or cell array to its element e (0-based,
// within its size), found through the container's element index.
Status NavigateToElementAt(InterpreterContext* ctx, RefTarget* target, int64_t e);
// Moves the reference to an element (brace mode: of a list or cell; structure
// mode: field key of a structure of a structure array) selected by integer
// scalar subscripts, the n subscripts' values (k of them) on top of the
// stack. A write reference grows the container as needed. *asValue is set
// for other subscripts: the element is then read instead.
Status NavigateToElement(InterpreterContext* ctx, RefTarget* target, int32_t n, int32_t colonMask,
                         int32_t k, bool structMode, KeyId key, bool* asValue);

// --- opcodes ------------------------------------------------------------------------------

Status getvarfromref(InterpreterContext* ctx);
Status getvarindfromref(InterpreterContext* ctx, int32_t n, int32_t colonMask, int32_t nargout);
Status setvarfromref(InterpreterContext* ctx);

}  // namespace kx
