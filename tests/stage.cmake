# The stage's tests need a QGuiApplication (fonts), so they bring their own main on the offscreen platform.
add_executable(stage_tests
  ${CMAKE_CURRENT_LIST_DIR}/stage_test_main.cpp
  ${CMAKE_CURRENT_LIST_DIR}/stage_raster_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/stage_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/stage_text_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/stage_script_test.cpp
)
target_link_libraries(stage_tests PRIVATE quelvo_stage quelvo_lesson Qt6::Gui GTest::gtest)
target_compile_definitions(stage_tests PRIVATE QUELVO_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
gtest_discover_tests(stage_tests DISCOVERY_TIMEOUT 60
  PROPERTIES TIMEOUT 300 ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
