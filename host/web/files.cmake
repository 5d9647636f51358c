# Writes WEB_OUT/files.json: each module file of the page and of the test
# mode (test/) with its size in bytes, {"intro.wasm": 2004562, ...}. The
# page's worker counts its download against these. Run by the web build
# (host/web/CMakeLists.txt) after the modules are linked:
#
#   cmake -DWEB_OUT=FOLDER -P host/web/files.cmake
#
# Test modules that an older build left beside the page (before they moved
# to test/) are removed, so that the folder is what a static host serves.
get_filename_component(WEB_OUT "${WEB_OUT}" ABSOLUTE)
if(NOT IS_DIRECTORY "${WEB_OUT}")
  message(FATAL_ERROR "files.cmake: WEB_OUT must name the page's folder (got '${WEB_OUT}')")
endif()
file(GLOB stale "${WEB_OUT}/*-unpaced.*")
if(stale)
  file(REMOVE ${stale})
endif()
file(GLOB modules RELATIVE "${WEB_OUT}" "${WEB_OUT}/*.wasm" "${WEB_OUT}/*.data" "${WEB_OUT}/test/*.wasm"
     "${WEB_OUT}/test/*.data" "${WEB_OUT}/*.js" "${WEB_OUT}/test/*.js")
list(SORT modules)
set(json "{")
set(sep "")
foreach(f ${modules})
  # The page's own scripts are not modules: only a file with a .wasm beside it.
  string(REGEX REPLACE "\\.(js|wasm|data)$" "" stem "${f}")
  if(NOT EXISTS "${WEB_OUT}/${stem}.wasm")
    continue()
  endif()
  file(SIZE "${WEB_OUT}/${f}" bytes)
  string(APPEND json "${sep}\n  \"${f}\": ${bytes}")
  set(sep ",")
endforeach()
string(APPEND json "\n}\n")
file(WRITE "${WEB_OUT}/files.json.tmp" "${json}")
file(RENAME "${WEB_OUT}/files.json.tmp" "${WEB_OUT}/files.json")
