jgb_add_test(platform_launch_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/LaunchTest.cpp
  LIBS jgb_platform GTest::gtest_main
  LABELS platform)
