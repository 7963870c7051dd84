// New arrays in the class of an existing one, and the storage strides of a
// shape.
#include "engine/machine/array/array_like.h"

#include <cstdint>
#include <cstring>

#include "engine/status/kernel_stop.h"
#include "engine/values/push.h"
#include "engine/status/status.h"
#include "engine/machine_tables/value.h"

namespace kx {

// Allocates arrays that take their class from an existing view, and works out how far apart
// neighbouring elements lie in storage. The zeroed allocation goes through the uninitialised one,
// then reads the value just pushed back from the top of the stack to learn which bytes to clear.
// The strides are plain arithmetic on a shape and use no stack.
Status AllocArrayLike(InterpreterContext* ctx, const ArrayView& like, int32_t ndims,
                      const int32_t* dims, bool complex, void** re, void** im) {
  if (im != nullptr) *im = nullptr;
  Status status = kOk;
  switch (like.cls) {
    case ArrayClass::kDouble: {
      double* r = nullptr;
      double* i = nullptr;
      status = AllocDoubleArray(ctx, ndims, dims, &r, complex ? &i : nullptr);
      *re = r;
      if (im != nullptr) *im = i;
      return status;
    }
    case ArrayClass::kSingle: {
      float* r = nullptr;
      float* i = nullptr;
      status = AllocSingleArray(ctx, ndims, dims, &r, complex ? &i : nullptr);
      *re = r;
      if (im != nullptr) *im = i;
      return status;
    }
    case ArrayClass::kInteger:
      // Char and logical arrays share the integer class, so their kind is tested first: the
      // general integer allocator is told only element size and signedness and could not tell them
      // apart.
      if (like.kind == kBlockCharArray) {
        char16_t* units = nullptr;
        status = AllocCharArray(ctx, ndims, dims, &units);
        *re = units;
        return status;
      }
      if (like.kind == kBlockLogicalArray) {
        uint8_t* flags = nullptr;
        status = AllocLogicalArray(ctx, ndims, dims, &flags);
        *re = flags;
        return status;
      }
      return AllocIntegerArray(ctx, ndims, dims, like.elementBytes, IsUnsignedCode(like.code),
                               re);
  }
  return kErrWrongArgType;
}

namespace {

// Zeroing fresh memory costs its page faults too (a second or more for a
// GB): blocks of 8 MB, between which the call's stop test is asked.
// False when it said stop, the rest left as it was.
bool ZeroBytesUnlessStopped(void* data, int64_t bytes) {
  constexpr int64_t kBlockBytes = int64_t{8} << 20;
  auto* p = static_cast<uint8_t*>(data);
  // A 20 MB block is cleared as 8, 8 and 4 MB, with the stop test before the second and third; up
  // to 8 MB it is never asked.
  for (int64_t start = 0; start < bytes; start += kBlockBytes) {
    if (start > 0 && KernelShouldStop()) return false;
    const int64_t count = bytes - start < kBlockBytes ? bytes - start : kBlockBytes;
    std::memset(p + start, 0, static_cast<size_t>(count));
  }
  return true;
}

}  // namespace

Status AllocZeroArrayLike(InterpreterContext* ctx, const ArrayView& like, int32_t ndims,
                          const int32_t* dims, bool complex, void** re, void** im) {
  void* imag = nullptr;
  const Status status = AllocArrayLike(ctx, like, ndims, dims, complex, re, &imag);
  if (status != 0) return status;
  ArrayView v;
  // The sizes come from the pushed value, not from dims, because the allocator may have normalised
  // the shape.
  if (ReadArrayView(ctx, 0, &v) == 0 && v.numel > 0) {
    const int64_t bytes = v.numel * v.elementBytes;
    if (!ZeroBytesUnlessStopped(v.real, bytes) ||
        (v.imag != nullptr && !ZeroBytesUnlessStopped(v.imag, bytes))) {
      // The partly cleared array is still on the stack here, and *im has not been set.
      return KernelStopStatus();
    }
  }
  if (im != nullptr) *im = imag;
  return kOk;
}

// For dims {2, 3, 4} the strides are {3, 1, 6}, so element (1, 2, 3), counted from zero, lies at 3
// + 2 + 18 = 23, the last of 24.
void StorageStrides(int32_t ndims, const int32_t* dims, int64_t* strides) {
  auto at = [&](int32_t k) -> int64_t { return k < ndims ? dims[k] : 1; };
  if (ndims > 1) strides[1] = 1;
  if (ndims > 0) strides[0] = at(1);
  int64_t s = at(0) * at(1);
  for (int32_t k = 2; k < ndims; ++k) {
    strides[k] = s;
    s *= dims[k];
  }
}

}  // namespace kx
