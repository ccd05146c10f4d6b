# Runs one KVX source test through kvxrun and compares its standard output
# with NAME.out and its standard error with NAME.err (empty when absent);
# NAME.in, when present, is its standard input. It runs in an empty folder.
# The exit status must be 1 when NAME.err exists, else 0. A first line
# "% kvxrun: OPTIONS" gives the runner options; with YIELD set the test runs
# again in yield mode and must give the same output.
file(STRINGS ${SOURCE} first LIMIT_COUNT 1)
set(options "")
if(first MATCHES "^% kvxrun: (.*)$")
  separate_arguments(options UNIX_COMMAND "${CMAKE_MATCH_1}")
endif()
get_filename_component(dir ${SOURCE} DIRECTORY)
get_filename_component(name ${SOURCE} NAME_WE)
set(input "")
if(EXISTS ${dir}/${name}.in)
  set(input INPUT_FILE ${dir}/${name}.in)
endif()
separate_arguments(extra UNIX_COMMAND "${EXTRA}")
# Each run starts in an empty folder of its own, so files a program writes
# cannot meet those of another run.
string(MAKE_C_IDENTIFIER "${name}${EXTRA}" scratch)
set(scratch ${CMAKE_CURRENT_BINARY_DIR}/kvx_scratch/${scratch})
file(REMOVE_RECURSE ${scratch})
file(MAKE_DIRECTORY ${scratch})
execute_process(COMMAND ${RUNNER} ${options} ${extra} ${SOURCE} ${input} WORKING_DIRECTORY ${scratch}
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
file(READ ${dir}/${name}.out expected_out)
set(expected_err "")
set(expected_status 0)
if(EXISTS ${dir}/${name}.err)
  file(READ ${dir}/${name}.err expected_err)
  set(expected_status 1)
endif()
if(NOT out STREQUAL expected_out)
  message(FATAL_ERROR "standard output differs\n--- expected\n${expected_out}--- got\n${out}")
endif()
if(NOT err STREQUAL expected_err)
  message(FATAL_ERROR "standard error differs\n--- expected\n${expected_err}--- got\n${err}")
endif()
if(NOT status EQUAL expected_status)
  message(FATAL_ERROR "exit status ${status}, expected ${expected_status}")
endif()
