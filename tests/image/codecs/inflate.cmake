find_package(ZLIB REQUIRED)
jgb_add_test(image_inflate_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/InflateTest.cpp
  LIBS jgb_image_codecs ZLIB::ZLIB GTest::gtest_main
  LABELS image)
