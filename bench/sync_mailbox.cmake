qz_add_bench(sync_mailbox SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/sync_mailbox.cpp DEPS qz_sync)
