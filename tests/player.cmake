# The player and about windows on Qt's offscreen platform, with QtTest for keys, clicks and pixels.
function(quelvo_qtest name)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE quelvo_player quelvo_about Qt6::Test)
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_LIST_DIR})
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES TIMEOUT 300 ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()

quelvo_qtest(player_timer_tests ${CMAKE_CURRENT_LIST_DIR}/player_timer_test.cpp)
quelvo_qtest(player_panel_tests ${CMAKE_CURRENT_LIST_DIR}/player_panel_test.cpp)
quelvo_qtest(player_window_tests ${CMAKE_CURRENT_LIST_DIR}/player_window_test.cpp)
quelvo_qtest(player_pixel_tests ${CMAKE_CURRENT_LIST_DIR}/player_pixel_test.cpp)
quelvo_qtest(about_window_tests ${CMAKE_CURRENT_LIST_DIR}/about_window_test.cpp)
