# 检查新版本 under a real X server, bare and with openbox: the window system's close request during
# the check ends the program. The check starts itself again as the program.
add_executable(sheet_update_check_xvfb_check ${CMAKE_CURRENT_LIST_DIR}/UpdateCheckXvfbCheck.cpp)
target_link_libraries(sheet_update_check_xvfb_check
  PRIVATE jgb_startup jgb_xvfb_main jgb_test_servers jgb_test_slow_lookup)
target_compile_definitions(sheet_update_check_xvfb_check PRIVATE JGB_ASSETS_DIR="${CMAKE_SOURCE_DIR}/assets")
jgb_add_xvfb_check(sheet_update_check_xvfb_check sheet_update_check_xvfb_check sheet)
