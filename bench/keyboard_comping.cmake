qz_add_bench(keyboard_comping SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/keyboard_comping.cpp DEPS qz_arranger)
