# The serial link through the Qt hand-over: turnaround from a byte arriving to the reply
# leaving, the cost of opening and closing a port, and the CPU an idle open port uses.
if(TARGET kront_qtcore)
  add_executable(kront_serial_bench ${CMAKE_CURRENT_LIST_DIR}/serial_roundtrip.cpp)
  target_link_libraries(kront_serial_bench PRIVATE kront_qtcore kront_serial util)
endif()
