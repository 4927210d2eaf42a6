# The cloud backup and restore against the tests' local FTP server.
if(TARGET jgb_sheet AND TARGET jgb_test_support AND TARGET jgb_test_servers)
  add_executable(bench_backup ${CMAKE_CURRENT_LIST_DIR}/BackupBench.cpp)
  target_link_libraries(bench_backup PRIVATE jgb_sheet jgb_test_support jgb_test_servers benchmark::benchmark)
  target_compile_definitions(bench_backup PRIVATE JGB_ASSETS_DIR="${CMAKE_SOURCE_DIR}/assets")
endif()
