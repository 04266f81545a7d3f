qz_add_bench(player_render SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/player_render.cpp DEPS qz_player)
