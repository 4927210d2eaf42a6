jgb_add_test(sheet_workers_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/WorkersTest.cpp
  LIBS jgb_sheet jgb_test_main
  LABELS sheet)
