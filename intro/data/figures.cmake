# MorphScene's point tables: pointgen (tools/pointgen) turns each stroke
# drawing of assets/intro/figures/ into a .cpp holding the table as constant
# data; intro_figures links the two.
set(figure_src ${CMAKE_SOURCE_DIR}/assets/intro/figures)
set(figure_out ${CMAKE_BINARY_DIR}/generated/intro/figures)
file(MAKE_DIRECTORY ${figure_out})

set(intro_figure_sources)
foreach(file letters insect)
  add_custom_command(
    OUTPUT ${figure_out}/${file}.cpp
    COMMAND pointgen ${figure_src}/${file}.txt ${figure_out}/${file}.cpp
    DEPENDS pointgen ${figure_src}/${file}.txt
    COMMENT "Generating a point table from assets/intro/figures/${file}.txt"
    VERBATIM)
  list(APPEND intro_figure_sources ${figure_out}/${file}.cpp)
endforeach()

add_library(intro_figures STATIC ${intro_figure_sources} ${CMAKE_CURRENT_LIST_DIR}/figures.h)
target_include_directories(intro_figures PUBLIC ${CMAKE_SOURCE_DIR})
