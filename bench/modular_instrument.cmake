qz_add_bench(modular_instrument SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/modular_instrument.cpp DEPS qz_synth qz_sound_design)
