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

#include "engine/core/context.h"
#include "engine/array/kernels/shell_sort.h"

namespace kx {

// --- elementwise unary -------------------------------------------------------

int uplus(InterpreterContext* ctx);
int uminus(InterpreterContext* ctx);
int conj(InterpreterContext* ctx);
int abs(InterpreterContext* ctx);
int angle(InterpreterContext* ctx);
int sign(InterpreterContext* ctx);
enum class Rounding : uint8_t { kFix, kFloor, kCeil, kRound };
int RoundElementwise(InterpreterContext* ctx, Rounding rounding);
int roundn(InterpreterContext* ctx);
enum class ExpLogFunction : uint8_t { kExp, kExpm1, kLog, kLog10, kLog1p, kLog2, kSqrt };
int ApplyExpLogSqrt(InterpreterContext* ctx, ExpLogFunction function);
// reallog and realsqrt: the real part only, NaN outside the real domain.
enum class RealOnlyFunction : uint8_t { kRealLog, kRealSqrt };
int ApplyRealLogSqrt(InterpreterContext* ctx, RealOnlyFunction function);
enum class TrigFunction : uint8_t {
  kSin, kCos, kTan, kSec, kCsc, kCot, kAsin, kAcos, kAtan, kAsec, kAcsc, kAcot, kSinc,
};
int ApplyTrigFunction(InterpreterContext* ctx, TrigFunction function);
enum class HyperbolicFunction : uint8_t {
  kSinh, kCosh, kTanh, kSech, kCsch, kCoth, kAsinh, kAcosh, kAtanh, kAsech, kAcsch, kAcoth,
};
int ApplyHyperbolicFunction(InterpreterContext* ctx, HyperbolicFunction function);
int atan2(InterpreterContext* ctx);
// The degree builtins (sind ... acscd, atan2d) share the element loop of the
// functions above: the function, or for the inverse forms the inverse of
// the function whose argument is given (kCsc: acscd); an unknown one gives 12.
enum class DegreeTrig : uint8_t { kSin, kCos, kTan, kCsc, kSec, kCot };
int ApplyDegreeTrig(InterpreterContext* ctx, int nargin, int nargout, DegreeTrig function);
int ApplyInverseDegreeTrig(InterpreterContext* ctx, int nargin, int nargout,
                           DegreeTrig function);
int atan2d(InterpreterContext* ctx, int nargin, int nargout, char code);

// --- elementwise binary and matrix arithmetic -------------------------------

// '+' plus, '-' minus, '*' times, '/' rdivide, '\\' ldivide, '%' rem,
// 'o' mod, '^' power, 'r' realpow
int ElementwiseBinaryOp(InterpreterContext* ctx, char op);
int complex(InterpreterContext* ctx);
int imag(InterpreterContext* ctx);
int swapbytes(InterpreterContext* ctx);
int mtimes(InterpreterContext* ctx);
int mrdivide(InterpreterContext* ctx);
int mldivide(InterpreterContext* ctx);
int inv(InterpreterContext* ctx);
int det(InterpreterContext* ctx);
int mpower(InterpreterContext* ctx);
int conv(InterpreterContext* ctx, int nargin);
int conv2(InterpreterContext* ctx, int nargin);
int deconv(InterpreterContext* ctx, int nargout);
int filter(InterpreterContext* ctx, int nargin, int nargout);
int addpol(InterpreterContext* ctx);

// --- comparisons, logic and tests --------------------------------------------

// '=' eq, '~' ne, '<' lt, '>' gt, 'L' le, 'G' ge
int CompareElementwise(InterpreterContext* ctx, char comparison);
// '&' and, '|' or, '^' xor
int CombineLogical(InterpreterContext* ctx, char op);
int not_(InterpreterContext* ctx);
// 0 same, 1 unsame
int TestSameValue(InterpreterContext* ctx, int selector);
int isequal(InterpreterContext* ctx, int nargin);
int ischar(InterpreterContext* ctx);
int islogical(InterpreterContext* ctx);
int isnumeric(InterpreterContext* ctx);
int isfloat(InterpreterContext* ctx);
int isinteger(InterpreterContext* ctx);
int isscalar(InterpreterContext* ctx);
// 'v' isvector, 'c' iscolumn, 'r' isrow, 'm' ismatrix
int TestArrayShape(InterpreterContext* ctx, char selector);
// 'f' isfinite, 'i' isinf, 'n' isnan
int TestFloatClass(InterpreterContext* ctx, char selector);
// 'l' isletter, 'd' isdigit, 's' isspace
int TestCharClass(InterpreterContext* ctx, char selector);
int isempty(InterpreterContext* ctx);

// --- construction ---------------------------------------------------------------

// 'z' zeros, 'o' ones, 'e' eye
int BuildConstantArray(InterpreterContext* ctx, char selector, int nargin);
int cell(InterpreterContext* ctx, int nargin);
// 't' true, 'f' false
int BuildLogicalArray(InterpreterContext* ctx, int nargin, char selector);
// 'i' inf, 'n' nan, 'm' realmin, 'M' realmax, 'f' flintmax
int PushFloatConstant(InterpreterContext* ctx, char letter, int nargin);
int eps(InterpreterContext* ctx, int nargin);
// 0 rand, 1 randn
int DrawRandomArray(InterpreterContext* ctx, int selector, int nargin);
int randi(InterpreterContext* ctx, int nargin);
int rng(InterpreterContext* ctx, int nargin, int nargout);
// Pushes start, start+step, ... (single_flag nonzero: a single array).
int PushRealRange(InterpreterContext* ctx, double start, double step, double end,
                  int single_flag);
// The complex form: the leading points start + k step whose offset to end
// does not point against step.
int PushComplexRange(InterpreterContext* ctx, double startRe, double startIm, double stepRe,
                     double stepIm, double endRe, double endIm, int single_flag);
int colon(InterpreterContext* ctx, int nargin);
int magic(InterpreterContext* ctx);
// Fills n x n doubles (row by row) with the magic square of order n >= 1.
void BuildMagicSquare(int32_t n, double* square);
// Fills the odd order m square inside a block whose rows hold rowLength
// elements.
void BuildOddMagicSquare(int32_t m, double* block, int32_t rowLength);
// 0 ndgrid, 1 meshgrid
int BuildGrid(InterpreterContext* ctx, int nargin, int nargout, int selector);
// 0 linspace, 1 logspace
int BuildSpacedVector(InterpreterContext* ctx, int nargin, int selector);
int sub2ind(InterpreterContext* ctx, int nargin);
int ind2sub(InterpreterContext* ctx, int nargout);

// --- reductions -----------------------------------------------------------------

// 0 any, 1 all
int TestAnyAll(InterpreterContext* ctx, int selector, int nargin);
// 's' sum, 'p' prod, 'm' mean, 'd' median, 'v' var, 't' std, 'M' moment,
// 'e' skewness, 'k' kurtosis
int ReduceStatistic(InterpreterContext* ctx, char code, int nargin);
// Median of count doubles stride elements apart (the first NaN when there is
// one; 0 for none). Reorders the elements.
double MedianOfStrided(double* first, int64_t stride, int64_t count);
// 0 cumsum, 1 cumprod, 2 cummax, 3 cummin
int AccumulateAlongDim(InterpreterContext* ctx, int nargin, int selector);
// 0 min, 1 max
int ComputeMinMax(InterpreterContext* ctx, int nargin, int selector, int nargout);
int find(InterpreterContext* ctx, int nargin, int nargout);
int nnz(InterpreterContext* ctx);
int cov(InterpreterContext* ctx, int nargin);
int trace(InterpreterContext* ctx);
int cross(InterpreterContext* ctx, int nargin);
int dot(InterpreterContext* ctx, int nargin);
int diff(InterpreterContext* ctx, int nargin);

// --- shape and rearrangement ------------------------------------------------------

int ndims(InterpreterContext* ctx);
// Turns the cell array on top into the list of its cells, in place.
void ConvertCellToListInPlace(InterpreterContext* ctx);
int size(InterpreterContext* ctx, int nargin, int nargout);
// 0 length, 1 numel
int PushLengthOrNumel(InterpreterContext* ctx, int selector);
// n >= 2 reshape with n arguments, 1 one column, -1 squeeze
int ReshapeArray(InterpreterContext* ctx, int selector);
// 0 permute, 1 ipermute
int PermuteDims(InterpreterContext* ctx, int selector);
int TransposeArray(InterpreterContext* ctx);
int fliplr(InterpreterContext* ctx);
// 1 flipud, 0 flipdim, 2 fliplr
int FlipAlongDim(InterpreterContext* ctx, int selector);
// 'l' tril, 'u' triu
int ExtractTriangle(InterpreterContext* ctx, int nargin, char selector);
int rot90(InterpreterContext* ctx, int nargin);
int diag(InterpreterContext* ctx, int nargin);
int repmat(InterpreterContext* ctx, int nargin);
int kron(InterpreterContext* ctx);

// --- sorting and sets -------------------------------------------------------------

int sort(InterpreterContext* ctx, int nargin, int nargout);
int unique(InterpreterContext* ctx, int nargout);
int union_(InterpreterContext* ctx, int nargout);
int intersect(InterpreterContext* ctx, int nargout);
int setdiff(InterpreterContext* ctx, int nargout);
int setxor(InterpreterContext* ctx, int nargout);
int ismember(InterpreterContext* ctx, int nargout);

// Order of the elements at indices i and j: -1 when i sorts first, 1 when
// j does, 0 when they are equal in the order.
typedef int (*ElementComparator)(int32_t i, int32_t j, void* user);

void ShellSortInts(int32_t* values, int count);
void ShellSortIntPairs(int32_t* keys, int32_t* companions, int count);
// Fills indices with 0..n-1 and sorts them stably by compare (negated when
// descending is nonzero).
void ShellSortIndicesByCompare(int n, ElementComparator compare, int32_t* indices,
                               void* user, int descending);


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
int ConcatenateValues(InterpreterContext* ctx, int n, int dimension);
int join(InterpreterContext* ctx, int n);
int prependtolist(InterpreterContext* ctx, int n);
int makelist(InterpreterContext* ctx, int n);
int structmerge(InterpreterContext* ctx);
// Replaces the structure or structure array on top by one whose fields are
// exactly keys[0 .. count - 1] in that order (missing ones become []). The
// keys must not lie in or above the top value.
int ConformStructFields(InterpreterContext* ctx, const KeyId* keys, int32_t count);

// --- conversions and strings ------------------------------------------------------

// 0 cast, 1 typecast
int ConvertNumericClass(InterpreterContext* ctx, int selector);
int ConvertToChar(InterpreterContext* ctx, int n);
// 'u' upper, 'l' lower
int ConvertCase(InterpreterContext* ctx, char selector);
// 0 strcmp, 1 strcmpi
int CompareStrings(InterpreterContext* ctx, int nargin, int selector);
int strfind(InterpreterContext* ctx);
int strrep(InterpreterContext* ctx);
int strmatch(InterpreterContext* ctx, int nargin);
int strtok(InterpreterContext* ctx, int nargin, int nargout);
// 0 deblank, 1 strtrim
int TrimBlanks(InterpreterContext* ctx, int selector);

}  // namespace kx
