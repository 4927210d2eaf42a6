# Printing under a real X server, bare and with openbox, with a print system that never answers: the
# window system's close request during the printout is kept and ends the program after it. The check
# starts itself again as the program.
add_executable(sheet_print_xvfb_check ${CMAKE_CURRENT_LIST_DIR}/PrintXvfbCheck.cpp ${CMAKE_CURRENT_LIST_DIR}/LocalPrintServer.cpp)
target_link_libraries(sheet_print_xvfb_check PRIVATE jgb_startup jgb_xvfb_main)
target_compile_definitions(sheet_print_xvfb_check PRIVATE JGB_ASSETS_DIR="${CMAKE_SOURCE_DIR}/assets")
jgb_add_xvfb_check(sheet_print_xvfb_check sheet_print_xvfb_check sheet)
