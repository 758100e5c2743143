# The player and about windows, with QtTest for keys, clicks and pixels.
foreach(name IN ITEMS player_timer player_panel player_window player_pixel player_history player_contrast
               about_window)
  quelvo_test(${name}_tests QTEST SOURCES ${name}_test.cpp LIBS quelvo_player quelvo_about)
endforeach()
quelvo_test(player_lesson_picture_tests QTEST SOURCES player_lesson_pictures_test.cpp LIBS quelvo_player quelvo_about)
