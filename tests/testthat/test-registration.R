test_that("the library registers exactly one .Call routine and no dynamic lookup", {
  routines <- getDLLRegisteredRoutines("Quenlorit")
  expect_equal(names(routines$.Call), "_Quenlorit_pcNetCoreRcpp")
  expect_equal(routines$.Call[[1]]$numParameters, 2L)
  expect_length(routines$.C, 0)
  expect_length(routines$.Fortran, 0)
  expect_length(routines$.External, 0)

  dll <- getLoadedDLLs()[["Quenlorit"]]
  expect_false(unclass(dll)$dynamicLookup)
})

test_that("the shared library exports the entry points and the core routine only", {
  nm <- Sys.which("nm")
  so <- unclass(getLoadedDLLs()[["Quenlorit"]])$path
  skip_if(!nzchar(nm) || !grepl("\\.so$", so), "needs nm and an ELF shared library")
  out <- system2(nm, c("-D", "--defined-only", shQuote(so)), stdout = TRUE)
  text_symbols <- sub("^.* T ", "", grep(" T ", out, value = TRUE))
  expect_setequal(text_symbols, c("R_init_Quenlorit", "_Quenlorit_pcNetCoreRcpp",
                                  "_Z13pcNetCoreRcppRKN4arma3MatIdEEi"))
})
