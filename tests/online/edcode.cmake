jgb_add_test(online_edcode_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/EDcodeTest.cpp
  LIBS jgb_online GTest::gtest_main
  LABELS online)
