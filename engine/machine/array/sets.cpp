// unique and the set operations union, intersect, setdiff, setxor and
// ismember, over double, single and integer-coded arrays and over lists and
// cell arrays of strings.
//
// Every operation orders its elements stably (equal elements keep their
// positions), then groups them into classes of equal elements, numbered in
// ascending order; each class knows its first element, which is the first
// occurrence of its value. The two operands of a set operation are joined
// first (arrays as one column in the class of the first operand, strings as
// one table of items), so that the classes tell at once which values occur
// in which operand. NaN is never equal to anything, so each NaN is a class
// of its own; complex values that tie in the order (same modulus, same
// absolute real part, same imaginary part) but differ are different classes.
//
// The work tables (order, classes, sort buffers, string items) live in
// scratch cells at the far end of the free data space; every operation
// checks first that its results fit below them.
#include <cmath>
#include <cstring>

#include "engine/machine/args.h"
#include "engine/values/containers.h"
#include "engine/machine/context.h"
#include "engine/status/kernel_stop.h"
#include "engine/values/push.h"
#include "engine/machine/stack.h"
#include "engine/status/status.h"
#include "engine/machine_tables/value.h"
#include "engine/machine/operation_door.h"
#include "engine/machine/array/array_like.h"
#include "engine/machine/array/array_ops.h"
#include "engine/machine/array/array_support.h"
#include "engine/machine/array/string_items.h"
#include "engine/array_kernels/merge_sort.h"
#include "engine/array_kernels/radix_sort.h"

namespace kx {

namespace {

enum class SetKind { kRealDouble, kComplexDouble, kSingle, kInteger, kString };

// The elements of a set problem, by index 0 .. n-1.
struct SetData {
  SetKind kind;
  int32_t n;
  ArrayView view;                       // arrays
  ElementCompareContext compareContext;  // single and integer-coded
  ElementComparator compare;
  const StringItem* items;  // strings
};

const double* Re(const SetData& s) { return static_cast<const double*>(s.view.real); }
const double* Im(const SetData& s) { return static_cast<const double*>(s.view.imag); }

bool HasNaNPart(const SetData& s, int32_t i) {
  switch (s.kind) {
    case SetKind::kRealDouble: return std::isnan(Re(s)[i]);
    case SetKind::kComplexDouble: return std::isnan(Re(s)[i]) || std::isnan(Im(s)[i]);
    case SetKind::kSingle: {
      const float* re = static_cast<const float*>(s.view.real);
      const float* im = static_cast<const float*>(s.view.imag);
      return std::isnan(re[i]) || (im != nullptr && std::isnan(im[i]));
    }
    default: return false;
  }
}

// Equal values; false for anything with a NaN part.
bool SameValue(const SetData& s, int32_t a, int32_t b) {
  switch (s.kind) {
    case SetKind::kRealDouble: return Re(s)[a] == Re(s)[b];
    case SetKind::kComplexDouble: return Re(s)[a] == Re(s)[b] && Im(s)[a] == Im(s)[b];
    case SetKind::kSingle: {
      const float* re = static_cast<const float*>(s.view.real);
      const float* im = static_cast<const float*>(s.view.imag);
      return re[a] == re[b] && (im == nullptr || im[a] == im[b]);
    }
    case SetKind::kInteger: {
      const uint8_t* p = static_cast<const uint8_t*>(s.view.real);
      const int64_t size = s.view.elementBytes;
      return std::memcmp(p + a * size, p + b * size, static_cast<size_t>(size)) == 0;
    }
    case SetKind::kString: return StringItemsEqual(s.items[a], s.items[b]);
  }
  return false;
}

// Neither sorts before the other.
bool SameRank(const SetData& s, int32_t a, int32_t b) {
  switch (s.kind) {
    case SetKind::kRealDouble:
    case SetKind::kComplexDouble: {
      const bool aNaN = HasNaNPart(s, a);
      const bool bNaN = HasNaNPart(s, b);
      if (aNaN || bNaN) return aNaN && bNaN;
      if (s.kind == SetKind::kRealDouble) return Re(s)[a] == Re(s)[b];
      const double ra = Re(s)[a];
      const double ia = Im(s)[a];
      const double rb = Re(s)[b];
      const double ib = Im(s)[b];
      return ra * ra + ia * ia == rb * rb + ib * ib && std::fabs(ra) == std::fabs(rb) && ia == ib;
    }
    case SetKind::kSingle:
    case SetKind::kInteger: {
      ElementCompareContext c = s.compareContext;
      return s.compare(a, b, &c) == 0;
    }
    case SetKind::kString: return SameValue(s, a, b);
  }
  return false;
}

// Work tables of a set problem of n elements.
struct SetTables {
  int32_t* order;       // n: element indices in ascending order
  int32_t* classOf;     // n: class of each element
  int32_t* classFirst;  // n: first element of each class
  int32_t* extra;       // n: per-class work of the operations
  double* buffers;      // 3n cells for the double sorts
  int32_t classes;
};

int64_t TableCells(int64_t n) { return 2 * n + 3 * n + 8; }

void CarveTables(double* scratch, int64_t n, SetTables* t) {
  int32_t* ints = reinterpret_cast<int32_t*>(scratch);
  t->order = ints;
  t->classOf = ints + n;
  t->classFirst = ints + 2 * n;
  t->extra = ints + 3 * n;
  t->buffers = scratch + 2 * n;
  t->classes = 0;
}

// The stop test of the sorts below: the break test that the machine opens
// around the operation (kernel_stop.h).
bool SortAsksKernelStop(void*) { return KernelShouldStop(); }
constexpr SortStop kKernelSortStop{&SortAsksKernelStop, nullptr};

// Below this count the Shell sort orders real doubles as quickly as the
// radix sort sets itself up.
constexpr int32_t kRadixOrderMinCount = 256;

// Fills order with the indices in ascending order, equal elements by
// ascending index; false when the break test stopped the sort (the machine
// then ends the operation with its status). Long real vectors go through the
// radix sort, strings by their leading units through the radix sort and
// the rest through the merge sort, other elements that only a comparison
// orders through the merge sort (the per-class table is its spare): all
// give the Shell sort's order.
bool OrderElements(SetData& s, SetTables& t) {
  const int32_t n = s.n;
  if (s.kind == SetKind::kRealDouble && n >= kRadixOrderMinCount) {
    auto* keys = reinterpret_cast<uint64_t*>(t.buffers);
    auto* spareOrder = reinterpret_cast<uint32_t*>(t.buffers + 2 * int64_t{n});
    return RadixOrderReal(n, Re(s), keys, keys + n, reinterpret_cast<uint32_t*>(t.order),
                          spareOrder, &kKernelSortStop);
  }
  if (s.kind == SetKind::kRealDouble || s.kind == SetKind::kComplexDouble) {
    double* values = t.buffers;
    double* companions = t.buffers + n;
    double* imag = t.buffers + 2 * int64_t{n};
    std::memcpy(values, Re(s), static_cast<size_t>(n) * sizeof(double));
    for (int32_t k = 0; k < n; ++k) companions[k] = k;
    bool sorted = false;
    if (s.kind == SetKind::kRealDouble) {
      sorted = ShellSortRealWithIndex(n, values, companions, 1, 0, &kKernelSortStop);
    } else {
      std::memcpy(imag, Im(s), static_cast<size_t>(n) * sizeof(double));
      sorted = ShellSortComplex(n, companions, values, imag, 1, 0, &kKernelSortStop);
    }
    for (int32_t k = 0; k < n; ++k) t.order[k] = static_cast<int32_t>(companions[k]);
    return sorted;
  }
  if (s.kind == SetKind::kString) {
    auto* keys = reinterpret_cast<uint64_t*>(t.buffers);
    auto* spareOrder = reinterpret_cast<uint32_t*>(t.buffers + 2 * int64_t{n});
    return OrderStringItems(s.items, n, false, t.order, t.extra, keys, keys + n, spareOrder,
                            &kKernelSortStop);
  }
  for (int32_t k = 0; k < n; ++k) t.order[k] = k;
  ElementCompareContext context = s.compareContext;
  const ElementComparator compare = s.compare;
  const auto before = [compare, &context](int32_t v, int32_t w) {
    return compare(v, w, &context) < 0;
  };
  return MergeSortIndices(n, t.order, t.extra, before, &kKernelSortStop);
}

// Real doubles: a class per run of equal values, each NaN alone.
void GroupRealDoubles(const SetData& s, SetTables& t) {
  const double* v = Re(s);
  int32_t classes = 0;
  for (int32_t k = 0; k < s.n; ++k) {
    const int32_t x = t.order[k];
    if (k == 0 || std::isnan(v[x]) || !(v[x] == v[t.order[k - 1]])) t.classFirst[classes++] = x;
    t.classOf[x] = classes - 1;
  }
  t.classes = classes;
}

// Strings and integer-coded elements: elements of the same rank are equal,
// so a class is a run of equal neighbours.
void GroupEqualRuns(const SetData& s, SetTables& t) {
  int32_t classes = 0;
  for (int32_t k = 0; k < s.n; ++k) {
    const int32_t x = t.order[k];
    if (k == 0 || !SameValue(s, t.order[k - 1], x)) t.classFirst[classes++] = x;
    t.classOf[x] = classes - 1;
  }
  t.classes = classes;
}

// Groups the ordered elements into classes: runs of elements of the same
// rank, split by value (a NaN alone). A run's classes come in the order of
// their first elements.
void GroupElements(const SetData& s, SetTables& t) {
  if (s.kind == SetKind::kRealDouble) {
    GroupRealDoubles(s, t);
    return;
  }
  if (s.kind == SetKind::kString || s.kind == SetKind::kInteger) {
    GroupEqualRuns(s, t);
    return;
  }
  int32_t classes = 0;
  int32_t start = 0;
  while (start < s.n) {
    int32_t end = start + 1;
    while (end < s.n && SameRank(s, t.order[start], t.order[end])) ++end;
    const int32_t runFirstClass = classes;
    for (int32_t k = start; k < end; ++k) {
      const int32_t x = t.order[k];
      int32_t found = -1;
      if (!HasNaNPart(s, x)) {
        for (int32_t c = runFirstClass; c < classes; ++c) {
          if (SameValue(s, t.classFirst[c], x)) {
            found = c;
            break;
          }
        }
      }
      if (found < 0) {
        found = classes++;
        t.classFirst[found] = x;
      }
      t.classOf[x] = found;
    }
    start = end;
  }
  t.classes = classes;
}

// For each class, the first element with index >= split (-1 when none), in
// t.extra.
void FindFirstFromSecond(const SetData& s, SetTables& t, int32_t split) {
  for (int32_t c = 0; c < t.classes; ++c) t.extra[c] = -1;
  for (int32_t x = split; x < s.n; ++x) {
    const int32_t c = t.classOf[x];
    if (t.extra[c] < 0) t.extra[c] = x;
  }
}

// Describes an array for the set machinery; kErrWrongArgType for other values.
Status ArraySetData(InterpreterContext* ctx, int position, SetData* s) {
  Status status = ReadArrayView(ctx, position, &s->view);
  if (status != 0) return AsArgTypeError(status);
  if (s->view.numel > INT32_MAX) return kErrObjTooLarge;
  s->n = static_cast<int32_t>(s->view.numel);
  s->items = nullptr;
  s->compare = nullptr;
  s->compareContext = ElementCompareContext{s->view.real, s->view.imag, 1, 1};
  switch (s->view.cls) {
    case ArrayClass::kDouble:
      s->kind = s->view.complex ? SetKind::kComplexDouble : SetKind::kRealDouble;
      break;
    case ArrayClass::kSingle:
      s->kind = SetKind::kSingle;
      s->compare = CompareSingleElements;
      break;
    case ArrayClass::kInteger:
      s->kind = SetKind::kInteger;
      s->compare = IntegerComparatorFor(s->view.code);
      if (s->compare == nullptr) return kErrWrongArgType;
      break;
  }
  return kOk;
}

// Room check for the tables and results of a problem of n elements whose
// results take at most resultCells cells, then the tables themselves (and
// extraCells more after them, returned in *extra).
//
// Results made of string items push one value per item before they are
// collected into a list: ReserveStringTables also checks the descriptor
// stack for them.
Status ReserveTables(InterpreterContext* ctx, int64_t n, int64_t extraCells, int64_t resultCells,
                     SetTables* t, double** extra) {
  const int64_t tableCells = TableCells(n) + extraCells;
  if (tableCells + resultCells + 32 > FreeDataCells(ctx)) return kErrDataOverflow;
  double* scratch = nullptr;
  const Status status = ReserveScratch(ctx, static_cast<int32_t>(tableCells), &scratch);
  if (status != 0) return status;
  CarveTables(scratch, n, t);
  if (extra) *extra = scratch + TableCells(n);
  return kOk;
}

Status ReserveStringTables(InterpreterContext* ctx, int64_t n, int64_t resultCells, SetTables* t,
                           StringItem** items) {
  if (FreeDescriptorInts(ctx) < 3 * (n + 8)) return DescriptorShortage(ctx, 3 * (n + 8));
  double* cells = nullptr;
  const Status status = ReserveTables(ctx, n, n * kStringItemCells, resultCells, t, &cells);
  *items = reinterpret_cast<StringItem*>(cells);
  return status;
}

// Pushes a 1 x count double row of indices[k] - offset + 1.
Status PushPositionRow(InterpreterContext* ctx, const int32_t* indices, int32_t count,
                       int32_t offset) {
  double* row = nullptr;
  const Status status = AllocMatrix(ctx, 1, count, &row, nullptr);
  if (status != 0) return status;
  for (int32_t k = 0; k < count; ++k) row[k] = static_cast<double>(indices[k]) - offset + 1.0;
  return kOk;
}

// Pushes the elements source[picks[k]] of the array at position as a row or
// a column in the array's class (complex stays complex).
Status PushPickedElements(InterpreterContext* ctx, int position, const int32_t* picks,
                          int32_t count, bool row) {
  ArrayView v;
  Status status = ReadArrayView(ctx, position, &v);
  if (status != 0) return status;
  const int32_t dims[2] = {row ? 1 : count, row ? count : 1};
  void* re = nullptr;
  void* im = nullptr;
  status = AllocArrayLike(ctx, v, 2, dims, v.complex, &re, &im);
  if (status != 0) return status;
  status = ReadArrayView(ctx, position + 1, &v);
  if (status != 0) return status;
  const int64_t size = v.elementBytes;
  for (int32_t k = 0; k < count; ++k) {
    std::memcpy(static_cast<uint8_t*>(re) + k * size,
                static_cast<const uint8_t*>(v.real) + picks[k] * size, static_cast<size_t>(size));
    if (v.imag != nullptr) {
      std::memcpy(static_cast<uint8_t*>(im) + k * size,
                  static_cast<const uint8_t*>(v.imag) + picks[k] * size,
                  static_cast<size_t>(size));
    }
  }
  return kOk;
}

// unique's orientation: a double array stays a row when it has two
// dimensions and at most one row; other classes when their first dimension
// is 1.
bool UniqueKeepsRow(const ArrayView& v) {
  if (v.cls == ArrayClass::kDouble) return v.ndims == 2 && v.dims[0] <= 1;
  return v.dims[0] == 1;
}

int OutputCount(int nargout, int most) {
  if (nargout < 1) return 1;
  return nargout > most ? most : nargout;
}

// --- operands of two-operand operations -----------------------------------------------

// Replaces the two arrays on top by one column: each becomes a column in
// storage order and the two are joined vertically in the class of the
// first.
Status JoinArraysAsColumn(InterpreterContext* ctx) {
  RollValues(ctx, 2, 1);
  Status status = ReshapeTop(ctx, 0, nullptr);
  RollValues(ctx, 2, 1);
  if (status != 0) return status;
  status = ReshapeTop(ctx, 0, nullptr);
  if (status != 0) return status;
  return ConcatenateValues(ctx, 2, 1);
}

// Both operands lists or cell arrays: true; both arrays: false; a mix: 47.
Status OperandsAreStrings(InterpreterContext* ctx, bool* strings) {
  const bool a = IsListOrCellArg(ctx, 1);
  const bool b = IsListOrCellArg(ctx, 0);
  if (a != b) return kErrWrongArgType;
  *strings = a;
  return kOk;
}

// The string items of the two containers on top as one table (those of the
// deeper one first), ordered and grouped. resultCells: room the results
// need beyond copies of the items and two position rows.
Status PrepareStringPair(InterpreterContext* ctx, int64_t resultCells, SetData* s, SetTables* t,
                         int32_t* na) {
  int32_t countA = 0;
  int32_t countB = 0;
  int32_t cellsA = 0;
  int32_t cellsB = 0;
  Status status = CountStringItems(ctx, 1, &countA, &cellsA);
  if (status == 0) status = CountStringItems(ctx, 0, &countB, &cellsB);
  if (status != 0) return status;
  const int64_t n = int64_t{countA} + countB;
  if (n > INT32_MAX) return kErrObjTooLarge;
  StringItem* items = nullptr;
  status = ReserveStringTables(ctx, n, resultCells + int64_t{cellsA} + cellsB + 4 * n, t, &items);
  if (status != 0) return status;
  status = ReadStringItems(ctx, 1, items);
  if (status == 0) status = ReadStringItems(ctx, 0, items + countA);
  if (status != 0) return status;
  s->kind = SetKind::kString;
  s->n = static_cast<int32_t>(n);
  s->items = items;
  s->compare = nullptr;
  *na = countA;
  if (!OrderElements(*s, *t)) return kCtlHalted;
  GroupElements(*s, *t);
  return kOk;
}

// Joins the two arrays on top into one column and orders and groups it.
// resultCells: room the results need beyond a copy of the column and two
// position rows.
Status PrepareArrayPair(InterpreterContext* ctx, int64_t resultCells, SetData* s, SetTables* t,
                        int32_t* na) {
  ArrayView a;
  Status status = ReadArrayView(ctx, 1, &a);
  if (status != 0) return AsArgTypeError(status);
  ArrayView b;
  status = ReadArrayView(ctx, 0, &b);
  if (status != 0) return AsArgTypeError(status);
  *na = static_cast<int32_t>(a.numel);
  status = JoinArraysAsColumn(ctx);
  if (status != 0) return status;
  status = ArraySetData(ctx, 0, s);
  if (status != 0) return status;
  const int64_t valueCells = DescAt(ctx, 0)->cells;
  status = ReserveTables(ctx, s->n, 0, resultCells + valueCells + 2 * int64_t{s->n}, t, nullptr);
  if (status != 0) return status;
  if (!OrderElements(*s, *t)) return kCtlHalted;
  GroupElements(*s, *t);
  return kOk;
}

// Pushes the chosen classes' first elements (strings: a list; arrays: a
// column, or a row when row is set) taken from the operand data at
// position (arrays) or the item table (strings).
Status PushClassValues(InterpreterContext* ctx, const SetData& s, int position,
                       const int32_t* picks, int32_t count, bool row) {
  if (s.kind == SetKind::kString) return PushStringItemList(ctx, s.items, picks, count);
  return PushPickedElements(ctx, position, picks, count, row);
}

// A row of positions among a set operation's results: indices[k] - offset + 1.
struct PositionRow {
  const int32_t* indices;
  int32_t count;
  int32_t offset;
};

// Pushes a set operation's results, the last first: the position rows its
// second and third outputs ask for, then the chosen classes' values (see
// PushClassValues); drops the operands below them.
Status PushSetResults(InterpreterContext* ctx, const SetData& s, int outputs, int operands,
                      const PositionRow (&positions)[2], const int32_t* picks, int32_t count,
                      bool row) {
  for (int k = outputs - 2; k >= 0; --k) {
    const PositionRow& p = positions[k];
    const Status status = PushPositionRow(ctx, p.indices, p.count, p.offset);
    if (status != 0) return status;
  }
  const Status status = PushClassValues(ctx, s, outputs - 1, picks, count, row);
  if (status != 0) return status;
  return DropBelowResults(ctx, outputs, operands);
}

// unique(x) with one output for real doubles whose equal values all have
// the same bits (no -0 beside +0, no NaNs of different payloads): then the
// result depends on the values alone, which the radix sort orders in the
// tables' buffers (values, then its keys in the 2n cells after them); each
// value once, every NaN kept, as the ordered classes give them.
Status UniqueValuesByRadix(InterpreterContext* ctx, const SetData& s, SetTables& t, bool row) {
  const int32_t n = s.n;
  double* values = t.buffers;
  auto* keys = reinterpret_cast<uint64_t*>(t.buffers + n);
  std::memcpy(values, Re(s), static_cast<size_t>(n) * sizeof(double));
  if (!RadixSortReal(n, values, 1, 0, keys, keys + n, &kKernelSortStop)) return kCtlHalted;
  int32_t count = 0;
  for (int32_t k = 0; k < n; ++k) {
    if (k == 0 || !(values[k] == values[count - 1])) values[count++] = values[k];
  }
  const int32_t dims[2] = {row ? 1 : count, row ? count : 1};
  double* out = nullptr;
  const Status status = AllocDoubleArray(ctx, 2, dims, &out, nullptr);
  if (status != 0) return status;
  std::memcpy(out, values, static_cast<size_t>(count) * sizeof(double));
  return DropBelowResults(ctx, 1, 1);
}

}  // namespace

Status unique(InterpreterContext* ctx, int nargout) {
  Status status = CheckArgTypes(ctx, 1, nullptr);
  if (status != 0) return status;
  const int outputs = OutputCount(nargout, 3);
  SetData s{};
  SetTables t{};
  bool row = true;
  if (IsListOrCellArg(ctx, 0)) {
    int32_t count = 0;
    int32_t cells = 0;
    status = CountStringItems(ctx, 0, &count, &cells);
    if (status != 0) return status;
    StringItem* items = nullptr;
    status = ReserveStringTables(ctx, count, int64_t{cells} + 4 * int64_t{count}, &t, &items);
    if (status != 0) return status;
    status = ReadStringItems(ctx, 0, items);
    if (status != 0) return status;
    s.kind = SetKind::kString;
    s.n = count;
    s.items = items;
  } else {
    status = ArraySetData(ctx, 0, &s);
    if (status != 0) return status;
    row = UniqueKeepsRow(s.view);
    status = ReserveTables(ctx, s.n, 0, int64_t{DescAt(ctx, 0)->cells} + 2 * int64_t{s.n}, &t,
                           nullptr);
    if (status != 0) return status;
    if (outputs == 1 && s.kind == SetKind::kRealDouble && !HasDistinctEqualValues(s.n, Re(s), 1)) {
      return UniqueValuesByRadix(ctx, s, t, row);
    }
  }
  if (!OrderElements(s, t)) return kCtlHalted;
  GroupElements(s, t);
  // The third output: the class numbers from 1.
  const PositionRow positions[2] = {{t.classFirst, t.classes, 0}, {t.classOf, s.n, 0}};
  return PushSetResults(ctx, s, outputs, 1, positions, t.classFirst, t.classes, row);
}

Status union_(InterpreterContext* ctx, int nargout) {
  Status status = CheckArgTypes(ctx, 2, nullptr);
  if (status != 0) return status;
  const int outputs = OutputCount(nargout, 3);
  bool strings = false;
  status = OperandsAreStrings(ctx, &strings);
  if (status != 0) return status;
  SetData s{};
  SetTables t{};
  int32_t na = 0;
  status = strings ? PrepareStringPair(ctx, 0, &s, &t, &na) : PrepareArrayPair(ctx, 0, &s, &t, &na);
  if (status != 0) return status;
  const int operands = strings ? 2 : 1;
  // ia: classes first seen in a; ib: the others, counted in b.
  int32_t inA = 0;
  for (int32_t c = 0; c < t.classes; ++c) {
    if (t.classFirst[c] < na) t.extra[inA++] = t.classFirst[c];
  }
  int32_t inB = 0;
  for (int32_t c = 0; c < t.classes; ++c) {
    if (t.classFirst[c] >= na) t.extra[inA + inB++] = t.classFirst[c];
  }
  const PositionRow positions[2] = {{t.extra, inA, 0}, {t.extra + inA, inB, na}};
  return PushSetResults(ctx, s, outputs, operands, positions, t.classFirst, t.classes, false);
}

Status intersect(InterpreterContext* ctx, int nargout) {
  Status status = CheckArgTypes(ctx, 2, nullptr);
  if (status != 0) return status;
  const int outputs = OutputCount(nargout, 3);
  bool strings = false;
  status = OperandsAreStrings(ctx, &strings);
  if (status != 0) return status;
  SetData s{};
  SetTables t{};
  int32_t na = 0;
  status = strings ? PrepareStringPair(ctx, 0, &s, &t, &na) : PrepareArrayPair(ctx, 0, &s, &t, &na);
  if (status != 0) return status;
  const int operands = strings ? 2 : 1;
  // The picks reuse the order table, which is no longer needed.
  int32_t* picks = t.order;
  int32_t* picksB = t.classOf;
  FindFirstFromSecond(s, t, na);
  int32_t count = 0;
  for (int32_t c = 0; c < t.classes; ++c) {
    if (t.classFirst[c] < na && t.extra[c] >= 0) {
      picks[count] = t.classFirst[c];
      picksB[count] = t.extra[c];
      ++count;
    }
  }
  const PositionRow positions[2] = {{picks, count, 0}, {picksB, count, na}};
  return PushSetResults(ctx, s, outputs, operands, positions, picks, count, false);
}

Status setdiff(InterpreterContext* ctx, int nargout) {
  Status status = CheckArgTypes(ctx, 2, nullptr);
  if (status != 0) return status;
  const int outputs = OutputCount(nargout, 2);
  bool strings = false;
  status = OperandsAreStrings(ctx, &strings);
  if (status != 0) return status;
  bool row = false;
  if (!strings) {
    ArrayView a;
    status = ReadArrayView(ctx, 1, &a);
    if (status != 0) return AsArgTypeError(status);
    if (a.numel == 0) {
      // Nothing to take away from: a itself, and no positions.
      PopValues(ctx, 1);
      if (outputs == 2) {
        status = PushEmptyMatrix(ctx);
        if (status != 0) return status;
        RollValues(ctx, 2, 1);
      }
      return kOk;
    }
    row = UniqueKeepsRow(a);
  }
  SetData s{};
  SetTables t{};
  int32_t na = 0;
  status = strings ? PrepareStringPair(ctx, 0, &s, &t, &na) : PrepareArrayPair(ctx, 0, &s, &t, &na);
  if (status != 0) return status;
  const int operands = strings ? 2 : 1;
  FindFirstFromSecond(s, t, na);
  int32_t* picks = t.order;
  int32_t count = 0;
  for (int32_t c = 0; c < t.classes; ++c) {
    if (t.classFirst[c] < na && t.extra[c] < 0) picks[count++] = t.classFirst[c];
  }
  const PositionRow positions[2] = {{picks, count, 0}, {nullptr, 0, 0}};
  return PushSetResults(ctx, s, outputs, operands, positions, picks, count, row);
}

Status setxor(InterpreterContext* ctx, int nargout) {
  Status status = CheckArgTypes(ctx, 2, nullptr);
  if (status != 0) return status;
  const int outputs = OutputCount(nargout, 3);
  bool strings = false;
  status = OperandsAreStrings(ctx, &strings);
  if (status != 0) return status;
  SetData s{};
  SetTables t{};
  int32_t na = 0;
  status = strings ? PrepareStringPair(ctx, 0, &s, &t, &na) : PrepareArrayPair(ctx, 0, &s, &t, &na);
  if (status != 0) return status;
  const int operands = strings ? 2 : 1;
  FindFirstFromSecond(s, t, na);
  // Classes in only one operand: all of them (values), those of a, those
  // of b (positions).
  int32_t* picks = t.order;
  int32_t* onlyA = t.classOf;
  int32_t count = 0;
  int32_t countA = 0;
  for (int32_t c = 0; c < t.classes; ++c) {
    const bool inA = t.classFirst[c] < na;
    const bool inB = t.extra[c] >= 0;
    if (inA == inB) continue;
    picks[count++] = t.classFirst[c];
    if (inA) onlyA[countA++] = t.classFirst[c];
  }
  // The b positions go into the per-class table, no longer needed.
  int32_t countB = 0;
  for (int32_t c = 0; c < t.classes; ++c) {
    if (t.classFirst[c] >= na) t.extra[countB++] = t.classFirst[c];
  }
  const PositionRow positions[2] = {{onlyA, countA, 0}, {t.extra, countB, na}};
  return PushSetResults(ctx, s, outputs, operands, positions, picks, count, false);
}

Status ismember(InterpreterContext* ctx, int nargout) {
  Status status = CheckArgTypes(ctx, 2, nullptr);
  if (status != 0) return status;
  const int outputs = OutputCount(nargout, 2);
  bool strings = false;
  status = OperandsAreStrings(ctx, &strings);
  if (status != 0) return status;
  int32_t ndims = 0;
  int32_t dims[kMaxDims];
  int32_t numel = 0;
  status = GetArgDims(ctx, 1, &ndims, dims, &numel);
  if (status != 0) return AsArgTypeError(status);
  if (ndims < 2) {
    dims[0] = 1;
    dims[1] = numel;
    ndims = 2;
  }
  SetData s{};
  SetTables t{};
  int32_t nx = 0;
  const int64_t resultCells = 2 * int64_t{numel} + 16;
  status = strings ? PrepareStringPair(ctx, resultCells, &s, &t, &nx)
                   : PrepareArrayPair(ctx, resultCells, &s, &t, &nx);
  if (status != 0) return status;
  const int operands = strings ? 2 : 1;
  FindFirstFromSecond(s, t, nx);
  if (outputs == 2) {
    double* loc = nullptr;
    status = AllocDoubleArray(ctx, ndims, dims, &loc, nullptr);
    if (status != 0) return status;
    for (int32_t k = 0; k < nx; ++k) {
      const int32_t first = t.extra[t.classOf[k]];
      loc[k] = first >= 0 ? first - nx + 1.0 : 0.0;
    }
  }
  uint8_t* tf = nullptr;
  status = AllocLogicalArray(ctx, ndims, dims, &tf);
  if (status != 0) return status;
  for (int32_t k = 0; k < nx; ++k) tf[k] = t.extra[t.classOf[k]] >= 0 ? 1 : 0;
  return DropBelowResults(ctx, outputs, operands);
}

// The doors of the set operations: {name, opcode, place, inputs, outputs,
// operation [, restricted use, flags]} (operation_door.h).
constinit const OperationDoor kSetDoors[] = {
    Door("unique", kOpUnique, 272, 1, CountRange(1, 3),
         DOOR_OPERATION(unique(ctx, OperationOutputs(instr))), RestrictedUse::kLong),
    Door("union", kOpUnion, 271, 2, CountRange(1, 3),
         DOOR_OPERATION(union_(ctx, OperationOutputs(instr))), RestrictedUse::kLong),
    Door("intersect", kOpIntersect, 109, 2, CountRange(1, 3),
         DOOR_OPERATION(intersect(ctx, OperationOutputs(instr))), RestrictedUse::kLong),
    Door("setdiff", kOpSetDiff, 219, 2, CountRange(1, 3),
         DOOR_OPERATION(setdiff(ctx, OperationOutputs(instr))), RestrictedUse::kLong),
    Door("setxor", kOpSetXor, 222, 2, CountRange(1, 3),
         DOOR_OPERATION(setxor(ctx, OperationOutputs(instr))), RestrictedUse::kLong),
    Door("ismember", kOpIsMember, 125, 2, CountRange(1, 2),
         DOOR_OPERATION(ismember(ctx, OperationOutputs(instr))), RestrictedUse::kLong),
};

constinit const OperationDoorSet kSetDoorSet = DoorSetOf(kSetDoors);

}  // namespace kx
