qz_add_bench(sine SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/sine.cpp DEPS qz_filter)
