// The quaternion class: the storage of quaternion arrays as typed blocks of
// the class, their reading and allocation, and the scalar kernels of
// quaternion arithmetic and rotations.
//
// A QuaternionArray is one typed block whose kind is the class's ClassId:
// a header of int32 words (ndims, numel, headerCells, the sizes, zero
// padding up to headerCells cells), then the planes w, x, y and z, each
// numel doubles in the order of a double array of the same size. The
// builtins of the class (quaternion_*.cpp) recognise and tag their values
// through the context's current class id, which the interpreter sets
// before it calls any of them.
#pragma once

#include <cstdint>

#include "engine/core/builtin_api.h"

namespace kx {

// One quaternion w + x i + y j + z k.
struct Quat {
  double w;
  double x;
  double y;
  double z;
};

// The four planes of an array (x, y, z null for a double operand, which
// stands for quaternions (d, 0, 0, 0)).
struct QuaternionView {
  int32_t ndims = 2;
  int32_t sizes[kMaxDims] = {1, 1};
  int32_t numel = 1;
  double* w = nullptr;
  double* x = nullptr;
  double* y = nullptr;
  double* z = nullptr;
  bool isQuaternion = false;

  Quat At(int64_t k) const {
    if (!isQuaternion) return Quat{w[k], 0.0, 0.0, 0.0};
    return Quat{w[k], x[k], y[k], z[k]};
  }
  double* Plane(int c) const { return c == 0 ? w : c == 1 ? x : c == 2 ? y : z; }
};

// Header cells of a QuaternionArray of ndims sizes: ceil((3 + ndims) / 2).
inline int32_t QuaternionHeaderCells(int32_t ndims) { return (ndims + 4) / 2; }

// Pushes a QuaternionArray of the given sizes (null: 1 x 1; trailing sizes
// of 1 beyond the second are dropped) tagged with the current class id and
// returns its uninitialised planes. kErrObjTooLarge beyond 2^30 - 1 elements; the
// errors of the allocator (kErrStackOverflow, kErrDataOverflow) pass through.
Status AllocQuaternionArray(InterpreterContext* ctx, int32_t ndims, const int32_t* sizes,
                            QuaternionView* out);

// Reads the quaternion array at a stack position (0 = the last argument);
// kErrWrongType when the value there is not a well-formed array of the current class.
// The planes point into the value, which may be overwritten in place.
Status UnpackQuaternionArg(InterpreterContext* ctx, int position, QuaternionView* out);

// Reads a quaternion array or a double array (real part) at a position;
// kErrWrongType for anything else.
Status ReadQuaternionOperand(InterpreterContext* ctx, int position, QuaternionView* out);

// True when the value at position is a typed block of the current class.
bool IsQuaternionArg(InterpreterContext* ctx, int position);

// The size rule of binary operations: a one-element operand expands, other
// operands must have equal sizes (kErrIncompSize). *result receives the larger shape.
Status CommonQuaternionShape(const QuaternionView& a, const QuaternionView& b,
                             QuaternionView* result);

// --- kernels ------------------------------------------------------------------------

Quat HamiltonProduct(const Quat& a, const Quat& b);
Quat QuatScale(const Quat& q, double s);
// (w, -x, -y, -z) / (w^2 + x^2 + y^2 + z^2); no check for zero.
Quat QuatInverse(const Quat& q);
double QuatNorm(const Quat& q);
Quat QuatExp(const Quat& q);
Quat QuatLog(const Quat& q);
Quat QuatSqrt(const Quat& q);
Quat QuatSin(const Quat& q);
Quat QuatCos(const Quat& q);

// Roll about x, pitch about y, yaw about z: the product of the rotations
// about z by yaw, y by pitch and x by roll, in that order.
Quat QuatFromRollPitchYaw(double roll, double pitch, double yaw);
// The angles of q (normalised first): 0, 0, 0 for a zero quaternion; the
// gimbal-lock form when |2 (x z - w y)| > 0.9999999.
void QuatToRollPitchYaw(const Quat& q, double* roll, double* pitch, double* yaw);
// The 3 x 3 rotation matrix row by row (the identity for a zero quaternion).
void QuatToMatrix(const Quat& q, double* m);
// Spherical linear interpolation from q1 (t = 0) to q2 (t = 1), both
// normalised first; no shortening of the arc.
Quat QuatSlerp(const Quat& q1, const Quat& q2, double t);

}  // namespace kx
