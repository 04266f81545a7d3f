qz_add_bench(json SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/json.cpp DEPS qz_json)
