# The backup's random walk against the test FTP server: in ctest a few hundred steps with a fixed
# seed, one test per kind of account so they run side by side; backup_walk runs longer walks
# (backup_walk <seed> <steps> [account 0-3] [-v]).
add_library(jgb_backup_walk STATIC ${CMAKE_CURRENT_LIST_DIR}/BackupWalk.cpp)
target_link_libraries(jgb_backup_walk PUBLIC jgb_platform jgb_test_servers)
target_compile_definitions(jgb_backup_walk PRIVATE JGB_REPLACE_TOOL="$<TARGET_FILE:ftp_replace_tool>")
add_dependencies(jgb_backup_walk ftp_replace_tool)

jgb_add_test(platform_backup_walk_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/BackupWalkTest.cpp
  LIBS jgb_backup_walk jgb_test_main
  LABELS platform online
  TIMEOUT 200)

add_executable(backup_walk ${CMAKE_CURRENT_LIST_DIR}/BackupWalkTool.cpp)
target_link_libraries(backup_walk PRIVATE jgb_backup_walk)

# The survey's answers taken on trust by earlier designs, a row each.
jgb_add_test(platform_backup_survey_rows_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/BackupSurveyRowsTest.cpp
  LIBS jgb_backup_walk jgb_test_main
  LABELS platform online
  TIMEOUT 200)
