// N-dimensional subscripts: the mapping of subscripts to element offsets in
// the row-by-row page layout, the checking of index values, the resolution
// of a list of subscripts against an array's size (counts, positions,
// growth), and the bulk operations that read, write and delete the selected
// elements of numeric, char and logical arrays, with their counterparts for
// the element records of lists, cells and structure arrays.
//
// Storage order of dimensions: 1 (columns, fastest), 0 (rows), 2, 3, ...
// Linear indices follow that order, so element 2 of [1 2; 3 4] is 2.
//
// Index values lie on top of the value stack, the last subscript on top
// (at position indexTop); a set bit j of the colon mask marks subscript j as
// ":" without a value. Work space (the 0-based positions of every subscript)
// is one raw typed block pushed by ResolveSubscripts; pointers into index
// values and targets stay valid while values are only pushed above them.
#pragma once

#include <cstdint>

#include "engine/machine_tables/context_fwd.h"
#include "engine/status/status.h"
#include "engine/machine_tables/value.h"

namespace kx {

constexpr int32_t kMaxSubscripts = 16;

// Offset of 0-based subscripts in an array: s1 + d1 (s0 + d0 (s2 + d2 (...))),
// subscripts beyond ndims counting with size 1; one subscript is its own
// offset, none gives 0.
int64_t LinearOffsetFromSubscripts(int32_t n, const int32_t* subscripts, int32_t ndims,
                                   const int32_t* dims);

// Splits an array into inner x along x outer elements around dimension *dim
// (storage order); a negative *dim selects the first dimension whose size
// exceeds 1 (0 when none) and is written back. Element i along dim, inner
// position p and outer position q lies at p + inner (i + along q).
void SplitSizeAtDimension(int32_t* dim, int32_t ndims, const int32_t* dims, int64_t* inner,
                          int64_t* along, int64_t* outer);

// A numeric, char or logical array as it lies in a value or element record.
struct ArrayLayout {
  int32_t code;  // ElementCode (64 or 65 for plain matrices)
  int32_t kind;  // BlockKind 5, 6 or 7; -1 for a plain matrix
  bool complex;
  int32_t elementBytes;  // one part
  int32_t ndims;         // at least 2
  int32_t dims[kMaxDims];
  int64_t numel;
  uint8_t* re;  // first element
  uint8_t* im;  // imaginary parts, null when real
};

// Layout of an array from its descriptor and data; kErrWrongType for other values or a
// header that does not fit its cells.
Status ReadArrayLayout(const ValueDescriptor& d, double* data, ArrayLayout* view);
// Pushes a zero-filled array of a class (code and kind as in ArrayLayout);
// view receives its layout.
Status AllocArrayOfClass(InterpreterContext* ctx, int32_t code, int32_t kind, bool complex,
                         int32_t ndims, const int32_t* dims, ArrayLayout* view);

// Size of a container for indexing: a list is 1 x count (0 x 0 when empty),
// a structure 1 x 1, cell and structure arrays their stored size (ndims at
// least 2). fields: per structure (-1 for lists and cells); first: the first
// element record after a dimension record. kErrWrongType for other values.
struct ContainerIndexSize {
  int32_t kind;
  int32_t ndims;
  int32_t dims[kMaxDims];
  int32_t numel;
  int32_t fields;
  int32_t records;
  double* first;
};
Status ReadContainerIndexSize(const ValueDescriptor& d, double* data, ContainerIndexSize* size);
// The same for a container of `records` well-formed records (counted by an
// element index): nothing is walked.
Status ReadCountedContainerIndexSize(const ValueDescriptor& d, double* data, int32_t records,
                                     ContainerIndexSize* size);

// True for a value with no element: an empty array or an empty list, cell or
// structure array.
bool ValueHasNoElement(const ValueDescriptor& d, double* data);

// A checked index value: a logical mask, an int32 array or a plain real
// double array whose elements are integers in the int32 range.
struct IndexList {
  enum Kind : int32_t { kInt32, kDouble, kMask } kind;
  int64_t count;  // elements
  const void* data;
  int32_t ndims;
  int32_t dims[kMaxDims];
};
// kErrBadIndexType when the value at position is none of these.
Status ReadIndexList(InterpreterContext* ctx, int position, IndexList* list);
// Element i (the 1-based index; for masks 0 or 1).
int32_t IndexListValue(const IndexList& list, int64_t i);
// True when the value at position is a one-element integer index of at
// least 1 (a mask does not count); *value receives it.
bool ReadScalarSubscript(InterpreterContext* ctx, int position, int32_t* value);

// Converts the index values in place: logical masks and plain real doubles
// that are integers in the int32 range stay, anything else becomes an int32
// array (27 bad type, 28 non-integer, 29 out of the int32 range). With
// checkTarget, nothing is checked when the value below the index values (or
// the element a reference there designates) is an object or a function
// value. *values receives the number of index values. kErrOutOfRangeArg for more than 16
// subscripts.
Status CheckIndexArguments(InterpreterContext* ctx, int32_t colonMask, int32_t n, bool checkTarget,
                           int32_t* values);

enum ResolveFlags : int32_t {
  kResolvePlain = 0,
  kResolveGrowth = 1,      // indices beyond the size give the new size
  kResolveSortUnique = 2,  // index lists sorted ascending, repetitions removed
};

struct ResolvedSubscripts {
  int32_t n;  // subscripts, a trailing colon expanded over the remaining dims
  bool colon[kMaxDims];
  bool isMask[kMaxDims];
  int32_t counts[kMaxDims];
  const int32_t* positions[kMaxDims];  // 0-based, null for a colon
  int64_t total;                       // product of the counts
  int32_t indexNdims;                  // shape of the only subscript's value
  int32_t indexDims[kMaxDims];
  int32_t newNdims;  // with growth: the size every selected position fits in
  int32_t newDims[kMaxDims];
  bool grows;
  int32_t badIndex;  // the 1-based index that gave 29, or -1
};

// The size of an array by reference: ndims entries of dims.
struct DimsRef {
  int32_t ndims = 0;
  const int32_t* dims = nullptr;
};

// The subscripts of an indexing: n index values ending at indexTop; bit k
// of colonMask marks subscript k a colon.
struct SubscriptSet {
  int32_t n = 0;
  int32_t colonMask = 0;
  int indexTop = 0;
};

// Resolves the subscripts against a target (0 dims or null: absent,
// counted as 0 x 0). source (dims may be null) is the source's size, used
// with growth for colons on an empty target.
// Pushes the work space on success (the caller pops it); on failure nothing
// stays pushed. kErrOutOfRangeArg more than 16 subscripts, kErrWrongNumInd
// wrong number, kErrIncompSizeSel mask size, kErrIndexOutOfRange out of
// range, kErrBadIndexType bad index value, kErrObjTooLarge selection too
// large, kErrStackOverflow or kErrDataOverflow.
Status ResolveSubscripts(InterpreterContext* ctx, DimsRef target, DimsRef source,
                         const SubscriptSet& subscripts, int32_t flags, ResolvedSubscripts* out);

// Calls visit(offset, user) with the element offset of every selected
// element, in the selection's storage order, for an array of the given size.
void VisitSelectedOffsets(const ResolvedSubscripts& r, int32_t ndims, const int32_t* dims,
                          void (*visit)(int64_t offset, void* user), void* user);

// Pushes the selected elements of the target as a new array of its class.
// The index values stay for the caller to remove. On 29 ("Index out of
// range") *badIndex, when given, receives the index that lies outside (-1
// when no single index is to blame), for messages that name it.
Status ExtractSubarray(InterpreterContext* ctx, const ArrayLayout& target, int32_t n,
                       int32_t colonMask, int indexTop, int32_t* badIndex = nullptr);

// A target that can grow where it lies: grow makes it an ndims x dims
// array of its class whose first elements keep their places and whose new
// ones are zero, and gives its layout in *grown. byColumns, when given,
// tells whether the target also grows where it lies to ndims x dims by
// columns (its rows then lie grown->dims[1] elements apart); settle, when
// given, lays the target out end to end before it is read otherwise.
struct InPlaceGrowth {
  Status (*grow)(void* user, int32_t ndims, const int32_t* dims, ArrayLayout* grown);
  void* user;
  bool (*byColumns)(void* user, int32_t ndims, const int32_t* dims) = nullptr;
  void (*settle)(void* user) = nullptr;
};

// Whether an array of the old size keeps every element at its place in the
// layout of the new size (growth along its slowest dimension that is not 1
// in the storage order, or from no elements): a row or a column grown at
// its end, a matrix grown by rows.
bool GrowthKeepsPlaces(int32_t ndims, const int32_t* oldDims, const int32_t* newDims);

// Writes the right-hand side (at rhsPosition, converted in place to the
// target's class) into the selected elements of the target (null: absent),
// growing it with zeros or making it complex when needed. A real target
// that grows keeping its elements' places grows where it lies when
// `growth` is given. When a new array had to be built it is pushed and
// *replaced is set; otherwise the target was written in place. The index
// values and the right-hand side stay for the caller. *badIndex: the index
// of a 29, else -1.
Status AssignSubarray(InterpreterContext* ctx, const ArrayLayout* target, int32_t n,
                      int32_t colonMask, int indexTop, int rhsPosition, bool* replaced,
                      int32_t* badIndex, const InPlaceGrowth* growth = nullptr);

// Deletion a(...) = [] against an array of ndims dims.
struct DeletionPlan {
  enum Action : int32_t { kDeleteNothing, kDeleteAll, kDeleteSome } action;
  int32_t dim;  // deleted dimension; -1 for linear deletion
  int64_t inner, along, outer;
  const int32_t* positions;  // sorted, unique, 0-based (in the work space)
  int32_t count;
  int32_t newNdims;
  int32_t newDims[kMaxDims];
  bool workSpace;  // a work-space block was pushed
  int32_t badIndex;
};
// 30 deletion along several dimensions, and the errors of
// ResolveSubscripts. For kDeleteSome the work space stays pushed.
Status PrepareDeletion(InterpreterContext* ctx, int32_t ndims, const int32_t* dims, int32_t n,
                       int32_t colonMask, int indexTop, DeletionPlan* plan);
// Pushes the array of the elements that remain (kDeleteSome or kDeleteAll)
// and removes the plan's work space from under it.
Status PushRemainingElements(InterpreterContext* ctx, const ArrayLayout& target,
                             const DeletionPlan& plan);

// Pushes a list of copies of element records (count records from records,
// within recordsCells cells): every one with all, else those named by the
// index on top (1-based: int32 or checked double; other integer classes
// and masks 12, other values 46, beyond the count 29), which is removed.
// knownOffsets, when given, holds the records' offsets from records plus
// knownBase (an element index's table), which spares the walk over them.
Status ExtractListElements(InterpreterContext* ctx, const double* records, int32_t recordsCells,
                           int32_t count, bool all, const int32_t* knownOffsets = nullptr,
                           int32_t knownBase = 0);

// Pushes an int32 array shaped like the container at position whose elements
// are the cell offsets of its elements (of each structure's first field
// record) from the container's data, or from the data-stack base.
Status BuildElementOffsetTable(InterpreterContext* ctx, int position, bool absolute);

// Replaces the int32 offset array on top by the container made of the
// element records it names in the container at position (negative: offsets
// from the data-stack base): a cell of the array's shape (fieldsPerElement
// < 0; none: an empty list), or a structure (one offset), a structure array
// (several) or an empty structure (none) of fieldsPerElement fields each.
// Asks the call's stop test between blocks of elements (KernelShouldStopAt):
// stopped, it answers the test's status and pushes nothing.
Status GatherElements(InterpreterContext* ctx, int position, int32_t fieldsPerElement);

}  // namespace kx
