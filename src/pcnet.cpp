// The coefficient network, one principal-component regression per column.
#include "pcnet.h"

namespace {

// The other columns of X in ascending order, column i left out.
arma::Mat<double> reduced_matrix(const arma::Mat<double>& X, arma::uword i) {
  arma::Mat<double> Xi(X.n_rows, X.n_cols - 1, arma::fill::zeros);
  arma::uword k = 0;
  for (arma::uword j = 0; j < X.n_cols; ++j) {
    if (j == i) continue;
    Xi.col(k) = X.col(j);
    ++k;
  }
  return Xi;
}

// Coefficients of y on the columns of Xi, keeping the K leading principal
// directions of Xi.
arma::Col<double> pc_regression(const arma::Mat<double>& Xi,
                                const arma::Col<double>& y, int K) {
  const arma::uword p = std::min(Xi.n_rows, Xi.n_cols);

  // svd_econ decomposes its own copy of Xi. On failure (non-finite data, no
  // convergence) V comes back empty and the column check below reports it.
  arma::Mat<double> U;
  arma::Col<double> s;
  arma::Mat<double> V;
  arma::svd_econ(U, s, V, Xi, 'b', p > pcnet_dc_max_rank ? "std" : "dc");

  // K - 1 is formed in the unsigned index type, so K = 0 and every negative K
  // (NA included) fall outside V's columns and fail Armadillo's range check.
  const arma::Mat<double> L = V.cols(0, static_cast<arma::uword>(K) - 1u);
  const arma::Mat<double> S = Xi * L;

  // Squared norms of the scores; no square root, and no guard against zero:
  // a zero score column yields Inf or NaN coefficients, as it should.
  arma::Row<double> d(L.n_cols);
  for (arma::uword k = 0; k < S.n_cols; ++k) {
    d(k) = arma::dot(S.col(k), S.col(k));
  }
  const arma::Mat<double> W = S.each_row() / d;

  const arma::Col<double> g = W.t() * y;
  return L * g;
}

}  // namespace

arma::Mat<double> pcNetCoreRcpp(const arma::Mat<double>& X, int K) {
  const int n = static_cast<int>(X.n_cols);
  // With no columns there is nothing to regress; an empty 0 x 0 result keeps
  // the n - 1 column count from wrapping round in the unsigned index type.
  const int n_coef = n > 0 ? n - 1 : 0;
  arma::Mat<double> B(static_cast<arma::uword>(n), static_cast<arma::uword>(n_coef),
                      arma::fill::zeros);

  for (int i = 0; i < n; ++i) {
    const arma::uword col = static_cast<arma::uword>(i);
    const arma::Col<double> y = X.col(col);
    const arma::Mat<double> Xi = reduced_matrix(X, col);
    const arma::Col<double> b = pc_regression(Xi, y, K);
    B.row(col) = b.t();
  }
  return B;
}
