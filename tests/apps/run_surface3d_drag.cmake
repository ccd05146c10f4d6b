# hxrun --events on examples/surface3d.hx: the red point (id 2) sits on a
# sphere sensor centred at (0, 0, 0.5) through it. Pressed on its mark (at
# (368, 149) of the 640 x 480 picture) and dragged to the right and down,
# it follows the pointer over the sphere: the radius stays sqrt(2.5), and
# the redrawn point record holds the new position. The camera stands where
# the slider puts it, so the redrawn point is under the pointer: a second
# press where the first drag ended takes it again. A press on empty ground
# moves nothing.
# Variables: HXPACK, HXRUN, SOURCE_DIR, WORK.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
execute_process(COMMAND ${HXPACK} ${SOURCE_DIR}/examples/surface3d.hx -o ${WORK}/app.hxp --package-only
                RESULT_VARIABLE _rc ERROR_VARIABLE _err)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "hxpack failed: ${_err}")
endif()
file(WRITE ${WORK}/drag.txt "dump grab\npress 368 149\nmove 398 173\nrelease\ndump grab\n")
execute_process(COMMAND ${HXRUN} --events ${WORK}/drag.txt --dump ${WORK}/after ${WORK}/app.hxp
                RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _err)
# (1.23666, 0.94894, 0.76490) - (0, 0, 0.5) has the length sqrt(2.5).
set(_moved "1\\.23666[0-9]*;? 0\\.94894[0-9]*;? 0\\.76489[0-9]*")
if(NOT _rc EQUAL 0 OR NOT _out MATCHES "^grab = 1\\.5; 0; 1\ngrab = ${_moved}\n$")
  message(FATAL_ERROR "hxrun --events exited with ${_rc}: ${_out}${_err}")
endif()
file(READ ${WORK}/after/displaylist.txt _list)
if(NOT _list MATCHES "\n15 2 1 12 \\| S8[^\n]* 1 ${_moved}")
  message(FATAL_ERROR "the redrawn point is not where it was dragged:\n${_list}")
endif()
file(WRITE ${WORK}/again.txt "press 368 149\nmove 398 173\nrelease\npress 398 173\nmove 408 183\nrelease\ndump grab\n")
execute_process(COMMAND ${HXRUN} --events ${WORK}/again.txt ${WORK}/app.hxp
                RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _err)
if(NOT _rc EQUAL 0 OR NOT _out MATCHES "^grab = [0-9.e-]+; [0-9.e-]+; [0-9.e-]+\n$" OR _out MATCHES "^grab = ${_moved}\n")
  message(FATAL_ERROR "the point is not under the pointer after its drag (${_rc}): ${_out}${_err}")
endif()
file(WRITE ${WORK}/miss.txt "press 60 300\nmove 398 173\nrelease\ndump grab\n")
execute_process(COMMAND ${HXRUN} --events ${WORK}/miss.txt ${WORK}/app.hxp
                RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _err)
if(NOT _rc EQUAL 0 OR NOT _out STREQUAL "grab = 1.5; 0; 1\n")
  message(FATAL_ERROR "a press beside the point moved it (${_rc}): ${_out}${_err}")
endif()
