# Runs `hxpack --dump` on a source that must fail: exit 1, and standard
# error holding the text of the file's first line after "% expect: ", once.
file(STRINGS ${SOURCE} _first LIMIT_COUNT 1)
string(REGEX REPLACE "^% expect: " "" _want "${_first}")
string(STRIP "${_want}" _want)
string(REPLACE "\\;" ";" _want "${_want}")  # a semicolon of the text, not a list
set(_out ${WORK}/${NAME})
file(MAKE_DIRECTORY ${_out})
execute_process(COMMAND ${HXPACK} --dump ${_out} ${SOURCE} RESULT_VARIABLE _rc ERROR_VARIABLE _err)
if(NOT _rc EQUAL 1)
  message(FATAL_ERROR "expected exit 1, got ${_rc}: ${_err}")
endif()
string(FIND "${_err}" "${_want}" _at)
if(_at EQUAL -1)
  message(FATAL_ERROR "expected \"${_want}\" on standard error, got: ${_err}")
endif()
# Written once.
string(FIND "${_err}" "${_want}" _last REVERSE)
if(NOT _last EQUAL _at)
  message(FATAL_ERROR "\"${_want}\" written more than once: ${_err}")
endif()
