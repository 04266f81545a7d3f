qz_add_bench(fx_studio SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fx_studio.cpp DEPS qz_fx)
