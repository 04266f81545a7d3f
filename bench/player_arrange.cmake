qz_add_bench(player_arrange SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/player_arrange.cpp DEPS qz_player)
