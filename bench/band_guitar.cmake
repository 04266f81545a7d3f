qz_add_bench(band_guitar SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/band_guitar.cpp DEPS qz_arranger)
