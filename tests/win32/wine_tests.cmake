# kront_add_wine_test(NAME PROGRAM EMU WORK): a test that runs the Windows program PROGRAM under
# Wine (tests/win32/wine_run), with COM ports leading to kront-emu EMU (a Linux build) and to a
# pair of pseudo-terminals. WORK holds Wine's private prefix; the tests share it, so they run
# one at a time.
function(kront_add_wine_test name program emu work)
  add_test(NAME ${name} COMMAND ${CMAKE_SOURCE_DIR}/tests/win32/wine_run --emu ${emu} --work ${work} ${program})
  set_tests_properties(${name} PROPERTIES TIMEOUT 300 RESOURCE_LOCK wine LABELS wine)
endfunction()

# The Windows test programs.
set(KRONT_WINE_TESTS unit_tests win32_tests)
