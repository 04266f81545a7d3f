qz_add_bench(fx_kernels SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fx_kernels.cpp DEPS qz_fx)
