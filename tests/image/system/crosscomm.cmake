jgb_add_test(image_crosscomm_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/CrossCommTest.cpp
  LIBS jgb_image_system GTest::gtest_main
  LABELS image)
