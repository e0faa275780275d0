# kront_qtcore: the settings store, the hand-over onto the main thread, the port opener and
# the list of serial devices present, shared by the window and the command line.
add_library(kront_qtcore STATIC
  ${CMAKE_CURRENT_LIST_DIR}/settings_store.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qt_handover.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qt_handover.h
  ${CMAKE_CURRENT_LIST_DIR}/port_opener.cpp
  ${CMAKE_CURRENT_LIST_DIR}/serial_ports.cpp
)
if(WIN32)
  target_sources(kront_qtcore PRIVATE ${CMAKE_CURRENT_LIST_DIR}/registry_win32.cpp)
endif()
set_target_properties(kront_qtcore PROPERTIES AUTOMOC ON)
target_include_directories(kront_qtcore PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(kront_qtcore PUBLIC Qt6::Core kront_serial kront_exchange_base)
if(WIN32)
  # The Windows Qt of scripts/windows-qt is qtbase alone: without Qt Serial Port the list of
  # devices comes from the registry (serial/com_ports_win32.h).
  find_package(Qt6 QUIET COMPONENTS SerialPort)
else()
  find_package(Qt6 REQUIRED COMPONENTS SerialPort)
endif()
if(TARGET Qt6::SerialPort)
  target_compile_definitions(kront_qtcore PRIVATE KRONT_QT_SERIALPORT)
  target_link_libraries(kront_qtcore PRIVATE Qt6::SerialPort)
endif()
