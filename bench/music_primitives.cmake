qz_add_bench(music_primitives SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/music_primitives.cpp DEPS qz_harmony qz_rhythm)
