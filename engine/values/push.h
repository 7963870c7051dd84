// Pushing results: every pusher appends exactly one value or fails without
// side effects (1 descriptor stack full, 3 data stack full or too large,
// 110 object too large, 46 bad element size). Allocators leave the element
// data for the caller to fill and produce the normalised shapes:
// trailing unit dimensions dropped while more than two remain, one dimension
// d meaning [d 1], none meaning [1 1], a zero dimension giving the class's
// 0x0 value, double arrays of at most two dimensions as plain matrices.
#pragma once

#include <cstdint>

#include "engine/machine_tables/context_fwd.h"
#include "engine/status/status.h"

namespace kx {

// Removes the m values directly under the top n values. A long move that
// the call's stop test or untrusted code's spent budget stops leaves n empty
// matrices in the results' place and answers that status, which stays with
// the call: a caller that drops it is still ended at its next check.
Status DropBelowResults(InterpreterContext* ctx, int n, int m);
// Pops the top n values.
void PopValues(InterpreterContext* ctx, int n);

Status PushEmptyMatrix(InterpreterContext* ctx);
Status PushVoid(InterpreterContext* ctx);
Status PushNamedArgKey(InterpreterContext* ctx, KeyId key);
Status PushResumeMarker(InterpreterContext* ctx, int32_t state);
Status PushNull(InterpreterContext* ctx);
Status PushRealScalar(InterpreterContext* ctx, double x);
Status PushInf(InterpreterContext* ctx);
Status PushNaN(InterpreterContext* ctx);
Status PushComplexScalar(InterpreterContext* ctx, double re, double im);
Status PushLogicalScalar(InterpreterContext* ctx, uint8_t value);

// Plain rows x cols double matrix; complex (imaginary part right after the
// real part) when im is given and the matrix is not empty.
Status AllocMatrix(InterpreterContext* ctx, int32_t rows, int32_t cols, double** re, double** im);
Status AllocZeroMatrix(InterpreterContext* ctx, bool complex, int32_t rows, int32_t cols);
Status AllocDoubleArray(InterpreterContext* ctx, int32_t ndims, const int32_t* dims, double** re,
                        double** im);
Status AllocSingleArray(InterpreterContext* ctx, int32_t ndims, const int32_t* dims, float** re,
                        float** im);
Status AllocIntegerArray(InterpreterContext* ctx, int32_t ndims, const int32_t* dims,
                         int32_t elementSize, bool isUnsigned, void** data);
Status AllocCharArray(InterpreterContext* ctx, int32_t ndims, const int32_t* dims, char16_t** data);
Status AllocCharRow(InterpreterContext* ctx, int32_t n, char16_t** data);
Status AllocLogicalArray(InterpreterContext* ctx, int32_t ndims, const int32_t* dims,
                         uint8_t** data);
// Typed block of ceil(bytes / 8) cells; the bytes after the length up to the
// cell boundary are zeroed.
Status AllocTypedBlock(InterpreterContext* ctx, int64_t bytes, int32_t kind, void** data);
// Typed block of the running builtin's native class.
Status AllocClassBlock(InterpreterContext* ctx, int64_t bytes, void** data);

// Normalises dimensions for the typed-array allocators: drops trailing unit
// dimensions while more than two remain, [d] -> [d 1], [] -> [1 1]; a
// dimension below 1 gives [0 0]. Returns the new ndims (dims rewritten in
// place; the array must have room for two entries).
int32_t NormalizeDims(int32_t ndims, int32_t* dims);

}  // namespace kx
