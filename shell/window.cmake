# The main window program `kront`: the form, its controls, the error box for failures that
# no handler catches, and the sample text files. The window code is a library so that the
# offscreen tests drive the very same window.
if(NOT TARGET kront_qtcore)
  message(STATUS "kront: the window needs the settings store and the hand-over (kront_qtcore)")
  return()
endif()
find_package(Qt6 REQUIRED COMPONENTS Widgets)

add_library(kront_window STATIC
  Unit_kront_auto.cpp Unit_kront_auto.h Unit_kront_auto.ui
  application.cpp application.h
  file_dialog.cpp file_dialog.h
  memo_edit.cpp memo_edit.h
  spin_edit.cpp spin_edit.h
  text_file.cpp text_file.h
)
set_target_properties(kront_window PROPERTIES AUTOMOC ON AUTOUIC ON)
target_include_directories(kront_window PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(kront_window PUBLIC kront_qtcore kront_exchange Qt6::Widgets)

add_executable(kront main.cpp)
target_link_libraries(kront PRIVATE kront_window)
target_compile_definitions(kront PRIVATE KRONT_VERSION="${PROJECT_VERSION}")
# On Windows a window program: no console window beside it. Without Qt's entry-point library:
# mingw-w64's start-up code calls main() in a window program too, and the Qt of
# scripts/windows-qt does not build that library.
set_target_properties(kront PROPERTIES WIN32_EXECUTABLE ON qt_no_entrypoint ON)
