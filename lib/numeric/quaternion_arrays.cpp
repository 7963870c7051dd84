// Array operations and indexing of quaternion arrays. None has arithmetic
// of its own: each splits its quaternion operands into the four double
// arrays w, x, y and z, applies the system's ordinary array operation (or
// the interpreter's indexing) to each of them with the same further
// arguments, and builds a quaternion array from the four results, so every
// size rule, option and error of the ordinary operation holds here too.
//
// Values move only through the stack services; positions are recomputed
// after every push.
#include <cstring>

#include "engine/core/builtin_api.h"
#include "lib/numeric/quaternion.h"
#include "lib/numeric/quaternion_builtins.h"

namespace kx {

namespace {

// The array operation a componentwise method applies to each component.
enum class ComponentwiseOp {
  kSum,
  kMean,
  kCumsum,
  kDiff,
  kFlipud,
  kFliplr,
  kFlipdim,
  kPermute,
  kIpermute,
  kRepmat,
  kReshape,
  kSqueeze,
  kRot90,
  kTranspose,
  kCtranspose
};

// cat's concatenation along a given dimension, horzcat's and vertcat's.
enum class ConcatenationKind { kCat, kHorzcat, kVertcat };

// The bound an index method gives inside a subscript.
enum class IndexBoundKind { kEnd, kBeginning };

// "Wrong type" of an ordinary operation reads as the method's own kErrWrongType.
Status MethodStatus(Status status) { return status == kErrWrongArgType ? kErrWrongType : status; }

// Pushes component c of the quaternion or double operand at position as a
// double array of its size (a double operand has w = its real part and
// zero vector parts). 46 for other values.
Status PushComponent(InterpreterContext* ctx, int position, int c) {
  QuaternionView v;
  if (ReadQuaternionOperand(ctx, position, &v) != 0) return kErrWrongType;
  double* out = nullptr;
  Status status = AllocDoubleArray(ctx, v.ndims, v.sizes, &out, nullptr);
  if (status != 0 || out == nullptr) return status;
  const double* from = c == 0 || v.isQuaternion ? v.Plane(c) : nullptr;
  if (from != nullptr) {
    std::memcpy(out, from, static_cast<size_t>(v.numel) * sizeof(double));
  } else {
    std::memset(out, 0, static_cast<size_t>(v.numel) * sizeof(double));
  }
  return kOk;
}

// Replaces the value on top by its four component arrays, z on top.
Status SplitIntoComponentArrays(InterpreterContext* ctx) {
  for (int c = 0; c < 4; ++c) {
    Status status = PushComponent(ctx, c, c);
    if (status != 0) return status;
  }
  return DropBelowResults(ctx, 4, 1);
}

// The quaternion array of the four double arrays on top (w deepest), which
// must have one size; they are removed.
Status BuildFromComponents(InterpreterContext* ctx) {
  QuaternionView parts[4];
  for (int c = 0; c < 4; ++c) {
    QuaternionView& p = parts[c];
    if (GetDoubleArrayArg(ctx, 3 - c, &p.ndims, p.sizes, &p.numel, &p.w, nullptr) != 0) {
      return kErrWrongType;
    }
    if (p.ndims != parts[0].ndims ||
        std::memcmp(p.sizes, parts[0].sizes, sizeof(int32_t) * static_cast<size_t>(p.ndims)) != 0) {
      return kErrIncompSize;
    }
  }
  QuaternionView q;
  Status status = AllocQuaternionArray(ctx, parts[0].ndims, parts[0].sizes, &q);
  if (status != 0) return status;
  for (int c = 0; c < 4; ++c) {
    if (q.numel > 0) {
      std::memcpy(q.Plane(c), parts[c].w, static_cast<size_t>(q.numel) * sizeof(double));
    }
  }
  return DropBelowResults(ctx, 1, 4);
}

// The ordinary operation of a componentwise method on the nargin values on
// top (the component first).
Status OrdinaryOperation(InterpreterContext* ctx, ComponentwiseOp op, int nargin) {
  switch (op) {
    case ComponentwiseOp::kSum: return ReduceStatistic(ctx, ReduceKind::kSum, nargin);
    case ComponentwiseOp::kMean: return ReduceStatistic(ctx, ReduceKind::kMean, nargin);
    case ComponentwiseOp::kCumsum: return AccumulateAlongDim(ctx, nargin, AccumulateKind::kCumsum);
    case ComponentwiseOp::kDiff: return diff(ctx, nargin);
    case ComponentwiseOp::kFlipud: return FlipAlongDim(ctx, FlipKind::kFlipud);
    case ComponentwiseOp::kFliplr: return FlipAlongDim(ctx, FlipKind::kFliplr);
    case ComponentwiseOp::kFlipdim: return FlipAlongDim(ctx, FlipKind::kFlipdim);
    case ComponentwiseOp::kPermute: return PermuteDims(ctx, PermuteDirection::kForward);
    case ComponentwiseOp::kIpermute: return PermuteDims(ctx, PermuteDirection::kInverse);
    case ComponentwiseOp::kRepmat: return repmat(ctx, nargin);
    case ComponentwiseOp::kReshape: return ReshapeArray(ctx, nargin);
    case ComponentwiseOp::kSqueeze: return Squeeze(ctx);
    case ComponentwiseOp::kRot90: return rot90(ctx, nargin);
    case ComponentwiseOp::kTranspose:
    case ComponentwiseOp::kCtranspose: return TransposeArray(ctx);
  }
  return TransposeArray(ctx);
}

// The text of the string field of the subscript structure at position.
Status ReadStructText(InterpreterContext* ctx, int position, const char* field, char* text,
                      int32_t size, int32_t* length) {
  KeyId key = 0;
  Status status = InternKey(ctx, field, -1, kNameLimit, &key);
  if (status == 0) status = PushStructField(ctx, position, key);
  if (status != 0) return status;
  status = IsCharArg(ctx, 0) ? GetStringArgToBuffer(ctx, 0, text, size, length) : kErrWrongType;
  PopValues(ctx, 1);
  if (status == kErrObjTooLarge) {
    *length = 0;  // longer than any type or field name: matches none
    return kOk;
  }
  return status;
}

bool TextIs(const char* text, int32_t length, const char* expected) {
  return static_cast<int32_t>(std::strlen(expected)) == length &&
         std::memcmp(text, expected, static_cast<size_t>(length)) == 0;
}

// The component a field name selects: 0 to 3 for w, x, y, z, 4 for v
// (when allowed), -1 for other names.
int ComponentOfField(const char* name, int32_t length, bool vectorAllowed) {
  if (length != 1) return -1;
  switch (name[0]) {
    case 'w': return 0;
    case 'x': return 1;
    case 'y': return 2;
    case 'z': return 3;
    case 'v': return vectorAllowed ? 4 : -1;
    default: return -1;
  }
}

// q.v: an n x 3 matrix of rows [x y z] for an n x 1 array (a 3 x 1 column
// for a scalar), otherwise q's size with a last dimension 3 appended.
Status PushVectorPart(InterpreterContext* ctx, const QuaternionView& q) {
  double* out = nullptr;
  const bool column = q.ndims == 2 && q.sizes[1] == 1;
  Status status;
  if (column) {
    const int32_t n = q.sizes[0];
    status = n == 1 ? AllocMatrix(ctx, 3, 1, &out, nullptr) : AllocMatrix(ctx, n, 3, &out, nullptr);
    for (int32_t r = 0; status == 0 && r < n; ++r) {
      for (int c = 0; c < 3; ++c) out[int64_t{r} * 3 + c] = q.Plane(c + 1)[r];
    }
    return status;
  }
  if (q.ndims >= kMaxDims) return kErrObjTooLarge;
  int32_t dims[kMaxDims];
  std::memcpy(dims, q.sizes, sizeof(int32_t) * static_cast<size_t>(q.ndims));
  dims[q.ndims] = 3;
  status = AllocDoubleArray(ctx, q.ndims + 1, dims, &out, nullptr);
  for (int c = 0; status == 0 && out != nullptr && c < 3; ++c) {
    std::memcpy(out + int64_t{c} * q.numel, q.Plane(c + 1),
                static_cast<size_t>(q.numel) * sizeof(double));
  }
  return status;
}

// Type texts are at most two characters; field names of this class one.
constexpr int32_t kSubscriptText = 8;

}  // namespace

Status QuaternionComponentwise(InterpreterContext* ctx, int nargin, int, void* userData) {
  ComponentwiseOp op = ComponentwiseOp::kTranspose;
  if (!DecodeSelector<ComponentwiseOp>(userData,
                                       {{&kQuatSelSum, ComponentwiseOp::kSum},
                                        {&kQuatSelMean, ComponentwiseOp::kMean},
                                        {&kQuatSelCumsum, ComponentwiseOp::kCumsum},
                                        {&kQuatSelDiff, ComponentwiseOp::kDiff},
                                        {&kQuatSelFlipud, ComponentwiseOp::kFlipud},
                                        {&kQuatSelFliplr, ComponentwiseOp::kFliplr},
                                        {&kQuatSelFlipdim, ComponentwiseOp::kFlipdim},
                                        {&kQuatSelPermute, ComponentwiseOp::kPermute},
                                        {&kQuatSelIpermute, ComponentwiseOp::kIpermute},
                                        {&kQuatSelRepmat, ComponentwiseOp::kRepmat},
                                        {&kQuatSelReshape, ComponentwiseOp::kReshape},
                                        {&kQuatSelSqueeze, ComponentwiseOp::kSqueeze},
                                        {&kQuatSelRot90, ComponentwiseOp::kRot90},
                                        {&kQuatSelTranspose, ComponentwiseOp::kTranspose},
                                        {&kQuatSelCtranspose, ComponentwiseOp::kCtranspose}},
                                       &op)) {
    return kErrIllegal;
  }
  const int further = nargin - 1;
  RollValues(ctx, nargin, 1);
  Status status = SplitIntoComponentArrays(ctx);
  if (status != 0) return status;
  // [further][w][x][y][z]: each component in turn comes to the top with
  // copies of the further arguments; its result takes the top place.
  for (int c = 0; c < 4; ++c) {
    RollValues(ctx, 4, 1);
    if (further > 0) status = PickValues(ctx, 4, further);
    if (status == 0) status = MethodStatus(OrdinaryOperation(ctx, op, nargin));
    if (status != 0) return status;
  }
  status = BuildFromComponents(ctx);
  if (status != 0) return status;
  if (op == ComponentwiseOp::kCtranspose) {
    QuaternionView q;
    status = UnpackQuaternionArg(ctx, 0, &q);
    if (status != 0) return status;
    for (int64_t k = 0; k < q.numel; ++k) {
      q.x[k] = -q.x[k];
      q.y[k] = -q.y[k];
      q.z[k] = -q.z[k];
    }
  }
  return DropBelowResults(ctx, 1, further);
}

Status QuaternionConcatenate(InterpreterContext* ctx, int nargin, int, void* userData) {
  ConcatenationKind kind;
  if (!DecodeSelector<ConcatenationKind>(userData,
                                         {{&kQuatSelCat, ConcatenationKind::kCat},
                                          {&kQuatSelHorzcat, ConcatenationKind::kHorzcat},
                                          {&kQuatSelVertcat, ConcatenationKind::kVertcat}},
                                         &kind)) {
    return kErrIllegal;
  }
  const bool cat = kind == ConcatenationKind::kCat;
  const int operands = cat ? nargin - 1 : nargin;
  const int dimension = cat ? -1 : kind == ConcatenationKind::kHorzcat ? 2 : 1;
  for (int c = 0; c < 4; ++c) {
    // c results lie above the arguments.
    int pushed = 0;
    Status status = kOk;
    if (cat) {
      // The dimension, the first argument; the view spans the c results too.
      status = PickValues(ctx, ArgsOf(ctx, nargin + c).At(0), 1);
      pushed = 1;
    }
    for (int i = 0; i < operands && status == 0; ++i) {
      const int original = operands - 1 - i;  // operand i's position among the arguments
      status = PushComponent(ctx, original + c + pushed, c);
      ++pushed;
    }
    if (status == 0) status = MethodStatus(ConcatenateValues(ctx, pushed, dimension));
    if (status != 0) return status;
  }
  Status status = BuildFromComponents(ctx);
  return status != 0 ? status : DropBelowResults(ctx, 1, nargin);
}

Status QuaternionSubsref(InterpreterContext* ctx, int, int, void*) {
  QuaternionView q;
  if (UnpackQuaternionArg(ctx, 1, &q) != 0) return kErrWrongType;
  char type[kSubscriptText];
  int32_t length = 0;
  Status status = ReadStructText(ctx, 0, "type", type, sizeof type, &length);
  if (status != 0) return status;
  if (TextIs(type, length, "()")) {
    for (int c = 0; c < 4; ++c) {
      status = PushComponent(ctx, 1 + c, c);
      if (status == 0) status = PickValues(ctx, 1 + c, 1);
      if (status == 0) status = MethodStatus(subsref(ctx));
      if (status != 0) return status;
    }
    status = BuildFromComponents(ctx);
    return status != 0 ? status : DropBelowResults(ctx, 1, 2);
  }
  if (!TextIs(type, length, ".")) return kErrWrongVarType;
  char field[kSubscriptText];
  status = ReadStructText(ctx, 0, "subs", field, sizeof field, &length);
  if (status != 0) return status;
  const int component = ComponentOfField(field, length, true);
  if (component < 0) return kErrUndefField;
  status = component == 4 ? PushVectorPart(ctx, q) : PushComponent(ctx, 1, component);
  return status != 0 ? status : DropBelowResults(ctx, 1, 2);
}

Status QuaternionSubsasgn(InterpreterContext* ctx, int, int, void*) {
  QuaternionView q;
  if (UnpackQuaternionArg(ctx, 2, &q) != 0) return kErrWrongType;
  char type[kSubscriptText];
  int32_t length = 0;
  Status status = ReadStructText(ctx, 1, "type", type, sizeof type, &length);
  if (status != 0) return status;
  if (TextIs(type, length, "()")) {
    // q's component, a copy of s and v's component, assigned; the results
    // gather above the three arguments.
    for (int c = 0; c < 4; ++c) {
      status = PushComponent(ctx, 2 + c, c);
      if (status == 0) status = PickValues(ctx, 2 + c, 1);
      if (status == 0) status = PushComponent(ctx, 2 + c, c);
      if (status == 0) status = MethodStatus(subsasgn(ctx));
      if (status != 0) return status;
    }
    status = BuildFromComponents(ctx);
    return status != 0 ? status : DropBelowResults(ctx, 1, 3);
  }
  if (!TextIs(type, length, ".")) return kErrWrongVarType;
  char field[kSubscriptText];
  status = ReadStructText(ctx, 1, "subs", field, sizeof field, &length);
  if (status != 0) return status;
  const int component = ComponentOfField(field, length, false);
  if (component < 0) return kErrUndefField;
  QuaternionView v;
  if (GetDoubleArrayArg(ctx, 0, &v.ndims, v.sizes, &v.numel, &v.w, nullptr) != 0) {
    return kErrWrongArgType;
  }
  const bool fill = v.numel == 1;
  if (!fill) {
    if (v.ndims != q.ndims ||
        std::memcmp(v.sizes, q.sizes, sizeof(int32_t) * static_cast<size_t>(q.ndims)) != 0) {
      return kErrIncompSize;
    }
  }
  double* plane = q.Plane(component);
  for (int64_t k = 0; k < q.numel; ++k) plane[k] = v.w[fill ? 0 : k];
  PopValues(ctx, 2);
  return kOk;
}

// end and beginning inside a subscript: (q, k, n).
Status QuaternionIndexBound(InterpreterContext* ctx, int, int, void* userData) {
  IndexBoundKind kind;
  if (!DecodeSelector<IndexBoundKind>(
          userData,
          {{&kQuatSelEnd, IndexBoundKind::kEnd}, {&kQuatSelBeginning, IndexBoundKind::kBeginning}},
          &kind)) {
    return kErrIllegal;
  }
  int32_t n = 0, k = 0;
  if (kind == IndexBoundKind::kBeginning) {
    PopValues(ctx, 3);
    return PushRealScalar(ctx, 1.0);
  }
  Status status = PopInteger(ctx, false, &n);
  if (status == 0) status = PopInteger(ctx, false, &k);
  if (status != 0) return status;
  QuaternionView q;
  if (UnpackQuaternionArg(ctx, 0, &q) != 0) return kErrWrongType;
  double bound = 1.0;
  if (n == 1) {
    bound = q.numel;
  } else if (k < 1) {
    return kErrBadDim;
  } else if (k < n) {
    bound = k <= q.ndims ? q.sizes[k - 1] : 1.0;
  } else {
    // The last subscript takes the dimensions beyond it, as for double arrays.
    for (int32_t d = k - 1; d < q.ndims; ++d) bound *= q.sizes[d];
  }
  PopValues(ctx, 1);
  return PushRealScalar(ctx, bound);
}

}  // namespace kx
