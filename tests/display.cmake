quelvo_test(display_mode_tests
  SOURCES display_mode_test.cpp
  LIBS quelvo_display)
