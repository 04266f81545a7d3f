qz_add_bench(program_instrument SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/program_instrument.cpp DEPS qz_sound_design)
