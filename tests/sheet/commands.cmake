jgb_add_test(sheet_commands_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/MonthExportTest.cpp ${CMAKE_CURRENT_LIST_DIR}/ClearingTest.cpp
  LIBS jgb_sheet jgb_test_main
  LABELS sheet)
jgb_add_test(sheet_update_check_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/StartupUpdateCheckTest.cpp ${CMAKE_CURRENT_LIST_DIR}/UpdateMenuTest.cpp
  LIBS jgb_sheet jgb_test_servers jgb_test_slow_lookup jgb_test_main
  LABELS sheet online)
# The print tests run a CUPS scheduler of their own and ask it about the jobs through libcups.
find_package(Cups REQUIRED)
jgb_add_test(sheet_print_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/PrintTest.cpp ${CMAKE_CURRENT_LIST_DIR}/LocalPrintServer.cpp
  LIBS jgb_sheet jgb_test_main Cups::Cups
  LABELS sheet)
jgb_add_test(sheet_commands_window_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/SheetCommandsTest.cpp
  LIBS jgb_sheet jgb_test_servers jgb_test_main
  LABELS sheet)
