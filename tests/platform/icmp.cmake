jgb_add_test(platform_icmp_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/IcmpTest.cpp
  LIBS jgb_platform jgb_test_servers GTest::gtest_main
  LABELS platform online)
