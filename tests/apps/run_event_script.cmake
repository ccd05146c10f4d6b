# hxrun --events: slider_sine packed, then a drag of its slider replayed
# headless: the slider is found in the painted display list (its extent
# words: left, right and the row of its track, in the strip below the
# wave), pressed at the track's middle (a = 1, as before the press) and
# dragged past its end (a = 2); the slider's record shows the new value. A
# malformed line or metrics table ends with exit 1. A long drag replays in
# bounded memory (the repaints' trace is not kept): 3000 moves within a
# 64 MB data limit (LIMIT_DATA set, outside the sanitizer build).
# Variables: HXPACK, HXRUN, SOURCE_DIR, WORK, LIMIT_DATA.
include(${CMAKE_CURRENT_LIST_DIR}/slider_geometry.cmake)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
execute_process(COMMAND ${HXPACK} ${SOURCE_DIR}/examples/slider_sine.hx -o ${WORK}/app.hxp --package-only
                RESULT_VARIABLE _rc ERROR_VARIABLE _err)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "hxpack failed: ${_err}")
endif()
file(WRITE ${WORK}/look.txt "dump a\n")
execute_process(COMMAND ${HXRUN} --events ${WORK}/look.txt --dump ${WORK}/before ${WORK}/app.hxp
                RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _err)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "hxrun --events exited with ${_rc}: ${_out}${_err}")
endif()
file(READ ${WORK}/before/displaylist.txt _list)
slider_geometry("${_list}" "69 1 1 13 \\| 0 2 -1" _slider)
math(EXPR _past "${_slider_RIGHT} + 100")
file(WRITE ${WORK}/drag.txt
     "dump a\npress ${_slider_MIDDLE} ${_slider_ROW}\ndump a\nmove ${_past} ${_slider_ROW}\nrelease\ndump a\n")
execute_process(COMMAND ${HXRUN} --events ${WORK}/drag.txt --dump ${WORK}/dumps ${WORK}/app.hxp
                RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _err)
if(NOT _rc EQUAL 0 OR NOT _out STREQUAL "a = 1\na = 1\na = 2\n")
  message(FATAL_ERROR "hxrun --events exited with ${_rc}: ${_out}${_err}")
endif()
file(READ ${WORK}/dumps/displaylist.txt _list)
if(NOT _list MATCHES "69 1 1 13 \\| 0 2 -1 [0-9.]+ [0-9.]+ [0-9.]+ [0-9.]+ 1 2 1 \"amplitude\"")
  message(FATAL_ERROR "the slider does not show 2:\n${_list}")
endif()
file(WRITE ${WORK}/bad.txt "press 1\n")
execute_process(COMMAND ${HXRUN} --events ${WORK}/bad.txt ${WORK}/app.hxp
                RESULT_VARIABLE _rc ERROR_VARIABLE _err)
if(NOT _rc EQUAL 1 OR NOT _err MATCHES "line 1: missing values")
  message(FATAL_ERROR "a malformed script gave ${_rc}: ${_err}")
endif()
file(WRITE ${WORK}/metrics.txt "12 0 - 30 7\n")
execute_process(COMMAND ${HXRUN} --events ${WORK}/drag.txt --driver trace --metrics ${WORK}/metrics.txt ${WORK}/app.hxp
                RESULT_VARIABLE _rc ERROR_VARIABLE _err)
if(NOT _rc EQUAL 1 OR NOT _err MATCHES "metrics line 1 is malformed")
  message(FATAL_ERROR "a malformed metrics table gave ${_rc}: ${_err}")
endif()

if(LIMIT_DATA)
  math(EXPR _track "${_slider_RIGHT} - ${_slider_LEFT}")
  set(_moves "press ${_slider_MIDDLE} ${_slider_ROW}\n")
  foreach(_i RANGE 1 3000)
    math(EXPR _x "${_slider_LEFT} + ${_i} % ${_track}")
    string(APPEND _moves "move ${_x} ${_slider_ROW}\n")
  endforeach()
  file(WRITE ${WORK}/long.txt "${_moves}release\ndump a\n")
  execute_process(COMMAND sh -c "ulimit -d 65536 && exec \"$0\" --events \"$1\" \"$2\"" ${HXRUN} ${WORK}/long.txt
                          ${WORK}/app.hxp
                  RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _err)
  if(NOT _rc EQUAL 0 OR NOT _out MATCHES "^a = ")
    message(FATAL_ERROR "a drag of 3000 moves within 64 MB exited with ${_rc}: ${_out}${_err}")
  endif()
endif()
