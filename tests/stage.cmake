# SPDX-License-Identifier: GPL-3.0-or-later
quelvo_test(stage_tests GUI
  SOURCES stage_raster_test.cpp stage_test.cpp stage_text_test.cpp stage_script_test.cpp pause_history_test.cpp
    plain_text_test.cpp
  LIBS quelvo_stage quelvo_lesson)
