qz_add_bench(drum_kit SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/drum_kit.cpp DEPS qz_arranger)
