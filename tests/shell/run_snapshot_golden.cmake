# Packs SOURCE with hxpack, paints it with hxsnap --png and compares the
# picture with GOLDEN through pngdiff; with HX_UPDATE_GOLDENS=1 the picture
# becomes the golden.
set(_package ${WORKDIR}/slider_sine_snapshot)
set(_png ${WORKDIR}/slider_sine_snapshot.png)
execute_process(COMMAND ${BIN}/hxpack ${SOURCE} -o ${_package} RESULT_VARIABLE _rc ERROR_VARIABLE _err)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "hxpack failed (${_rc}): ${_err}")
endif()
execute_process(COMMAND ${BIN}/hxsnap --png ${_png} --size 640x480 ${_package} RESULT_VARIABLE _rc ERROR_VARIABLE _err)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "hxsnap failed (${_rc}): ${_err}")
endif()
if("$ENV{HX_UPDATE_GOLDENS}" STREQUAL "1")
  file(COPY_FILE ${_png} ${GOLDEN})
  message(STATUS "golden written: ${GOLDEN}")
  return()
endif()
execute_process(COMMAND ${BIN}/pngdiff ${GOLDEN} ${_png} --max-fraction 0.001 --diff ${WORKDIR}/slider_sine_snapshot.diff.png
                RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _err)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "the picture differs from ${GOLDEN}: ${_out}${_err} (see ${_png})")
endif()
message(STATUS "${_out}")
