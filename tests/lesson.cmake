# SPDX-License-Identifier: GPL-3.0-or-later
quelvo_test(lesson_tests
  SOURCES script_reader_test.cpp interpreter_test.cpp errors_test.cpp cp1251_test.cpp
  LIBS quelvo_lesson)
