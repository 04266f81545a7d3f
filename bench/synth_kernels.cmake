qz_add_bench(synth_kernels SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/synth_kernels.cpp DEPS qz_synth_kernels qz_synth qz_cpu)
