# The splash under a real X server; the screenshots in /tmp are for a look by eye (not committed).
find_program(JGB_XVFB_RUN xvfb-run)
add_executable(startup_splash_xvfb_check ${CMAKE_CURRENT_LIST_DIR}/SplashXvfbCheck.cpp)
target_link_libraries(startup_splash_xvfb_check PRIVATE jgb_startup jgb_xvfb_main)
target_compile_definitions(startup_splash_xvfb_check PRIVATE JGB_ASSETS_DIR="${CMAKE_SOURCE_DIR}/assets")
if(JGB_XVFB_RUN)
  add_test(NAME startup_splash_xvfb_check
    COMMAND ${JGB_XVFB_RUN} -a -s "-screen 0 1024x768x24" $<TARGET_FILE:startup_splash_xvfb_check>)
  set_tests_properties(startup_splash_xvfb_check PROPERTIES LABELS startup ENVIRONMENT "QT_QPA_PLATFORM=xcb"
    TIMEOUT 120)
endif()
