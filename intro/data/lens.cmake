# The lens scene's LensTable: lensgen (tools/lensgen) turns the lens profile
# assets/intro/lens/profile.txt into a .cpp holding it as constant data;
# intro_lens links it.
set(lens_profile ${CMAKE_SOURCE_DIR}/assets/intro/lens/profile.txt)
set(lens_out ${CMAKE_BINARY_DIR}/generated/intro/lens)
file(MAKE_DIRECTORY ${lens_out})

add_custom_command(
  OUTPUT ${lens_out}/lens_table.cpp
  COMMAND lensgen ${lens_profile} ${lens_out}/lens_table.cpp
  DEPENDS lensgen ${lens_profile}
  COMMENT "Generating LensTable from assets/intro/lens/profile.txt"
  VERBATIM)

add_library(intro_lens STATIC ${lens_out}/lens_table.cpp ${CMAKE_CURRENT_LIST_DIR}/lens.h)
target_include_directories(intro_lens PUBLIC ${CMAKE_SOURCE_DIR})
