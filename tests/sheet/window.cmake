jgb_add_test(sheet_window_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/Form1Test.cpp ${CMAKE_CURRENT_LIST_DIR}/Form12Test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/RecordsLockTest.cpp
  LIBS jgb_sheet jgb_test_main
  LABELS sheet)
