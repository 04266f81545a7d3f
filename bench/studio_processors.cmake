qz_add_bench(studio_processors SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/studio_processors.cpp DEPS qz_fx)
