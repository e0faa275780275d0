# The minimal client the benchmark compares the program with: write, poll, read, nothing else.
add_executable(kront_min_client ${CMAKE_CURRENT_LIST_DIR}/min_client.cpp)
target_link_libraries(kront_min_client PRIVATE kront_exchange_base)
