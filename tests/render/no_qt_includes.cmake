# Fails when a source file under the folders DIRS (comma-separated, relative
# to ROOT) includes a toolkit header: the engine, the application model, the
# figures and the renderer stay toolkit-free; only graphics/qtdriver/ and the
# shell include Qt.
#   cmake -DROOT=<dir> -DDIRS=engine,app -P no_qt_includes.cmake
get_filename_component(ROOT "${ROOT}" ABSOLUTE)
string(REPLACE "," ";" _dirs "${DIRS}")
set(_toolkit_include "^[ \t]*#[ \t]*include[ \t]*(<(Qt[A-Za-z0-9]*/)?(Q[A-Za-z0-9_]*|q[a-z0-9_]+\\.h)>|\"(Qt[A-Za-z0-9]*/)?Q[A-Z][A-Za-z0-9_]*(\\.h)?\")")
set(_found "")
foreach(_dir ${_dirs})
  file(GLOB_RECURSE _files "${ROOT}/${_dir}/*.h" "${ROOT}/${_dir}/*.hpp" "${ROOT}/${_dir}/*.cpp"
                           "${ROOT}/${_dir}/*.inc")
  foreach(_file ${_files})
    file(STRINGS "${_file}" _lines REGEX "^[ \t]*#[ \t]*include")
    foreach(_line ${_lines})
      if(_line MATCHES "${_toolkit_include}")
        file(RELATIVE_PATH _rel "${ROOT}" "${_file}")
        string(STRIP "${_line}" _line)
        string(APPEND _found "  ${_rel}: ${_line}\n")
      endif()
    endforeach()
  endforeach()
endforeach()
if(_found)
  message(FATAL_ERROR "toolkit headers included outside graphics/qtdriver/:\n${_found}")
endif()
message(STATUS "no toolkit includes under ${DIRS}")
