// The algebraic Riccati equations care and dare (one handler, the
// continuous or the discrete equation). care: the Hamiltonian matrix of order 2n, its real Schur
// form (made complex when 2 x 2 blocks remain), the stable eigenvalues moved to the front by plane
// rotations, and X = U21·U11⁻¹ from the reordered Schur vectors.
//
// dare works on the symplectic pencil M − λ·L, M = [A 0; −Q I], L = [I G;
// 0 Aᵀ], which needs no inverse of A. With the LAPACK library installed in
// the context its ordered generalised Schur form gives the deflating
// subspace of the eigenvalues inside the unit circle (stable_pencil.h).
// Without it, the symplectic matrix L⁻¹·M is formed when A is well
// conditioned; when A is singular or nearly so, the Cayley transform
// (M + L)⁻¹·(M − L) of the pencil, whose eigenvalues μ = (λ − 1)/(λ + 1)
// have a negative real part exactly when |λ| < 1 and whose invariant
// subspaces are the pencil's deflating subspaces, takes its place in the
// Schur method.
//
// Exactly n stable eigenvalues are needed for a stabilising solution; when
// their number differs, or X comes out non-finite (a singular U11), the
// equation has no such solution and the builtin says so with "ZPA:badArg"
// instead of returning the garbage.
//
// Stack layout while the handler works: the inputs, then X (n x n
// complex), H (2n x 2n complex), W (n x m), Rc (m x m) and U (2n x 2n
// complex) on top.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "engine/core/builtin_api.h"
#include "lib/linalg/builtins/linalg_args.h"
#include "lib/linalg/builtins/linalg_builtins.h"
#include "lib/linalg/builtins/stable_pencil.h"

namespace kx {

namespace {

// The equation a record solves: care or dare.
enum class RiccatiEquation { kContinuous, kDiscrete };

// The condition of A above which dare's symplectic matrix, built with
// A⁻ᵀ, gives way to the Cayley form of the pencil, which inverts no part
// of A: about 1/√eps, where half of the digits are lost.
constexpr double kConditionLimit = 1e8;

// A negligible coupling of two real diagonal entries, relative to them.
constexpr double kNegligibleCoupling = 2.220446049250313e-15;

constexpr int kWorkValues = 5;  // X, H, W, Rc, U

// Restricted code is held to a processor budget, which the library's
// pencil routine does not ask: pencils of more cells than this (order 256)
// go to the core Schur form then, as the library's other routines go to
// the core kernels.
constexpr int64_t kRestrictedPencilCells = 65536;

// The values of one call, read again after every push.
struct RiccatiValues {
  MatrixArg a, b, q, r, s;
  MatrixArg x, h, w, rc, u;
  bool hasR = false;
  bool hasS = false;
};

Status ReadValues(InterpreterContext* ctx, int inputs, int above, RiccatiValues* v) {
  // The inputs lie under the working values and `above` more.
  const Args inputArgs = ArgsOf(ctx, inputs + kWorkValues + above);
  MatrixArg* args[] = {&v->a, &v->b, &v->q, &v->r, &v->s};
  Status status = kOk;
  for (int i = 0; i < inputs && status == 0; ++i) {
    status = ReadMatrix(ctx, inputArgs.At(i), args[i]);
  }
  MatrixArg* work[] = {&v->x, &v->h, &v->w, &v->rc, &v->u};
  for (int i = 0; i < kWorkValues && status == 0; ++i) {
    status = ReadMatrix(ctx, above + kWorkValues - 1 - i, work[i]);
  }
  v->hasR = inputs >= 4;
  v->hasS = inputs >= 5;
  return status;
}

// C (rows x cols, row stride ldc) = (or +=) alpha · op(A)·op(B), op
// transposing when asked; op(A) is rows x inner, op(B) inner x cols. Each
// element sums its products in increasing order.
struct Operand {
  const double* data;
  int64_t ld;
  bool transposed;
  double At(int64_t i, int64_t j) const { return transposed ? data[j * ld + i] : data[i * ld + j]; }
};

void MultiplyInto(double* c, int64_t ldc, Operand a, Operand b, int32_t rows, int32_t inner,
                  int32_t cols, double alpha, bool accumulate) {
  for (int32_t i = 0; i < rows; ++i) {
    if ((i & 15) == 15 && KernelShouldStop()) return;
    for (int32_t j = 0; j < cols; ++j) {
      double sum = 0;
      for (int32_t k = 0; k < inner; ++k) sum += a.At(i, k) * b.At(k, j);
      c[i * ldc + j] = accumulate ? c[i * ldc + j] + alpha * sum : alpha * sum;
    }
  }
}

// dest (rows x cols, stride ldd) = scale · src or scale · srcᵀ.
void CopyBlock(double* dest, int64_t ldd, Operand src, int32_t rows, int32_t cols, double scale) {
  for (int32_t i = 0; i < rows; ++i) {
    for (int32_t j = 0; j < cols; ++j) dest[i * ldd + j] = scale * src.At(i, j);
  }
}

Operand Plain(const double* data, int64_t ld) { return {data, ld, false}; }
Operand Transposed(const double* data, int64_t ld) { return {data, ld, true}; }

// W := W·R⁻¹ with a fresh copy of R in Rc.
void DivideByR(RiccatiValues& v, int32_t n, int32_t m, int32_t* perm) {
  std::memcpy(v.rc.re, v.r.re, static_cast<size_t>(int64_t{m} * m) * sizeof(double));
  SolveRightReal(v.w.re, m, v.rc.re, n, perm);
}

// The Hamiltonian [A − B·R⁻¹·Sᵀ, −B·R⁻¹·Bᵀ; −Q + S·R⁻¹·Sᵀ, −(…)ᵀ] in the
// real part of H; with a given G the upper right block is −G.
void BuildHamiltonian(RiccatiValues& v, int32_t n, int32_t m, bool givenG, int32_t* perm) {
  const int64_t ld = 2 * int64_t{n};
  double* h11 = v.h.re;
  double* h12 = v.h.re + n;
  double* h21 = v.h.re + n * ld;
  double* h22 = h21 + n;
  CopyBlock(h11, ld, Plain(v.a.re, n), n, n, 1.0);
  if (givenG) {
    CopyBlock(h12, ld, Plain(v.b.re, n), n, n, -1.0);
  } else {
    CopyBlock(v.w.re, m, Plain(v.b.re, m), n, m, -1.0);
    if (v.hasR) DivideByR(v, n, m, perm);
    if (v.hasS) MultiplyInto(h11, ld, Plain(v.w.re, m), Transposed(v.s.re, m), n, m, n, 1.0, true);
    MultiplyInto(h12, ld, Plain(v.w.re, m), Transposed(v.b.re, m), n, m, n, 1.0, false);
  }
  CopyBlock(h21, ld, Plain(v.q.re, n), n, n, -1.0);
  if (v.hasS) {
    CopyBlock(v.w.re, m, Plain(v.s.re, m), n, m, 1.0);
    if (v.hasR) DivideByR(v, n, m, perm);
    MultiplyInto(h21, ld, Plain(v.w.re, m), Transposed(v.s.re, m), n, m, n, 1.0, true);
  }
  CopyBlock(h22, ld, Transposed(h11, ld), n, n, -1.0);
}

// The symplectic matrix [A + G·A⁻ᵀ·Q, −G·A⁻ᵀ; −A⁻ᵀ·Q, A⁻ᵀ] in the real part
// of H, G = B·R⁻¹·Bᵀ (B·Bᵀ without R) kept in X's real part; U serves as
// work space for the transposed copies of A, for Y and for the identity.
void BuildSymplectic(RiccatiValues& v, int32_t n, int32_t m, int32_t* perm) {
  const int64_t ld = 2 * int64_t{n};
  const int64_t nn = int64_t{n} * n;
  double* g = v.x.re;
  double* aT = v.u.re;
  double* y = v.u.im;
  CopyBlock(v.w.re, m, Plain(v.b.re, m), n, m, 1.0);
  if (v.hasR) DivideByR(v, n, m, perm);
  MultiplyInto(g, n, Plain(v.w.re, m), Transposed(v.b.re, m), n, m, n, 1.0, false);
  // Y = (−Aᵀ)⁻¹·Q.
  CopyBlock(aT, n, Transposed(v.a.re, n), n, n, -1.0);
  std::memcpy(y, v.q.re, static_cast<size_t>(nn) * sizeof(double));
  SolveLeftReal(n, aT, y, n, perm, 0);
  double* h21 = v.h.re + n * ld;
  CopyBlock(h21, ld, Plain(y, n), n, n, 1.0);
  CopyBlock(v.h.re, ld, Plain(v.a.re, n), n, n, 1.0);
  MultiplyInto(v.h.re, ld, Plain(g, n), Plain(y, n), n, n, n, -1.0, true);
  // H22 = I·A⁻ᵀ.
  CopyBlock(aT, n, Transposed(v.a.re, n), n, n, 1.0);
  std::memset(y, 0, static_cast<size_t>(nn) * sizeof(double));
  for (int32_t i = 0; i < n; ++i) y[int64_t{i} * n + i] = 1.0;
  SolveRightReal(y, n, aT, n, perm);
  CopyBlock(h21 + n, ld, Plain(y, n), n, n, 1.0);
  // H12 = −G·A⁻ᵀ.
  CopyBlock(aT, n, Transposed(v.a.re, n), n, n, 1.0);
  SolveRightReal(g, n, aT, n, perm);
  CopyBlock(v.h.re + n, ld, Plain(g, n), n, n, -1.0);
}

// The pencil M − λ·L: M = [A 0; −Q I] in the real part of H, L = [I G;
// 0 Aᵀ] in its imaginary part, G = B·R⁻¹·Bᵀ (B·Bᵀ without R).
void BuildSymplecticPencil(RiccatiValues& v, int32_t n, int32_t m, int32_t* perm) {
  const int64_t ld = 2 * int64_t{n};
  double* mm = v.h.re;
  double* ll = v.h.im;
  std::memset(mm, 0, static_cast<size_t>(ld * ld) * sizeof(double));
  std::memset(ll, 0, static_cast<size_t>(ld * ld) * sizeof(double));
  CopyBlock(v.w.re, m, Plain(v.b.re, m), n, m, 1.0);
  if (v.hasR) DivideByR(v, n, m, perm);
  MultiplyInto(ll + n, ld, Plain(v.w.re, m), Transposed(v.b.re, m), n, m, n, 1.0, false);
  CopyBlock(mm, ld, Plain(v.a.re, n), n, n, 1.0);
  CopyBlock(mm + n * ld, ld, Plain(v.q.re, n), n, n, -1.0);
  CopyBlock(ll + n * ld + n, ld, Transposed(v.a.re, n), n, n, 1.0);
  for (int32_t i = 0; i < n; ++i) {
    mm[(n + i) * ld + n + i] = 1.0;
    ll[i * ld + i] = 1.0;
  }
}

// After BuildSymplectic: max|A|·max|A⁻¹| (A⁻ᵀ is the lower right block
// of H) above the limit, an estimate of A's condition.
bool IllConditionedA(const RiccatiValues& v, int32_t n) {
  const int64_t ld = 2 * int64_t{n};
  double largestA = 0;
  double largestInverse = 0;
  for (int64_t i = 0; i < n; ++i) {
    for (int64_t j = 0; j < n; ++j) {
      largestA = std::max(largestA, std::fabs(v.a.re[i * n + j]));
      largestInverse = std::max(largestInverse, std::fabs(v.h.re[(n + i) * ld + n + j]));
    }
  }
  return largestA * largestInverse > kConditionLimit;
}

// The pencil in H becomes its Cayley transform (M + L)⁻¹·(M − L) in the
// real part of H; perm needs 2n entries.
void ToCayleyForm(RiccatiValues& v, int32_t n, int32_t* perm) {
  const int32_t order = 2 * n;
  const int64_t cells = int64_t{order} * order;
  for (int64_t e = 0; e < cells; ++e) {
    const double difference = v.h.re[e] - v.h.im[e];
    v.h.im[e] += v.h.re[e];
    v.h.re[e] = difference;
  }
  SolveLeftReal(order, v.h.im, v.h.re, order, perm, 0);
}

ComplexValue Entry(const MatrixArg& m, int64_t at, bool complex) {
  return {m.re[at], complex ? m.im[at] : 0.0};
}

void SetEntry(MatrixArg& m, int64_t at, bool complex, ComplexValue z) {
  m.re[at] = z.re;
  if (complex) m.im[at] = z.im;
}

// The rotation that exchanges the diagonal entries i and i + 1 of the
// triangular T: first column (c, s) ∝ (1, p), p = (t22 − t11)/t12; a pure
// exchange c = 0, s = 1 when the coupling is zero (complex form) or
// negligible (real form), or when p is not finite.
void ExchangeRotation(const MatrixArg& t, int32_t i, int64_t ld, bool complex, double* c,
                      ComplexValue* s) {
  const ComplexValue t11 = Entry(t, i * ld + i, complex);
  const ComplexValue t22 = Entry(t, (i + 1) * ld + i + 1, complex);
  const ComplexValue t12 = Entry(t, i * ld + i + 1, complex);
  bool pure = t12.re == 0 && t12.im == 0;
  if (!complex) {
    pure = std::fabs(t12.re) < kNegligibleCoupling * (std::fabs(t11.re) + std::fabs(t22.re));
  }
  ComplexValue p{0.0, 0.0};
  if (!pure) {
    p = DivideComplex(SubtractComplex(t22, t11), t12);
    pure = !std::isfinite(p.re) || !std::isfinite(p.im);
  }
  if (pure) {
    *c = 0;
    *s = {1.0, 0.0};
    return;
  }
  *c = 1.0 / std::hypot(1.0, ScaledComplexModulus(p));
  *s = {*c * p.re, *c * p.im};
}

// Columns (x, y) of rows first … last become (c·x + s·y, −s̄·x + c·y).
void RotateColumns(MatrixArg& m, int64_t ld, int32_t i, int32_t first, int32_t last, bool complex,
                   double c, ComplexValue s) {
  const ComplexValue sBar = ConjugateComplex(s);
  for (int32_t r = first; r <= last; ++r) {
    const ComplexValue x = Entry(m, r * ld + i, complex);
    const ComplexValue y = Entry(m, r * ld + i + 1, complex);
    const ComplexValue sy = MultiplyComplex(s, y);
    const ComplexValue sx = MultiplyComplex(sBar, x);
    SetEntry(m, r * ld + i, complex, {c * x.re + sy.re, c * x.im + sy.im});
    SetEntry(m, r * ld + i + 1, complex, {c * y.re - sx.re, c * y.im - sx.im});
  }
}

// Rows (x, y) of columns first … last become (c·x + s̄·y, −s·x + c·y).
void RotateRows(MatrixArg& m, int64_t ld, int32_t i, int32_t first, int32_t last, bool complex,
                double c, ComplexValue s) {
  const ComplexValue sBar = ConjugateComplex(s);
  for (int32_t col = first; col <= last; ++col) {
    const ComplexValue x = Entry(m, i * ld + col, complex);
    const ComplexValue y = Entry(m, (i + 1) * ld + col, complex);
    const ComplexValue sy = MultiplyComplex(sBar, y);
    const ComplexValue sx = MultiplyComplex(s, x);
    SetEntry(m, i * ld + col, complex, {c * x.re + sy.re, c * x.im + sy.im});
    SetEntry(m, (i + 1) * ld + col, complex, {c * y.re - sx.re, c * y.im - sx.im});
  }
}

// Moves the stable eigenvalues (key ≤ 0) to the front of T, bubble-sort
// fashion: every exchange removes one inversion, so the loop ends.
void ReorderStableFirst(MatrixArg& t, MatrixArg& u, int32_t order, bool complex, double* keys) {
  for (int64_t exchanges = 0;; ++exchanges) {
    if ((exchanges & 63) == 63 && KernelShouldStop()) return;
    int32_t i = 0;
    while (i + 1 < order && !(keys[i] > 0 && keys[i + 1] <= 0)) ++i;
    if (i + 1 >= order) return;
    double c = 0;
    ComplexValue s{};
    ExchangeRotation(t, i, order, complex, &c, &s);
    RotateColumns(u, order, i, 0, order - 1, complex, c, s);
    RotateColumns(t, order, i, 0, i + 1, complex, c, s);
    RotateRows(t, order, i, i, order - 1, complex, c, s);
    const double key = keys[i];
    keys[i] = keys[i + 1];
    keys[i + 1] = key;
  }
}

// X = U21·U11⁻¹ into X (both parts for the complex form); U11 is compacted
// into the first n² cells of U's storage (both parts) for the solve.
void SolveForX(RiccatiValues& v, int32_t n, bool complex, int32_t* perm) {
  const int64_t ld = 2 * int64_t{n};
  const int64_t nn = int64_t{n} * n;
  for (int32_t i = 0; i < n; ++i) {
    for (int32_t j = 0; j < n; ++j) {
      v.x.re[i * int64_t{n} + j] = v.u.re[(n + i) * ld + j];
      v.x.im[i * int64_t{n} + j] = complex ? v.u.im[(n + i) * ld + j] : 0.0;
    }
  }
  for (int32_t i = 0; i < n; ++i) {
    std::memmove(v.u.re + i * int64_t{n}, v.u.re + i * ld, static_cast<size_t>(n) * sizeof(double));
  }
  if (!complex) {
    SolveRightReal(v.x.re, n, v.u.re, n, perm);
    return;
  }
  for (int32_t i = 0; i < n; ++i) {
    std::memcpy(v.u.re + nn + i * int64_t{n}, v.u.im + i * ld, static_cast<size_t>(n) * sizeof(double));
  }
  SolveRightComplex(v.x.re, v.u.re, n, n, perm);
}

bool AllFinite(const double* x, int64_t count) {
  for (int64_t k = 0; k < count; ++k) {
    if (!std::isfinite(x[k])) return false;
  }
  return true;
}

// Pushes L, the n closed-loop eigenvalues: the leading diagonal of T.
Status PushClosedLoopEigenvalues(InterpreterContext* ctx, int inputs, int32_t n, bool complex) {
  double* re = nullptr;
  double* im = nullptr;
  Status status = AllocMatrix(ctx, n, 1, &re, complex ? &im : nullptr);
  RiccatiValues v;
  if (status == 0) status = ReadValues(ctx, inputs, 1, &v);
  if (status != 0) return status;
  const int64_t ld = 2 * int64_t{n};
  for (int32_t i = 0; i < n; ++i) {
    re[i] = v.h.re[i * ld + i];
    if (im != nullptr) im[i] = v.h.im[i * ld + i];
  }
  return kOk;
}

// care: K = R⁻¹·(Bᵀ·X + Sᵀ), as Wᵀ with W = (X·B + S)·R⁻¹.
Status PushCareGain(InterpreterContext* ctx, int inputs, int32_t n, int32_t m) {
  double* k = nullptr;
  Status status = AllocMatrix(ctx, m, n, &k, nullptr);
  RiccatiValues v;
  if (status == 0) status = ReadValues(ctx, inputs, 2, &v);
  double* permCells = nullptr;
  if (status == 0) status = ReserveScratchCells(ctx, m / 2 + 1, &permCells);
  if (status != 0) return status;
  MultiplyInto(v.w.re, m, Plain(v.x.re, n), Plain(v.b.re, m), n, n, m, 1.0, false);
  if (v.hasS) {
    for (int64_t e = 0; e < int64_t{n} * m; ++e) v.w.re[e] += v.s.re[e];
  }
  if (v.hasR) SolveRightReal(v.w.re, m, v.r.re, n, reinterpret_cast<int32_t*>(permCells));
  CopyBlock(k, n, Transposed(v.w.re, m), m, n, 1.0);
  return kOk;
}

// dare: K = (R + Bᵀ·X·B)⁻¹·Bᵀ·X·A; M = R + Bᵀ·X·B is pushed over K and
// dropped after the solve.
Status PushDareGain(InterpreterContext* ctx, int inputs, int32_t n, int32_t m) {
  double* k = nullptr;
  double* mm = nullptr;
  Status status = AllocMatrix(ctx, m, n, &k, nullptr);
  if (status == 0) status = AllocMatrix(ctx, m, m, &mm, nullptr);
  RiccatiValues v;
  if (status == 0) status = ReadValues(ctx, inputs, 3, &v);
  double* permCells = nullptr;
  if (status == 0) status = ReserveScratchCells(ctx, m / 2 + 1, &permCells);
  if (status != 0) return status;
  MultiplyInto(v.w.re, m, Plain(v.x.re, n), Plain(v.b.re, m), n, n, m, 1.0, false);
  if (v.hasR) {
    std::memcpy(mm, v.r.re, static_cast<size_t>(int64_t{m} * m) * sizeof(double));
  } else {
    std::memset(mm, 0, static_cast<size_t>(int64_t{m} * m) * sizeof(double));
    for (int32_t i = 0; i < m; ++i) mm[int64_t{i} * m + i] = 1.0;
  }
  MultiplyInto(mm, m, Transposed(v.b.re, m), Plain(v.w.re, m), m, n, m, 1.0, true);
  // Bᵀ·X (m x n) in H's storage, which is free once L is out, then ·A.
  double* bx = v.h.re;
  MultiplyInto(bx, n, Transposed(v.b.re, m), Plain(v.x.re, n), m, n, n, 1.0, false);
  MultiplyInto(k, n, Plain(bx, n), Plain(v.a.re, n), m, n, n, 1.0, false);
  SolveLeftReal(n, mm, k, m, reinterpret_cast<int32_t*>(permCells), 0);
  PopValues(ctx, 1);
  return kOk;
}

std::atomic<StablePencilRoutine> gStablePencilRoutine{nullptr};

bool InputsFinite(const RiccatiValues& v, int inputs) {
  const MatrixArg* args[] = {&v.a, &v.b, &v.q, &v.r, &v.s};
  for (int i = 0; i < inputs; ++i) {
    if (!AllFinite(args[i]->re, int64_t{args[i]->rows} * args[i]->cols)) return false;
  }
  return true;
}

// The scratch of a solve: keys of the 2n eigenvalues, the pivot
// permutation of the solves after them, the Schur work, and the
// eigenvalues and work space of the pencil routine.
struct RiccatiScratch {
  double* keys;
  int32_t* perm;
  double* schurWork;
  double* eigRe;
  double* eigIm;
  double* pencilWork;
};

// dare by the library's ordered generalised Schur form: Z in U's real
// part, the n stable eigenvalues on the leading diagonal of H (both parts)
// for L; *complex tells whether any of them is complex.
Status SolveByStablePencil(InterpreterContext* ctx, StablePencilRoutine routine, RiccatiValues& v,
                           int32_t n, int32_t m, const RiccatiScratch& scratch, bool* complex) {
  const int32_t order = 2 * n;
  int32_t* perm = scratch.perm;
  double* eigRe = scratch.eigRe;
  double* eigIm = scratch.eigIm;
  double* work = scratch.pencilWork;
  BuildSymplecticPencil(v, n, m, perm);
  int32_t stable = 0;
  const Status status = routine(order, v.h.re, v.h.im, v.u.re, eigRe, eigIm, &stable, work);
  if (status != 0 && status != kErrBadArg) return status;
  if (status == kErrBadArg || stable != n) {
    return RaiseWithMessage(ctx, kErrBadArg, "No stabilising solution");
  }
  *complex = false;
  for (int32_t i = 0; i < n; ++i) {
    v.h.re[int64_t{i} * order + i] = eigRe[i];
    v.h.im[int64_t{i} * order + i] = eigIm[i];
    if (eigIm[i] != 0) *complex = true;
  }
  SolveForX(v, n, false, perm);
  return kOk;
}

// The leading n diagonal entries of T, eigenvalues μ of the Cayley form,
// become the pencil's λ = (1 + μ)/(1 − μ).
void CayleyEigenvaluesBack(RiccatiValues& v, int32_t n, bool complex) {
  const int64_t ld = 2 * int64_t{n};
  for (int32_t i = 0; i < n; ++i) {
    const ComplexValue mu = Entry(v.h, i * ld + i, complex);
    const ComplexValue lambda =
        DivideComplex({1.0 + mu.re, mu.im}, {1.0 - mu.re, -mu.im});
    SetEntry(v.h, i * ld + i, complex, lambda);
  }
}

// Empty equations have empty solutions: one empty value per output.
Status EmptySolution(InterpreterContext* ctx, int inputs, int nargout) {
  const int outputs = nargout < 1 ? 1 : nargout;
  for (int i = 0; i < outputs; ++i) {
    const Status status = PushEmptyMatrix(ctx);
    if (status != 0) return status;
  }
  return DropBelowResults(ctx, outputs, inputs);
}

Status CheckSizes(const RiccatiValues& v, int inputs, int32_t n, int32_t m, bool givenG) {
  if (!v.a.square() || v.b.rows != n || !v.q.square() || v.q.rows != n) return kErrIncompSize;
  if (givenG && !v.b.square()) return kErrNonSquareSize;
  if (inputs >= 4 && (v.r.rows != m || v.r.cols != m)) return kErrIncompSize;
  if (inputs >= 5 && (v.s.rows != n || v.s.cols != m)) return kErrIncompSize;
  return kOk;
}

// care, and dare without the library: the Hamiltonian, the symplectic
// matrix or the Cayley form of the pencil in H, its Schur form, the stable
// eigenvalues first, X from the Schur vectors. *complex tells whether the
// Schur form (and so X and L) is complex.
Status SolveBySchurForm(InterpreterContext* ctx, RiccatiEquation equation, RiccatiValues& v,
                        int32_t n, int32_t m, bool givenG, const RiccatiScratch& scratch,
                        bool* complex) {
  const int32_t order = 2 * n;
  double* keys = scratch.keys;
  int32_t* perm = scratch.perm;
  double* schurWork = scratch.schurWork;
  const int64_t cells = int64_t{order} * order;
  bool cayley = false;
  if (equation == RiccatiEquation::kContinuous) {
    BuildHamiltonian(v, n, m, givenG, perm);
  } else {
    BuildSymplectic(v, n, m, perm);
    if (KernelShouldStop()) return kErrTimeout;
    if (!AllFinite(v.h.re, cells) || IllConditionedA(v, n)) {
      BuildSymplecticPencil(v, n, m, perm);
      ToCayleyForm(v, n, perm);
      cayley = true;
    }
  }
  if (KernelShouldStop()) return kErrTimeout;
  if (!AllFinite(v.h.re, cells)) {
    // dare's inputs are finite: M + L is singular, −1 is an eigenvalue.
    return RaiseWithMessage(ctx, kErrBadArg,
                            equation == RiccatiEquation::kDiscrete ? "No stabilising solution"
                                                                   : "Matrix contains Inf or NaN");
  }
  uint8_t pairs = 0;
  if (!SchurReal(schurWork, order, v.h.re, v.u.re, &pairs)) return kErrNoConvergence;
  // A stopped kernel leaves incomplete values: no error is made of them.
  if (KernelShouldStop()) return kErrTimeout;
  *complex = pairs != 0;
  if (*complex) SchurRealToComplex(v.u.im, v.h.re, v.h.im, v.u.re, order);
  const bool leftHalfPlane = equation == RiccatiEquation::kContinuous || cayley;
  int32_t stable = 0;
  for (int32_t i = 0; i < order; ++i) {
    const ComplexValue t = Entry(v.h, int64_t{i} * order + i, *complex);
    keys[i] = leftHalfPlane ? t.re : t.re * t.re + t.im * t.im - 1;
    if (keys[i] <= 0) ++stable;
  }
  if (stable != n) return RaiseWithMessage(ctx, kErrBadArg, "No stabilising solution");
  ReorderStableFirst(v.h, v.u, order, *complex, keys);
  if (cayley) CayleyEigenvaluesBack(v, n, *complex);
  SolveForX(v, n, *complex, perm);
  return kOk;
}

Status Solve(InterpreterContext* ctx, RiccatiEquation equation, int inputs, int nargout,
             bool givenG) {
  const Args inputArgs = ArgsOf(ctx, inputs);
  MatrixArg a;
  MatrixArg b;
  Status status = ReadMatrix(ctx, inputArgs.At(0), &a);
  if (status == 0) status = ReadMatrix(ctx, inputArgs.At(1), &b);
  if (status != 0) return status;
  const int32_t n = a.rows;
  const int32_t m = b.cols;
  {
    RiccatiValues v;
    MatrixArg* args[] = {&v.a, &v.b, &v.q, &v.r, &v.s};
    for (int i = 0; i < inputs && status == 0; ++i) {
      status = ReadMatrix(ctx, inputArgs.At(i), args[i]);
    }
    if (status == 0) status = CheckSizes(v, inputs, n, m, givenG);
    if (status != 0) return status;
  }
  if (n == 0) return EmptySolution(ctx, inputs, nargout);
  const int32_t order = 2 * n;
  double* re = nullptr;
  double* im = nullptr;
  status = AllocMatrix(ctx, n, n, &re, &im);                        // X
  if (status == 0) status = AllocMatrix(ctx, order, order, &re, &im);  // H
  if (status == 0) status = AllocMatrix(ctx, n, m, &re, nullptr);      // W
  if (status == 0) status = AllocMatrix(ctx, m, m, &re, nullptr);      // Rc
  if (status == 0) status = AllocMatrix(ctx, order, order, &re, &im);  // U
  RiccatiValues v;
  if (status == 0) status = ReadValues(ctx, inputs, 0, &v);
  if (status != 0) return status;
  // Non-finite values would reach the library's routines.
  if (equation == RiccatiEquation::kDiscrete && !InputsFinite(v, inputs)) {
    return RaiseWithMessage(ctx, kErrBadArg, "Matrix contains Inf or NaN");
  }
  // The library's routine runs to its end however long it takes, so
  // restricted code with a large pencil computes on the core Schur form,
  // which stops on the budget.
  const bool pencilStoppable =
      !IsRunningRestricted(ctx) || int64_t{order} * order <= kRestrictedPencilCells;
  StablePencilRoutine pencil = equation == RiccatiEquation::kDiscrete && pencilStoppable
                                   ? StablePencilRoutineFor(ctx)
                                   : nullptr;
  // Keys of the 2n eigenvalues, the pivot permutation of the solves after
  // them (2n entries for the Cayley form), the Schur work (2n − 1 cells),
  // then the eigenvalues and work space of the pencil routine.
  const int32_t larger = std::max({n, m, order});
  const int64_t pencilCells =
      pencil != nullptr ? 2 * int64_t{order} + StablePencilWorkCells(order) : 0;
  double* cells = nullptr;
  status = ReserveScratchCells(ctx, order + larger / 2 + 1 + order - 1 + pencilCells, &cells);
  if (status != 0) return status;
  double* schurWork = cells + order + larger / 2 + 1;
  double* eigRe = schurWork + order - 1;
  const RiccatiScratch scratch{.keys = cells,
                               .perm = reinterpret_cast<int32_t*>(cells + order),
                               .schurWork = schurWork,
                               .eigRe = eigRe,
                               .eigIm = eigRe + order,
                               .pencilWork = eigRe + 2 * int64_t{order}};
  bool complex = false;
  if (pencil != nullptr) {
    status = SolveByStablePencil(ctx, pencil, v, n, m, scratch, &complex);
    if (status == kErrNotSupported) pencil = nullptr;  // the library did not load
    else if (status != 0) return status;
  }
  if (pencil == nullptr) {
    status = SolveBySchurForm(ctx, equation, v, n, m, givenG, scratch, &complex);
    if (status != 0) return status;
  }
  if (KernelShouldStop()) return kErrTimeout;
  if (!AllFinite(v.x.re, int64_t{n} * n) || (complex && !AllFinite(v.x.im, int64_t{n} * n))) {
    return RaiseWithMessage(ctx, kErrBadArg, "No stabilising solution");
  }
  int outputs = 0;
  if (nargout >= 2) {
    status = PushClosedLoopEigenvalues(ctx, inputs, n, complex);
    if (status != 0) return status;
    ++outputs;
  }
  if (nargout >= 3) {
    status = equation == RiccatiEquation::kContinuous ? PushCareGain(ctx, inputs, n, m)
                                                      : PushDareGain(ctx, inputs, n, m);
    if (status != 0) return status;
    ++outputs;
  }
  status = DropBelowResults(ctx, outputs, kWorkValues - 1);
  if (status == 0) status = DropBelowResults(ctx, outputs + 1, inputs);
  if (status != 0) return status;
  ReverseValues(ctx, outputs + 1);
  return DropImaginaryPart(ctx);
}

}  // namespace

void DeclareStablePencilRoutine(StablePencilRoutine routine) {
  gStablePencilRoutine.store(routine);
}

StablePencilRoutine StablePencilRoutineFor(InterpreterContext* ctx) {
  const StablePencilRoutine routine = gStablePencilRoutine.load();
  if (routine == nullptr) return nullptr;
  return FindBuiltinRecord(ctx, "=lapack", nullptr, 0, nullptr) != nullptr ? routine : nullptr;
}

// [X, L, K] = care(A, B, Q [, R [, S]]), care(A, G, Q, true);
// [X, L, K] = dare(A, B, Q [, R]).
Status SolveRiccati(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  RiccatiEquation equation;
  if (!DecodeSelector<RiccatiEquation>(userData,
                                       {{&kCareSelector, RiccatiEquation::kContinuous},
                                        {&kDareSelector, RiccatiEquation::kDiscrete}},
                                       &equation)) {
    return kErrIllegal;
  }
  Status status = CheckArgTypes(ctx, nargin, "R+");
  bool givenG = false;
  int inputs = nargin;
  if (status != 0) {
    if (equation != RiccatiEquation::kContinuous || nargin != 4 ||
        CheckArgTypes(ctx, nargin, "RRRL") != 0) {
      return status;
    }
    bool flag = false;
    status = PopBoolean(ctx, &flag);
    if (status != 0) return status;
    inputs = 3;
    givenG = flag;
    if (givenG && nargout > 2) return kErrTooManyArgout;
  }
  return Solve(ctx, equation, inputs, nargout, givenG);
}

}  // namespace kx
