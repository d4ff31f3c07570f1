// The core's cases as a standalone program, for builds with sanitizers
// (make check-sanitize). Prints "N passed, N failed" and exits non-zero on a
// failure.
#include "../../src/pcnet.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>

namespace {

// check() is the only writer of both counters; main() turns failed into the exit status.
int passed = 0;
int failed = 0;

void check(bool ok, const std::string& what) {
  if (ok) {
    ++passed;
  } else {
    ++failed;
    std::printf("FAILED: %s\n", what.c_str());
  }
}

// Runs f and checks that it throws E with the given message.
template <typename E>
void check_throws(const std::function<void()>& f, const std::string& message,
                  const std::string& what) {
  // The handler for E comes first. std::out_of_range derives from std::logic_error, so a check for
  // the latter accepts both, and only the exact message tells them apart.
  try {
    f();
    check(false, what + " (no exception)");
  } catch (const E& e) {
    check(message == e.what(), what + " (message: " + e.what() + ")");
  } catch (const std::exception& e) {
    check(false, what + " (other exception: " + e.what() + ")");
  }
}

const std::string cols_message = "Mat::cols(): indices out of bounds or incorrectly used";
const std::string size_message =
    "Mat::init(): requested size is too large; suggest to enable ARMA_64BIT_WORD";

// Least squares through the origin by the normal equations, an answer that
// shares nothing with the decomposition path.
arma::mat ols(const arma::mat& X) {
  const arma::uword n = X.n_cols;
  arma::mat B(n, n - 1);
  for (arma::uword i = 0; i < n; ++i) {
    arma::mat Xi = X;
    Xi.shed_col(i);
    // Xi.t() * Xi must be invertible, so X needs at least n - 1 rows and independent columns; the
    // 40 x 6 case gives 5 x 5 systems.
    const arma::vec b = arma::solve(Xi.t() * Xi, Xi.t() * X.col(i));
    B.row(i) = b.t();
  }
  return B;
}

}  // namespace

int main() {
  // The blocks below draw from one random stream, so adding or reordering draws changes the data
  // of later cases.
  arma::arma_rng::set_seed(7);

  {
    // With one other column the direction is just +1 or -1 and its sign cancels. Here x01 = 15, so
    // B(0, 0) = 15 / 14.25 and B(1, 0) = 15 / 34.25.
    arma::mat X = {{1, 2}, {2, -1}, {3, 0.5}, {4.5, 3}};
    const arma::mat B = pcNetCoreRcpp(X, 1);
    const double x01 = arma::dot(X.col(0), X.col(1));
    check(B.n_rows == 2 && B.n_cols == 1, "n = 2 shape");
    check(std::abs(B(0, 0) - x01 / arma::dot(X.col(1), X.col(1))) < 1e-12 &&
              std::abs(B(1, 0) - x01 / arma::dot(X.col(0), X.col(0))) < 1e-12,
          "n = 2 closed form");
  }
  {
    const arma::mat X = arma::randn<arma::mat>(40, 6);
    const arma::mat B = pcNetCoreRcpp(X, 5);
    check(arma::approx_equal(B, ols(X), "absdiff", 1e-10), "K = n - 1 is least squares");
  }
  {
    // Each reduced matrix is 3 x 7, so V has min(3, 7) = 3 columns and K = 4 asks for one too
    // many.
    const arma::mat X = arma::randn<arma::mat>(3, 8);
    check(pcNetCoreRcpp(X, 3).n_cols == 7, "wide data accept K = m");
    check_throws<std::out_of_range>([&] { pcNetCoreRcpp(X, 4); }, cols_message,
                                    "wide data refuse K = m + 1");
  }
  {
    const arma::mat X = arma::randn<arma::mat>(10, 4);
    // V has 3 columns here. K = 0 wraps to last index 4294967295, while K = 4 gives 3, just past
    // the end.
    for (int K : {0, -1, INT_MIN, 4, INT_MAX}) {
      check_throws<std::out_of_range>([&] { pcNetCoreRcpp(X, K); }, cols_message,
                                      "K = " + std::to_string(K));
    }
  }
  check_throws<std::out_of_range>([] { pcNetCoreRcpp(arma::mat(0, 3), 1); }, cols_message,
                                  "no rows");
  check_throws<std::out_of_range>([] { pcNetCoreRcpp(arma::mat(5, 1, arma::fill::ones), 1); },
                                  cols_message, "one column");
  for (double bad : {NAN, INFINITY, -INFINITY}) {
    arma::mat X = arma::randn<arma::mat>(6, 4);
    // Column 0 is only the target when i = 0, so the throw comes at i = 1, where it enters Xi.
    X(2, 0) = bad;
    check_throws<std::out_of_range>([&] { pcNetCoreRcpp(X, 1); }, cols_message,
                                    "non-finite value in column 0");
  }
  // B would need 65537 * 65536 = 4295032832 elements, above the 32-bit maximum of 4294967295; the
  // input itself holds none.
  check_throws<std::logic_error>([] { pcNetCoreRcpp(arma::mat(0, 65537), 1); }, size_message,
                                 "65537 columns");
  {
    const arma::mat B = pcNetCoreRcpp(arma::mat(4, 0), 1);
    check(B.n_rows == 0 && B.n_cols == 0, "no columns give 0 x 0");
  }
  {
    // Scores and their squared norms are all zero, and 0 / 0 is NaN.
    const arma::mat B = pcNetCoreRcpp(arma::mat(5, 3, arma::fill::zeros), 2);
    check(B.is_finite() == false && B.has_nan(), "all-zero data give NaN");
  }
  {
    arma::mat X = arma::randn<arma::mat>(8, 5);
    X.col(2).zeros();
    const arma::mat B = pcNetCoreRcpp(X, 2);
    // Exact comparison works because y = 0 makes g, and hence L * g, exactly zero.
    check(arma::all(B.row(2) == 0), "zero target column gives zero coefficients");
  }

  std::printf("%d passed, %d failed\n", passed, failed);
  return failed == 0 ? 0 : 1;
}
