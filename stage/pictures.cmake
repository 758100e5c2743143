find_package(JPEG REQUIRED)
find_package(PNG REQUIRED)

add_library(quelvo_pictures STATIC
  ${CMAKE_CURRENT_LIST_DIR}/BmpReader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/JpegDecoder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LessonPictures.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PngDecoder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PictureCatalogue.cpp
)
target_include_directories(quelvo_pictures PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(quelvo_pictures PUBLIC quelvo_lesson quelvo_assets PRIVATE JPEG::JPEG PNG::PNG)
