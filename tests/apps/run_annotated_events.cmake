# hxrun --events on the packed annotated_plot: its data block lays out two
# subplots; "g" toggles the grid, "k" adds a row of subplots (2 x 2), "9"
# undoes that and "0" redoes it. Each prefix of the keys is replayed on its
# own so that the display list after it can be checked: the number of
# subplot selectors (kind 82) is the layout's cell count. The dump lines
# show the application's variable untouched by the view keys.
# Variables: HXPACK, HXRUN, SOURCE_DIR, WORK.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
execute_process(COMMAND ${HXPACK} ${SOURCE_DIR}/examples/annotated_plot.hx -o ${WORK}/app.hxp --package-only
                RESULT_VARIABLE _rc ERROR_VARIABLE _err)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "hxpack failed: ${_err}")
endif()
set(_script "")
set(_wanted 2 2 4 2 4)
set(_step 0)
foreach(_key none 103 107 57 48)
  if(NOT _key STREQUAL "none")
    string(APPEND _script "key ${_key}\n")
  endif()
  file(WRITE ${WORK}/keys${_step}.txt "${_script}dump width\n")
  execute_process(COMMAND ${HXRUN} --events ${WORK}/keys${_step}.txt --dump ${WORK}/dumps${_step} ${WORK}/app.hxp
                  RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _err)
  if(NOT _rc EQUAL 0 OR NOT _out STREQUAL "width = 1\n")
    message(FATAL_ERROR "keys [${_script}] exited with ${_rc}: ${_out}${_err}")
  endif()
  file(STRINGS ${WORK}/dumps${_step}/displaylist.txt _selectors REGEX "^82 ")
  list(LENGTH _selectors _cells)
  list(GET _wanted ${_step} _want)
  if(NOT _cells EQUAL _want)
    message(FATAL_ERROR "after keys [${_script}] ${_cells} subplots are drawn, not ${_want}")
  endif()
  math(EXPR _step "${_step} + 1")
endforeach()
