# SPDX-License-Identifier: GPL-3.0-or-later
# Run at install time (from install.cmake): writes the desktop entry for the prefix actually installed
# to and, for an install straight onto the machine, brings the desktop's caches of file types and entries up
# to date. Expects ENTRY_TEMPLATE, BINDIR and DATADIR (relative to the prefix, or absolute).

include("${CMAKE_CURRENT_LIST_DIR}/DesktopEntryEscape.cmake")

set(prefix "${CMAKE_INSTALL_PREFIX}")
cmake_path(APPEND prefix "${BINDIR}" "quelvo" OUTPUT_VARIABLE program)
cmake_path(APPEND prefix "${DATADIR}" OUTPUT_VARIABLE datadir)
cmake_path(APPEND datadir "quelvo" OUTPUT_VARIABLE lesson_folder)

quelvo_desktop_exec_argument(exec "${program}")
# The player looks for Dode/Dode.tvk below the folder it starts in, when no lesson is given.
quelvo_desktop_string(lessondir "${lesson_folder}")
set(entry "$ENV{DESTDIR}${datadir}/applications/org.quelvo.Quelvo.desktop")
configure_file("${ENTRY_TEMPLATE}" "${entry}" @ONLY)
message(STATUS "Installing: ${entry}")

# A package's own scripts do this where it is installed; DESTDIR means a staged install.
if("$ENV{DESTDIR}" STREQUAL "")
  foreach(tool_and_folder "update-mime-database;mime" "update-desktop-database;applications")
    list(GET tool_and_folder 0 tool)
    list(GET tool_and_folder 1 folder)
    find_program(tool_path ${tool})
    if(tool_path)
      execute_process(COMMAND "${tool_path}" "${datadir}/${folder}" RESULT_VARIABLE result)
      if(NOT result EQUAL 0)
        message(WARNING "${tool} ${datadir}/${folder} failed: ${result}")
      endif()
    endif()
    unset(tool_path CACHE)
  endforeach()
endif()
