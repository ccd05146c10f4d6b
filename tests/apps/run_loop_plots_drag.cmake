# hxrun --events on examples/loop_plots.hx: the gain slider, in its strip
# below the four plots, is found in the painted display list (its extent
# words: left, right and the row of its track), pressed at its middle
# (k = 5.05) and dragged past its right end (k = 10); the redrawn
# transfer-function record then holds the numerator 10.
# Variables: HXPACK, HXRUN, SOURCE_DIR, WORK.
include(${CMAKE_CURRENT_LIST_DIR}/slider_geometry.cmake)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
execute_process(COMMAND ${HXPACK} ${SOURCE_DIR}/examples/loop_plots.hx -o ${WORK}/app.hxp --package-only
                RESULT_VARIABLE _rc ERROR_VARIABLE _err)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "hxpack failed: ${_err}")
endif()
file(WRITE ${WORK}/look.txt "dump k\n")
execute_process(COMMAND ${HXRUN} --events ${WORK}/look.txt --dump ${WORK}/before ${WORK}/app.hxp
                RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _err)
file(READ ${WORK}/before/displaylist.txt _list)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "hxrun --events exited with ${_rc}: ${_out}${_err}")
endif()
slider_geometry("${_list}" "69 1 1 12 \\| 0\\.1 10 -1" _slider)
math(EXPR _past "${_slider_RIGHT} + 100")
file(WRITE ${WORK}/drag.txt
     "dump k\npress ${_slider_MIDDLE} ${_slider_ROW}\ndump k\nmove ${_past} ${_slider_ROW}\nrelease\ndump k\n")
execute_process(COMMAND ${HXRUN} --events ${WORK}/drag.txt --dump ${WORK}/after ${WORK}/app.hxp
                RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _err)
if(NOT _rc EQUAL 0 OR NOT _out STREQUAL "k = 1\nk = 5.05\nk = 1e+01\n")
  message(FATAL_ERROR "hxrun --events exited with ${_rc}: ${_out}${_err}")
endif()
file(READ ${WORK}/after/displaylist.txt _list)
if(NOT _list MATCHES "\n21 -1 1 7 \\| 0 3 10 1 3 3 1\n")
  message(FATAL_ERROR "the redrawn loop does not have the gain 10:\n${_list}")
endif()
