# Fails unless LIBRARY exports exactly the functions declared in HEADER (those
# it marks NV_EXPORT) or, without HEADER, exactly those in the list EXPECTED.
include(${CMAKE_CURRENT_LIST_DIR}/support_exports.cmake)
if(DEFINED HEADER)
  support_exports(${HEADER} expected)
else()
  set(expected ${EXPECTED})
  list(SORT expected)
endif()

execute_process(COMMAND nm -D --defined-only ${LIBRARY}
                OUTPUT_VARIABLE symbols RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${symbols}")
matched_names("([^ ]+)$" exported ${lines})

if(NOT exported STREQUAL expected)
  message(FATAL_ERROR "exported: ${exported}\nexpected: ${expected}")
endif()
message(STATUS "exports match: ${exported}")
