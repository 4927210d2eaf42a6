jgb_add_test(platform_codepage_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/CodepageTest.cpp
  LIBS jgb_platform GTest::gtest_main
  LABELS platform)
