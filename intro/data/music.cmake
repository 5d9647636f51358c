# moduul.s3m, the intro's music: built by s3mbuild from its song source in
# assets/intro/music/ and placed in RUN_DIR beside the intro, which loads it
# from the folder it is started in.
set(intro_music_dir ${CMAKE_SOURCE_DIR}/assets/intro/music)
file(GLOB intro_music_sources CONFIGURE_DEPENDS ${intro_music_dir}/*.txt)
add_custom_command(
  OUTPUT ${RUN_DIR}/moduul.s3m
  COMMAND s3mbuild ${intro_music_dir} ${RUN_DIR}/moduul.s3m
  DEPENDS s3mbuild ${intro_music_sources}
  COMMENT "Building moduul.s3m from its song source")
add_custom_target(intro_music ALL DEPENDS ${RUN_DIR}/moduul.s3m)
