// Concatenation of arrays along a dimension (brackets, horzcat, vertcat,
// cat), of lists and cells, and of structures and structure arrays; the
// building of lists and name/value structures from the values of a brace
// expression; the field-wise merge of two structures.
//
// Arrays join in the class of the first operand; empty operands (two
// dimensions, no rows or no columns) take no part. The result is allocated
// once and filled block by block along the concatenated dimension.
// Containers join through their element-offset tables, which join like
// int32 arrays; the elements are copied once, when the result is gathered.
// Structures first get one common field list: the last operand's fields,
// then the new fields of the operands before it, from the last to the first.
#include <cstring>

#include "engine/machine/args.h"
#include "engine/values/containers.h"
#include "engine/machine/context.h"
#include "engine/machine/convert.h"
#include "engine/values/push.h"
#include "engine/machine/stack.h"
#include "engine/status/status.h"
#include "engine/machine_tables/value.h"
#include "engine/machine/operation_door.h"
#include "engine/machine/array/array_ops.h"
#include "engine/machine/array/array_support.h"
#include "engine/machine/array/element_tables.h"

namespace kx {

namespace {

enum class Family { kArray, kListLike, kStructLike, kNone };

Family FamilyOf(const ValueDescriptor& d) {
  if (IsPlainDouble(d.flags)) return Family::kArray;
  if (d.flags == kFlagTypedBlock &&
      (d.aux == kBlockNumericArray || d.aux == kBlockCharArray || d.aux == kBlockLogicalArray)) {
    return Family::kArray;
  }
  if (d.flags == kFlagContainer) {
    if (d.aux == kContList || d.aux == kContCell) return Family::kListLike;
    if (d.aux == kContStruct || d.aux == kContStructArray) return Family::kStructLike;
  }
  return Family::kNone;
}

// Brings the m arrays on top to the class of the first (deepest) one. Under
// a logical first operand the others become truth values, so that the result
// holds only 0 and 1 (single operands take the integer route; their bytes are
// reduced to 0 and 1 when the result is filled).
Status ConvertToFirstClass(InterpreterContext* ctx, int m, const ArrayView& first) {
  if (m < 2) return kOk;
  // The values lie one after the other: each one's data follow the data of
  // the one below it, found again only after a conversion.
  double* data = DataAt(ctx, m - 2);
  for (int p = m - 2; p >= 0; --p) {
    Status status;
    ArrayView v;
    const ValueDescriptor desc = *DescAt(ctx, p);
    const bool viewed = ReadArrayViewOf(desc, data, &v) == 0;
    if (viewed && v.cls == first.cls && v.kind == first.kind && v.code == first.code) {
      data += desc.cells;
      continue;
    }
    const bool single = viewed && v.cls == ArrayClass::kSingle;
    if (first.kind == kBlockLogicalArray && !single) {
      status = ConvertArgToLogical(ctx, p);
    } else if (first.cls == ArrayClass::kDouble) {
      status = ConvertArgToFloatClass(ctx, p, false, nullptr);
    } else if (first.cls == ArrayClass::kSingle) {
      status = ConvertArgToFloatClass(ctx, p, true, nullptr);
    } else {
      status = ConvertArgToIntegerClass(ctx, p, first.elementBytes, IsUnsignedCode(first.code),
                                        false);
    }
    if (status != 0) return AsArgTypeError(status);
    data = DataAt(ctx, p) + DescAt(ctx, p)->cells;
  }
  return kOk;
}

bool IsEmptyOperand(const ArrayView& v) {
  return v.ndims == 2 && (v.dims[0] == 0 || v.dims[1] == 0);
}

struct JoinPlan {
  int32_t ndims;
  int32_t dims[kMaxDims];
  bool complex;
  int reference;  // position of the reference operand, -1 when none
};

// Result shape of joining the m arrays on top along dimension d (0-based).
Status PlanJoin(InterpreterContext* ctx, int m, int32_t d, JoinPlan* plan) {
  plan->reference = -1;
  plan->complex = false;
  double* next = DataAt(ctx, m - 1);  // the data of the values, in order
  for (int p = m - 1; p >= 0; --p) {
    ArrayView v;
    const ValueDescriptor desc = *DescAt(ctx, p);
    const Status status = ReadArrayViewOf(desc, next, &v);
    if (status != 0) return AsArgTypeError(status);
    next += desc.cells;
    if (plan->reference < 0) {
      if (v.ndims <= 2 && v.dims[0] == 0 && p > 0) continue;
      plan->reference = p;  // the first with rows or more dimensions, else the last
      plan->ndims = v.ndims > d + 1 ? v.ndims : d + 1;
      for (int32_t k = 0; k < plan->ndims; ++k) plan->dims[k] = k < v.ndims ? v.dims[k] : 1;
      plan->complex = v.complex;
      continue;
    }
    if (IsEmptyOperand(v)) continue;
    if (v.ndims > plan->ndims) return kErrIncompSize;
    for (int32_t k = 0; k < plan->ndims; ++k) {
      const int32_t size = k < v.ndims ? v.dims[k] : 1;
      if (k == d) {
        const int64_t sum = int64_t{plan->dims[k]} + size;
        if (sum > INT32_MAX) return kErrObjTooLarge;
        plan->dims[k] = static_cast<int32_t>(sum);
      } else if (size != plan->dims[k]) {
        return kErrIncompSize;
      }
    }
    plan->complex = plan->complex || v.complex;
  }
  return kOk;
}

Status AllocJoined(InterpreterContext* ctx, const ArrayView& first, const JoinPlan& plan, void** re,
                   void** im) {
  *im = nullptr;
  switch (first.cls) {
    case ArrayClass::kDouble: {
      double* r = nullptr;
      double* i = nullptr;
      const Status status =
          AllocDoubleArray(ctx, plan.ndims, plan.dims, &r, plan.complex ? &i : nullptr);
      *re = r;
      *im = i;
      return status;
    }
    case ArrayClass::kSingle: {
      float* r = nullptr;
      float* i = nullptr;
      const Status status =
          AllocSingleArray(ctx, plan.ndims, plan.dims, &r, plan.complex ? &i : nullptr);
      *re = r;
      *im = i;
      return status;
    }
    case ArrayClass::kInteger:
      if (first.kind == kBlockCharArray) {
        char16_t* units = nullptr;
        const Status status = AllocCharArray(ctx, plan.ndims, plan.dims, &units);
        *re = units;
        return status;
      }
      if (first.kind == kBlockLogicalArray) {
        uint8_t* flags = nullptr;
        const Status status = AllocLogicalArray(ctx, plan.ndims, plan.dims, &flags);
        *re = flags;
        return status;
      }
      return AllocIntegerArray(ctx, plan.ndims, plan.dims, first.elementBytes,
                               IsUnsignedCode(first.code), re);
  }
  return kErrWrongArgType;
}

// Copies the taking-part operands (now under the result, from the
// reference up to position 1) into the result, block by block along dimension d.
Status FillJoined(InterpreterContext* ctx, int32_t d, const JoinPlan& plan, void* re, void* im,
                  int32_t elementBytes) {
  const DimensionSplit out = SplitShapeAtDimension(plan.ndims, plan.dims, d);
  if (out.stride * out.length * out.blocks == 0) return kOk;
  uint8_t* outRe = static_cast<uint8_t*>(re);
  uint8_t* outIm = static_cast<uint8_t*>(im);
  const int64_t rowBytes = out.length * out.stride * elementBytes;
  int64_t offset = 0;  // bytes along d already filled in each block
  double* next = DataAt(ctx, plan.reference + 1);  // the data of the values, in order
  for (int p = plan.reference + 1; p >= 1; --p) {
    ArrayView v;
    const ValueDescriptor desc = *DescAt(ctx, p);
    const Status status = ReadArrayViewOf(desc, next, &v);
    if (status != 0) return AsArgTypeError(status);
    next += desc.cells;
    if (p != plan.reference + 1 && IsEmptyOperand(v)) continue;
    if (v.numel == 0) continue;
    const int32_t length = d < v.ndims ? v.dims[d] : 1;
    const int64_t chunk = int64_t{length} * out.stride * elementBytes;
    const uint8_t* srcRe = static_cast<const uint8_t*>(v.real);
    const uint8_t* srcIm = static_cast<const uint8_t*>(v.imag);
    for (int64_t b = 0; b < out.blocks; ++b) {
      std::memcpy(outRe + b * rowBytes + offset, srcRe + b * chunk, static_cast<size_t>(chunk));
      if (outIm != nullptr) {
        uint8_t* dest = outIm + b * rowBytes + offset;
        if (srcIm != nullptr) {
          std::memcpy(dest, srcIm + b * chunk, static_cast<size_t>(chunk));
        } else {
          std::memset(dest, 0, static_cast<size_t>(chunk));
        }
      }
    }
    offset += chunk;
  }
  return kOk;
}

Status JoinArrays(InterpreterContext* ctx, int m, int32_t d) {
  ArrayView first;
  Status status = ReadArrayView(ctx, m - 1, &first);
  if (status != 0) return AsArgTypeError(status);
  status = ConvertToFirstClass(ctx, m, first);
  if (status != 0) return status;
  status = ReadArrayView(ctx, m - 1, &first);
  if (status != 0) return AsArgTypeError(status);
  JoinPlan plan;
  status = PlanJoin(ctx, m, d, &plan);
  if (status != 0) return status;
  void* re = nullptr;
  void* im = nullptr;
  status = AllocJoined(ctx, first, plan, &re, &im);
  if (status != 0) return status;
  status = FillJoined(ctx, d, plan, re, im, first.elementBytes);
  if (status != 0 || first.kind != kBlockLogicalArray) return status;
  ArrayView result;
  status = ReadArrayView(ctx, 0, &result);
  if (status != 0) return status;
  uint8_t* flags = static_cast<uint8_t*>(result.real);
  for (int64_t i = 0; i < result.numel; ++i) flags[i] = flags[i] != 0;
  return kOk;
}

// Whether the values at positions n - 1 ... 0 are named-argument pairs.
// Keys must stand at odd depths, all of them when there is one, so that
// every key has its value above it.
Status CheckNamedPairs(InterpreterContext* ctx, int n, bool* named) {
  *named = false;
  for (int p = 0; p < n; ++p) {
    if (IsNamedArgKey(DescAt(ctx, p)->flags)) *named = true;
  }
  if (!*named) return kOk;
  if (n % 2 != 0) return kErrNamedArg;
  for (int p = 0; p < n; ++p) {
    if (IsNamedArgKey(DescAt(ctx, p)->flags) != (p % 2 == 1)) return kErrNamedArg;
  }
  return kOk;
}

// --- containers ------------------------------------------------------------------

// Field keys of the record run of one structure (validated layout).
KeyId RecordKey(const double* record) {
  ElementHeader h;
  std::memcpy(&h, record, sizeof h);
  return h.key;
}

int32_t RecordCells(const double* record) {
  ElementHeader h;
  std::memcpy(&h, record, sizeof h);
  return h.cells + kElementHeaderCells;
}

bool HasKey(const KeyId* keys, int32_t count, KeyId key) {
  for (int32_t k = 0; k < count; ++k) {
    if (keys[k] == key) return true;
  }
  return false;
}

// Pushes an int32 row and fills it with the union of the field keys of the
// m structures below it, from the last operand to the first; *count
// receives the number of keys.
Status PushFieldUnion(InterpreterContext* ctx, int m, int32_t* count) {
  int64_t bound = 0;
  for (int p = 0; p < m; ++p) {
    ContainerLayout layout;
    const Status status = GetContainerInfoArg(ctx, p, kFamilyStruct, &layout);
    if (status != 0) return status;
    bound += layout.fields;
  }
  if (bound > kMaxIntegerElements) return kErrDataOverflow;
  const int32_t dims[2] = {1, static_cast<int32_t>(bound)};
  void* row = nullptr;
  Status status = AllocIntegerArray(ctx, 2, dims, 4, false, &row);
  if (status != 0) return status;
  KeyId* keys = static_cast<KeyId*>(row);
  int32_t n = 0;
  for (int p = 1; p <= m; ++p) {
    ContainerLayout layout;
    status = GetContainerInfoArg(ctx, p, kFamilyStruct, &layout);
    if (status != 0) return status;
    if (layout.numel == 0) continue;  // an empty structure array names no field
    const double* record = layout.first;
    for (int32_t f = 0; f < layout.fields; ++f) {
      const KeyId key = RecordKey(record);
      if (!HasKey(keys, n, key)) keys[n++] = key;
      record += RecordCells(record);
    }
  }
  *count = n;
  return kOk;
}

// Gives the m structures on top one common field list.
Status ConformStructOperands(InterpreterContext* ctx, int m, int32_t* fields) {
  Status status = PushFieldUnion(ctx, m, fields);
  if (status != 0) return status;
  for (int q = 1; q <= m; ++q) {
    RollValues(ctx, q + 1, 1);  // operand on top, the key row just below it
    const KeyId* keys = reinterpret_cast<const KeyId*>(DataAt(ctx, 1) + ArrayHeaderCells(2));
    status = ConformStructFields(ctx, keys, *fields);
    if (status != 0) return status;
    BuryTopValue(ctx, q + 1);
  }
  PopValues(ctx, 1);
  return kOk;
}

// Joins the m containers on top along dimension d through their offset
// tables and gathers the result above everything.
Status JoinContainers(InterpreterContext* ctx, int m, int32_t d, Family family) {
  int32_t fields = -1;
  if (family == Family::kStructLike) {
    const Status status = ConformStructOperands(ctx, m, &fields);
    if (status != 0) return status;
  }
  for (int i = 0; i < m; ++i) {
    const Status status = PushAbsoluteOffsetTable(ctx, m - 1);  // operand i
    if (status != 0) return status;
  }
  Status status = JoinArrays(ctx, m, d);
  if (status != 0) return status;
  status = GatherFromAbsoluteTable(ctx, fields);
  if (status != 0) return status;
  return DropBelowResults(ctx, 1, m);  // the operands' tables
}

// [a, b, c] or [a; b; c] of real double scalars: their cells lie in order
// on the data stack and are the row's or the column's elements already, so
// only the descriptors change. False (nothing changed) for any other values.
bool JoinScalarsInPlace(InterpreterContext* ctx, int m, int dimension) {
  for (int p = 0; p < m; ++p) {
    const ValueDescriptor d = *DescAt(ctx, p);
    if (d.flags != kFlagPlain || d.cells != 1 || d.aux != 1) return false;
  }
  ctx->descTop -= (m - 1) * kDescWords;
  *DescAt(ctx, 0) = ValueDescriptor{kFlagPlain, m, dimension == 2 ? m : 1};
  return true;
}

// [s, t] of two char rows: the result takes the first row's place and the
// second row's units move down behind it, so that a string growing by
// appends is not copied for each one. False (nothing changed) for any other
// pair, which the general join handles.
bool JoinCharRowsInPlace(InterpreterContext* ctx) {
  ValueDescriptor* second = DescAt(ctx, 0);
  ValueDescriptor* first = DescAt(ctx, 1);
  const auto isCharBlock = [](const ValueDescriptor& d) {
    return d.flags == kFlagTypedBlock && d.aux == kBlockCharArray;
  };
  if (!isCharBlock(*first) || !isCharBlock(*second)) return false;
  double* firstData = DataAt(ctx, 1);
  const double* secondData = firstData + first->cells;
  const ArrayHeaderView h1 = ReadArrayHeader(firstData);
  const ArrayHeaderView h2 = ReadArrayHeader(secondData);
  if (h1.code != kElemChar || h2.code != kElemChar || h1.ndims != 2 || h2.ndims != 2 ||
      h1.dims[0] != 1 || h2.dims[0] != 1) {
    return false;
  }
  const int64_t a = h1.dims[1];
  const int64_t b = h2.dims[1];
  if (a < 1 || b < 1 || a + b > kMaxIntegerElements) return false;
  const int32_t header = ArrayHeaderCells(2);
  const int64_t bytes = 2 * (a + b);
  const int32_t cells = header + static_cast<int32_t>((bytes + 7) / 8);
  uint8_t* units = reinterpret_cast<uint8_t*>(firstData + header);
  std::memmove(units + 2 * a, secondData + header, static_cast<size_t>(2 * b));
  std::memset(units + bytes, 0, static_cast<size_t>(int64_t{cells - header} * 8 - bytes));
  const int32_t dims[2] = {1, static_cast<int32_t>(a + b)};
  WriteArrayHeader(firstData, kElemChar, 2, dims);
  ctx->dataTop -= first->cells + second->cells - cells;
  first->cells = cells;
  ctx->descTop -= kDescWords;
  return true;
}

}  // namespace

Status ConcatenateValues(InterpreterContext* ctx, int n, int dimension) {
  if (n < 0) return kErrIllegal;
  int m = n;  // arrays, above a dimension argument when there is one
  if (dimension == -1) {
    if (n < 1) return kErrTooFewArgin;
    int32_t value = 0;
    const Status status = ArgsOf(ctx, n).Integer(0, false, &value);
    if (status != 0) return AsArgTypeError(status);
    dimension = value;
    m = n - 1;
  }
  if (dimension < 1 || dimension > kMaxDims) return kErrBadDim;
  if (m == 0) {
    const Status status = PushEmptyMatrix(ctx);
    if (status != 0) return status;
    return DropBelowResults(ctx, 1, n);
  }
  if (m == 1) return DropBelowResults(ctx, 1, n - 1);
  if (n == 2 && dimension == 2 && JoinCharRowsInPlace(ctx)) return kOk;
  if (m == n && dimension <= 2 && JoinScalarsInPlace(ctx, m, dimension)) return kOk;
  const Family family = FamilyOf(*DescAt(ctx, 0));
  for (int p = 1; p < m; ++p) {
    if (FamilyOf(*DescAt(ctx, p)) != family) return kErrWrongArgType;
  }
  if (family == Family::kNone) return kErrWrongArgType;
  const Status status = family == Family::kArray ? JoinArrays(ctx, m, dimension - 1)
                                                 : JoinContainers(ctx, m, dimension - 1, family);
  if (status != 0) return status;
  return DropBelowResults(ctx, 1, n);
}

Status makelist(InterpreterContext* ctx, int n) {
  if (n < 0) return kErrIllegal;
  bool named = false;
  Status status = CheckNamedPairs(ctx, n, &named);
  if (status != 0) return status;
  if (!named) return MakeList(ctx, n, false, nullptr, 0);
  const int pairs = n / 2;
  status = PushEmptyStruct(ctx);
  if (status != 0) return status;
  // Stack: k1 v1 ... km vm s. After j pairs the next key is at depth
  // 2 (m - j) and its value just above it.
  for (int j = 0; j < pairs; ++j) {
    const int keyDepth = 2 * (pairs - j);
    const KeyId key = DescAt(ctx, keyDepth)->aux;
    if (key == 0) return kErrInvalidKey;
    RollValues(ctx, keyDepth, 1);  // the value comes to the top, above the structure
    status = AddStructField(ctx, key);
    if (status != 0) return status;
  }
  return DropBelowResults(ctx, 1, pairs);
}

Status ConformStructFields(InterpreterContext* ctx, const KeyId* keys, int32_t count) {
  if (count < 0) return kErrBadArg;
  if (!IsContainer(*DescAt(ctx, 0))) return kErrWrongType;
  ContainerLayout layout;
  Status status = GetContainerInfoArg(ctx, 0, kFamilyStruct, &layout);
  if (status != 0) return status;
  const ValueDescriptor d = *DescAt(ctx, 0);
  const double* data = DataAt(ctx, 0);
  const int64_t sizeCells = layout.first - data;
  // Already in shape: every structure has exactly the keys in that order.
  bool same = layout.fields == count;
  const double* record = layout.first;
  for (int32_t e = 0; same && e < layout.numel; ++e) {
    for (int32_t f = 0; same && f < count; ++f) {
      same = RecordKey(record) == keys[f];
      record += RecordCells(record);
    }
  }
  if (same) return kOk;
  // Cells of the new value: the size record, then per structure the record
  // of each listed key, or an empty matrix's bare header.
  int64_t cells = sizeCells;
  record = layout.first;
  for (int32_t e = 0; e < layout.numel; ++e) {
    const double* structure = record;
    for (int32_t f = 0; f < layout.fields; ++f) record += RecordCells(record);
    for (int32_t k = 0; k < count; ++k) {
      int64_t length = kElementHeaderCells;
      const double* r = structure;
      for (int32_t f = 0; f < layout.fields; ++f, r += RecordCells(r)) {
        if (RecordKey(r) == keys[k]) {
          length = RecordCells(r);
          break;
        }
      }
      cells += length;
    }
  }
  if (cells > INT32_MAX) return kErrDataOverflow;
  void* block = nullptr;
  status = AllocTypedBlock(ctx, cells * 8, kBlockRawBytes, &block);
  if (status != 0) return status;
  ValueDescriptor* out = DescAt(ctx, 0);
  out->flags = kFlagContainer;
  out->aux = d.aux;
  double* to = static_cast<double*>(block);
  data = DataAt(ctx, 1);
  record = data + sizeCells;
  if (sizeCells > 0) {  // a structure array: its size record with the new field count
    std::memcpy(to, data, static_cast<size_t>(sizeCells) * 8);
    int32_t* words = reinterpret_cast<int32_t*>(to + kElementHeaderCells);
    words[4 + words[3] - 1] = count;
    to += sizeCells;
  }
  for (int32_t e = 0; e < layout.numel; ++e) {
    const double* structure = record;
    for (int32_t f = 0; f < layout.fields; ++f) record += RecordCells(record);
    for (int32_t k = 0; k < count; ++k) {
      const double* found = nullptr;
      const double* r = structure;
      for (int32_t f = 0; f < layout.fields; ++f, r += RecordCells(r)) {
        if (RecordKey(r) == keys[k]) {
          found = r;
          break;
        }
      }
      if (found != nullptr) {
        const int32_t length = RecordCells(found);
        std::memcpy(to, found, static_cast<size_t>(length) * 8);
        to += length;
      } else {
        const ElementHeader empty{kFlagPlain, 0, 0, keys[k]};
        std::memcpy(to, &empty, sizeof empty);
        to += kElementHeaderCells;
      }
    }
  }
  return DropBelowResults(ctx, 1, 1);
}

Status structmerge(InterpreterContext* ctx) {
  Status status = CheckArgTypes(ctx, 2, "TT");
  if (status != 0) return status;
  ContainerLayout a;
  ContainerLayout b;
  status = GetContainerInfoArg(ctx, 1, kFamilyStruct, &a);
  if (status == 0) status = GetContainerInfoArg(ctx, 0, kFamilyStruct, &b);
  if (status != 0) return status;
  if (a.numel != 1 && b.numel != 1) {
    bool same = a.ndims == b.ndims;
    for (int32_t k = 0; same && k < a.ndims; ++k) same = a.dims[k] == b.dims[k];
    if (!same) return kErrIncompSize;
  }
  // Field list: the fields of s1, then those of s2 that s1 lacks.
  const int64_t bound = int64_t{a.numel > 0 ? a.fields : 0} + (b.numel > 0 ? b.fields : 0);
  if (bound > kMaxIntegerElements) return kErrDataOverflow;
  const int32_t rowDims[2] = {1, static_cast<int32_t>(bound)};
  void* row = nullptr;
  status = AllocIntegerArray(ctx, 2, rowDims, 4, false, &row);
  if (status != 0) return status;
  KeyId* keys = static_cast<KeyId*>(row);
  int32_t count = 0;
  int32_t fromFirst = 0;
  for (int source = 2; source >= 1; --source) {
    ContainerLayout l;
    status = GetContainerInfoArg(ctx, source, kFamilyStruct, &l);
    if (status != 0) return status;
    const double* record = l.first;
    for (int32_t f = 0; l.numel > 0 && f < l.fields; ++f, record += RecordCells(record)) {
      if (!HasKey(keys, count, RecordKey(record))) keys[count++] = RecordKey(record);
    }
    if (source == 2) fromFirst = count;
  }
  const bool firstShapes = a.numel != 1;
  const int32_t n = firstShapes ? a.numel : b.numel;
  for (int32_t i = 1; i <= n; ++i) {
    status = PushEmptyStruct(ctx);
    if (status != 0) return status;
    for (int32_t k = 0; k < count; ++k) {
      // Stack: s1 s2 keys S1 ... S(i-1) Si: s2 lies at depth i + 1.
      const KeyId* keyRow = reinterpret_cast<const KeyId*>(DataAt(ctx, i) + ArrayHeaderCells(2));
      const KeyId key = keyRow[k];
      bool inSecond = k >= fromFirst;
      if (!inSecond && b.numel > 0) {
        ContainerLayout l;
        status = GetContainerInfoArg(ctx, i + 1, kFamilyStruct, &l);
        if (status != 0) return status;
        const double* record = l.first;
        for (int32_t f = 0; f < l.fields && !inSecond; ++f, record += RecordCells(record)) {
          inSecond = RecordKey(record) == key;
        }
      }
      const int position = inSecond ? i + 1 : i + 2;
      const int32_t element = (inSecond ? b.numel : a.numel) == 1 ? 1 : i;
      status = PushStructArrayField(ctx, position, element, key);
      if (status != 0) return status;
      status = AddStructField(ctx, key);
      if (status != 0) return status;
    }
  }
  status = MakeList(ctx, n, false, nullptr, 0);
  if (status == 0) status = StructListToStructArray(ctx);
  if (status != 0) return status;
  if (n != 1) {
    const ContainerLayout& shape = firstShapes ? a : b;
    status = ReshapeTopContainer(ctx, shape.ndims, shape.dims);
    if (status != 0) return status;
  }
  return DropBelowResults(ctx, 1, 3);
}

// The doors of the concatenations: {name, opcode, place, inputs, outputs,
// operation [, restricted use, flags]} (operation_door.h).
constinit const OperationDoor kConcatenationDoors[] = {
    Door("vertcat", kOpVertCat, 277, CountAtLeast(0), 1,
         DOOR_OPERATION(ConcatenateValues(ctx, OperationInputs(instr), 1))),
    Door("cat", kOpCat, 23, CountAtLeast(1), 1,
         DOOR_OPERATION(ConcatenateValues(ctx, OperationInputs(instr), -1))),
    Door("structmerge", kOpStructMerge, 248, 2, 1, DOOR_OPERATION(structmerge(ctx))),
};

constinit const OperationDoorSet kConcatenationDoorSet = DoorSetOf(kConcatenationDoors);

}  // namespace kx
