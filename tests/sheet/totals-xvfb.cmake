# The main window's totals under a real X server, bare and with openbox: the days worked and the pay
# fit their texts, from the shortest to the longest; screenshots for a look by eye, kept (their folder
# printed) when the check fails or JGB_KEEP_SHOTS is set.
add_executable(sheet_totals_xvfb_check ${CMAKE_CURRENT_LIST_DIR}/TotalsXvfbCheck.cpp)
target_link_libraries(sheet_totals_xvfb_check PRIVATE jgb_startup jgb_xvfb_main)
target_compile_definitions(sheet_totals_xvfb_check PRIVATE JGB_ASSETS_DIR="${CMAKE_SOURCE_DIR}/assets")
jgb_add_xvfb_check(sheet_totals_xvfb_check sheet_totals_xvfb_check sheet)
