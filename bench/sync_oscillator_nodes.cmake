qz_add_bench(sync_oscillator_nodes SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/sync_oscillator_nodes.cpp DEPS qz_synth)
