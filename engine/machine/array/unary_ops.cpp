// Unary operations that rewrite the top value in place: unary plus and
// minus, the conjugate, and the modulus, argument and sign of double arrays.
// Integer negation wraps in the element's own width; char and logical
// operands of plus and minus become numeric arrays of their element class.
#include <cmath>
#include <cstdint>

#include "engine/machine/context.h"
#include "engine/machine/convert.h"
#include "engine/status/status.h"
#include "engine/machine_tables/value.h"
#include "engine/machine/operation_door.h"
#include "engine/machine/array/array_ops.h"
#include "engine/machine/array/array_support.h"
#include "engine/machine/array/complex_math.h"

namespace kx {

namespace {

// Flips the sign of count floating values in place, so 0.0 becomes -0.0 and NaN stays NaN. The
// count is of scalars, not of complex elements: the caller decides whether it covers one part or
// both.
template <typename F>
void NegateAll(void* data, int64_t count) {
  F* x = static_cast<F*>(data);
  for (int64_t i = 0; i < count; ++i) x[i] = -x[i];
}

// Two's-complement negation in unsigned arithmetic of the element's width.
template <typename U>
void NegateBits(void* data, int64_t count) {
  U* x = static_cast<U*>(data);
  // The cast reduces the difference modulo the element's width: a byte 1 becomes 255, and 128,
  // which is -128 when signed, stays 128. For uint64_t the 0u widens first, so no high bits are
  // lost.
  for (int64_t i = 0; i < count; ++i) x[i] = static_cast<U>(0u - x[i]);
}

// Only the width matters, since signed and unsigned negation give the same bits. Any width other
// than 1, 2 or 4 is handled as 8 bytes.
void NegateIntegers(void* data, int64_t count, int32_t elementBytes) {
  switch (elementBytes) {
    case 1: return NegateBits<uint8_t>(data, count);
    case 2: return NegateBits<uint16_t>(data, count);
    case 4: return NegateBits<uint32_t>(data, count);
    default: return NegateBits<uint64_t>(data, count);
  }
}

}  // namespace

// The elements are never touched; at most the kind in the descriptor changes.
Status uplus(InterpreterContext* ctx) {
  ArrayView v;
  const Status status = ReadArrayView(ctx, 0, &v);
  if (status != 0) return AsArgTypeError(status);
  if (v.kind == kBlockCharArray || v.kind == kBlockLogicalArray) {
    DescAt(ctx, 0)->aux = kBlockNumericArray;  // same elements, now uint16 or uint8
  }
  return kOk;
}

Status uminus(InterpreterContext* ctx) {
  ArrayView v;
  const Status status = ReadArrayView(ctx, 0, &v);
  if (status != 0) return AsArgTypeError(status);
  // The imaginary parts lie directly behind the real ones, so a single pass from v.real covers
  // both: 3 complex elements are 6 values to negate.
  const int64_t parts = v.numel * (v.complex ? 2 : 1);
  switch (v.cls) {
    case ArrayClass::kDouble:
      NegateAll<double>(v.real, parts);
      break;
    case ArrayClass::kSingle:
      NegateAll<float>(v.real, parts);
      break;
    case ArrayClass::kInteger:
      NegateIntegers(v.real, v.numel, v.elementBytes);
      // The negated bits are plain numbers now, so a char or logical kind must not remain: a
      // one-byte 1 has become 255.
      DescAt(ctx, 0)->aux = kBlockNumericArray;
      break;
  }
  return kOk;
}

Status conj(InterpreterContext* ctx) {
  ArrayView v;
  const Status status = ReadArrayView(ctx, 0, &v);
  if (status != 0) return AsArgTypeError(status);
  // Without an imaginary part the value is its own conjugate and stays as it is.
  if (v.imag == nullptr) return kOk;
  if (v.cls == ArrayClass::kDouble) {
    NegateAll<double>(v.imag, v.numel);
  } else if (v.cls == ArrayClass::kSingle) {
    NegateAll<float>(v.imag, v.numel);
  }
  return kOk;
}

Status abs(InterpreterContext* ctx) {
  ArrayView v;
  Status status = ReadTopDoubleArray(ctx, &v);
  if (status != 0) return status;
  double* re = static_cast<double*>(v.real);
  if (v.imag == nullptr) {
    for (int64_t i = 0; i < v.numel; ++i) re[i] = std::fabs(re[i]);
    return kOk;
  }
  const double* im = static_cast<const double*>(v.imag);
  // Each modulus overwrites its own real part, 3+4i giving 5, while the imaginary parts stay
  // readable until the loop ends; only then may they be dropped.
  for (int64_t i = 0; i < v.numel; ++i) re[i] = ScaledModulus(re[i], im[i]);
  return DropImaginaryPart(ctx);
}

Status angle(InterpreterContext* ctx) {
  ArrayView v;
  Status status = ReadTopDoubleArray(ctx, &v);
  if (status != 0) return status;
  double* re = static_cast<double*>(v.real);
  if (v.imag == nullptr) {
    // Negative zero also passes the test and gives 0.
    for (int64_t i = 0; i < v.numel; ++i) re[i] = re[i] >= 0 ? 0.0 : kPi;  // NaN gives pi
    return kOk;
  }
  const double* im = static_cast<const double*>(v.imag);
  // Results lie between -pi and pi, with the imaginary part giving the sign: -1-1i gives -3pi/4.
  for (int64_t i = 0; i < v.numel; ++i) re[i] = std::atan2(im[i], re[i]);
  return DropImaginaryPart(ctx);
}

Status sign(InterpreterContext* ctx) {
  ArrayView v;
  Status status = ReadTopDoubleArray(ctx, &v);
  if (status != 0) return status;
  double* re = static_cast<double*>(v.real);
  if (v.imag == nullptr) {
    for (int64_t i = 0; i < v.numel; ++i) {
      const double x = re[i];
      // NaN fails both comparisons and gives 0, as does either zero.
      re[i] = x > 0 ? 1.0 : (x < 0 ? -1.0 : 0.0);
    }
    return kOk;
  }
  double* im = static_cast<double*>(v.imag);
  for (int64_t i = 0; i < v.numel; ++i) {
    const double x = re[i];
    const double y = im[i];
    // A zero element has modulus 0, and dividing by it would give NaN in both parts.
    if (x == 0 && y == 0) {
      re[i] = 0.0;
      im[i] = 0.0;
      continue;
    }
    // Dividing both parts by the modulus keeps the direction at length 1: 3+4i has m = 5 and
    // becomes 0.6+0.8i. The result stays complex, so unlike abs and angle no part is dropped.
    const double m = std::sqrt(x * x + y * y);
    re[i] = x / m;
    im[i] = y / m;
  }
  return kOk;
}

// The doors of the unary operators and the sign functions: {name, opcode, place, inputs, outputs,
// operation [, restricted use, flags]} (operation_door.h).
constinit const OperationDoor kUnaryDoors[] = {
    Door("uplus", kOpUPlus, 274, 1, 1, DOOR_OPERATION(uplus(ctx))),
    Door("uminus", kOpUMinus, 270, 1, 1, DOOR_OPERATION(uminus(ctx))),
    Door("conj", kOpConj, 33, 1, 1, DOOR_OPERATION(conj(ctx))),
    Door("abs", kOpAbs, 0, 1, 1, DOOR_OPERATION(abs(ctx))),
    Door("angle", kOpAngle, 10, 1, 1, DOOR_OPERATION(angle(ctx))),
    Door("sign", kOpSign, 223, 1, 1, DOOR_OPERATION(sign(ctx))),
};

constinit const OperationDoorSet kUnaryDoorSet = DoorSetOf(kUnaryDoors);

}  // namespace kx
