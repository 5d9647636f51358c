# WhirlScene's lines of text, written by hand (whirltexts.cpp); intro_whirltexts
# links them.
add_library(intro_whirltexts STATIC ${CMAKE_CURRENT_LIST_DIR}/whirltexts.cpp ${CMAKE_CURRENT_LIST_DIR}/whirltexts.h)
target_include_directories(intro_whirltexts PUBLIC ${CMAKE_SOURCE_DIR})
