# SPDX-License-Identifier: GPL-3.0-or-later
# The lesson as a web page: the tool's strictness here, the page itself in real browsers below.
quelvo_test(web_tool_tests GUI
  SOURCES web_tool_test.cpp
  LIBS quelvo_export
  DEPENDS quelvo-web)
target_compile_definitions(web_tool_tests PRIVATE QUELVO_WEB_BINARY="$<TARGET_FILE:quelvo-web>")

# What the player shows at each halt besides pixels, for the browser tests to compare with.
add_executable(web_reference web_reference.cpp)
target_link_libraries(web_reference PRIVATE quelvo_export)

# The browser tests run puppeteer-core from the npm registry, installed by `npm ci` in the build folder
# (one test sets it up for the others), against Debian's chromium and firefox-esr.
set(web_test_dir ${CMAKE_BINARY_DIR}/web-test)
foreach(file package.json package-lock.json web_test.mjs png.mjs)
  configure_file(web/${file} ${web_test_dir}/${file} COPYONLY)
endforeach()
add_test(NAME web_npm_ci COMMAND npm ci --no-audit --no-fund --loglevel=error WORKING_DIRECTORY ${web_test_dir})
set_tests_properties(web_npm_ci PROPERTIES FIXTURES_SETUP web_node_modules TIMEOUT 300)
# One entry for each browser.
foreach(browser chromium firefox)
  add_test(NAME web_page_tests.${browser} COMMAND node --test-reporter=tap ${web_test_dir}/web_test.mjs
           WORKING_DIRECTORY ${web_test_dir})
  set_tests_properties(web_page_tests.${browser} PROPERTIES
    FIXTURES_REQUIRED web_node_modules
    TIMEOUT 900
    ENVIRONMENT "QUELVO_BROWSER=${browser};QUELVO_WEB=$<TARGET_FILE:quelvo-web>;QUELVO_FRAMES=$<TARGET_FILE:quelvo-frames>;QUELVO_REFERENCE=$<TARGET_FILE:web_reference>;QUELVO_SOURCE_DIR=${PROJECT_SOURCE_DIR};QT_QPA_PLATFORM=offscreen")
endforeach()
add_dependencies(web_tool_tests web_reference quelvo-frames)

# The video, read back with ffprobe and ffmpeg (Debian's ffmpeg package), against quelvo-frames.
quelvo_test(video_tool_tests GUI
  SOURCES video_tool_test.cpp
  LIBS Qt6::Core
  DEPENDS quelvo-video quelvo-frames)
target_compile_definitions(video_tool_tests PRIVATE QUELVO_VIDEO_BINARY="$<TARGET_FILE:quelvo-video>"
                                                    QUELVO_FRAMES_BINARY="$<TARGET_FILE:quelvo-frames>")
