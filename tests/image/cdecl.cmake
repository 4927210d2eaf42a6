find_package(ZLIB REQUIRED)
jgb_add_test(image_cdecl_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/CdeclTest.cpp
  LIBS jgb_image ZLIB::ZLIB GTest::gtest_main
  LABELS image)
