# The system's LAPACK and BLAS are opened by the bridge at the first call that
# needs them, never linked into the programs: a program that does no linear
# algebra starts without mapping them. What the bridge opens is the soname of
# the libraries the linker would have taken (liblapack.so.3 and libblas.so.3
# on Debian, whichever provider the alternatives select), read here from the
# development links.
#   HX_LAPACK_SONAME, HX_BLAS_SONAME: the names given to dlopen.
find_library(HX_LAPACK_LIBRARY NAMES lapack openblas REQUIRED)
find_library(HX_BLAS_LIBRARY NAMES blas openblas REQUIRED)

# The DT_SONAME of a shared library, else its file name.
function(hx_shared_library_soname library out)
  get_filename_component(_name "${library}" NAME)
  set(_soname "${_name}")
  if(CMAKE_OBJDUMP)
    execute_process(COMMAND ${CMAKE_OBJDUMP} -p "${library}" OUTPUT_VARIABLE _dump ERROR_QUIET
                    RESULT_VARIABLE _result)
    if(_result EQUAL 0 AND _dump MATCHES "SONAME +([^ \t\r\n]+)")
      set(_soname "${CMAKE_MATCH_1}")
    endif()
  endif()
  set(${out} "${_soname}" PARENT_SCOPE)
endfunction()

hx_shared_library_soname("${HX_LAPACK_LIBRARY}" HX_LAPACK_SONAME)
hx_shared_library_soname("${HX_BLAS_LIBRARY}" HX_BLAS_SONAME)
message(STATUS "LAPACK opened at run time as ${HX_LAPACK_SONAME}, BLAS as ${HX_BLAS_SONAME}")
