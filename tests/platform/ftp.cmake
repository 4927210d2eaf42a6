jgb_add_test(platform_ftp_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/FtpTransferTest.cpp ${CMAKE_CURRENT_LIST_DIR}/FtpRepliesTest.cpp
  LIBS jgb_platform jgb_test_servers jgb_test_slow_lookup jgb_test_main
  LABELS platform online)

# Every step of a replacing upload and of the download of its name against every fault the test server
# injects, for every kind of account; one test per kind, so they run side by side.
add_executable(ftp_replace_tool ${CMAKE_CURRENT_LIST_DIR}/FtpReplaceTool.cpp)
target_link_libraries(ftp_replace_tool PRIVATE jgb_platform)
jgb_add_test(platform_ftp_replacement_table_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/FtpReplacementTableTest.cpp
  LIBS jgb_platform jgb_test_servers jgb_test_main
  LABELS platform online
  TIMEOUT 290)
target_compile_definitions(platform_ftp_replacement_table_tests
  PRIVATE JGB_REPLACE_TOOL="$<TARGET_FILE:ftp_replace_tool>")
add_dependencies(platform_ftp_replacement_table_tests ftp_replace_tool)
