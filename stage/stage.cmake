add_library(quelvo_stage STATIC
  Conversions.cpp
  Fonts.cpp
  PanelLayout.cpp
  PauseHistory.cpp
  Raster.cpp
  Stage.cpp
)
target_link_libraries(quelvo_stage PUBLIC Qt6::Gui quelvo_lesson)
target_include_directories(quelvo_stage PUBLIC ${PROJECT_SOURCE_DIR})

# The stage's slots given their pictures from the catalogue.
add_library(quelvo_slot_pictures STATIC SlotPictures.cpp)
target_link_libraries(quelvo_slot_pictures PUBLIC quelvo_stage quelvo_pictures)
