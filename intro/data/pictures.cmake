# The intro's pictures: vgpenc (tools/vgpenc) encodes each palette PNG of
# assets/intro/pictures/ with its marker and end rule into a VGP picture and a .cpp
# holding it as constant data; intro_pictures links the four.
set(picture_src ${CMAKE_SOURCE_DIR}/assets/intro/pictures)
set(picture_out ${CMAKE_BINARY_DIR}/generated/intro/pictures)
file(MAKE_DIRECTORY ${picture_out})

# name, source file, run marker, end rule
set(intro_picture_list
  "FloorPicture|floor|0x01|run:0:255"
  "LogoPicture|logo|0x0D|extend:29"
  "TitlePicture|title|0x12|extend:151"
  "LensPicture|lens|0x19|pixel:0")

set(intro_picture_sources)
foreach(entry ${intro_picture_list})
  string(REPLACE "|" ";" fields "${entry}")
  list(GET fields 0 name)
  list(GET fields 1 file)
  list(GET fields 2 marker)
  list(GET fields 3 end_rule)
  add_custom_command(
    OUTPUT ${picture_out}/${file}.vgp ${picture_out}/${file}.cpp
    COMMAND vgpenc encode --marker ${marker} --end ${end_rule} --name ${name}
            --cpp ${picture_out}/${file}.cpp assets/intro/pictures/${file}.png ${picture_out}/${file}.vgp
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
    DEPENDS vgpenc ${picture_src}/${file}.png
    COMMENT "Encoding ${name} from assets/intro/pictures/${file}.png"
    VERBATIM)
  list(APPEND intro_picture_sources ${picture_out}/${file}.cpp)
endforeach()

add_library(intro_pictures STATIC ${intro_picture_sources})
target_include_directories(intro_pictures PUBLIC ${CMAKE_CURRENT_LIST_DIR})
