jgb_add_test(platform_ftp_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/FtpTransferTest.cpp ${CMAKE_CURRENT_LIST_DIR}/FtpRepliesTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FtpReplacingTest.cpp
  LIBS jgb_platform jgb_test_servers jgb_backup_walk jgb_test_slow_lookup jgb_test_main
  LABELS platform online)

# One replacing upload or download in a program of its own, for the tests that kill it mid-way.
add_executable(ftp_replace_tool ${CMAKE_CURRENT_LIST_DIR}/FtpReplaceTool.cpp)
target_link_libraries(ftp_replace_tool PRIVATE jgb_platform)

# The backup's plan, as a table of every survey: no server.
jgb_add_test(platform_replacement_plan_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ReplacementPlanTest.cpp
  LIBS jgb_platform GTest::gtest_main
  LABELS platform)
