jgb_add_test(image_core_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/c32bppDIBTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/modParsersTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PixelAccessTest.cpp
  LIBS jgb_image_core GTest::gtest_main
  LABELS image)
