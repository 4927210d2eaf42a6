# The splash chooser's preview under a real X server: the picture control's pixels as the screen
# shows them. A screenshot for a look by eye goes to a folder of its own under $TMPDIR, kept (its path
# printed) when the test fails or JGB_KEEP_SHOTS is set.
find_program(JGB_XVFB_RUN xvfb-run)
add_executable(sheet_chooser_xvfb_check ${CMAKE_CURRENT_LIST_DIR}/ChooserXvfbCheck.cpp)
target_link_libraries(sheet_chooser_xvfb_check PRIVATE jgb_startup jgb_xvfb_main)
target_compile_definitions(sheet_chooser_xvfb_check PRIVATE JGB_ASSETS_DIR="${CMAKE_SOURCE_DIR}/assets")
if(JGB_XVFB_RUN)
  add_test(NAME sheet_chooser_xvfb_check
    COMMAND ${JGB_XVFB_RUN} -a -s "-screen 0 1024x768x24" $<TARGET_FILE:sheet_chooser_xvfb_check>)
  set_tests_properties(sheet_chooser_xvfb_check PROPERTIES LABELS sheet ENVIRONMENT "QT_QPA_PLATFORM=xcb" TIMEOUT 120)
endif()
