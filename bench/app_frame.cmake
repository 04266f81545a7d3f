qz_add_bench(app_frame SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/app_frame.cpp DEPS qz_app qz_app_state qz_window)
