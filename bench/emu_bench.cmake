# kront-emu's turnaround, a client's round trip, reaction times from its log, idle CPU.
add_executable(kront_emu_bench ${CMAKE_CURRENT_LIST_DIR}/emu_bench.cpp)
target_include_directories(kront_emu_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests/link)
target_compile_definitions(kront_emu_bench PRIVATE KRONT_EMU_PATH="$<TARGET_FILE:kront-emu>")
add_dependencies(kront_emu_bench kront-emu)
