// The dense linear-algebra kernels, the entry points that the builtins and
// the other libraries (polynomials, roots, triangulation, control design)
// call directly. Plain functions over raw double arrays stored row by row,
// complex ones split into real and imaginary blocks; they allocate nothing,
// raise no errors and keep no state (the conventions of elimination.h).
// Work sizes are computed in 64 bits: a caller compares them with the room
// it has and refuses with error 3 ("ZPA:dataOverflow") when it is short.
// Iterative kernels return false only when their fixed budget ran out; the
// callers report error 9 ("ZPA:noConvergence").
#pragma once

#include "lib/linalg/balance.h"
#include "lib/linalg/char_poly.h"
#include "lib/linalg/cholesky.h"
#include "lib/linalg/elimination.h"
#include "lib/linalg/hessenberg_eig.h"
#include "lib/linalg/householder.h"
#include "lib/linalg/jacobi_eig.h"
#include "lib/linalg/lu.h"
#include "lib/linalg/matrix_exp.h"
#include "lib/linalg/matrix_function.h"
#include "lib/linalg/matrix_product.h"
#include "lib/linalg/poly_roots.h"
#include "lib/linalg/qr.h"
#include "lib/linalg/schur_complex.h"
#include "lib/linalg/schur_real.h"
#include "lib/linalg/svd.h"
#include "lib/linalg/sylvester.h"
