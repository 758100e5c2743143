# SPDX-License-Identifier: GPL-3.0-or-later
quelvo_test(checker_tests GUI
  SOURCES checker_test.cpp
  LIBS quelvo_checker
  DEPENDS quelvo-check)
target_compile_definitions(checker_tests PRIVATE QUELVO_CHECK_BINARY="$<TARGET_FILE:quelvo-check>")

quelvo_test(frames_tests GUI
  SOURCES frames_test.cpp
  LIBS quelvo_stage quelvo_pictures quelvo_lesson
  DEPENDS quelvo-frames)
target_compile_definitions(frames_tests PRIVATE QUELVO_FRAMES_BINARY="$<TARGET_FILE:quelvo-frames>")

quelvo_test(gallery_tests GUI
  SOURCES gallery_test.cpp
  LIBS quelvo_stage
  DEPENDS quelvo-gallery)
target_compile_definitions(gallery_tests PRIVATE QUELVO_GALLERY_BINARY="$<TARGET_FILE:quelvo-gallery>")

# quelvo-formula, run as authors run it, and quelvo-check on its pictures. It needs Debian's python3 with
# numpy, Pillow and matplotlib (test list). Case by case, so that the suite's slowest entry is one case.
quelvo_python_cases(formula_tool_tests ${CMAKE_CURRENT_LIST_DIR}/formula_test.py TIMEOUT 300
  COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/formula_test.py ${CMAKE_BINARY_DIR}/quelvo-formula
          ${PROJECT_SOURCE_DIR} $<TARGET_FILE:quelvo-check> --)

# A lesson's own pictures: the PNG decoder, reading a lesson folder, and the checker's findings about them.
find_package(ZLIB REQUIRED)
find_package(PNG REQUIRED)
quelvo_test(lesson_picture_tests GUI
  SOURCES lesson_pictures_test.cpp
  LIBS quelvo_checker quelvo_slot_pictures ZLIB::ZLIB PNG::PNG)

# The handout's board raster, encoded and put into the writer's PDF.
quelvo_test(handout_raster_tests GUI
  SOURCES handout_raster_test.cpp
  LIBS quelvo_handout ZLIB::ZLIB)

quelvo_test(handout_tests GUI
  SOURCES handout_test.cpp
  LIBS quelvo_stage quelvo_lesson
  DEPENDS quelvo-handout quelvo-frames)
target_compile_definitions(handout_tests PRIVATE QUELVO_HANDOUT_BINARY="$<TARGET_FILE:quelvo-handout>"
                                                 QUELVO_FRAMES_BINARY="$<TARGET_FILE:quelvo-frames>")

# Files the tools write appear under their names only when whole (a full disk, a kill, a signal).
quelvo_test(whole_file_tests
  SOURCES whole_file_test.cpp
  LIBS quelvo_whole_file)

# quelvo-formula on thousands of random formulas (a fixed seed): a picture or the tool's error, never a
# traceback, each in bounded time.
add_test(NAME formula_fuzz_tests
  COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/formula_fuzz_test.py ${CMAKE_BINARY_DIR}/quelvo-formula 3000)
set_tests_properties(formula_fuzz_tests PROPERTIES TIMEOUT 300)

# The seven tools' command lines, one table for all of them.
add_test(NAME tool_command_line_tests
  COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/tool_command_line_test.py ${PROJECT_SOURCE_DIR}
          $<TARGET_FILE:quelvo-check> $<TARGET_FILE:quelvo-frames> $<TARGET_FILE:quelvo-handout>
          $<TARGET_FILE:quelvo-gallery> $<TARGET_FILE:quelvo-web> $<TARGET_FILE:quelvo-video>
          ${CMAKE_BINARY_DIR}/quelvo-formula)
set_tests_properties(tool_command_line_tests PROPERTIES TIMEOUT 300)

# A lesson's own BMPs as ImageMagick, Pillow and GIMP-style writers save them, in the player window's slot
# beside the same picture's PNG. Debian's python3 with Pillow, and ImageMagick's convert (test list).
add_test(NAME lesson_bmp_writer_tests
  COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/lesson_bmp_writers_test.py $<TARGET_FILE:quelvo-frames>)
set_tests_properties(lesson_bmp_writer_tests PROPERTIES TIMEOUT 300)
