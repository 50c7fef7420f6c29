# The Windows build (cmake/mingw-w64-x86_64.cmake): DLL names without "lib",
# GoogleTest compiled from the Debian package's sources with the cross
# compiler, and the Wine prefix the tests run in, made once per build folder.
set(CMAKE_SHARED_LIBRARY_PREFIX "")
set(CMAKE_IMPORT_LIBRARY_PREFIX "")
set(CMAKE_STATIC_LIBRARY_PREFIX "lib")

set(ORVO_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
# wineboot may stall on a busy machine: each attempt has its time limit, and
# a second attempt follows a failed first.
foreach(attempt 1 2)
  if(NOT CMAKE_CROSSCOMPILING_EMULATOR OR EXISTS ${ORVO_WINEPREFIX}/system.reg)
    break()
  endif()
  message(STATUS "Making the Wine prefix ${ORVO_WINEPREFIX} (attempt ${attempt})")
  execute_process(COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} wineboot --init
                  TIMEOUT 300 RESULT_VARIABLE wineboot_result OUTPUT_QUIET ERROR_QUIET)
  # wineboot returns before the server has written the registry.
  execute_process(COMMAND env WINEPREFIX=${ORVO_WINEPREFIX} wineserver -w TIMEOUT 120)
endforeach()
if(CMAKE_CROSSCOMPILING_EMULATOR AND NOT EXISTS ${ORVO_WINEPREFIX}/system.reg)
  message(WARNING "wineboot failed (${wineboot_result}): the tests cannot run")
endif()

# GoogleTest from the Debian package's sources, built with the cross compiler.
macro(orvo_windows_googletest)
  set(ORVO_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources (Debian googletest)")
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  add_subdirectory(${ORVO_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
endmacro()

# orvo_def_file(TARGET NAMES...): TARGET exports exactly NAMES, undecorated.
function(orvo_def_file target)
  get_target_property(output_name ${target} OUTPUT_NAME)
  if(NOT output_name)
    set(output_name ${target})
  endif()
  list(JOIN ARGN "\n  " exports)
  set(def ${CMAKE_CURRENT_BINARY_DIR}/${target}.def)
  file(WRITE ${def} "LIBRARY ${output_name}.dll\nEXPORTS\n  ${exports}\n")
  target_sources(${target} PRIVATE ${def})
endfunction()

# orvo_dll_exports_test(TARGET NAMES...): a test that TARGET exports exactly NAMES.
function(orvo_dll_exports_test target)
  if(NOT ORVO_BUILD_TESTS)
    return()
  endif()
  add_test(NAME ${target}_exports
           COMMAND ${CMAKE_COMMAND} -DLIBRARY=$<TARGET_FILE:${target}> "-DEXPECTED=${ARGN}"
                   -DOBJDUMP=${CMAKE_OBJDUMP} -P ${CMAKE_SOURCE_DIR}/cmake/check_dll_exports.cmake)
endfunction()

# Test cases that cannot run under Wine, as gtest filters by program: they
# start child processes through a POSIX shell or find themselves through
# /proc, read an ELF export table with nm (the DLLs' *_exports tests check
# theirs), read POSIX permission bits, or remove a file the process holds
# open (Windows keeps its name until the last handle closes) or replace one
# by rename (Windows refuses it while another handle has the file open).
set(ORVO_WINE_EXCLUDED_isam_isstress_test "*")
set(ORVO_WINE_EXCLUDED_isam_isthreads_test "ThreadsAndProcessesTest.OnOneFile")
set(ORVO_WINE_EXCLUDED_isam_isscan_test "ScanStress.*")
set(ORVO_WINE_EXCLUDED_driver_modify_test
    "Modify.RowLockedElsewhereChangesNothing:Modify.TwoProcessesUpdateOneRow")
set(ORVO_WINE_EXCLUDED_driver_exports_test "Exports.TheLibraryDefinesExactlyTheSqiCalls")
set(ORVO_WINE_EXCLUDED_driver_connect_test "Trace.LoggingBitsSelectTheLinesAndTheFileIsPrivate")
set(ORVO_WINE_EXCLUDED_isam_ischeck_test "CheckTest.FollowsLinkAndRefusesMissingFiles")
set(ORVO_WINE_EXCLUDED_isam_isrebuild_test "RebuildTest.AnOpenThatWaitedReadsTheNewIndexFile")

# orvo_windows_test(NAME): the test program NAME as one CTest test under Wine.
function(orvo_windows_test name)
  set(excluded ${ORVO_WINE_EXCLUDED_${name}})
  if(excluded STREQUAL "*")
    return()
  endif()
  set(filter)
  if(excluded)
    set(filter --gtest_filter=-${excluded})
  endif()
  add_test(NAME ${name} COMMAND ${name} ${filter})
  set_tests_properties(${name} PROPERTIES TIMEOUT 600)
endfunction()


# orvo_windows_checks(): tests across builds. The Linux build and this one
# write the same bytes (with the Linux build in ORVO_LINUX_BUILD, default
# build/ beside this folder: skipped without it); Windows processes, and
# Windows processes beside a Linux one, share files; the host records of
# frame/sqi.h keep their layouts in a 32-bit Windows compile.
function(orvo_windows_checks)
  if(NOT ORVO_BUILD_TESTS)
    return()
  endif()
  set(ORVO_LINUX_BUILD ${CMAKE_SOURCE_DIR}/build CACHE PATH "The Linux build to compare files with")
  add_test(NAME same_bytes_as_linux
           COMMAND env WINEPREFIX=${ORVO_WINEPREFIX}
                   sh ${CMAKE_SOURCE_DIR}/tests/windows/same_bytes.sh ${ORVO_LINUX_BUILD}/bin
                   ${CMAKE_BINARY_DIR}/bin ${CMAKE_SOURCE_DIR}/cmake/wine-run.sh
                   ${CMAKE_BINARY_DIR}/same_bytes)
  set_tests_properties(same_bytes_as_linux PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300)
  add_test(NAME processes_share_files
           COMMAND env WINEPREFIX=${ORVO_WINEPREFIX}
                   sh ${CMAKE_SOURCE_DIR}/tests/windows/shared_files.sh ${CMAKE_BINARY_DIR}/bin
                   ${CMAKE_SOURCE_DIR}/cmake/wine-run.sh ${CMAKE_BINARY_DIR}/shared_files
                   ${ORVO_LINUX_BUILD}/bin)
  set_tests_properties(processes_share_files PROPERTIES TIMEOUT 300)
  find_program(ORVO_I686_CC i686-w64-mingw32-gcc-posix)
  find_program(ORVO_I686_CXX i686-w64-mingw32-g++-posix)
  if(ORVO_I686_CC AND ORVO_I686_CXX)
    add_test(NAME sqi_header_layout_win32
             COMMAND sh ${CMAKE_SOURCE_DIR}/tests/check_header.sh ${ORVO_I686_CC} ${ORVO_I686_CXX}
                     ${CMAKE_SOURCE_DIR})
  endif()
endfunction()
