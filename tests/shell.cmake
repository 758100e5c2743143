# The whole program, started as a user starts it, on X servers the tests start themselves.
quelvo_gtest(startup_tests
  SOURCES startup_test.cpp
  LIBS quelvo_display)
target_compile_definitions(startup_tests PRIVATE QUELVO_BINARY="$<TARGET_FILE:quelvo>")
add_dependencies(startup_tests quelvo)

add_test(NAME install_puts_everything_in_place
         COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${PROJECT_BINARY_DIR} -DPREFIX=${CMAKE_CURRENT_BINARY_DIR}/install-check
                 -P ${CMAKE_CURRENT_LIST_DIR}/install_check.cmake)
