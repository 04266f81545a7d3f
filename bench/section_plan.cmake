qz_add_bench(section_plan SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/section_plan.cpp DEPS qz_arranger)
