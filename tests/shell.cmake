# SPDX-License-Identifier: GPL-3.0-or-later
# The whole program, started as a user starts it, on X servers the tests start themselves.
quelvo_test(startup_tests
  SOURCES startup_test.cpp
  LIBS quelvo_display Qt6::Gui
  DEPENDS quelvo)
target_compile_definitions(startup_tests PRIVATE QUELVO_BINARY="$<TARGET_FILE:quelvo>")

# Backspace in the whole program, on an X server of the test's own.
quelvo_test(going_back_tests
  SOURCES going_back_test.cpp
  LIBS X11::X11
  DEPENDS quelvo)
target_compile_definitions(going_back_tests PRIVATE QUELVO_BINARY="$<TARGET_FILE:quelvo>")

add_test(NAME install_puts_everything_in_place
         COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${PROJECT_BINARY_DIR} -DPREFIX=${CMAKE_CURRENT_BINARY_DIR}/install-check
                 -P ${CMAKE_CURRENT_LIST_DIR}/install_check.cmake)

# The installed desktop integration, as a desktop uses it: a prefix whose name a launcher must quote, the
# entry's command line run as a launcher reads it, gio, the lesson file type, the manual pages.
add_test(NAME desktop_integration_tests
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/desktop_integration_test.py ${PROJECT_SOURCE_DIR}
                 ${PROJECT_BINARY_DIR})
set_tests_properties(desktop_integration_tests PROPERTIES TIMEOUT 300)

# The command line: the parser, and the program's answers without a display.
quelvo_test(command_line_tests
  SOURCES command_line_test.cpp
  LIBS quelvo_shell
  DEPENDS quelvo)
target_compile_definitions(command_line_tests PRIVATE QUELVO_BINARY="$<TARGET_FILE:quelvo>")

# The splash picture as the splash window gets it.
quelvo_test(splash_image_tests GUI
  SOURCES splash_image_test.cpp
  LIBS quelvo_shell)

# The author's preview in-process, off screen: playing to a halt, the watch on the lesson's files, reloads.
quelvo_test(preview_tests QTEST
  SOURCES preview_test.cpp
  LIBS quelvo_shell)

# The preview started as an author starts it, on an X server of the test's own, its lesson saved under it.
quelvo_test(preview_x_tests
  SOURCES preview_x_test.cpp
  LIBS quelvo_display
  DEPENDS quelvo)
target_compile_definitions(preview_x_tests PRIVATE QUELVO_BINARY="$<TARGET_FILE:quelvo>")

# The Debian package built from a copy of the tree, checked by lintian, installed into a root of its own and
# played from there. It builds the whole program again, with six jobs of its own.
add_test(NAME debian_package_tests
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/debian_package_test.py ${PROJECT_SOURCE_DIR})
set_tests_properties(debian_package_tests PROPERTIES TIMEOUT 1800 RUN_SERIAL TRUE)
