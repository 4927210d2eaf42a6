jgb_add_test(sheet_jpeg_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/SaveAsJpegTest.cpp
  LIBS jgb_sheet jgb_jpeg_test_tools GTest::gtest_main
  LABELS sheet)
