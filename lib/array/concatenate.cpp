// Concatenation of arrays along a dimension (brackets, horzcat, vertcat,
// cat) and the building of lists and name/value structures from the values
// of a brace expression.
//
// Arrays join in the class of the first operand; empty operands (two
// dimensions, no rows or no columns) take no part. The result is allocated
// once and filled block by block along the concatenated dimension.
#include <cstring>

#include "engine/core/args.h"
#include "engine/core/containers.h"
#include "engine/core/convert.h"
#include "engine/core/push.h"
#include "engine/core/stack.h"
#include "engine/core/status.h"
#include "engine/core/value.h"
#include "lib/array/array_ops.h"
#include "lib/array/array_support.h"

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
int ConvertToFirstClass(InterpreterContext* ctx, int m, const ArrayView& first) {
  for (int p = m - 2; p >= 0; --p) {
    int status;
    ArrayView v;
    const bool single = ReadArrayView(ctx, p, &v) == 0 && v.cls == ArrayClass::kSingle;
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
  }
  return 0;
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
int PlanJoin(InterpreterContext* ctx, int m, int32_t d, JoinPlan* plan) {
  plan->reference = -1;
  plan->complex = false;
  for (int p = m - 1; p >= 0; --p) {
    ArrayView v;
    const int status = ReadArrayView(ctx, p, &v);
    if (status != 0) return AsArgTypeError(status);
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
  return 0;
}

int AllocJoined(InterpreterContext* ctx, const ArrayView& first, const JoinPlan& plan,
                void** re, void** im) {
  *im = nullptr;
  switch (first.cls) {
    case ArrayClass::kDouble: {
      double* r = nullptr;
      double* i = nullptr;
      const int status = AllocDoubleArray(ctx, plan.ndims, plan.dims, &r, plan.complex ? &i : nullptr);
      *re = r;
      *im = i;
      return status;
    }
    case ArrayClass::kSingle: {
      float* r = nullptr;
      float* i = nullptr;
      const int status = AllocSingleArray(ctx, plan.ndims, plan.dims, &r, plan.complex ? &i : nullptr);
      *re = r;
      *im = i;
      return status;
    }
    case ArrayClass::kInteger:
      if (first.kind == kBlockCharArray) {
        char16_t* units = nullptr;
        const int status = AllocCharArray(ctx, plan.ndims, plan.dims, &units);
        *re = units;
        return status;
      }
      if (first.kind == kBlockLogicalArray) {
        uint8_t* flags = nullptr;
        const int status = AllocLogicalArray(ctx, plan.ndims, plan.dims, &flags);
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
int FillJoined(InterpreterContext* ctx, int32_t d, const JoinPlan& plan, void* re,
               void* im, int32_t elementBytes) {
  const DimensionSplit out = SplitShapeAtDimension(plan.ndims, plan.dims, d);
  if (out.stride * out.length * out.blocks == 0) return 0;
  uint8_t* outRe = static_cast<uint8_t*>(re);
  uint8_t* outIm = static_cast<uint8_t*>(im);
  const int64_t rowBytes = out.length * out.stride * elementBytes;
  int64_t offset = 0;  // bytes along d already filled in each block
  for (int p = plan.reference + 1; p >= 1; --p) {
    ArrayView v;
    const int status = ReadArrayView(ctx, p, &v);
    if (status != 0) return AsArgTypeError(status);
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
  return 0;
}

int JoinArrays(InterpreterContext* ctx, int m, int32_t d) {
  ArrayView first;
  int status = ReadArrayView(ctx, m - 1, &first);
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
  return 0;
}

// Whether the values at positions n - 1 ... 0 are named-argument pairs.
// Keys must stand at odd depths, all of them when there is one, so that
// every key has its value above it.
int CheckNamedPairs(InterpreterContext* ctx, int n, bool* named) {
  *named = false;
  for (int p = 0; p < n; ++p) {
    if (IsNamedArgKey(DescAt(ctx, p)->flags)) *named = true;
  }
  if (!*named) return 0;
  if (n % 2 != 0) return kErrNamedArg;
  for (int p = 0; p < n; ++p) {
    if (IsNamedArgKey(DescAt(ctx, p)->flags) != (p % 2 == 1)) return kErrNamedArg;
  }
  return 0;
}

}  // namespace

int ConcatenateValues(InterpreterContext* ctx, int n, int dimension) {
  if (n < 0) return kErrIllegal;
  int m = n;  // arrays, above a dimension argument when there is one
  if (dimension == -1) {
    if (n < 1) return kErrTooFewArgin;
    int32_t value = 0;
    const int status = GetIntegerArg(ctx, n - 1, false, &value);
    if (status != 0) return AsArgTypeError(status);
    dimension = value;
    m = n - 1;
  }
  if (dimension < 1 || dimension > kMaxDims) return kErrBadDim;
  if (m == 0) {
    const int status = PushEmptyMatrix(ctx);
    if (status != 0) return status;
    return DropBelowResults(ctx, 1, n);
  }
  if (m == 1) return DropBelowResults(ctx, 1, n - 1);
  const Family family = FamilyOf(*DescAt(ctx, 0));
  for (int p = 1; p < m; ++p) {
    if (FamilyOf(*DescAt(ctx, p)) != family) return kErrWrongArgType;
  }
  if (family == Family::kNone) return kErrWrongArgType;
  if (family != Family::kArray) return kErrNotSupported;  // containers: not built yet
  const int status = JoinArrays(ctx, m, dimension - 1);
  if (status != 0) return status;
  return DropBelowResults(ctx, 1, n);
}

int makelist(InterpreterContext* ctx, int n) {
  if (n < 0) return kErrIllegal;
  bool named = false;
  int status = CheckNamedPairs(ctx, n, &named);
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

}  // namespace kx
