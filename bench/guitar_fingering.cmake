qz_add_bench(guitar_fingering SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/guitar_fingering.cpp DEPS qz_arranger)
