# The program as the window system shows it (titles, buttons, borders, menus, icon), under a real X
# server, bare and with openbox. Each test saves screenshots for a look by eye in a folder of its own
# under $TMPDIR, kept (its path printed) when the test fails or JGB_KEEP_SHOTS is set.
add_executable(sheet_window_system_check ${CMAKE_CURRENT_LIST_DIR}/WindowSystemCheck.cpp)
target_link_libraries(sheet_window_system_check PRIVATE jgb_startup jgb_xvfb_main)
target_compile_definitions(sheet_window_system_check PRIVATE JGB_ASSETS_DIR="${CMAKE_SOURCE_DIR}/assets")
jgb_add_xvfb_check(sheet_window_system_check sheet_window_system_check sheet)
