qz_add_bench(soundfont_packs
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/soundfont_packs.cpp
  DEPS qz_player qz_synth)
