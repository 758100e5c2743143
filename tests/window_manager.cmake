# SPDX-License-Identifier: GPL-3.0-or-later
# The shell's windows on real X servers the tests start themselves, under a real window manager (openbox)
# where one matters.
quelvo_test(about_window_desktop_tests
  SOURCES about_window_desktop_test.cpp
  LIBS quelvo_about X11::X11)

quelvo_test(shell_desktop_tests
  SOURCES shell_desktop_test.cpp
  LIBS quelvo_pictures Qt6::Gui X11::X11
  DEPENDS quelvo)
target_compile_definitions(shell_desktop_tests PRIVATE QUELVO_BINARY="$<TARGET_FILE:quelvo>")
