# kront_qtcore: the settings store, the hand-over onto the main thread, the port opener and
# the list of serial devices present, shared by the window and the command line.
add_library(kront_qtcore STATIC
  ${CMAKE_CURRENT_LIST_DIR}/settings_store.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qt_handover.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qt_handover.h
  ${CMAKE_CURRENT_LIST_DIR}/port_opener.cpp
  ${CMAKE_CURRENT_LIST_DIR}/serial_ports.cpp
)
set_target_properties(kront_qtcore PROPERTIES AUTOMOC ON)
target_include_directories(kront_qtcore PUBLIC ${CMAKE_CURRENT_LIST_DIR})
find_package(Qt6 REQUIRED COMPONENTS SerialPort)
target_link_libraries(kront_qtcore PUBLIC Qt6::Core kront_serial kront_exchange_base)
target_link_libraries(kront_qtcore PRIVATE Qt6::SerialPort)
