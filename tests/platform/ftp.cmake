jgb_add_test(platform_ftp_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/FtpTransferTest.cpp ${CMAKE_CURRENT_LIST_DIR}/FtpRepliesTest.cpp
  LIBS jgb_platform jgb_test_servers jgb_test_slow_lookup jgb_test_main
  LABELS platform online)
