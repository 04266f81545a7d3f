qz_add_bench(patch_compiler SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/patch_compiler.cpp DEPS qz_synth)
