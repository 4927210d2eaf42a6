find_package(ZLIB REQUIRED)
pkg_check_modules(PNG_TEST REQUIRED IMPORTED_TARGET libpng)
jgb_add_test(image_gifbmp_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/GifBmpTest.cpp
  LIBS jgb_image_codecs ZLIB::ZLIB PkgConfig::PNG_TEST GTest::gtest_main
  LABELS image)

jgb_add_test(image_malformed_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/MalformedFilesTest.cpp
  LIBS jgb_image_codecs GTest::gtest_main
  LABELS image)
target_compile_definitions(image_malformed_tests PRIVATE JGB_MALFORMED_DIR="${CMAKE_CURRENT_LIST_DIR}/malformed")
