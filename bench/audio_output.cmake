qz_add_bench(audio_output SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/audio_output.cpp DEPS qz_audio_output qz_player)
