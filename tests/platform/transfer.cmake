jgb_add_test(platform_transfer_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/TransferTest.cpp
  LIBS jgb_platform jgb_test_servers jgb_test_slow_lookup GTest::gtest_main
  LABELS platform online)
jgb_add_test(platform_awaited_read_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/AwaitedReadTest.cpp
  LIBS jgb_platform jgb_test_servers jgb_test_main
  LABELS platform online)
