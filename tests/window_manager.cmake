# The shell's windows on real X servers the tests start themselves, under a real window manager (openbox)
# where one matters.
quelvo_test(about_window_desktop_tests
  SOURCES about_window_desktop_test.cpp
  LIBS quelvo_about X11::X11)
