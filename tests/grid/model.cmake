jgb_add_test(grid_model_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/MonthRuleTest.cpp ${CMAKE_CURRENT_LIST_DIR}/DayGridModelTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/NumberTextTest.cpp
  LIBS jgb_grid GTest::gtest_main
  LABELS grid)
