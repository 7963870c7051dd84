// Option sets: option structures built from a table's defaults and
// name/value pairs, the gathering of a builtin's option arguments, and the
// reading of single options with their defaults.
//
// Option structures are built in place on top of the stack; replacing a
// field moves the structure's later fields once.
#include "engine/machine/options.h"

#include <cstring>

#include "engine/machine/args.h"
#include "engine/values/containers.h"
#include "engine/values/shares.h"
#include "engine/machine/context.h"
#include "engine/machine/convert.h"
#include "engine/values/keys.h"
#include "engine/text_kernels/numconv.h"
#include "engine/values/push.h"
#include "engine/machine/stack.h"
#include "engine/status/status.h"
#include "engine/machine/text.h"
#include "engine/machine_tables/value.h"

namespace kx {

namespace {

bool HasPosition(const InterpreterContext* ctx, int position) {
  return position >= 0 && int64_t{kDescWords} * (int64_t{position} + 1) <= ctx->descTop;
}

// [] as the option layer means it: a plain double without cells.
bool IsEmptyPlain(const ValueDescriptor& d) { return IsPlainDouble(d.flags) && d.cells == 0; }

bool IsStructOrStructArray(const ValueDescriptor& d) {
  return IsContainer(d) && (d.aux == kContStruct || d.aux == kContStructArray);
}


// The byte a default's double stands for: truncated, then its low byte.
uint8_t LowByte(double x) { return DoubleToUInt8Wrap(x); }

Status PushOptionDefault(InterpreterContext* ctx, const OptionDescriptor& entry) {
  switch (entry.type) {
    case kOptionReal:
      return PushRealScalar(ctx, entry.d[0]);
    case kOptionRealPair:
    case kOptionRealTriple:
    case kOptionRealQuad: {
      const int32_t count = entry.type + 1;
      double* re = nullptr;
      Status status = AllocMatrix(ctx, 1, count, &re, nullptr);
      if (status != 0) return status;
      for (int32_t i = 0; i < count; ++i) re[i] = entry.d[i];
      return kOk;
    }
    case kOptionLogical:  // logical elements hold 0 or 1
      return PushLogicalScalar(ctx, LowByte(entry.d[0]) != 0 ? 1 : 0);
    case kOptionEmpty:
      return PushEmptyMatrix(ctx);
    case kOptionEmptyList:
      return PushEmptyList(ctx);
    case kOptionChars0:
    case kOptionChars1:
    case kOptionChars2:
    case kOptionChars3:
    case kOptionChars4: {
      const int32_t count = entry.type - kOptionChars0;
      char16_t* units = nullptr;
      Status status = AllocCharRow(ctx, count, &units);
      if (status != 0) return status;
      for (int32_t i = 0; i < count; ++i) units[i] = LowByte(entry.d[i]);
      return kOk;
    }
    case kOptionNull:
      return PushNull(ctx);
    default:
      return kErrWrongType;
  }
}

bool KeyInTable(InterpreterContext* ctx, KeyId key, const OptionDescriptor* table) {
  if (key == 0) return false;
  const char* name = nullptr;
  int length = 0;
  if (KeyName(ctx, key, &name, &length) != 0) return false;
  return FindOption(table, name, length) >= 0;
}

// True when the value at position is a structure or structure array whose
// every field name is an option of the table (a structure without fields
// qualifies); *fields receives the field count.
bool IsOptionStructure(InterpreterContext* ctx, int position, const OptionDescriptor* table,
                       int32_t* fields) {
  ContainerLayout layout;
  if (GetContainerInfoArg(ctx, position, kFamilyStruct, &layout) != 0) return false;
  for (int32_t j = 1; j <= layout.fields; ++j) {
    KeyId key = 0;
    if (GetFieldKeyId(ctx, position, j, &key) != 0) return false;
    if (!KeyInTable(ctx, key, table)) return false;
  }
  if (fields) *fields = layout.fields;
  return true;
}

// Offset of the record named key among the records of the container on
// top, -1 when there is none. The records were validated by the caller.
int32_t FieldOffset(const double* records, int32_t containerCells, KeyId key) {
  for (int32_t offset = 0; offset < containerCells;) {
    const ElementHeader h = ReadRecordHeader(records + offset);
    if (h.key == key) return offset;
    offset += h.cells + kElementHeaderCells;
  }
  return -1;
}

// Sets field key of the structure on top to a copy of the value at
// valuePosition: replaced in place when the field exists (the later fields
// slide by the difference in size), appended otherwise.
Status SetStructField(InterpreterContext* ctx, int valuePosition, KeyId key) {
  double* records = nullptr;
  int32_t count = 0;
  Status status = GetContainerElements(ctx, 0, &records, &count);
  if (status != 0) return status;
  ValueDescriptor* s = DescAt(ctx, 0);
  const int32_t offset = FieldOffset(records, s->cells, key);
  if (offset < 0) {
    status = PickValues(ctx, valuePosition, 1);
    if (status != 0) return status;
    return AddStructField(ctx, key);
  }
  const ValueDescriptor v = *DescAt(ctx, valuePosition);
  const double* value = DataAt(ctx, valuePosition);
  const ElementHeader old = ReadRecordHeader(records + offset);
  const int32_t delta = v.cells - old.cells;
  if (delta > 0 && FreeDataCells(ctx) < delta) return kErrDataOverflow;
  const int32_t tail = offset + kElementHeaderCells + old.cells;
  std::memmove(records + tail + delta, records + tail,
               static_cast<size_t>(s->cells - tail) * 8);
  std::memcpy(records + offset + kElementHeaderCells, value, static_cast<size_t>(v.cells) * 8);
  const ElementHeader h{v.flags, v.cells, v.aux, key};
  std::memcpy(records + offset, &h, sizeof h);
  s->cells += delta;
  ctx->dataTop += delta;
  return kOk;
}

// KeyId of the option named by the pair name at position: a char array
// (kErrUnknownOpt when not an option of the table; then interned) or a named-argument
// key (kErrUnknownNamedArg when its name is not an option of the table).
Status OptionKeyOfName(InterpreterContext* ctx, int position, const OptionDescriptor* table,
                       KeyId* key) {
  const ValueDescriptor d = *DescAt(ctx, position);
  if (IsNamedArgKey(d.flags)) {
    if (!KeyInTable(ctx, d.aux, table)) return kErrUnknownNamedArg;
    *key = d.aux;
    return kOk;
  }
  if (!IsCharArg(ctx, position)) return kErrWrongArgType;
  char* text = nullptr;
  int32_t length = 0;
  Status status = GetStringArg(ctx, position, &text, &length);
  if (status != 0) return status;
  if (FindOption(table, text, length) < 0) return kErrUnknownOpt;
  return InternKey(ctx, text, length, kNameLimit, key);
}

// Pushes a structure holding the defaults of the table's visible entries.
Status PushDefaultStructure(InterpreterContext* ctx, const OptionDescriptor* table) {
  Status status = PushEmptyStruct(ctx);
  for (int i = 0; status == 0 && table[i].type != kOptionEnd; ++i) {
    if (table[i].hidden) continue;
    status = PushOptionDefault(ctx, table[i]);
    if (status == 0) status = MakeList(ctx, 1, true, table[i].name, -1);
  }
  return status;
}

// Named-argument pairs on top of n arguments: keys at positions 1, 3, 5, ...
int CountPairsOnTop(InterpreterContext* ctx, int n) {
  int pairs = 0;
  while (2 * pairs + 1 < n && IsNamedArgKey(DescAt(ctx, 2 * pairs + 1)->flags)) ++pairs;
  return pairs;
}

// The first option structure with at least one field among the n
// arguments, searched from position 0 upwards, passing over named-argument
// keys and their values (a value must not be moved away from its key); -1
// when there is none.
int FindOptionStructureArg(InterpreterContext* ctx, int n, const OptionDescriptor* table) {
  for (int p = 0; p < n; ++p) {
    if (IsNamedArgKey(DescAt(ctx, p)->flags)) continue;
    if (p + 1 < n && IsNamedArgKey(DescAt(ctx, p + 1)->flags)) continue;
    int32_t fields = 0;
    if (IsOptionStructure(ctx, p, table, &fields) && fields >= 1) return p;
  }
  return -1;
}

// The option position a negative mode selects, -1 for none. Mode -4 may
// move an option structure to lie directly below the pairs on top.
int SelectOptionPosition(InterpreterContext* ctx, int n, int mode,
                         const OptionDescriptor* table) {
  const int pairs = CountPairsOnTop(ctx, n);
  const int below = 2 * pairs;  // first position under the pairs
  if (mode <= -4) {
    const int found = FindOptionStructureArg(ctx, n, table);
    if (found >= 0) {
      if (found > below) {
        RollValues(ctx, found + 1, 1);
        BuryTopValue(ctx, below + 1);
      }
      return below;
    }
  }
  int position = pairs > 0 ? below - 1 : -1;
  if (below < n) {
    const ValueDescriptor d = *DescAt(ctx, below);
    if ((mode <= -2 && IsStructOrStructArray(d)) || (mode <= -3 && IsEmptyPlain(d))) {
      position = below;
    }
  }
  return position;
}

}  // namespace

int FindOption(const OptionDescriptor* table, const char* name, int length) {
  if (table == nullptr || name == nullptr) return -1;
  const size_t size = length < 0 ? std::strlen(name) : static_cast<size_t>(length);
  for (int i = 0; table[i].type != kOptionEnd; ++i) {
    const char* entry = table[i].name;
    if (entry != nullptr && std::strlen(entry) == size && std::memcmp(entry, name, size) == 0) {
      return i;
    }
  }
  return -1;
}

Status BuildOptionSet(InterpreterContext* ctx, int n, const OptionDescriptor* table) {
  if (n < 0 || int64_t{kDescWords} * n > ctx->descTop) return kErrBadArg;
  int pairValues = n;
  Status status = kOk;
  if (n % 2 == 1) {
    pairValues = n - 1;
    const ValueDescriptor base = *DescAt(ctx, n - 1);
    if (IsEmptyPlain(base)) {
      status = DropBelowResults(ctx, n - 1, 1);
      if (status == 0) status = PushEmptyStruct(ctx);
    } else if (IsContainer(base) && base.aux == kContStruct) {
      RollValues(ctx, n, 1);
    } else {
      return kErrWrongArgType;
    }
  } else {
    status = PushDefaultStructure(ctx, table);
  }
  // The pairs lie at positions pairValues ... 1, under the structure.
  for (int name = pairValues; status == 0 && name >= 2; name -= 2) {
    KeyId key = 0;
    status = OptionKeyOfName(ctx, name, table, &key);
    if (status == 0) status = SetStructField(ctx, name - 1, key);
  }
  if (status != 0) return status;
  return DropBelowResults(ctx, 1, pairValues);
}

Status GetOptionSetArg(InterpreterContext* ctx, int* nargin, int mode, bool keep,
                       const OptionDescriptor* table) {
  int n = *nargin;
  if (n < 0 || int64_t{kDescWords} * n > ctx->descTop) return kErrBadArg;
  int position = mode >= 0 ? (mode < n ? mode : -1) : SelectOptionPosition(ctx, n, mode, table);
  Status status = kOk;
  if (position < 0) {
    if (keep) return kOk;
    status = PushEmptyStruct(ctx);
    if (status == 0) *nargin = n + 1;
    return status;
  }

  // The base goes on top: the argument itself, or a new empty structure.
  bool pushed = false;
  if (IsPlainDouble(DescAt(ctx, position)->flags) ||
      IsOptionStructure(ctx, position, table, nullptr)) {
    RollValues(ctx, position + 1, 1);
  } else {
    status = PushEmptyStruct(ctx);
    if (status != 0) return status;
    pushed = true;
    ++n;
  }

  // Pairs of the table's options above the option position move to the top,
  // over the base; the walk continues below each moved pair.
  const int last = pushed ? position + 1 : position;
  int taken = 0;
  for (int p = 2; p <= last; ++p) {
    const ValueDescriptor d = *DescAt(ctx, p);
    if (IsNamedArgKey(d.flags) && KeyInTable(ctx, d.aux, table)) {
      RollValues(ctx, p + 1, 2);
      ++taken;
      n -= 2;
    }
  }

  if (keep && pushed && taken == 0) {
    PopValues(ctx, 1);
    return kOk;
  }
  status = BuildOptionSet(ctx, 2 * taken + 1, table);
  if (status != 0) return status;
  BuryTopValue(ctx, position - 2 * taken + (pushed ? 1 : 0) + 1);
  *nargin = n;
  return kOk;
}

Status PushOptionValue(InterpreterContext* ctx, int position, const char* name,
                       const OptionDescriptor* table) {
  if (!HasPosition(ctx, position)) return kErrWrongType;
  const ValueDescriptor d = *DescAt(ctx, position);
  if (!IsEmptyPlain(d) && name != nullptr) {
    const KeyId key = LookupKey(ctx, name, -1);
    if (key != 0) {
      if (!IsContainer(d)) return kErrWrongType;
      double* records = nullptr;
      int32_t count = 0;
      Status status = GetContainerElements(ctx, position, &records, &count);
      if (status != 0) return status;
      const int32_t offset = FieldOffset(records, d.cells, key);
      if (offset >= 0) {
        const double* value = ElementValueRecord(ctx, records + offset);
        const ElementHeader h = ReadRecordHeader(value);
        if (h.flags == kFlagContainer &&
            !RecordsHoldValuesInline(ctx, value, kElementHeaderCells + int64_t{h.cells})) {
          return PushValueRecord(ctx, value);  // laid flat
        }
        if (!(IsPlainDouble(h.flags) && h.cells == 0)) {
          if (FreeDescriptorInts(ctx) <= 3) return kErrStackOverflow;
          if (FreeDataCells(ctx) <= h.cells) return kErrDataOverflow;
          status = CopyRecordValueOut(ctx, value, h.cells, DataTopPtr(ctx), CopyOutPoll::kAtOnce);
          if (status != 0) return status;
          int32_t* w = ctx->descBase + ctx->descTop;
          w[0] = h.flags;
          w[1] = h.cells;
          w[2] = h.aux;
          ctx->descTop += kDescWords;
          ctx->dataTop += h.cells;
          return kOk;
        }
      }
    }
  }
  const int index = FindOption(table, name, -1);
  if (index < 0) return kErrUndefField;
  return PushOptionDefault(ctx, table[index]);
}

Status PopRealOrDefault(InterpreterContext* ctx, double defaultValue, double* value) {
  if (!HasPosition(ctx, 0)) return kErrWrongType;
  Status status = ConvertArgToFloatClass(ctx, 0, false, nullptr);
  if (status != 0) return status;
  const ValueDescriptor d = *DescAt(ctx, 0);
  double x = defaultValue;
  if (IsPlainDouble(d.flags)) {
    if (d.cells != 0) {
      if (d.aux != 1 || d.cells != (d.flags == kFlagComplex ? 2 : 1)) return kErrBadSize;
      x = DataAt(ctx, 0)[0];
    }
  } else {
    int32_t dims[kMaxDims];
    int32_t ndims = 0;
    int32_t numel = 0;
    double* re = nullptr;
    status = GetDoubleArrayArg(ctx, 0, &ndims, dims, &numel, &re, nullptr);
    if (status != 0) return status;
    if (numel != 1) return kErrBadSize;
    x = re[0];
  }
  PopValues(ctx, 1);
  if (value) *value = x;
  return kOk;
}

Status GetRealOption(InterpreterContext* ctx, int position, const char* name,
                     const OptionDescriptor* table, double defaultValue, double* value) {
  const int index = FindOption(table, name, -1);
  if (index < 0) return kErrUndefField;
  const int32_t type = table[index].type;
  const double fallback =
      (type == kOptionReal || type == kOptionLogical) ? table[index].d[0] : defaultValue;
  Status status = PushOptionValue(ctx, position, name, table);
  if (status != 0) return status;
  status = PopRealOrDefault(ctx, fallback, value);
  if (status != 0) PopValues(ctx, 1);  // the copy is ours to remove
  return status;
}

Status GetBooleanOption(InterpreterContext* ctx, int position, const char* name,
                        const OptionDescriptor* table, bool defaultFlag, bool* value) {
  double x = 0;
  Status status = GetRealOption(ctx, position, name, table, defaultFlag ? 1.0 : 0.0, &x);
  if (status != 0) return status;
  if (value) *value = x != 0;  // NaN counts as nonzero
  return kOk;
}

}  // namespace kx
