find_package(ZLIB REQUIRED)
pkg_check_modules(PNG_TEST REQUIRED IMPORTED_TARGET libpng)
jgb_add_test(image_png_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/PngReaderTest.cpp ${CMAKE_CURRENT_LIST_DIR}/PngWriterTest.cpp
  LIBS jgb_image_codecs ZLIB::ZLIB PkgConfig::PNG_TEST GTest::gtest_main
  LABELS image)
