qz_add_bench(window SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/window.cpp DEPS qz_window)
