# The display-mode switch: plain C++ on Xlib and RandR, so it is tested against a real X server without Qt.
find_package(X11 REQUIRED)
if(NOT X11_Xrandr_FOUND)
  message(FATAL_ERROR "XRandR development files are missing (libxrandr-dev)")
endif()
add_library(quelvo_display STATIC ${CMAKE_CURRENT_LIST_DIR}/DisplayMode.cpp)
target_include_directories(quelvo_display PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(quelvo_display PUBLIC X11::X11 X11::Xrandr)
