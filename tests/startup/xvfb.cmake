# The splash and the start-up's boxes under a real X server, bare and with openbox. Each test saves
# screenshots for a look by eye in a folder of its own under $TMPDIR, kept (its path printed) when the
# test fails or JGB_KEEP_SHOTS is set.
add_executable(startup_splash_xvfb_check ${CMAKE_CURRENT_LIST_DIR}/SplashXvfbCheck.cpp)
target_link_libraries(startup_splash_xvfb_check PRIVATE jgb_startup jgb_xvfb_main)
target_compile_definitions(startup_splash_xvfb_check PRIVATE JGB_ASSETS_DIR="${CMAKE_SOURCE_DIR}/assets")
jgb_add_xvfb_check(startup_splash_xvfb_check startup_splash_xvfb_check startup)

add_executable(startup_boxes_xvfb_check ${CMAKE_CURRENT_LIST_DIR}/BoxesXvfbCheck.cpp)
target_link_libraries(startup_boxes_xvfb_check PRIVATE jgb_startup jgb_xvfb_main jgb_test_servers)
target_compile_definitions(startup_boxes_xvfb_check PRIVATE JGB_ASSETS_DIR="${CMAKE_SOURCE_DIR}/assets")
jgb_add_xvfb_check(startup_boxes_xvfb_check startup_boxes_xvfb_check startup)
