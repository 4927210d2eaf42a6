jgb_add_test(online_ping_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/PingTest.cpp
  LIBS jgb_online jgb_test_servers GTest::gtest_main
  LABELS online)
