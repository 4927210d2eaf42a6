jgb_add_test(online_backup_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/BackupTest.cpp
  LIBS jgb_sheet jgb_online jgb_test_servers jgb_test_main
  LABELS online)
target_compile_definitions(online_backup_tests PRIVATE JGB_ASSETS_DIR="${CMAKE_SOURCE_DIR}/assets")
