# Reads where a slider was painted from a display-list dump: LIST is the
# dump's text, PREFIX a regular expression for the start of the slider's
# record (its header and the payload words before the extent words). The
# extent words follow: the left and right ends of the track and its row,
# whole or half pixels. Sets OUT_LEFT, OUT_RIGHT, OUT_ROW (whole pixels,
# rounded down) and OUT_MIDDLE, the track's middle exactly (quarter pixels
# written as decimals), for an event script.
function(slider_geometry list prefix out)
  if(NOT list MATCHES "\n${prefix} ([0-9]+)(\\.5)? ([0-9]+)(\\.5)? ([0-9]+) ")
    message(FATAL_ERROR "no painted slider matching \"${prefix}\":\n${list}")
  endif()
  set(_left ${CMAKE_MATCH_1})
  set(_right ${CMAKE_MATCH_3})
  set(_row ${CMAKE_MATCH_5})
  # The middle in quarter pixels: (left + right) / 2 = (2 left + 2 right) / 4.
  math(EXPR _quarters "2 * ${_left} + 2 * ${_right}")
  if(CMAKE_MATCH_2)
    math(EXPR _quarters "${_quarters} + 1")
  endif()
  if(CMAKE_MATCH_4)
    math(EXPR _quarters "${_quarters} + 1")
  endif()
  math(EXPR _whole "${_quarters} / 4")
  math(EXPR _part "${_quarters} % 4")
  set(_fraction "")
  if(_part EQUAL 1)
    set(_fraction ".25")
  elseif(_part EQUAL 2)
    set(_fraction ".5")
  elseif(_part EQUAL 3)
    set(_fraction ".75")
  endif()
  set(${out}_LEFT ${_left} PARENT_SCOPE)
  set(${out}_RIGHT ${_right} PARENT_SCOPE)
  set(${out}_ROW ${_row} PARENT_SCOPE)
  set(${out}_MIDDLE "${_whole}${_fraction}" PARENT_SCOPE)
endfunction()
