qz_add_bench(filter_nodes SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/filter_nodes.cpp DEPS qz_synth)
