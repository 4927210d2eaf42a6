jgb_add_test(sheet_pay_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/PayTextTest.cpp ${CMAKE_CURRENT_LIST_DIR}/StoredNumberTest.cpp
  LIBS jgb_sheet GTest::gtest_main
  LABELS sheet)
