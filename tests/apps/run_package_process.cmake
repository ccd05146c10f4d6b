# Packs and runs applications as separate processes: hxpack writes an
# executable (hxrun with the package appended) and a bare package; both run
# and give the dumps hxpack wrote; tools/hxpkg_dump.py lists the package as
# package.txt does; two packs give identical files; a file without a package
# ends with exit 1 and its message; restore handlers write with "console";
# an application that grows the block while it compiles packs and runs.
# The package fuzz target's entry point (REPLAY) takes the packages.
# An extension library travels beside the executable (EXTDIR holds the
# test libraries).
# Variables: HXPACK, HXRUN, PYTHON (may be empty), SOURCE_DIR, REPLAY, EXTDIR, WORK.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

function(run_ok)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _err)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "${ARGN} exited with ${_rc}: ${_err}")
  endif()
  set(RUN_OUTPUT "${_out}" PARENT_SCOPE)
endfunction()

function(same_dumps _a _b)
  foreach(_dump records displaylist variables menus)
    file(READ ${_a}/${_dump}.txt _want)
    file(READ ${_b}/${_dump}.txt _got)
    if(NOT _got STREQUAL _want)
      message(FATAL_ERROR "${_b}/${_dump}.txt differs from ${_a}/${_dump}.txt:\n${_got}")
    endif()
  endforeach()
endfunction()

set(_src ${SOURCE_DIR}/examples/slider_sine.hx)
file(WRITE ${WORK}/notes.txt "first line\nsecond line\n")
set(_extras --info "A sine" --embed notes.bin=${WORK}/notes.txt --embed-text notes.txt=${WORK}/notes.txt)
run_ok(${HXPACK} ${_src} -o ${WORK}/app --runtime ${HXRUN} --dump ${WORK}/packed --verify ${_extras})
file(READ ${WORK}/packed/records.txt _records)
if(NOT _records MATCHES "notes\\.bin" OR NOT _records MATCHES "notes\\.txt")
  message(FATAL_ERROR "the embedded files are not in the records:\n${_records}")
endif()
run_ok(${WORK}/app --dump ${WORK}/ran)
same_dumps(${WORK}/packed ${WORK}/ran)

run_ok(${HXPACK} ${_src} -o ${WORK}/app.hxp --package-only ${_extras})
run_ok(${HXPACK} ${_src} -o ${WORK}/again.hxp --package-only ${_extras})
file(SHA256 ${WORK}/app.hxp _first)
file(SHA256 ${WORK}/again.hxp _second)
if(NOT _first STREQUAL _second)
  message(FATAL_ERROR "two packs of the same source differ")
endif()
run_ok(${HXRUN} --dump ${WORK}/bare ${WORK}/app.hxp)
same_dumps(${WORK}/packed ${WORK}/bare)
# An executable that already carries a package is cut at its start.
run_ok(${HXPACK} ${_src} -o ${WORK}/repacked --runtime ${WORK}/app ${_extras})
file(SIZE ${WORK}/app _size1)
file(SIZE ${WORK}/repacked _size2)
if(NOT _size1 EQUAL _size2)
  message(FATAL_ERROR "repacking onto a packed runtime gave ${_size2} bytes, not ${_size1}")
endif()

if(PYTHON)
  run_ok(${PYTHON} ${SOURCE_DIR}/tools/hxpkg_dump.py ${WORK}/app)
  file(READ ${WORK}/packed/package.txt _listing)
  if(NOT RUN_OUTPUT STREQUAL _listing)
    message(FATAL_ERROR "hxpkg_dump.py lists\n${RUN_OUTPUT}\npackage.txt says\n${_listing}")
  endif()
endif()

# The manifest hash of hxpack is the one the package carries (which hxrun
# accepted above) ...
run_ok(${HXPACK} --manifest)
string(STRIP "${RUN_OUTPUT}" _hash)
file(STRINGS ${WORK}/packed/package.txt _line REGEX "^manifestHash ")
if(NOT _line STREQUAL "manifestHash ${_hash}")
  message(FATAL_ERROR "hxpack --manifest gives ${_hash}, the package ${_line}")
endif()

# ... and the golden one of the checked-in manifest.
file(STRINGS ${SOURCE_DIR}/tests/engine/builtin_manifest.list _golden REGEX " fnv1a:")
string(REGEX REPLACE "^[0-9]+ fnv1a:" "" _golden "${_golden}")
if(NOT _golden STREQUAL _hash)
  message(FATAL_ERROR "hxpack --manifest gives ${_hash}, the manifest list ${_golden}")
endif()

# No package: exit 1 and the message.
file(WRITE ${WORK}/plain.txt "no package here\n")
execute_process(COMMAND ${HXRUN} ${WORK}/plain.txt RESULT_VARIABLE _rc ERROR_VARIABLE _err)
if(NOT _rc EQUAL 1 OR NOT _err STREQUAL "No package found in ${WORK}/plain.txt\n")
  message(FATAL_ERROR "hxrun on a file without a package: exit ${_rc}, \"${_err}\"")
endif()

# A used library's functions travel in the package; the restore handler
# writes only with "console".
run_ok(${HXPACK} ${SOURCE_DIR}/tests/apps/pack/uses_library.hx --library-folder ${SOURCE_DIR}/tests/apps/pack
       -o ${WORK}/lib --runtime ${HXRUN})
run_ok(${WORK}/lib console)
if(NOT RUN_OUTPUT STREQUAL "restored: y = 8, later = 20\n")
  message(FATAL_ERROR "restore handler wrote \"${RUN_OUTPUT}\"")
endif()
run_ok(${WORK}/lib)
if(NOT RUN_OUTPUT STREQUAL "")
  message(FATAL_ERROR "output without console: \"${RUN_OUTPUT}\"")
endif()

# hxfilepath answers the full path of the executable, non-ASCII included.
set(_dir "${WORK}/démo dir")
file(MAKE_DIRECTORY "${_dir}")
run_ok(${HXPACK} ${SOURCE_DIR}/tests/apps/pack/file_path.hx -o "${_dir}/app" --runtime ${HXRUN})
run_ok("${_dir}/app" console)
if(NOT RUN_OUTPUT STREQUAL "running from ${_dir}/app\n")
  message(FATAL_ERROR "hxfilepath gave \"${RUN_OUTPUT}\"")
endif()

# Extensions: loaded before compiling, copied beside the output, loaded
# from there by the runtime; the hash covers their rows.
file(MAKE_DIRECTORY ${WORK}/ext)
run_ok(${HXPACK} ${SOURCE_DIR}/tests/apps/pack/uses_extension.hx --ext testext --ext-dir ${EXTDIR}
       -o ${WORK}/ext/app --runtime ${HXRUN} --dump ${WORK}/ext/packed)
if(NOT EXISTS ${WORK}/ext/HXRuntimeExt/testext.so)
  message(FATAL_ERROR "the extension was not copied beside the output")
endif()
run_ok(${WORK}/ext/app console)
if(NOT RUN_OUTPUT STREQUAL "restored: y = 5, echo = 7\n")
  message(FATAL_ERROR "the packed extension application wrote \"${RUN_OUTPUT}\"")
endif()
run_ok(${HXPACK} --ext testext --ext-dir ${EXTDIR} --manifest)
string(STRIP "${RUN_OUTPUT}" _hash)
file(STRINGS ${WORK}/ext/packed/package.txt _line REGEX "^manifestHash ")
if(NOT _line STREQUAL "manifestHash ${_hash}")
  message(FATAL_ERROR "hxpack --manifest with the extension gives ${_hash}, the package ${_line}")
endif()
file(RENAME ${WORK}/ext/HXRuntimeExt ${WORK}/ext/moved)
execute_process(COMMAND ${WORK}/ext/app RESULT_VARIABLE _rc ERROR_VARIABLE _err)
if(NOT _rc EQUAL 1 OR NOT _err MATCHES "Extension error")
  message(FATAL_ERROR "without its extension the application gave exit ${_rc}: ${_err}")
endif()

# An application that outgrows a small block while it compiles is compiled
# again in the grown block, its functions with it; it packs and runs.
set(_many "title \"Many\"\nvariable v0 = 1\n")
foreach(_i RANGE 1 1499)
  string(APPEND _many "variable v${_i} = ${_i}\n")
endforeach()
string(APPEND _many "figure \"F\"\ndraw show(v1499)\nfunctions\n{@\nfunction show(x)\n  plot([0 1], [x x], 'b');\n@}\n")
file(WRITE ${WORK}/many.hx "${_many}")
run_ok(${HXPACK} ${WORK}/many.hx -o ${WORK}/many.hxp --package-only --mem-min 1048576)
run_ok(${HXRUN} ${WORK}/many.hxp)
# Within a block that may not grow it fails naming the limit.
execute_process(COMMAND ${HXPACK} ${WORK}/many.hx -o ${WORK}/small.hxp --package-only --mem-min 1048576
                        --mem-max 1048576 RESULT_VARIABLE _rc ERROR_VARIABLE _err)
if(NOT _rc EQUAL 1 OR NOT _err MATCHES "the application needs more memory than its limit of 1048576 bytes \\(")
  message(FATAL_ERROR "packing beyond --mem-max gave exit ${_rc}: ${_err}")
endif()

# The fuzz target's entry point over every example's bare package.
file(GLOB _examples ${SOURCE_DIR}/examples/*.hx)
set(_inputs)
foreach(_hx ${_examples})
  get_filename_component(_name ${_hx} NAME_WE)
  run_ok(${HXPACK} ${_hx} -o ${WORK}/${_name}.hxp --package-only --mem-min 1048576)
  list(APPEND _inputs ${WORK}/${_name}.hxp)
endforeach()
run_ok(${REPLAY} ${_inputs} ${WORK}/plain.txt)
