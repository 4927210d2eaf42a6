# The program as the window system shows it (titles, buttons, menus, icon), under a real X server. The
# test saves screenshots to /tmp/jgb-xvfb-*.png for a look by eye (not committed).
find_program(JGB_XVFB_RUN xvfb-run)
add_executable(sheet_window_system_check ${CMAKE_CURRENT_LIST_DIR}/WindowSystemCheck.cpp)
target_link_libraries(sheet_window_system_check PRIVATE jgb_startup jgb_xvfb_main)
target_compile_definitions(sheet_window_system_check PRIVATE JGB_ASSETS_DIR="${CMAKE_SOURCE_DIR}/assets")
if(JGB_XVFB_RUN)
  add_test(NAME sheet_window_system_check
    COMMAND ${JGB_XVFB_RUN} -a -s "-screen 0 1024x768x24" $<TARGET_FILE:sheet_window_system_check>)
  set_tests_properties(sheet_window_system_check PROPERTIES LABELS sheet ENVIRONMENT "QT_QPA_PLATFORM=xcb" TIMEOUT 120)
endif()
