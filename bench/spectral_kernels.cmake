qz_add_bench(spectral_kernels SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/spectral_kernels.cpp DEPS qz_synth qz_cpu)
