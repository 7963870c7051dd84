// Operations of the array library that are not built yet: each answers
// kErrNotSupported so that the machine and every program link. An entry
// leaves this file when its operation is implemented.

#include "engine/core/status.h"
#include "lib/array/array_ops.h"

namespace kx {

int complex(InterpreterContext*) { return kErrNotSupported; }
int imag(InterpreterContext*) { return kErrNotSupported; }
int mtimes(InterpreterContext*) { return kErrNotSupported; }
int mrdivide(InterpreterContext*) { return kErrNotSupported; }
int mldivide(InterpreterContext*) { return kErrNotSupported; }
int inv(InterpreterContext*) { return kErrNotSupported; }
int det(InterpreterContext*) { return kErrNotSupported; }
int mpower(InterpreterContext*) { return kErrNotSupported; }
int conv(InterpreterContext*, int) { return kErrNotSupported; }
int conv2(InterpreterContext*, int) { return kErrNotSupported; }
int deconv(InterpreterContext*, int) { return kErrNotSupported; }
int filter(InterpreterContext*, int, int) { return kErrNotSupported; }
int addpol(InterpreterContext*) { return kErrNotSupported; }
int isequal(InterpreterContext*, int) { return kErrNotSupported; }
int isempty(InterpreterContext*) { return kErrNotSupported; }
int BuildConstantArray(InterpreterContext*, char, int) { return kErrNotSupported; }
int cell(InterpreterContext*, int) { return kErrNotSupported; }
int DrawRandomArray(InterpreterContext*, int, int) { return kErrNotSupported; }
int randi(InterpreterContext*, int) { return kErrNotSupported; }
int rng(InterpreterContext*, int, int) { return kErrNotSupported; }
int colon(InterpreterContext*, int) { return kErrNotSupported; }
int magic(InterpreterContext*) { return kErrNotSupported; }
int BuildGrid(InterpreterContext*, int, int, int) { return kErrNotSupported; }
int BuildSpacedVector(InterpreterContext*, int, int) { return kErrNotSupported; }
int sub2ind(InterpreterContext*, int) { return kErrNotSupported; }
int ind2sub(InterpreterContext*, int) { return kErrNotSupported; }
int ReduceStatistic(InterpreterContext*, char, int) { return kErrNotSupported; }
int AccumulateAlongDim(InterpreterContext*, int, int) { return kErrNotSupported; }
int ComputeMinMax(InterpreterContext*, int, int, int) { return kErrNotSupported; }
int find(InterpreterContext*, int, int) { return kErrNotSupported; }
int nnz(InterpreterContext*) { return kErrNotSupported; }
int cov(InterpreterContext*, int) { return kErrNotSupported; }
int trace(InterpreterContext*) { return kErrNotSupported; }
int cross(InterpreterContext*, int) { return kErrNotSupported; }
int dot(InterpreterContext*, int) { return kErrNotSupported; }
int diff(InterpreterContext*, int) { return kErrNotSupported; }
int ndims(InterpreterContext*) { return kErrNotSupported; }
int size(InterpreterContext*, int, int) { return kErrNotSupported; }
int PushLengthOrNumel(InterpreterContext*, int) { return kErrNotSupported; }
int ReshapeArray(InterpreterContext*, int) { return kErrNotSupported; }
int PermuteDims(InterpreterContext*, int) { return kErrNotSupported; }
int TransposeArray(InterpreterContext*) { return kErrNotSupported; }
int fliplr(InterpreterContext*) { return kErrNotSupported; }
int FlipAlongDim(InterpreterContext*, int) { return kErrNotSupported; }
int ExtractTriangle(InterpreterContext*, int, char) { return kErrNotSupported; }
int rot90(InterpreterContext*, int) { return kErrNotSupported; }
int diag(InterpreterContext*, int) { return kErrNotSupported; }
int repmat(InterpreterContext*, int) { return kErrNotSupported; }
int kron(InterpreterContext*) { return kErrNotSupported; }
int sort(InterpreterContext*, int, int) { return kErrNotSupported; }
int unique(InterpreterContext*, int) { return kErrNotSupported; }
int union_(InterpreterContext*, int) { return kErrNotSupported; }
int intersect(InterpreterContext*, int) { return kErrNotSupported; }
int setdiff(InterpreterContext*, int) { return kErrNotSupported; }
int setxor(InterpreterContext*, int) { return kErrNotSupported; }
int ismember(InterpreterContext*, int) { return kErrNotSupported; }
int join(InterpreterContext*, int) { return kErrNotSupported; }
int prependtolist(InterpreterContext*, int) { return kErrNotSupported; }
int structmerge(InterpreterContext*) { return kErrNotSupported; }
int ConvertCase(InterpreterContext*, char) { return kErrNotSupported; }
int CompareStrings(InterpreterContext*, int, int) { return kErrNotSupported; }
int strfind(InterpreterContext*) { return kErrNotSupported; }
int strrep(InterpreterContext*) { return kErrNotSupported; }
int strmatch(InterpreterContext*, int) { return kErrNotSupported; }
int strtok(InterpreterContext*, int, int) { return kErrNotSupported; }
int TrimBlanks(InterpreterContext*, int) { return kErrNotSupported; }

}  // namespace kx
