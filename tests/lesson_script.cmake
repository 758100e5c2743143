# SPDX-License-Identifier: GPL-3.0-or-later
# The shipped lesson, Dode/Dode.tvk, played to its end on the in-memory stage.
quelvo_test(shipped_lesson_tests GUI
  SOURCES shipped_lesson_test.cpp
  LIBS quelvo_player quelvo_stage quelvo_pictures quelvo_lesson)

# The shipped file is generated: it must be exactly what its source writes.
add_test(NAME shipped_lesson_is_generated
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/authoring/lesson/build_lesson.py
          --check ${PROJECT_SOURCE_DIR}/Dode/Dode.tvk)
# The generator refuses pages that would play badly: idle steps, long silences, clashing step numbers,
# drawing over labels.
add_test(NAME lesson_generator_refusals
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/authoring/lesson/test_build_lesson.py)
