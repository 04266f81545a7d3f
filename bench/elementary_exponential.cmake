qz_add_bench(elementary_exponential SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/elementary_exponential.cpp DEPS qz_filter qz_cpu)
