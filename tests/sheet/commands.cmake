jgb_add_test(sheet_commands_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/MonthExportTest.cpp ${CMAKE_CURRENT_LIST_DIR}/ClearingTest.cpp
  LIBS jgb_sheet jgb_test_main
  LABELS sheet)
