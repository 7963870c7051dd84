// Argument and work-space helpers shared by the linear-algebra builtins:
// plain matrices read by position, work space counted in 64 bits at the far
// end of the free data space, the tolerance arguments of rank, pinv, orth
// and null, and option texts.
//
// Pointers returned here point into the data stack: they stay valid until
// the next push (scratch: until a push reaches the far end of the free
// space). Never keep one across an allocation; read the matrix again.
#pragma once

#include <cstdint>

#include "engine/core/builtin_api.h"

namespace kx {

// A plain double matrix on the value stack, row by row; a complex one has
// its imaginary block right after the real block (im null when real).
struct MatrixArg {
  int32_t rows = 0;
  int32_t cols = 0;
  double* re = nullptr;
  double* im = nullptr;
  bool complex() const { return im != nullptr; }
  bool empty() const { return rows == 0 || cols == 0; }
  bool square() const { return rows == cols; }
  int64_t numel() const { return int64_t{rows} * cols; }
};

// True when the real part of a square matrix equals its transpose to the
// last bit: the symmetric solvers then apply.
bool IsExactlySymmetric(const MatrixArg& a);

// The largest singular value of a real matrix, as norm(A) takes it from a
// LAPACK library when one is installed in the context: the library
// declares its routine when it installs, and norm uses it only while the
// library's feature marker "=lapack" is present in the calling context.
// The routine answers 0 with the value in *largest, kErrNotSupported when
// the core kernels are to compute it (as the library's own builtins do for
// large arguments of untrusted code), or its error.
using LargestSingularValueRoutine = Status (*)(InterpreterContext* ctx, const MatrixArg& a,
                                               double* largest);
void DeclareLargestSingularValueRoutine(LargestSingularValueRoutine routine);

// The plain double matrix at a position; kErrWrongType for any other value.
Status ReadMatrix(InterpreterContext* ctx, int position, MatrixArg* m);

// The same with kErrWrongType turned into kErrWrongArgType (the builtins whose argument is not
// checked by a signature report a wrong argument type).
Status ReadMatrixArgument(InterpreterContext* ctx, int position, MatrixArg* m);

// ReadMatrixArgument for a matrix that must be square: kErrNonSquareSize otherwise.
Status ReadSquareMatrixArgument(InterpreterContext* ctx, int position, MatrixArg* m);

// The last `cells` cells of the free data space (nothing pushed); kErrDataOverflow when
// fewer are free. Sizes are 64-bit so that a huge request is refused
// instead of wrapping.
Status ReserveScratchCells(InterpreterContext* ctx, int64_t cells, double** start);

// The tolerance arguments of rank and pinv (plainInputs 2: a second
// positional input is the tolerance) and of orth and null (plainInputs 1):
// tol=t as a named argument is taken first, then any other named argument
// gives kErrUnknownNamedArg, more positional inputs than plainInputs
// kErrTooManyArgin, and a second
// positional input is popped as a real scalar. *tol is -1 when none was
// given; *nargin is updated to the inputs left.
Status TakeToleranceArgs(InterpreterContext* ctx, int* nargin, int plainInputs, double* tol);

// Pops the text on top and returns its first character (0 for the empty
// text) in *first. kErrWrongType when the top is not char.
Status PopOptionLetter(InterpreterContext* ctx, char* first);

// True when every element of the matrix (both parts) is finite.
bool MatrixIsFinite(const MatrixArg& m);

// The decompositions' refusal of a matrix with an Inf or a NaN (their
// iterations would not end, or end on meaningless values): 0 for a finite
// matrix, else kErrNoConvergence with a message that names the cause.
Status RequireFiniteMatrix(InterpreterContext* ctx, const MatrixArg& m);

// Multiplies both parts of the matrix by a power of two when its largest
// magnitude is so large or so small that the squares and products the
// iterations form would overflow or underflow; returns the factor (1 when
// nothing changed). Exact, so dividing the values computed from the scaled
// matrix by it recovers those of the matrix itself.
double ScaleIntoSafeRange(const MatrixArg& a);

// Makes `message` the text of error `code` (the builtin's name is appended
// when it is shown) and returns the code.
Status RaiseWithMessage(InterpreterContext* ctx, Status code, const char* message);

// The complex triangular form from the real Schur form T (and U) on the
// stack (U on top when vectors): both get imaginary parts, then the 2 x 2
// blocks are split by rotations.
Status ComplexSchurFromReal(InterpreterContext* ctx, int32_t n, bool vectors);

// Copies `count` values to a column of doubles (both parts when both
// destination and source parts are given; a null source part reads as 0).
void CopyColumn(double* destRe, double* destIm, int64_t destStride, const double* srcRe,
                const double* srcIm, int64_t srcStride, int32_t count);

}  // namespace kx
