qz_add_bench(phase_reconstruction SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/phase_reconstruction.cpp DEPS qz_synth qz_cpu)
