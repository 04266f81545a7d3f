qz_add_bench(raster SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/raster.cpp DEPS qz_raster)
