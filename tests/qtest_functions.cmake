# SPDX-License-Identifier: GPL-3.0-or-later
# Run after a QtTest program is built: lists its test functions (`program -functions`) in LISTING, one a
# line, for the program's ctest include file to make one entry of each. Expects PROGRAM and LISTING.
set(ENV{QT_QPA_PLATFORM} offscreen)
execute_process(COMMAND "${PROGRAM}" -functions
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors TIMEOUT 60)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} -functions failed (${result}):\n${output}${errors}")
endif()
string(REPLACE "\n" ";" lines "${output}")
set(functions "")
foreach(line IN LISTS lines)
  # A function is listed as "name()"; anything else the program prints is not one.
  if(line MATCHES "^([A-Za-z_][A-Za-z0-9_]*)\\(\\)$")
    string(APPEND functions "${CMAKE_MATCH_1}\n")
  endif()
endforeach()
if(functions STREQUAL "")
  message(FATAL_ERROR "${PROGRAM} -functions listed no test function:\n${output}${errors}")
endif()
# Written only when changed, so a rebuild that adds no function leaves ctest's files alone.
if(EXISTS "${LISTING}")
  file(READ "${LISTING}" before)
  if(before STREQUAL functions)
    return()
  endif()
endif()
file(WRITE "${LISTING}" "${functions}")
