# Hostile lesson scripts played through the real player window. The big cases hold hundreds of megabytes
# each, so they share one binary run on its own, one case after another.
quelvo_qtest(player_hostile_tests ${CMAKE_CURRENT_LIST_DIR}/hostile_player_test.cpp)
set_tests_properties(player_hostile_tests PROPERTIES RUN_SERIAL TRUE TIMEOUT 900)
