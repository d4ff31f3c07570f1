// The package's R binding: routine registration and the .Call entry point.
//
// This is the only unit that touches R's C interface. The entry point follows
// Rcpp's export glue, written out by hand for two reasons: every R API call
// that can raise an R error (coercions, allocations, setting attributes) runs
// under Rcpp::unwindProtect, so that such an error first unwinds the C++
// frames, freeing every matrix and preserve-list entry, and is then resumed
// unchanged; and the input view is built over R's own storage without going
// through a second Armadillo configuration.
#include "pcnet.h"

#include <Rcpp.h>
#include <R_ext/Rdynload.h>

#include <algorithm>
#include <functional>

namespace {

// Rf_coerceVector can raise an R error (a coercion warning under
// options(warn = 2), exhausted memory). Only R API calls run inside the
// callback, so a jump out of it skips no C++ destructor.
SEXP coerce(SEXP x, SEXPTYPE type) {
  return Rcpp::unwindProtect([x, type]() { return Rf_coerceVector(x, type); });
}

// x as an R vector of an atomic numeric type: unchanged when it is one
// already, coerced by R's rules from the other such types (a matrix stays a
// matrix), refused otherwise.
SEXP as_storage(SEXP x, SEXPTYPE target) {
  const SEXPTYPE type = TYPEOF(x);
  if (type == target) return x;
  switch (type) {
    case LGLSXP:
    case INTSXP:
    case REALSXP:
    case CPLXSXP:
    case RAWSXP:
      return coerce(x, target);
    default:
      throw Rcpp::not_compatible("Not compatible with requested type: [type=%s; target=%s].",
                                 Rf_type2char(type), Rf_type2char(target));
  }
}

// A read-only Armadillo view over the elements of a double matrix held by R.
// The host matrix (possibly a coerced copy) stays on Rcpp's preserve list for
// as long as the view lives.
class InputMatrix {
 public:
  explicit InputMatrix(SEXP x)
      : host_(as_storage(x, REALSXP)),
        view_(host_.begin(), static_cast<arma::uword>(host_.nrow()),
              static_cast<arma::uword>(host_.ncol()), false, true) {}

  const arma::Mat<double>& get() const { return view_; }

 private:
  Rcpp::NumericMatrix host_;  // throws Rcpp::not_a_matrix unless a matrix
  const arma::Mat<double> view_;
};

// Argument 2 as a C int: exactly one value, of an atomic numeric type,
// coerced by R's rules (NA becomes INT_MIN); the core checks the range.
// Rf_xlength rather than Rf_length, which raises an R error for a long vector.
int as_int(SEXP x) {
  const R_xlen_t length = Rf_xlength(x);
  if (length != 1) {
    throw Rcpp::not_compatible("Expecting a single value: [extent=%i].", length);
  }
  Rcpp::Shield<SEXP> value(as_storage(x, INTSXP));
  return INTEGER(value)[0];
}

// B as an R double matrix. The allocations and the "dim" attribute run under
// unwind protection; the result is on the preserve list in between.
Rcpp::RObject as_host_matrix(const arma::Mat<double>& B) {
  Rcpp::RObject out(Rcpp::unwindProtect(
      [&B]() { return Rf_allocVector(REALSXP, static_cast<R_xlen_t>(B.n_elem)); }));
  std::copy(B.begin(), B.end(), REAL(out));

  const int n_rows = static_cast<int>(B.n_rows);
  const int n_cols = static_cast<int>(B.n_cols);
  SEXP target = out;
  Rcpp::unwindProtect([target, n_rows, n_cols]() {
    SEXP dim = PROTECT(Rf_allocVector(INTSXP, 2));
    INTEGER(dim)[0] = n_rows;
    INTEGER(dim)[1] = n_cols;
    Rf_setAttrib(target, R_DimSymbol, dim);
    UNPROTECT(1);
    return R_NilValue;
  });
  return out;
}

}  // namespace

extern "C" __attribute__((visibility("default")))
SEXP _Quenlorit_pcNetCoreRcpp(SEXP XSEXP, SEXP KSEXP) {
  BEGIN_RCPP
  Rcpp::RObject result;
  Rcpp::RNGScope rng_scope;
  const InputMatrix X(XSEXP);
  const int K = as_int(KSEXP);
  result = as_host_matrix(pcNetCoreRcpp(X.get(), K));
  return result;
  END_RCPP
}

namespace {

const R_CallMethodDef call_methods[] = {
    {"_Quenlorit_pcNetCoreRcpp", reinterpret_cast<DL_FUNC>(&_Quenlorit_pcNetCoreRcpp), 2},
    {nullptr, nullptr, 0}};

}  // namespace

extern "C" __attribute__((visibility("default")))
void R_init_Quenlorit(DllInfo* dll) {
  R_registerRoutines(dll, nullptr, call_methods, nullptr, nullptr);
  R_useDynamicSymbols(dll, FALSE);
}
