jgb_add_test(platform_paths_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/PathsTest.cpp
  LIBS jgb_platform GTest::gtest_main
  LABELS platform)
