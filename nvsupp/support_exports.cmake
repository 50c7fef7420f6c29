# matched_names(REGEX OUT LINES...): the first group of REGEX in each line, sorted.
function(matched_names regex out)
  set(names)
  foreach(line ${ARGN})
    string(REGEX MATCH "${regex}" name "${line}")
    list(APPEND names ${CMAKE_MATCH_1})
  endforeach()
  list(SORT names)
  set(${out} ${names} PARENT_SCOPE)
endfunction()

# support_exports(HEADER OUT): the names of the functions HEADER marks NV_EXPORT.
function(support_exports header out)
  file(STRINGS ${header} declarations REGEX "^NV_EXPORT ")
  matched_names("([A-Za-z_0-9]+)\\(" names ${declarations})
  set(${out} ${names} PARENT_SCOPE)
endfunction()
