// Array numerics: the operations behind the machine's arithmetic, comparison,
// elementary-function, construction, reduction, shape, sort, set and string
// opcodes, and the few the value layer, subscripts, container builtins and
// the scanf engine call directly.
//
// Common protocol: operands are the values on top of the value stack (a
// builtin's first argument deepest); an operation removes its operands and
// leaves its results in their place (first output on top), or works on the
// top value in place. Each returns 0 or an error code of the interpreter's
// table; on an error the stack is left for the error path to unwind.
// Selectors are the small codes the machine passes with each opcode.
//
// Two names of the language are C++ keywords and carry a trailing
// underscore here: `not_` and `union_`.
#pragma once

#include <cstdint>

#include "engine/machine_tables/context_fwd.h"
#include "engine/array_kernels/shell_sort.h"
#include "engine/status/status.h"

namespace kx {

// --- elementwise unary -------------------------------------------------------

Status uplus(InterpreterContext* ctx);
Status uminus(InterpreterContext* ctx);
Status conj(InterpreterContext* ctx);
Status abs(InterpreterContext* ctx);
Status angle(InterpreterContext* ctx);
Status sign(InterpreterContext* ctx);
enum class Rounding : uint8_t { kFix, kFloor, kCeil, kRound };
Status RoundElementwise(InterpreterContext* ctx, Rounding rounding);
Status roundn(InterpreterContext* ctx);
enum class ExpLogFunction : uint8_t { kExp, kExpm1, kLog, kLog10, kLog1p, kLog2, kSqrt };
Status ApplyExpLogSqrt(InterpreterContext* ctx, ExpLogFunction function);
// reallog and realsqrt: the real part only, NaN outside the real domain.
enum class RealOnlyFunction : uint8_t { kRealLog, kRealSqrt };
Status ApplyRealLogSqrt(InterpreterContext* ctx, RealOnlyFunction function);
enum class TrigFunction : uint8_t {
  kSin, kCos, kTan, kSec, kCsc, kCot, kAsin, kAcos, kAtan, kAsec, kAcsc, kAcot, kSinc,
};
Status ApplyTrigFunction(InterpreterContext* ctx, TrigFunction function);
enum class HyperbolicFunction : uint8_t {
  kSinh, kCosh, kTanh, kSech, kCsch, kCoth, kAsinh, kAcosh, kAtanh, kAsech, kAcsch, kAcoth,
};
Status ApplyHyperbolicFunction(InterpreterContext* ctx, HyperbolicFunction function);
Status atan2(InterpreterContext* ctx);
// The degree builtins (sind ... acscd, atan2d) share the element loop of the
// functions above: the function, or for the inverse forms the inverse of
// the function whose argument is given (kCsc: acscd); an unknown one gives kErrIllegal.
enum class DegreeTrig : uint8_t { kSin, kCos, kTan, kCsc, kSec, kCot };
Status ApplyDegreeTrig(InterpreterContext* ctx, int nargin, int nargout, DegreeTrig function);
Status ApplyInverseDegreeTrig(InterpreterContext* ctx, int nargin, int nargout,
                              DegreeTrig function);
Status atan2d(InterpreterContext* ctx, int nargin, int nargout);

// --- elementwise binary and matrix arithmetic -------------------------------

// The elementwise arithmetic operators; the values are the operator
// characters (mod and realpow have none and take 'o' and 'r').
enum class BinaryOp : char {
  kPlus = '+',
  kMinus = '-',
  kTimes = '*',
  kRDivide = '/',
  kLDivide = '\\',
  kRem = '%',
  kMod = 'o',
  kPower = '^',
  kRealPow = 'r',
};
Status ElementwiseBinaryOp(InterpreterContext* ctx, BinaryOp op);
// Whether a op b of real doubles, each a scalar or n elements, is real:
// false for a power that takes a negative (or NaN) base to an exponent that
// is not integral.
bool IsRealDoubleResult(BinaryOp op, const double* a, const double* b, int64_t n, bool aScalar,
                        bool bScalar);
// a op b of such operands, whose result is real, written into out (n
// elements), which is one of the operands or overlaps neither.
void CombineRealDoublesInto(BinaryOp op, double* out, const double* a, const double* b, int64_t n,
                            bool aScalar, bool bScalar);
Status complex(InterpreterContext* ctx);
Status imag(InterpreterContext* ctx);
Status swapbytes(InterpreterContext* ctx);
Status mtimes(InterpreterContext* ctx);
Status mrdivide(InterpreterContext* ctx);
Status mldivide(InterpreterContext* ctx);
Status inv(InterpreterContext* ctx);
Status det(InterpreterContext* ctx);
Status mpower(InterpreterContext* ctx);
Status conv(InterpreterContext* ctx, int nargin);
Status conv2(InterpreterContext* ctx, int nargin);
Status deconv(InterpreterContext* ctx, int nargout);
Status filter(InterpreterContext* ctx, int nargin, int nargout);
Status addpol(InterpreterContext* ctx);

// --- comparisons, logic and tests --------------------------------------------

enum class Comparison : char { kEq = '=', kNe = '~', kLt = '<', kGt = '>', kLe = 'L', kGe = 'G' };
Status CompareElementwise(InterpreterContext* ctx, Comparison comparison);
enum class LogicalOp : char { kAnd = '&', kOr = '|', kXor = '^' };
Status CombineLogical(InterpreterContext* ctx, LogicalOp op);
Status not_(InterpreterContext* ctx);
// same and unsame: whether the two values are identical cell for cell, or not.
enum class SameTest : uint8_t { kSame = 0, kUnsame = 1 };
Status TestSameValue(InterpreterContext* ctx, SameTest selector);
Status isequal(InterpreterContext* ctx, int nargin);
Status ischar(InterpreterContext* ctx);
Status islogical(InterpreterContext* ctx);
Status isnumeric(InterpreterContext* ctx);
Status isfloat(InterpreterContext* ctx);
Status isinteger(InterpreterContext* ctx);
Status isscalar(InterpreterContext* ctx);
enum class ShapeTest : char { kVector = 'v', kColumn = 'c', kRow = 'r', kMatrix = 'm' };
Status TestArrayShape(InterpreterContext* ctx, ShapeTest selector);
enum class FloatClassTest : char { kFinite = 'f', kInf = 'i', kNan = 'n' };
Status TestFloatClass(InterpreterContext* ctx, FloatClassTest selector);
enum class CharClassTest : char { kLetter = 'l', kDigit = 'd', kSpace = 's' };
Status TestCharClass(InterpreterContext* ctx, CharClassTest selector);
Status isempty(InterpreterContext* ctx);

// --- construction ---------------------------------------------------------------

enum class ConstantFill : char { kZeros = 'z', kOnes = 'o', kEye = 'e' };
Status BuildConstantArray(InterpreterContext* ctx, ConstantFill selector, int nargin);
Status cell(InterpreterContext* ctx, int nargin);
enum class LogicalFill : char { kTrue = 't', kFalse = 'f' };
Status BuildLogicalArray(InterpreterContext* ctx, int nargin, LogicalFill selector);
enum class FloatConstant : char {
  kInf = 'i',
  kNan = 'n',
  kRealmin = 'm',
  kRealmax = 'M',
  kFlintmax = 'f',
};
Status PushFloatConstant(InterpreterContext* ctx, FloatConstant letter, int nargin);
Status eps(InterpreterContext* ctx, int nargin);
// rand and randn.
enum class RandomDistribution : uint8_t { kUniform = 0, kNormal = 1 };
Status DrawRandomArray(InterpreterContext* ctx, RandomDistribution selector, int nargin);
Status randi(InterpreterContext* ctx, int nargin);
Status rng(InterpreterContext* ctx, int nargin, int nargout);
// Pushes start:step:end, element k being start + k·step (single_flag
// nonzero: a single array).
Status PushRealRange(InterpreterContext* ctx, double start, double step, double end,
                     int single_flag);
// The complex form: the leading points start + k step whose offset to end
// does not point against step.
Status PushComplexRange(InterpreterContext* ctx, double startRe, double startIm, double stepRe,
                        double stepIm, double endRe, double endIm, int single_flag);
Status colon(InterpreterContext* ctx, int nargin);
Status magic(InterpreterContext* ctx);
// Fills n x n doubles (row by row) with the magic square of order n >= 1;
// ends early, the square incomplete, when the call's stop test says so.
void BuildMagicSquare(int32_t n, double* square);
// Fills the odd order m square inside a block whose rows hold rowLength
// elements.
void BuildOddMagicSquare(int32_t m, double* block, int32_t rowLength);
enum class GridKind : uint8_t { kNdgrid = 0, kMeshgrid = 1 };
Status BuildGrid(InterpreterContext* ctx, int nargin, int nargout, GridKind selector);
// linspace and logspace.
enum class Spacing : uint8_t { kLinear = 0, kLogarithmic = 1 };
Status BuildSpacedVector(InterpreterContext* ctx, int nargin, Spacing selector);
Status sub2ind(InterpreterContext* ctx, int nargin);
Status ind2sub(InterpreterContext* ctx, int nargout);

// --- reductions -----------------------------------------------------------------

enum class AnyAllTest : uint8_t { kAny = 0, kAll = 1 };
Status TestAnyAll(InterpreterContext* ctx, AnyAllTest selector, int nargin);
enum class ReduceKind : char {
  kSum = 's',
  kProd = 'p',
  kMean = 'm',
  kMedian = 'd',
  kVar = 'v',
  kStd = 't',
  kMoment = 'M',
  kSkewness = 'e',
  kKurtosis = 'k',
};
Status ReduceStatistic(InterpreterContext* ctx, ReduceKind code, int nargin);
// Median of count doubles stride elements apart (the first NaN when there is
// one; 0 for none). Reorders the elements.
double MedianOfStrided(double* first, int64_t stride, int64_t count);
enum class AccumulateKind : uint8_t { kCumsum = 0, kCumprod = 1, kCummax = 2, kCummin = 3 };
Status AccumulateAlongDim(InterpreterContext* ctx, int nargin, AccumulateKind selector);
enum class Extremum : uint8_t { kMin = 0, kMax = 1 };
Status ComputeMinMax(InterpreterContext* ctx, int nargin, Extremum selector, int nargout);
Status find(InterpreterContext* ctx, int nargin, int nargout);
Status nnz(InterpreterContext* ctx);
Status cov(InterpreterContext* ctx, int nargin);
// gram (c x c, row by row) = xᵀ·x for the real n x c matrix x (row by row),
// at least its lower triangle, asking the stop test of long builtins as it
// goes: 0 or the test's status. The library lapack declares its BLAS
// routine when it installs; cov calls it while the library's feature
// marker "=lapack" is present in the calling context.
using GramRoutine = Status (*)(InterpreterContext* ctx, int32_t n, int32_t c, const double* x,
                               double* gram);
void DeclareGramRoutine(GramRoutine routine);
Status trace(InterpreterContext* ctx);
Status cross(InterpreterContext* ctx, int nargin);
Status dot(InterpreterContext* ctx, int nargin);
Status diff(InterpreterContext* ctx, int nargin);

// --- shape and rearrangement ------------------------------------------------------

Status ndims(InterpreterContext* ctx);
// Turns the cell array on top into the list of its cells, in place.
void ConvertCellToListInPlace(InterpreterContext* ctx);
Status size(InterpreterContext* ctx, int nargin, int nargout);
enum class CountKind : uint8_t { kLength = 0, kNumel = 1 };
Status PushLengthOrNumel(InterpreterContext* ctx, CountKind selector);
// reshape with nargin arguments (n >= 2; 1: one column).
Status ReshapeArray(InterpreterContext* ctx, int nargin);
// squeeze: drops the singleton dimensions of the array on top.
Status Squeeze(InterpreterContext* ctx);
// permute and ipermute.
enum class PermuteDirection : uint8_t { kForward = 0, kInverse = 1 };
Status PermuteDims(InterpreterContext* ctx, PermuteDirection selector);
Status TransposeArray(InterpreterContext* ctx);
Status fliplr(InterpreterContext* ctx);
enum class FlipKind : uint8_t { kFlipdim = 0, kFlipud = 1, kFliplr = 2 };
Status FlipAlongDim(InterpreterContext* ctx, FlipKind selector);
// tril and triu.
enum class Triangle : char { kLower = 'l', kUpper = 'u' };
Status ExtractTriangle(InterpreterContext* ctx, int nargin, Triangle selector);
Status rot90(InterpreterContext* ctx, int nargin);
Status diag(InterpreterContext* ctx, int nargin);
Status repmat(InterpreterContext* ctx, int nargin);
Status kron(InterpreterContext* ctx);

// --- sorting and sets -------------------------------------------------------------

Status sort(InterpreterContext* ctx, int nargin, int nargout);
Status unique(InterpreterContext* ctx, int nargout);
Status union_(InterpreterContext* ctx, int nargout);
Status intersect(InterpreterContext* ctx, int nargout);
Status setdiff(InterpreterContext* ctx, int nargout);
Status setxor(InterpreterContext* ctx, int nargout);
Status ismember(InterpreterContext* ctx, int nargout);

// Order of the elements at indices i and j: -1 when i sorts first, 1 when
// j does, 0 when they are equal in the order.
typedef int (*ElementComparator)(int32_t i, int32_t j, void* user);

void ShellSortInts(int32_t* values, int count);
void ShellSortIntPairs(int32_t* keys, int32_t* companions, int count);
// Fills indices with 0..n-1 and sorts them stably by compare (negated when
// descending is nonzero); a stop test ends it as in the other sorts (false).
bool ShellSortIndicesByCompare(int n, ElementComparator compare, int32_t* indices, void* user,
                               int descending, const SortStop* stop = nullptr);

// User data of the array comparators below: element i lies at firstElement
// + i * elementStride (in elements); imagParts holds the imaginary parts of
// a complex single vector (null otherwise); nanLast is 1 for an ascending
// sort and 0 for a descending one (whose negated order then also puts NaN
// last).
struct ElementCompareContext {
  const void* firstElement;
  const void* imagParts;
  uint8_t nanLast;
  int32_t elementStride;
};
int CompareUint8Elements(int32_t i, int32_t j, void* user);
int CompareUint16Elements(int32_t i, int32_t j, void* user);
int CompareUint32Elements(int32_t i, int32_t j, void* user);
int CompareUint64Elements(int32_t i, int32_t j, void* user);
int CompareInt8Elements(int32_t i, int32_t j, void* user);
int CompareInt16Elements(int32_t i, int32_t j, void* user);
int CompareInt32Elements(int32_t i, int32_t j, void* user);
int CompareInt64Elements(int32_t i, int32_t j, void* user);
int CompareSingleElements(int32_t i, int32_t j, void* user);
// Strings lying on the value stack: user is the context, item i at depth
// i + 1. Returns the opposite of their order (1 when item i comes first).
int CompareStringElements(int32_t i, int32_t j, void* user);
// The comparator of an integer-coded element code (char and logical
// included); null for other codes.
ElementComparator IntegerComparatorFor(int32_t code);

// --- concatenation and lists ------------------------------------------------------

// dimension: 2 horizontal, 1 vertical, -1 taken from the first of the n values
Status ConcatenateValues(InterpreterContext* ctx, int n, int dimension);
Status join(InterpreterContext* ctx, int n);
Status prependtolist(InterpreterContext* ctx, int n);
Status makelist(InterpreterContext* ctx, int n);
Status structmerge(InterpreterContext* ctx);
// Replaces the structure or structure array on top by one whose fields are
// exactly keys[0 .. count - 1] in that order (missing ones become []). The
// keys must not lie in or above the top value.
Status ConformStructFields(InterpreterContext* ctx, const KeyId* keys, int32_t count);

// --- conversions and strings ------------------------------------------------------

enum class NumericConversion : uint8_t { kCast = 0, kTypecast = 1 };
Status ConvertNumericClass(InterpreterContext* ctx, NumericConversion selector);
Status ConvertToChar(InterpreterContext* ctx, int n);
enum class LetterCase : char { kUpper = 'u', kLower = 'l' };
Status ConvertCase(InterpreterContext* ctx, LetterCase selector);
// strcmp and strcmpi.
enum class StringMatch : uint8_t { kExact = 0, kIgnoreCase = 1 };
Status CompareStrings(InterpreterContext* ctx, int nargin, StringMatch selector);
Status strfind(InterpreterContext* ctx);
Status strrep(InterpreterContext* ctx);
Status strmatch(InterpreterContext* ctx, int nargin);
Status strtok(InterpreterContext* ctx, int nargin, int nargout);
// deblank (trailing blanks) and strtrim (leading and trailing white space).
enum class BlankTrim : uint8_t { kTrailing = 0, kBoth = 1 };
Status TrimBlanks(InterpreterContext* ctx, BlankTrim selector);

}  // namespace kx
