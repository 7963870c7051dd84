// The Fortran LAPACK and BLAS routines the library `lapack` calls, with
// their C prototypes: those of lapack.h (hidden string lengths at the end,
// 32-bit integers, LOGICAL as a 32-bit integer), complex double as
// std::complex<double>, and the few routines lapack.h leaves out (the BLAS
// products, ZUNG2R and the deprecated generalised eigenvalue drivers).
//
// The deprecated DGEGV, ZGEGV, DGEQPF and ZGEQPF are used where the
// library exports them (checked when the build is configured); otherwise
// DGGEV, ZGGEV, DGEQP3 and ZGEQP3 stand in, through the wrappers below.
//
// The system library is loaded when a builtin first needs it, not when the
// program starts: a multithreaded BLAS starts its threads as it loads, which
// would cost every start-up, and most programs multiply only scalars. The
// prototypes below only describe the routines; every call goes through an
// address looked up in the loaded library (LAPACK_GLOBAL is redefined at
// the end of this file so that the LAPACK_xxx macros of lapack.h do so too).
// A builtin calls LapackReady() before its first routine.
#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>

#define LAPACK_COMPLEX_CUSTOM
#define lapack_complex_float std::complex<float>
#define lapack_complex_double std::complex<double>
#include <lapack.h>

extern "C" {

void dgemm_(const char* transa, const char* transb, const lapack_int* m, const lapack_int* n,
            const lapack_int* k, const double* alpha, const double* a, const lapack_int* lda,
            const double* b, const lapack_int* ldb, const double* beta, double* c,
            const lapack_int* ldc, size_t, size_t);
void dsyrk_(const char* uplo, const char* trans, const lapack_int* n, const lapack_int* k,
            const double* alpha, const double* a, const lapack_int* lda, const double* beta,
            double* c, const lapack_int* ldc, size_t, size_t);
void zgemm_(const char* transa, const char* transb, const lapack_int* m, const lapack_int* n,
            const lapack_int* k, const lapack_complex_double* alpha,
            const lapack_complex_double* a, const lapack_int* lda,
            const lapack_complex_double* b, const lapack_int* ldb,
            const lapack_complex_double* beta, lapack_complex_double* c, const lapack_int* ldc,
            size_t, size_t);
void zung2r_(const lapack_int* m, const lapack_int* n, const lapack_int* k,
             lapack_complex_double* a, const lapack_int* lda, const lapack_complex_double* tau,
             lapack_complex_double* work, lapack_int* info);
#if KX_LAPACK_HAS_GEGV
void dgegv_(const char* jobvl, const char* jobvr, const lapack_int* n, double* a,
            const lapack_int* lda, double* b, const lapack_int* ldb, double* alphar,
            double* alphai, double* beta, double* vl, const lapack_int* ldvl, double* vr,
            const lapack_int* ldvr, double* work, const lapack_int* lwork, lapack_int* info,
            size_t, size_t);
void zgegv_(const char* jobvl, const char* jobvr, const lapack_int* n, lapack_complex_double* a,
            const lapack_int* lda, lapack_complex_double* b, const lapack_int* ldb,
            lapack_complex_double* alpha, lapack_complex_double* beta, lapack_complex_double* vl,
            const lapack_int* ldvl, lapack_complex_double* vr, const lapack_int* ldvr,
            lapack_complex_double* work, const lapack_int* lwork, double* rwork,
            lapack_int* info, size_t, size_t);
#endif

}  // extern "C"

namespace kx::lapack {

// Loads the system's LAPACK (with its BLAS) once; false when it cannot be
// loaded. Thread-safe.
bool LapackReady();

// The address of a routine of the loaded library. A routine missing from
// it (an installation that does not match the build) stops the program
// with a message: there is no result to give.
void* LapackRoutineAddress(const char* symbol);

}  // namespace kx::lapack

// A routine's address, looked up once per call site, with the routine's
// own prototype.
#define KX_LAPACK_ROUTINE(symbol)                                                           \
  ([]() noexcept {                                                                          \
    static const auto routine =                                                              \
        reinterpret_cast<decltype(&symbol)>(::kx::lapack::LapackRoutineAddress(#symbol));    \
    return routine;                                                                           \
  }())
#undef LAPACK_GLOBAL
#define LAPACK_GLOBAL(lcname, UCNAME) KX_LAPACK_ROUTINE(lcname##_)

namespace kx::lapack {

// Complex double arrays are interleaved doubles.
inline lapack_complex_double* AsComplex(double* p) {
  return reinterpret_cast<lapack_complex_double*>(p);
}

// The SELECT argument of the Schur drivers when nothing is sorted.
inline lapack_logical SelectNone2(const double*, const double*) { return 0; }
inline lapack_logical SelectNone3(const double*, const double*, const double*) { return 0; }
inline lapack_logical SelectNoneComplex1(const lapack_complex_double*) { return 0; }
inline lapack_logical SelectNoneComplex2(const lapack_complex_double*,
                                         const lapack_complex_double*) {
  return 0;
}

// Generalised eigenvalues A·x = λ·B·x: DGEGV, or DGGEV with the same
// arguments.
inline void GeneralisedEigReal(const char* jobvr, lapack_int n, double* a, double* b,
                               double* alphar, double* alphai, double* beta, double* vl, double* vr,
                               lapack_int ldvr, double* work, lapack_int lwork, lapack_int* info) {
  const lapack_int one = 1;
#if KX_LAPACK_HAS_GEGV
  const auto dgegv = KX_LAPACK_ROUTINE(dgegv_);
  dgegv("N", jobvr, &n, a, &n, b, &n, alphar, alphai, beta, vl, &one, vr, &ldvr, work, &lwork, info,
        1, 1);
#else
  LAPACK_dggev("N", jobvr, &n, a, &n, b, &n, alphar, alphai, beta, vl, &one, vr, &ldvr, work,
               &lwork, info);
#endif
}

// ZGEGV, or ZGGEV with the same arguments; rwork 8n doubles.
inline void GeneralisedEigComplex(const char* jobvr, lapack_int n, double* a, double* b,
                                  double* alpha, double* beta, double* vl, double* vr,
                                  lapack_int ldvr, double* work, lapack_int lwork, double* rwork,
                                  lapack_int* info) {
  const lapack_int one = 1;
#if KX_LAPACK_HAS_GEGV
  const auto zgegv = KX_LAPACK_ROUTINE(zgegv_);
  zgegv("N", jobvr, &n, AsComplex(a), &n, AsComplex(b), &n, AsComplex(alpha), AsComplex(beta),
        AsComplex(vl), &one, AsComplex(vr), &ldvr, AsComplex(work), &lwork, rwork, info, 1, 1);
#else
  LAPACK_zggev("N", jobvr, &n, AsComplex(a), &n, AsComplex(b), &n, AsComplex(alpha),
               AsComplex(beta), AsComplex(vl), &one, AsComplex(vr), &ldvr, AsComplex(work), &lwork,
               rwork, info);
#endif
}

// QR with column pivoting, every column free (jpvt all 0 on entry):
// DGEQPF (work 3n), or DGEQP3 with the workspace given.
inline void PivotedQrReal(lapack_int m, lapack_int n, double* a, lapack_int* jpvt, double* tau,
                          double* work, lapack_int lwork, lapack_int* info) {
#if KX_LAPACK_HAS_GEQPF
  (void)lwork;
  LAPACK_dgeqpf(&m, &n, a, &m, jpvt, tau, work, info);
#else
  LAPACK_dgeqp3(&m, &n, a, &m, jpvt, tau, work, &lwork, info);
#endif
}

// ZGEQPF (work n complex, rwork 2n), or ZGEQP3.
inline void PivotedQrComplex(lapack_int m, lapack_int n, double* a, lapack_int* jpvt, double* tau,
                             double* work, lapack_int lwork, double* rwork, lapack_int* info) {
#if KX_LAPACK_HAS_GEQPF
  (void)lwork;
  LAPACK_zgeqpf(&m, &n, AsComplex(a), &m, jpvt, AsComplex(tau), AsComplex(work), rwork, info);
#else
  LAPACK_zgeqp3(&m, &n, AsComplex(a), &m, jpvt, AsComplex(tau), AsComplex(work), &lwork, rwork,
                info);
#endif
}

}  // namespace kx::lapack
