# SPDX-License-Identifier: GPL-3.0-or-later
# The player and about windows, with QtTest for keys, clicks and pixels.
foreach(name IN ITEMS player_timer player_panel player_window player_pixel player_history player_contrast
                     player_accessibility about_window)
  quelvo_test(${name}_tests QTEST SOURCES ${name}_test.cpp LIBS quelvo_player quelvo_about)
endforeach()
quelvo_test(player_lesson_picture_tests QTEST SOURCES player_lesson_pictures_test.cpp LIBS quelvo_player quelvo_about)

# What a screen reader reads of the player, and the player driven by real key presses alone: a session bus
# of the test's own with the desktop's accessibility bus, Xvfb, pyatspi and xdotool. Debian's pyatspi is
# built for Debian's own Python. Case by case, each with its own bus and Xvfb.
set(QUELVO_SYSTEM_PYTHON /usr/bin/python3 CACHE FILEPATH "The Python that has the system's pyatspi")
quelvo_python_cases(accessibility_tests ${CMAKE_CURRENT_LIST_DIR}/accessibility_test.py TIMEOUT 300
  COMMAND dbus-run-session -- ${QUELVO_SYSTEM_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/accessibility_test.py
          $<TARGET_FILE:quelvo>)
