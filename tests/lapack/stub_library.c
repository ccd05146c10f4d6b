/* A shared library that stands in for LAPACK or BLAS under their sonames
   but holds none of their routines: the runner must report the missing
   routine and go on. */
int halvexon_stub_library(void) { return 0; }
