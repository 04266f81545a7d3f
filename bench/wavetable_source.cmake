qz_add_bench(wavetable_source SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/wavetable_source.cpp DEPS qz_synth)
