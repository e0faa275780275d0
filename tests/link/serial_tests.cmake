# The serial link on real pseudo-terminals (no Qt), and the Qt pieces around it.
add_library(kront_serial_test_support STATIC ${CMAKE_CURRENT_LIST_DIR}/serial_support.cpp ${CMAKE_CURRENT_LIST_DIR}/handover_queue.cpp)
target_include_directories(kront_serial_test_support PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(kront_serial_test_support PUBLIC kront_serial GTest::gtest util)

add_executable(kront_serial_tests
  ${CMAKE_CURRENT_LIST_DIR}/serial_link_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/serial_line_settings_test.cpp
)
target_link_libraries(kront_serial_tests PRIVATE kront_serial_test_support GTest::gtest_main)
gtest_discover_tests(kront_serial_tests PROPERTIES TIMEOUT 120 LABELS link)
