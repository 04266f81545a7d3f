qz_add_bench(numerics SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/numerics.cpp DEPS qz_dsp qz_fft qz_filter)
