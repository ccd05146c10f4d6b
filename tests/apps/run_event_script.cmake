# hxrun --events: slider_sine packed, then a drag of its slider replayed
# headless (the trace driver lays the slider out from 333 to 613 on row
# 240 at 640 x 480): a is 1 at the press and 2 past the track's end; the
# slider's record shows the new value. A malformed line or metrics table
# ends with exit 1. A long drag replays in bounded memory (the repaints'
# trace is not kept): 3000 moves within a 64 MB data limit (LIMIT_DATA set,
# outside the sanitizer build).
# Variables: HXPACK, HXRUN, SOURCE_DIR, WORK, LIMIT_DATA.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
execute_process(COMMAND ${HXPACK} ${SOURCE_DIR}/examples/slider_sine.hx -o ${WORK}/app.hxp --package-only
                RESULT_VARIABLE _rc ERROR_VARIABLE _err)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "hxpack failed: ${_err}")
endif()
file(WRITE ${WORK}/drag.txt "dump a\npress 473 240\ndump a\nmove 700 240\nrelease\ndump a\n")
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
  set(_moves "press 473 240\n")
  foreach(_i RANGE 1 3000)
    math(EXPR _x "333 + ${_i} % 280")
    string(APPEND _moves "move ${_x} 240\n")
  endforeach()
  file(WRITE ${WORK}/long.txt "${_moves}release\ndump a\n")
  execute_process(COMMAND sh -c "ulimit -d 65536 && exec \"$0\" --events \"$1\" \"$2\"" ${HXRUN} ${WORK}/long.txt
                          ${WORK}/app.hxp
                  RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _err)
  if(NOT _rc EQUAL 0 OR NOT _out MATCHES "^a = ")
    message(FATAL_ERROR "a drag of 3000 moves within 64 MB exited with ${_rc}: ${_out}${_err}")
  endif()
endif()
