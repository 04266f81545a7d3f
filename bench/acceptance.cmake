qz_add_bench(acceptance SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/acceptance.cpp DEPS qz_app)
