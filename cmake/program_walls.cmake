# The walls between the programs and the machine, checked at every build
# (cmake -DSOURCE_DIR=... -DSTAMP=... -P program_walls.cmake):
#
#   intro/ and bbsad/ reach the PC only through the programs' surface:
#     runtime/pc.h, runtime/rtl.h, runtime/loader.h, and for the intro the
#     sound kit's own header soundkit/soundkit.h; nothing of the host (their
#     entries live with it, in host/programs/);
#   nothing there names the Machine class, g_machine or machine::, nor
#     includes a machine/ header;
#   the intro's floors: support/ includes nothing of scenes/, music or main;
#     scenes/ nothing of music or main; data/ nothing above itself;
#   the sound kit reaches the machine through its one door: no file of
#     soundkit/ but machine_door.h includes a machine/ header or names
#     g_machine, and none includes anything of the host.
#
# The native build and the web build (host/web/CMakeLists.txt) both run it.
# A file that breaks a wall is named with its line, and the build stops.
cmake_policy(SET CMP0007 NEW)
set(problems "")

function(check_file file program)
  file(STRINGS "${file}" lines)
  file(RELATIVE_PATH rel "${SOURCE_DIR}" "${file}")
  set(n 0)
  foreach(line IN LISTS lines)
    math(EXPR n "${n} + 1")
    set(where "${rel}:${n}")
    if(line MATCHES "#include \"([^\"]+)\"")
      set(inc "${CMAKE_MATCH_1}")
      set(ok FALSE)
      if(inc MATCHES "^${program}/" OR inc MATCHES "^runtime/(pc|rtl|loader)\\.h$")
        set(ok TRUE)
      elseif(program STREQUAL "intro" AND inc STREQUAL "soundkit/soundkit.h")
        set(ok TRUE)
      endif()
      if(NOT ok)
        list(APPEND problems "${where}: includes ${inc}, which is not the programs' surface")
      endif()
      # The intro's floors.
      if(rel MATCHES "^intro/support/" AND inc MATCHES "^intro/(scenes/|music\\.h|main\\.h)")
        list(APPEND problems "${where}: support/ reaches up to ${inc}")
      endif()
      if(rel MATCHES "^intro/scenes/" AND inc MATCHES "^intro/(music\\.h|main\\.h)")
        list(APPEND problems "${where}: scenes/ reach up to ${inc}")
      endif()
      if(rel MATCHES "^intro/data/" AND inc MATCHES "^intro/(support/|scenes/|music\\.h|main\\.h)")
        list(APPEND problems "${where}: data/ reaches up to ${inc}")
      endif()
    endif()
    string(REGEX REPLACE "//.*$" "" code "${line}")
    if(code MATCHES "(^|[^A-Za-z0-9_])(Machine|g_machine)([^A-Za-z0-9_]|$)" OR code MATCHES "machine::")
      list(APPEND problems "${where}: names the machine itself: ${line}")
    endif()
  endforeach()
  set(problems "${problems}" PARENT_SCOPE)
endfunction()

foreach(program intro bbsad)
  file(GLOB_RECURSE sources "${SOURCE_DIR}/${program}/*.cpp" "${SOURCE_DIR}/${program}/*.h")
  foreach(file IN LISTS sources)
    check_file("${file}" "${program}")
  endforeach()
endforeach()

# The sound kit's door.
file(GLOB kit_sources "${SOURCE_DIR}/soundkit/*.cpp" "${SOURCE_DIR}/soundkit/*.h")
foreach(file IN LISTS kit_sources)
  file(STRINGS "${file}" lines)
  file(RELATIVE_PATH rel "${SOURCE_DIR}" "${file}")
  get_filename_component(name "${file}" NAME)
  set(n 0)
  foreach(line IN LISTS lines)
    math(EXPR n "${n} + 1")
    string(REGEX REPLACE "//.*$" "" code "${line}")
    if(code MATCHES "#include \"host/")
      list(APPEND problems "${rel}:${n}: the sound kit includes the host: ${line}")
    endif()
    if(NOT name STREQUAL "machine_door.h")
      if(code MATCHES "#include \"machine/")
        list(APPEND problems "${rel}:${n}: reaches the machine past soundkit/machine_door.h: ${line}")
      elseif(code MATCHES "(^|[^A-Za-z0-9_])g_machine([^A-Za-z0-9_]|$)")
        list(APPEND problems "${rel}:${n}: names g_machine past soundkit/machine_door.h: ${line}")
      endif()
    endif()
  endforeach()
endforeach()

if(problems)
  list(JOIN problems "\n  " text)
  message(FATAL_ERROR "The programs or the sound kit reach past their walls:\n  ${text}")
endif()
file(TOUCH "${STAMP}")
