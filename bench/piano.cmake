qz_add_bench(piano SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/piano.cpp DEPS qz_synth)
