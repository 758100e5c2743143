# The shipped lesson, Dode/Dode.tvk, played to its end on the in-memory stage; the panel's text layout
# needs a QGuiApplication, which stage_test_main.cpp makes on the offscreen platform.
add_executable(shipped_lesson_tests
  ${CMAKE_CURRENT_LIST_DIR}/shipped_lesson_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/stage_test_main.cpp
)
target_link_libraries(shipped_lesson_tests PRIVATE quelvo_player quelvo_stage quelvo_pictures quelvo_lesson Qt6::Gui GTest::gtest)
target_compile_definitions(shipped_lesson_tests PRIVATE QUELVO_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
gtest_discover_tests(shipped_lesson_tests DISCOVERY_TIMEOUT 60
  PROPERTIES TIMEOUT 300 ENVIRONMENT "QT_QPA_PLATFORM=offscreen")

# The shipped file is generated: it must be exactly what its source writes.
find_package(Python3 COMPONENTS Interpreter)
if(Python3_Interpreter_FOUND)
  add_test(NAME shipped_lesson_is_generated
    COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/lesson/build_lesson.py
            --check ${PROJECT_SOURCE_DIR}/Dode/Dode.tvk)
  # The generator refuses pages that would play badly: idle steps, long silences, clashing step numbers,
  # drawing over labels.
  add_test(NAME lesson_generator_refusals
    COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/lesson/test_build_lesson.py)
endif()
