qz_add_bench(band_composer SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/band_composer.cpp DEPS qz_arranger)
