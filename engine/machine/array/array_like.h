// Allocation of a new array in the class of an existing one: the operations
// that move elements (rotation, diagonals, permutation, replication, find's
// values) give their result the argument's class and kind, char staying char
// and logical staying logical.
#pragma once

#include <cstdint>

#include "engine/machine_tables/context_fwd.h"
#include "engine/machine/array/array_support.h"
#include "engine/status/status.h"

namespace kx {

// Pushes an uninitialised array of the given dimensions in the class, element
// code and kind of like; complex (double and single only) gives the imaginary
// block in *im. Dimensions follow the allocators' rules (a zero dimension
// gives the class's 0x0 value, two double dimensions a plain matrix).
Status AllocArrayLike(InterpreterContext* ctx, const ArrayView& like, int32_t ndims,
                      const int32_t* dims, bool complex, void** re, void** im);

// The same, with every element (both parts) set to the class's zero.
Status AllocZeroArrayLike(InterpreterContext* ctx, const ArrayView& like, int32_t ndims,
                          const int32_t* dims, bool complex, void** re, void** im);

// Storage strides of a shape stored row by row in 2-D pages: dimension 1
// steps by 1, dimension 0 by the column count, dimension k >= 2 by the
// product of the dimensions before it.
void StorageStrides(int32_t ndims, const int32_t* dims, int64_t* strides);

}  // namespace kx
