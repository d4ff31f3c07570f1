// Benchmark baseline: the n reduced matrices built and decomposed exactly as
// the package's core does it, and nothing else (no scores, no coefficients,
// no result). Compiled for the benchmark only, with the core's Armadillo
// configuration.
#include "pcnet.h"

#include <R.h>
#include <Rinternals.h>

#include <string>

namespace {

void decompose_all(const arma::mat& X) {
  const arma::uword n = X.n_cols;
  for (arma::uword i = 0; i < n; ++i) {
    arma::mat Xi(X.n_rows, n - 1, arma::fill::zeros);
    arma::uword k = 0;
    for (arma::uword j = 0; j < n; ++j) {
      if (j == i) continue;
      Xi.col(k) = X.col(j);
      ++k;
    }
    const arma::uword p = std::min(Xi.n_rows, Xi.n_cols);
    arma::mat U;
    arma::vec s;
    arma::mat V;
    arma::svd_econ(U, s, V, Xi, 'b', p > pcnet_dc_max_rank ? "std" : "dc");
  }
}

}  // namespace

extern "C" SEXP bench_bare(SEXP x) {
  std::string failure;
  try {
    const int* dim = INTEGER(Rf_getAttrib(x, R_DimSymbol));
    const arma::mat X(REAL(x), dim[0], dim[1], false, true);
    decompose_all(X);
  } catch (const std::exception& e) {
    failure = e.what();
  }
  if (!failure.empty()) Rf_error("%s", failure.c_str());
  return R_NilValue;
}
