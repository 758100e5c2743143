# SPDX-License-Identifier: GPL-3.0-or-later
# The switch's rules, without an X server: every build runs them.
quelvo_test(display_plan_tests
  SOURCES display_plan_test.cpp
  LIBS quelvo_display_plan)

quelvo_test(display_mode_tests
  SOURCES display_mode_test.cpp
  LIBS quelvo_display
  DEPENDS quelvo-guard)
target_compile_definitions(display_mode_tests PRIVATE QUELVO_GUARD_PROGRAM="$<TARGET_FILE:quelvo-guard>")
