// Principal-component regression network: the numerical core.
//
// This header is the only way the package's sources reach Armadillo, so that
// every unit sees one and the same configuration of it:
//  - 32-bit index words, as RcppArmadillo uses (R's dimensions are 32-bit
//    anyway, and the size limits users see follow from this choice);
//  - run-time argument and bounds checks stay on: they are what validates K;
//  - warnings are silent: a failed decomposition is reported by the
//    component check that follows it, never by printing;
//  - BLAS and LAPACK are called directly (R supplies them at link time).
#ifndef QUENLORIT_PCNET_H
#define QUENLORIT_PCNET_H

#if defined(ARMA_64BIT_WORD)
#error "Quenlorit is built with Armadillo's 32-bit index words"
#endif
#ifndef ARMA_32BIT_WORD
#define ARMA_32BIT_WORD 1
#endif
#ifndef ARMA_WARN_LEVEL
#define ARMA_WARN_LEVEL 0
#endif
#ifndef ARMA_DONT_USE_WRAPPER
#define ARMA_DONT_USE_WRAPPER
#endif
#ifndef ARMA_USE_LAPACK
#define ARMA_USE_LAPACK
#endif
#ifndef ARMA_USE_BLAS
#define ARMA_USE_BLAS
#endif
#ifndef ARMA_DONT_USE_OPENMP
#define ARMA_DONT_USE_OPENMP
#endif

#include <armadillo>

// Column counts at or below this use divide and conquer (LAPACK dgesdd);
// above it the standard algorithm (dgesvd), whose workspace stays linear in
// the smaller dimension instead of quadratic.
constexpr arma::uword pcnet_dc_max_rank = 23000;

// Returns the n x (n - 1) coefficient matrix B of the columns of X: row i holds
// the coefficients of column i regressed, through the origin, on the K leading
// principal directions of the other columns, listed in ascending column order
// with column i left out. Throws the standard exceptions of Armadillo's checks;
// never writes through X.
#if defined(__GNUC__)
__attribute__((visibility("default")))
#endif
arma::Mat<double> pcNetCoreRcpp(const arma::Mat<double>& X, int K);

#endif
