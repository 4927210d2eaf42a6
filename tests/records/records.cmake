jgb_add_test(records_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/RecordFileTest.cpp
  LIBS jgb_records jgb_test_main
  LABELS records)
# No Qt application here: the test forks a child that writes until it is killed.
jgb_add_test(records_crash_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/CrashSafetyTest.cpp
  LIBS jgb_records GTest::gtest_main
  LABELS records)
