// Container values: lists, structures, cell arrays and structure arrays,
// whose data are the element records of other values (header of two cells,
// then the element's own cells). This file builds containers from the values
// on top of the stack, reads their layout, copies elements and fields out,
// explodes a container back into separate values and reshapes any array
// value.
//
// Every walk over element records stays inside the container's cells: a
// record whose header or data would run past its container (possible in
// values restored from an image) gives kErrWrongType, never a read past the end.
// Pointers into the data stack stay valid only until the next push or pop.
#pragma once

#include <cstdint>

#include "engine/machine_tables/context_fwd.h"
#include "engine/status/status.h"
#include "engine/machine_tables/value.h"

namespace kx {

// The size of a container as ReadContainerLayout finds it.
struct ContainerLayout {
  int32_t ndims;    // 1 for lists and structures
  int32_t dims[kMaxDims];
  int32_t numel;
  int32_t fields;   // structures and structure arrays; -1 otherwise
  int32_t records;  // element records, the dimension record included
  double* first;    // first element record after the dimension record
};

// Family letters of ReadContainerLayout.
constexpr char kFamilyStruct = 's';     // structures and structure arrays
constexpr char kFamilyListCell = 'c';   // lists and cell arrays
constexpr char kFamilyAny = '?';        // all four

// Room one element record takes besides its data.
constexpr int32_t kElementHeaderCells = 2;

// The dimension record that a cell or structure array begins with: an
// int32 row of m values (the dimensions, and a structure array's field
// count). Its data cells, and writing it (header and data) at record.
int32_t DimensionRecordCells(int32_t m);
void WriteDimensionRecord(double* record, int32_t m, const int32_t* values);

// --- building -------------------------------------------------------------------

Status PushEmptyList(InterpreterContext* ctx);
Status PushEmptyStruct(InterpreterContext* ctx);
// Wraps the top n values into element records, the deepest becoming the
// first element. A name (length > 0, or -1 for a NUL-terminated name) makes
// every record a field of that name. Without append a new container is
// pushed (a structure when named, a list otherwise); with append the records
// go to the end of the container below the n values.
Status MakeList(InterpreterContext* ctx, int n, bool append, const char* name, int nameLength);
Status AppendToList(InterpreterContext* ctx);
// Appends a 1 x n char row of the units to the list or structure on top,
// as pushing the row and appending it would (n >= 1; the units may lie
// below the top).
Status AppendCharRowToList(InterpreterContext* ctx, const char16_t* units, int32_t n);
// A list of char rows built in one step: piece k is the 1 x n row of
// units[bounds[2k]] up to units[bounds[2k+1]] (exclusive, n >= 1). The
// cells the list takes, and the push of it, which gives what pushing an
// empty list and appending each row would. The units must not lie in the
// data stack; without room nothing is pushed.
int64_t CharRowListCells(const int32_t* bounds, int32_t count);
Status PushCharRowList(InterpreterContext* ctx, const char16_t* units, const int32_t* bounds,
                       int32_t count);
// Appends the top value to the container below as a field named by key.
Status AddStructField(InterpreterContext* ctx, KeyId key);
// Nested containers built in place (a tree read element by element): the
// room of an element's record header is reserved at the end of its
// container before the element is pushed, so that the finished element
// becomes a record without its data moving, and building a tree costs its
// size, whatever its depth. Until then the container ends in a record that
// no reader takes (kErrWrongType): nothing may read it or append to it.
// Adds the room of one record header to the container on top.
Status ReserveRecordHeader(InterpreterContext* ctx);
// The top value becomes the record whose room ends the container below it
// (a field named key; 0 for a list element). kErrBadArg when that container has
// no room reserved.
Status AppendOverReservedHeader(InterpreterContext* ctx, KeyId key);
// Cell array of the given size whose cells are all []; dims null: 0x0. A
// large one asks the stop test of long builtins between blocks of its
// cells and, stopped, pushes nothing.
Status PushEmptyCellArray(InterpreterContext* ctx, int32_t ndims, const int32_t* dims);
// Replaces the list or cell array of structures on top by their vertical
// concatenation (an n x 1 structure array; one structure stays as it is; none
// gives a structure without fields).
Status StructListToStructArray(InterpreterContext* ctx);

// --- reading --------------------------------------------------------------------

// What the dimension record that opens a cell array (or, structArray, a
// structure array, whose last value is its field count) says: its m int32
// values, the dimensions among them, the record's length in cells and the
// element count.
struct IndexedShape {
  const int32_t* values;
  int32_t m;
  int32_t ndims;
  int32_t dimensionLength;
  int64_t numel;
};
// False when the record is malformed or its dimensions are out of range.
bool ReadIndexedShape(const double* data, int32_t containerCells, bool structArray,
                      IndexedShape* shape);

// Layout of a container given its descriptor and data; kErrWrongType for a value that
// is not a container of the family or whose records are malformed.
Status ReadContainerLayout(const ValueDescriptor& desc, double* data, char family,
                           ContainerLayout* layout);
// The same for a container whose records are known to be well formed and
// number `records` (an element index counted them): nothing is walked.
Status ReadCountedContainerLayout(const ValueDescriptor& desc, double* data, char family,
                                  int32_t records, ContainerLayout* layout);
Status GetContainerInfoArg(InterpreterContext* ctx, int position, char family,
                           ContainerLayout* layout);
Status GetCellArrayArg(InterpreterContext* ctx, int position, ContainerLayout* layout);
// First element record and number of records of any container.
Status GetContainerElements(InterpreterContext* ctx, int position, double** first, int32_t* count);
// Pushes a copy of element n (from 1).
Status PushContainerElement(InterpreterContext* ctx, int position, int32_t n);
// Pushes a copy of the element whose record starts `offset` cells into the
// data of the container at position (a walk's cursor); *next receives the
// offset of the record after it. kErrWrongType for a record that runs past the data.
Status PushContainerRecordAt(InterpreterContext* ctx, int position, int32_t offset, int32_t* next);
Status PushStructField(InterpreterContext* ctx, int position, KeyId key);
Status PushStructArrayField(InterpreterContext* ctx, int position, int32_t n, KeyId key);
// KeyId of field n (from 1; 0 counts as 1) of a structure, structure array or
// object.
Status GetFieldKeyId(InterpreterContext* ctx, int position, int32_t n, KeyId* key);
// Name bytes (not terminated) and length of field n; null and 0 for an
// unnamed field.
Status GetFieldName(InterpreterContext* ctx, int position, int32_t n, const char** name,
                    int* length);
// Replaces the container on top by its element values; count may be null.
Status ExplodeTopContainer(InterpreterContext* ctx, int32_t* count);
// The same where nothing holds an address into the descriptor stack across
// the call: a stack too short for the elements takes the room from the
// heap's free end, so that a spread whose count is known when it starts
// does not run short and run again.
Status ExplodeTopContainerMakingRoom(InterpreterContext* ctx, int32_t* count);

// --- reshaping ------------------------------------------------------------------

// New dimensions for the top value, same element count and storage order;
// dims null: a numeric, char or logical value becomes a column.
Status ReshapeTop(InterpreterContext* ctx, int32_t ndims, const int32_t* dims);
// The container form; kErrWrongType for a value that is not a list, structure, cell
// array or structure array.
Status ReshapeTopContainer(InterpreterContext* ctx, int32_t ndims, const int32_t* dims);

}  // namespace kx
