# bbsad_data: the tune (tools/tunebuild), the figure strip and text pages
# (tools/screenbuild), the palette, the player's tables, and the loader that
# puts them into the machine's memory as the program's data segment.
set(bbsad_gen ${CMAKE_BINARY_DIR}/generated/bbsad/data)
set(bbsad_assets ${CMAKE_SOURCE_DIR}/assets/bbsad)
add_custom_command(
  OUTPUT ${bbsad_gen}/tune_image.cpp
  COMMAND ${CMAKE_COMMAND} -E make_directory ${bbsad_gen}
  COMMAND tunebuild ${bbsad_assets}/tune.txt ${bbsad_gen}/tune_image.cpp
  DEPENDS tunebuild ${bbsad_assets}/tune.txt
  COMMENT "Building the advert's tune")
add_custom_command(
  OUTPUT ${bbsad_gen}/screens_image.cpp
  COMMAND ${CMAKE_COMMAND} -E make_directory ${bbsad_gen}
  COMMAND screenbuild ${bbsad_assets}/logo.txt ${bbsad_assets}/pages.txt ${bbsad_gen}/screens_image.cpp
  DEPENDS screenbuild ${bbsad_assets}/logo.txt ${bbsad_assets}/pages.txt
  COMMENT "Building the advert's figure strip and pages")
add_library(bbsad_data STATIC
  ${CMAKE_CURRENT_LIST_DIR}/tables.cpp
  ${CMAKE_CURRENT_LIST_DIR}/screens.cpp
  ${CMAKE_CURRENT_LIST_DIR}/image.cpp
  ${bbsad_gen}/tune_image.cpp
  ${bbsad_gen}/screens_image.cpp)
target_include_directories(bbsad_data PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(bbsad_data PUBLIC runtime)
