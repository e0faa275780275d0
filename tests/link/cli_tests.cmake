# kront-cli end to end against kront-emu.
if(TARGET kront-cli AND TARGET kront-emu)
  find_package(Qt6 REQUIRED COMPONENTS Core)
  add_executable(kront_cli_test ${CMAKE_CURRENT_LIST_DIR}/cli_test.cpp)
  # Qt only to read back the JSON output.
  target_link_libraries(kront_cli_test PRIVATE GTest::gtest_main Qt6::Core)
  target_compile_definitions(kront_cli_test PRIVATE
    KRONT_EMU_PATH="$<TARGET_FILE:kront-emu>" KRONT_CLI_PATH="$<TARGET_FILE:kront-cli>")
  add_dependencies(kront_cli_test kront-cli kront-emu)
  gtest_discover_tests(kront_cli_test DISCOVERY_TIMEOUT 30 PROPERTIES TIMEOUT 300)
endif()
