qz_add_bench(plain_generation SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/plain_generation.cpp DEPS qz_arranger)
