// What a write reference creates in its variable while it moves toward the
// element it assigns (an element or structure appended, a container grown,
// a field added, the first value of a new variable), kept so that a
// statement that fails leaves the variable exactly as it was: `c{end+1}(0)
// = 5` caught leaves c with the elements it had, and a "Variable overflow"
// in `c{end+1} = v` leaves no empty element behind.
//
// Everything a reference creates after its first creation lies inside what
// that first one made (the new element, the new field, the grown
// container), so one record per reference suffices: the shape the
// container had before (its kind, size and fields), or that the variable
// is new. The record names the container by its depth below the variable's
// value, which no gap or growth inside the block changes, and the
// reference by its place on the value stack; the reference carries the
// record's serial in its spare word.
//
// The record goes when the statement stores its value. On an error, every
// reference that the error takes off the stack takes its record back first,
// the newest first: the container gets its former shape again (the new
// elements, structures and fields removed, the others in their places) and
// a new variable holds the empty matrix.
#pragma once

#include <cstdint>

#include "engine/machine/context.h"
#include "engine/machine/ref.h"
#include "engine/machine/subscript.h"

namespace kx {

// Before the write reference t (on the value stack) first creates
// something: the shape of the container it designates (size, when the
// caller has read it; else it is read here), or, for the placeholder of a
// variable the statement created, that the variable is new. Nothing is
// kept for a reference that has a record already, or when none can be.
void NoteCreation(InterpreterContext* ctx, RefTarget* t, const ContainerIndexSize* size);

// After the statement of the reference t has stored its value.
void ForgetCreation(InterpreterContext* ctx, const RefTarget& t);

// The write reference t, which created something, is read as a value
// instead (its statement then fails, as a store into a value sequence or
// an index out of its range): what it created is taken back at once.
void TakeBackCreation(InterpreterContext* ctx, const RefTarget& t);

// An error takes the values from descriptor index `from` up off the value
// stack: the records of the references among them are taken back.
void TakeBackCreations(InterpreterContext* ctx, int32_t from);

}  // namespace kx
