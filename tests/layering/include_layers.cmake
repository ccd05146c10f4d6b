# Fails when a source file includes a header of a layer above its own. The
# layers, lowest first, each with its folders: a file may include headers of
# its own layer and of the layers below it. Files outside every layer (tests,
# tools, benchmarks) are not checked; a name without a folder is a header
# beside the file.
#   cmake -DROOT=<dir> -P include_layers.cmake
get_filename_component(ROOT "${ROOT}" ABSOLUTE)
set(_layers
  "engine=engine/"
  "libraries=lib/"
  "application model=app/model/"
  "figures=graphics/figures/"
  "renderer=graphics/render/"
  "application runtime=app/runtime/"
  "Qt back end and shell=graphics/qtdriver/,EXE/")

# The layer index of a path relative to ROOT, or -1.
function(layer_of path out)
  set(_index 0)
  foreach(_layer ${_layers})
    string(REGEX REPLACE "^[^=]*=" "" _folders "${_layer}")
    string(REPLACE "," ";" _folders "${_folders}")
    foreach(_folder ${_folders})
      string(FIND "${path}" "${_folder}" _at)
      if(_at EQUAL 0)
        set(${out} ${_index} PARENT_SCOPE)
        return()
      endif()
    endforeach()
    math(EXPR _index "${_index} + 1")
  endforeach()
  set(${out} -1 PARENT_SCOPE)
endfunction()

set(_found "")
foreach(_layer ${_layers})
  string(REGEX REPLACE "^[^=]*=" "" _folders "${_layer}")
  string(REPLACE "," ";" _folders "${_folders}")
  foreach(_folder ${_folders})
    file(GLOB_RECURSE _files "${ROOT}/${_folder}*.h" "${ROOT}/${_folder}*.cpp" "${ROOT}/${_folder}*.inc")
    foreach(_file ${_files})
      file(RELATIVE_PATH _rel "${ROOT}" "${_file}")
      layer_of("${_rel}" _own)
      file(STRINGS "${_file}" _lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
      foreach(_line ${_lines})
        string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*$" "\\1" _header "${_line}")
        if(NOT _header MATCHES "/")
          continue()  # beside the file: its own layer
        endif()
        layer_of("${_header}" _target)
        if(_target GREATER _own)
          list(GET _layers ${_own} _from)
          list(GET _layers ${_target} _to)
          string(REGEX REPLACE "=.*$" "" _from "${_from}")
          string(REGEX REPLACE "=.*$" "" _to "${_to}")
          string(APPEND _found "  ${_rel}: ${_header} (${_from} includes ${_to})\n")
        endif()
      endforeach()
    endforeach()
  endforeach()
endforeach()
if(_found)
  message(FATAL_ERROR "includes that climb a layer:\n${_found}")
endif()
message(STATUS "every include stays in its layer or goes down")
