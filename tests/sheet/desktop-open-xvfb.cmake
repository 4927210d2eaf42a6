# 更新记录 and the web pages opened as the desktop opens them (xdg-open), under a real X server, bare
# and with openbox: without xdg-open the log says why.
add_executable(sheet_desktop_open_xvfb_check ${CMAKE_CURRENT_LIST_DIR}/DesktopOpenXvfbCheck.cpp)
target_link_libraries(sheet_desktop_open_xvfb_check PRIVATE jgb_startup jgb_xvfb_main)
jgb_add_xvfb_check(sheet_desktop_open_xvfb_check sheet_desktop_open_xvfb_check sheet)
