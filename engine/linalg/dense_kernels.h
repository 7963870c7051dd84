// The dense linear-algebra kernels, the entry points that the builtins and
// the other libraries (polynomials, roots, triangulation, control design)
// call directly. Plain functions over raw double arrays stored row by row,
// complex ones split into real and imaginary blocks; they allocate nothing,
// raise no errors and keep no state (the conventions of elimination.h).
// Work sizes are computed in 64 bits: a caller compares them with the room
// it has and refuses with error kErrDataOverflow ("ZPA:dataOverflow") when it is short.
// Iterative kernels return false only when their fixed budget ran out; the
// callers report error kErrNoConvergence ("ZPA:noConvergence").
#pragma once

#include "engine/linalg/balance.h"
#include "engine/linalg/char_poly.h"
#include "engine/linalg/cholesky.h"
#include "engine/linalg/elimination.h"
#include "engine/linalg/hessenberg_eig.h"
#include "engine/linalg/householder.h"
#include "engine/linalg/jacobi_eig.h"
#include "engine/linalg/lu.h"
#include "engine/linalg/matrix_exp.h"
#include "engine/linalg/matrix_function.h"
#include "engine/linalg/matrix_product.h"
#include "engine/linalg/poly_roots.h"
#include "engine/linalg/qr.h"
#include "engine/linalg/schur_complex.h"
#include "engine/linalg/schur_real.h"
#include "engine/linalg/svd.h"
#include "engine/linalg/sylvester.h"
