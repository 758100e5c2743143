add_executable(checker_tests ${CMAKE_CURRENT_LIST_DIR}/stage_test_main.cpp ${CMAKE_CURRENT_LIST_DIR}/checker_test.cpp)
target_link_libraries(checker_tests PRIVATE quelvo_checker GTest::gtest)
target_compile_definitions(checker_tests PRIVATE QUELVO_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
                                                 QUELVO_CHECK_BINARY="$<TARGET_FILE:quelvo-check>")
add_dependencies(checker_tests quelvo-check)
gtest_discover_tests(checker_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300 ENVIRONMENT "QT_QPA_PLATFORM=offscreen")

add_executable(frames_tests ${CMAKE_CURRENT_LIST_DIR}/stage_test_main.cpp ${CMAKE_CURRENT_LIST_DIR}/frames_test.cpp)
target_link_libraries(frames_tests PRIVATE quelvo_stage quelvo_pictures quelvo_lesson GTest::gtest)
target_compile_definitions(frames_tests PRIVATE QUELVO_FRAMES_BINARY="$<TARGET_FILE:quelvo-frames>")
add_dependencies(frames_tests quelvo-frames)
gtest_discover_tests(frames_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300 ENVIRONMENT "QT_QPA_PLATFORM=offscreen")

add_executable(gallery_tests ${CMAKE_CURRENT_LIST_DIR}/stage_test_main.cpp ${CMAKE_CURRENT_LIST_DIR}/gallery_test.cpp)
target_link_libraries(gallery_tests PRIVATE quelvo_stage GTest::gtest)
target_compile_definitions(gallery_tests PRIVATE QUELVO_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
                                                 QUELVO_GALLERY_BINARY="$<TARGET_FILE:quelvo-gallery>")
add_dependencies(gallery_tests quelvo-gallery)
gtest_discover_tests(gallery_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300 ENVIRONMENT "QT_QPA_PLATFORM=offscreen")

# quelvo-formula, run as authors run it, and quelvo-check on its pictures. It needs Debian's python3 with
# numpy, Pillow and matplotlib (test list).
add_test(NAME formula_tool_tests
  COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/formula_test.py ${CMAKE_BINARY_DIR}/quelvo-formula
          ${PROJECT_SOURCE_DIR} $<TARGET_FILE:quelvo-check>)
set_tests_properties(formula_tool_tests PROPERTIES TIMEOUT 300)

# A lesson's own pictures: the PNG decoder, reading a lesson folder, and the checker's findings about them.
find_package(ZLIB REQUIRED)
add_executable(lesson_picture_tests ${CMAKE_CURRENT_LIST_DIR}/stage_test_main.cpp
                                    ${CMAKE_CURRENT_LIST_DIR}/lesson_pictures_test.cpp)
target_link_libraries(lesson_picture_tests PRIVATE quelvo_checker ZLIB::ZLIB GTest::gtest)
gtest_discover_tests(lesson_picture_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300 ENVIRONMENT "QT_QPA_PLATFORM=offscreen")

add_executable(handout_tests ${CMAKE_CURRENT_LIST_DIR}/stage_test_main.cpp ${CMAKE_CURRENT_LIST_DIR}/handout_test.cpp)
target_link_libraries(handout_tests PRIVATE quelvo_stage quelvo_lesson GTest::gtest)
target_compile_definitions(handout_tests PRIVATE QUELVO_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
                                                 QUELVO_HANDOUT_BINARY="$<TARGET_FILE:quelvo-handout>")
add_dependencies(handout_tests quelvo-handout)
gtest_discover_tests(handout_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300 ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
