# kront_qtcore: the settings store, the hand-over onto the main thread and the port opener,
# shared by the window and the command line.
add_library(kront_qtcore STATIC
  ${CMAKE_CURRENT_LIST_DIR}/settings_store.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qt_handover.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qt_handover.h
  ${CMAKE_CURRENT_LIST_DIR}/port_opener.cpp
)
if(WIN32)
  target_sources(kront_qtcore PRIVATE ${CMAKE_CURRENT_LIST_DIR}/registry_win32.cpp)
endif()
set_target_properties(kront_qtcore PROPERTIES AUTOMOC ON)
target_include_directories(kront_qtcore PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(kront_qtcore PUBLIC Qt6::Core kront_serial kront_exchange_base)
