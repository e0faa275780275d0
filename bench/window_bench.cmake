# The window's start-up: from the start of the process to the first painted window, and its
# memory then.
if(TARGET kront_window)
  add_executable(kront_window_bench ${CMAKE_CURRENT_LIST_DIR}/window_startup.cpp)
  target_link_libraries(kront_window_bench PRIVATE kront_window)
endif()
