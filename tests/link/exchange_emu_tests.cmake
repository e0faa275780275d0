# The exchange through the real serial link against kront-emu: replies that come after the
# tail of an earlier one, and replies with a wrong check byte.
if(TARGET kront-emu)
  add_executable(kront_exchange_emu_tests ${CMAKE_CURRENT_LIST_DIR}/exchange_emu_test.cpp)
  target_include_directories(kront_exchange_emu_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/../fakes)
  target_link_libraries(kront_exchange_emu_tests PRIVATE kront_exchange kront_serial_test_support
                        GTest::gtest_main)
  target_compile_definitions(kront_exchange_emu_tests PRIVATE KRONT_EMU_PATH="$<TARGET_FILE:kront-emu>")
  add_dependencies(kront_exchange_emu_tests kront-emu)
  gtest_discover_tests(kront_exchange_emu_tests DISCOVERY_TIMEOUT 30 PROPERTIES TIMEOUT 60 LABELS link)
endif()
