# kront-emu on real pseudo-terminals: exact answer bytes, the tape, the fault options, the line
# settings it reports and its device link.
add_executable(kront_emu_test ${CMAKE_CURRENT_LIST_DIR}/emu_test.cpp ${CMAKE_CURRENT_LIST_DIR}/emu_test_speed.cpp
  ${CMAKE_CURRENT_LIST_DIR}/emu_pace_test.cpp)
target_link_libraries(kront_emu_test PRIVATE GTest::gtest_main)
target_compile_definitions(kront_emu_test PRIVATE KRONT_EMU_PATH="$<TARGET_FILE:kront-emu>")
add_dependencies(kront_emu_test kront-emu)
gtest_discover_tests(kront_emu_test DISCOVERY_TIMEOUT 30 PROPERTIES TIMEOUT 60 LABELS link)
