qz_add_bench(patch SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/patch.cpp DEPS qz_synth)
