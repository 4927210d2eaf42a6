jgb_add_test(grid_window_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/DayGridTest.cpp
  LIBS jgb_grid jgb_test_main
  LABELS grid)
