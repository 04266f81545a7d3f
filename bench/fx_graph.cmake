qz_add_bench(fx_graph SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fx_graph.cpp DEPS qz_fx)
