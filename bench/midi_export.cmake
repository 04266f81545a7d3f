qz_add_bench(midi_export SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/midi_export.cpp DEPS qz_midi)
