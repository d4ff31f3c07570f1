library(testthat)
library(Quenlorit)

test_check("Quenlorit")
