// The computing methods of the quaternion class: operators, elementwise
// functions, norms and parts, and the rotation functions. A double operand
// stands for quaternions (d, 0, 0, 0): it scales the other operand of a
// product and adds to w in a sum, so its zero vector parts never meet an
// infinity in a product.
#include <cmath>
#include <cstring>

#include "engine/core/builtin_api.h"
#include "lib/numeric/numeric_args.h"
#include "lib/numeric/quaternion.h"
#include "lib/numeric/quaternion_builtins.h"

namespace kx {

namespace {

// The operator of a two-operand method; the matrix forms of the products,
// quotients and powers demand a scalar operand.
enum class QuaternionOp {
  kPlus,
  kMinus,
  kTimes,
  kMtimes,
  kRdivide,
  kMrdivide,
  kLdivide,
  kMldivide,
  kPower,
  kMpower,
  kEq,
  kNe
};

// The function of an elementwise one-operand method.
enum class UnaryOp { kConj, kQimag, kQinv, kSign, kExp, kLog, kSqrt, kSin, kCos, kUminus, kUplus };

// The double a part method gives of each element.
enum class PartOp { kAbs, kQnorm, kReal };

// Writes into the storage the view points at, so a view of an argument has the argument itself
// changed.
void Store(const QuaternionView& q, int64_t k, const Quat& v) {
  q.w[k] = v.w;
  q.x[k] = v.x;
  q.y[k] = v.y;
  q.z[k] = v.z;
}

// An operand element: the quaternion, or the double's value (real).
struct Element {
  Quat q;
  bool real;  // a double operand: only q.w counts
};

// A one-element operand yields its only element for every k, which is how scalars spread over the
// other operand's shape.
Element ElementOf(const QuaternionView& v, int64_t k) {
  const int64_t at = v.numel == 1 ? 0 : k;
  return Element{v.At(at), !v.isQuaternion};
}

Element Inverse(const Element& e) {
  // The result stays marked as a double, so Product scales by it instead of forming a full
  // quaternion product.
  if (e.real) return Element{Quat{1.0 / e.q.w, 0.0, 0.0, 0.0}, true};
  return Element{QuatInverse(e.q), false};
}

// a b in that order; a double factor multiplies all four components.
Quat Product(const Element& a, const Element& b) {
  // Two doubles meet here only through the general path; the vector parts are set to zero, not
  // computed.
  if (a.real && b.real) return Quat{a.q.w * b.q.w, 0.0, 0.0, 0.0};
  // Scaling matters with infinities: 2 times (1, inf, 0, 0) keeps w = 2, whereas the full product
  // would compute 0 * inf and make w NaN.
  if (a.real) return QuatScale(b.q, a.q.w);
  if (b.real) return QuatScale(a.q, b.q.w);
  return HamiltonProduct(a.q, b.q);
}

// a + b with a double operand adding to w only.
Quat Sum(const Element& a, const Element& b) {
  // The vector part of the quaternion operand is passed on untouched.
  if (a.real && !b.real) return Quat{b.q.w + a.q.w, b.q.x, b.q.y, b.q.z};
  if (b.real) return Quat{a.q.w + b.q.w, a.q.x, a.q.y, a.q.z};
  return Quat{a.q.w + b.q.w, a.q.x + b.q.x, a.q.y + b.q.y, a.q.z + b.q.z};
}

// Keeps the double mark, so a difference with a double changes w only, just as a sum does.
Element Negated(const Element& e) {
  if (e.real) return Element{Quat{-e.q.w, 0.0, 0.0, 0.0}, true};
  return Element{Quat{-e.q.w, -e.q.x, -e.q.y, -e.q.z}, false};
}

// a.^b = exp(b log a), the exponent on the left.
Quat Power(const Element& a, const Element& b) {
  // The logarithm is always treated as a quaternion, even for a double base, since a negative real
  // gains an i part there.
  const Element logBase{QuatLog(a.q), false};
  // With a = (0, 2, 0, 0) and b = 2, the logarithm is (ln 2, pi/2, 0, 0), doubled to (ln 4, pi, 0,
  // 0), and the exponential gives (-4, 0, 0, 0) up to rounding.
  return QuatExp(Product(b, logBase));
}

// The elementwise result of an arithmetic operator (not eq or ne).
Quat Binary(QuaternionOp op, const Element& a, const Element& b) {
  switch (op) {
    case QuaternionOp::kPlus: return Sum(a, b);
    case QuaternionOp::kMinus: return Sum(a, Negated(b));
    case QuaternionOp::kRdivide:
    // The side of the inverse matters because products do not commute: right division multiplies
    // by the inverse of b on the right, left division by the inverse of a on the left.
    case QuaternionOp::kMrdivide: return Product(a, Inverse(b));
    case QuaternionOp::kLdivide:
    case QuaternionOp::kMldivide: return Product(Inverse(a), b);
    case QuaternionOp::kPower:
    case QuaternionOp::kMpower: return Power(a, b);
    default: return Product(a, b);  // times and mtimes
  }
}

// Exact comparison of all four components. A double 3 equals (3, 0, 0, 0), and an element holding
// NaN equals nothing, itself included.
bool Equal(const Element& a, const Element& b) {
  return a.q.w == b.q.w && a.q.x == b.q.x && a.q.y == b.q.y && a.q.z == b.q.z;
}

// The size a matrix form of an operation demands, kErrIncompSize otherwise.
Status CheckMatrixForm(QuaternionOp op, const QuaternionView& a, const QuaternionView& b) {
  // Runs before the shapes are compared, so two 2 x 2 operands are accepted by the elementwise
  // product but refused by the matrix one. A quotient needs its divisor to be the scalar, and a
  // power needs both operands to be.
  switch (op) {
    case QuaternionOp::kMtimes: return a.numel == 1 || b.numel == 1 ? kOk : kErrIncompSize;
    case QuaternionOp::kMrdivide: return b.numel == 1 ? kOk : kErrIncompSize;
    case QuaternionOp::kMldivide: return a.numel == 1 ? kOk : kErrIncompSize;
    case QuaternionOp::kMpower: return a.numel == 1 && b.numel == 1 ? kOk : kErrIncompSize;
    default: return kOk;
  }
}

Quat Unary(UnaryOp op, const Quat& q) {
  switch (op) {
    case UnaryOp::kConj: return Quat{q.w, -q.x, -q.y, -q.z};
    case UnaryOp::kQimag: return Quat{0.0, q.x, q.y, q.z};
    case UnaryOp::kQinv: return QuatInverse(q);
    // Divides by the norm: (0, 3, 0, 4) gives (0, 0.6, 0, 0.8), and a zero quaternion gives NaN.
    case UnaryOp::kSign: {
      const double n = QuatNorm(q);
      return Quat{q.w / n, q.x / n, q.y / n, q.z / n};
    }
    case UnaryOp::kExp: return QuatExp(q);
    case UnaryOp::kLog: return QuatLog(q);
    case UnaryOp::kSqrt: return QuatSqrt(q);
    case UnaryOp::kSin: return QuatSin(q);
    case UnaryOp::kCos: return QuatCos(q);
    case UnaryOp::kUminus: return Quat{-q.w, -q.x, -q.y, -q.z};
    case UnaryOp::kUplus: return q;
  }
  return q;
}

// A qslerp operand: a quaternion array, or a double array read as the
// one-argument constructor reads it (w the real part, x the imaginary).
struct SlerpOperand {
  QuaternionView view;
  // Stays null for a real array, whose elements then read with x = 0.
  double* im = nullptr;

  Quat At(int64_t k) const {
    const int64_t at = view.numel == 1 ? 0 : k;
    if (view.isQuaternion) return view.At(at);
    // Built here because a view holds no imaginary plane: the pair becomes (re, im, 0, 0).
    return Quat{view.w[at], im != nullptr ? im[at] : 0.0, 0.0, 0.0};
  }
};

// The view is reset before the second attempt, since a failed unpacking can leave sizes in it;
// isQuaternion then tells At which reading applies.
Status ReadSlerpOperand(InterpreterContext* ctx, int position, SlerpOperand* out) {
  if (UnpackQuaternionArg(ctx, position, &out->view) == 0) return kOk;
  QuaternionView& v = out->view;
  v = QuaternionView{};
  if (GetDoubleArrayArg(ctx, position, &v.ndims, v.sizes, &v.numel, &v.w, &out->im) != 0) {
    return kErrWrongArgType;
  }
  return kOk;
}

}  // namespace

// Serves all two-operand operators: decode the selector, read both operands, settle the common
// shape, then fill a new array element by element. The operands stay on the stack until the end,
// because their planes are read while the result is written.
Status QuaternionBinaryMethod(InterpreterContext* ctx, int, int, void* userData) {
  QuaternionOp op = QuaternionOp::kTimes;
  if (!DecodeSelector<QuaternionOp>(userData,
                                    {{&kQuatSelPlus, QuaternionOp::kPlus},
                                     {&kQuatSelMinus, QuaternionOp::kMinus},
                                     {&kQuatSelTimes, QuaternionOp::kTimes},
                                     {&kQuatSelMtimes, QuaternionOp::kMtimes},
                                     {&kQuatSelRdivide, QuaternionOp::kRdivide},
                                     {&kQuatSelMrdivide, QuaternionOp::kMrdivide},
                                     {&kQuatSelLdivide, QuaternionOp::kLdivide},
                                     {&kQuatSelMldivide, QuaternionOp::kMldivide},
                                     {&kQuatSelPower, QuaternionOp::kPower},
                                     {&kQuatSelMpower, QuaternionOp::kMpower},
                                     {&kQuatSelEq, QuaternionOp::kEq},
                                     {&kQuatSelNe, QuaternionOp::kNe}},
                                    &op)) {
    return kErrIllegal;
  }
  QuaternionView a, b;
  // The left operand lies below the right one, at position 1. Keeping them in order matters for
  // products, quotients and powers.
  if (ReadQuaternionOperand(ctx, 1, &a) != 0 || ReadQuaternionOperand(ctx, 0, &b) != 0) {
    return kErrWrongArgType;
  }
  Status status = CheckMatrixForm(op, a, b);
  QuaternionView shape;
  // Skipped when the matrix form was refused, so that error is the one returned.
  if (status == 0) status = CommonQuaternionShape(a, b, &shape);
  if (status != 0) return status;
  if (op == QuaternionOp::kEq || op == QuaternionOp::kNe) {
    uint8_t* out = nullptr;
    status = AllocLogicalArray(ctx, shape.ndims, shape.sizes, &out);
    if (status != 0) return status;
    for (int64_t k = 0; k < shape.numel; ++k) {
      const bool equal = Equal(ElementOf(a, k), ElementOf(b, k));
      // For eq this stores equal, and for ne its opposite; an element with NaN therefore gives 0
      // for eq and 1 for ne.
      out[k] = (op == QuaternionOp::kEq) == equal ? 1 : 0;
    }
    return DropBelowResults(ctx, 1, 2);
  }
  QuaternionView r;
  status = AllocQuaternionArray(ctx, shape.ndims, shape.sizes, &r);
  if (status != 0) return status;
  // An empty result runs no iteration but is still returned with its sizes.
  for (int64_t k = 0; k < r.numel; ++k) Store(r, k, Binary(op, ElementOf(a, k), ElementOf(b, k)));
  return DropBelowResults(ctx, 1, 2);
}

// Works in place: the argument's planes are overwritten and the argument stays on the stack as the
// result, so nothing is allocated or dropped.
Status QuaternionUnaryMethod(InterpreterContext* ctx, int, int, void* userData) {
  UnaryOp op = UnaryOp::kUplus;
  if (!DecodeSelector<UnaryOp>(userData,
                               {{&kQuatSelConj, UnaryOp::kConj},
                                {&kQuatSelQimag, UnaryOp::kQimag},
                                {&kQuatSelQinv, UnaryOp::kQinv},
                                {&kQuatSelSign, UnaryOp::kSign},
                                {&kQuatSelExp, UnaryOp::kExp},
                                {&kQuatSelLog, UnaryOp::kLog},
                                {&kQuatSelSqrt, UnaryOp::kSqrt},
                                {&kQuatSelSin, UnaryOp::kSin},
                                {&kQuatSelCos, UnaryOp::kCos},
                                {&kQuatSelUminus, UnaryOp::kUminus},
                                {&kQuatSelUplus, UnaryOp::kUplus}},
                               &op)) {
    return kErrIllegal;
  }
  QuaternionView q;
  Status status = UnpackQuaternionArg(ctx, 0, &q);
  if (status != 0) return status;
  // At returns all four components by value before Store writes any of them, so overwriting the
  // same element is harmless.
  for (int64_t k = 0; k < q.numel; ++k) Store(q, k, Unary(op, q.At(k)));
  return kOk;
}

// abs (|q|), qnorm (w^2 + x^2 + y^2 + z^2) and real (w) as double arrays.
Status QuaternionPartMethod(InterpreterContext* ctx, int, int, void* userData) {
  // Left unset because a failed decoding returns before it is read.
  PartOp op;
  if (!DecodeSelector<PartOp>(userData,
                              {{&kQuatSelAbs, PartOp::kAbs},
                               {&kQuatSelQnorm, PartOp::kQnorm},
                               {&kQuatSelReal, PartOp::kReal}},
                              &op)) {
    return kErrIllegal;
  }
  QuaternionView q;
  Status status = UnpackQuaternionArg(ctx, 0, &q);
  if (status != 0) return status;
  double* out = nullptr;
  status = AllocDoubleArray(ctx, q.ndims, q.sizes, &out, nullptr);
  if (status != 0) return status;
  for (int64_t k = 0; k < q.numel; ++k) {
    const Quat v = q.At(k);
    const double squared = v.w * v.w + v.x * v.x + v.y * v.y + v.z * v.z;
    // The elements (3, 0, 4, 0) give abs 5, qnorm 25 and real 3; qnorm is the square of the norm
    // that abs returns.
    out[k] = op == PartOp::kAbs ? std::sqrt(squared) : op == PartOp::kQnorm ? squared : v.w;
  }
  return DropBelowResults(ctx, 1, 1);
}

Status q2mat(InterpreterContext* ctx, int, int, void*) {
  QuaternionView q;
  Status status = UnpackQuaternionArg(ctx, 0, &q);
  if (status != 0) return status;
  // One 3 x 3 matrix is produced, so arrays of any other count, empty ones included, are refused.
  if (q.numel != 1) return kErrBadSize;
  double* m = nullptr;
  status = AllocMatrix(ctx, 3, 3, &m, nullptr);
  if (status != 0) return status;
  QuatToMatrix(q.At(0), m);
  return DropBelowResults(ctx, 1, 1);
}

Status q2rpy(InterpreterContext* ctx, int, int nargout, void*) {
  QuaternionView q;
  Status status = UnpackQuaternionArg(ctx, 0, &q);
  if (status != 0) return status;
  // More than three requested outputs are cut to the three angles that exist.
  const int outputs = OutputsWanted(nargout) > 3 ? 3 : OutputsWanted(nargout);
  double* out[3] = {};
  // Allocated from last to first so that roll, the first output, ends on top of the stack.
  for (int o = outputs - 1; o >= 0; --o) {
    status = AllocDoubleArray(ctx, q.ndims, q.sizes, &out[o], nullptr);
    if (status != 0) return status;
  }
  for (int64_t k = 0; k < q.numel; ++k) {
    double angles[3];
    QuatToRollPitchYaw(q.At(k), &angles[0], &angles[1], &angles[2]);
    // All three angles are computed each time, but only the arrays that were allocated are
    // written.
    for (int o = 0; o < outputs; ++o) out[o][k] = angles[o];
  }
  return DropBelowResults(ctx, outputs, 1);
}

// The inverse direction of q2rpy, taking roll, pitch and yaw in radians and giving one quaternion
// per element of their common shape.
Status rpy2q(InterpreterContext* ctx, int, int, void*) {
  ElementwiseArgs args;
  Status status = ReadElementwiseDoubles(ctx, 3, &args);
  if (status != 0) return status;
  QuaternionView q;
  status = AllocQuaternionArray(ctx, args.ndims, args.dims, &q);
  if (status != 0) return status;
  for (int64_t k = 0; k < q.numel; ++k) {
    Store(q, k, QuatFromRollPitchYaw(args.Re(0, k), args.Re(1, k), args.Re(2, k)));
  }
  return DropBelowResults(ctx, 1, 3);
}

Status qslerp(InterpreterContext* ctx, int, int, void*) {
  SlerpOperand q1, q2;
  QuaternionView t;
  // The stack holds q1 at 2, q2 at 1 and t at 0.
  Status status = ReadSlerpOperand(ctx, 2, &q1);
  if (status == 0) status = ReadSlerpOperand(ctx, 1, &q2);
  if (status != 0) return status;
  if (GetDoubleArrayArg(ctx, 0, &t.ndims, t.sizes, &t.numel, &t.w, nullptr) != 0) {
    return kErrWrongArgType;
  }
  QuaternionView shape, all;
  status = CommonQuaternionShape(q1.view, q2.view, &shape);
  // The shape is found in two steps, first for the two quaternions and then with t: two scalars
  // and a 1 x 11 t give a 1 x 11 result, one point of the path for each t.
  if (status == 0) status = CommonQuaternionShape(shape, t, &all);
  if (status != 0) return status;
  QuaternionView r;
  status = AllocQuaternionArray(ctx, all.ndims, all.sizes, &r);
  if (status != 0) return status;
  for (int64_t k = 0; k < r.numel; ++k) {
    // A single t is reused for every element. Values of t outside 0 to 1 are not refused and
    // continue the path beyond its ends.
    Store(r, k, QuatSlerp(q1.At(k), q2.At(k), t.w[t.numel == 1 ? 0 : k]));
  }
  return DropBelowResults(ctx, 1, 3);
}

}  // namespace kx
