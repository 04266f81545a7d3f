qz_add_bench(catalog_composition SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/catalog_composition.cpp DEPS qz_arranger)
