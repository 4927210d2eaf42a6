find_package(ZLIB REQUIRED)
pkg_check_modules(PNG_TEST REQUIRED IMPORTED_TARGET libpng)
jgb_add_test(image_ico_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/IcoReaderTest.cpp
  LIBS jgb_image_codecs ZLIB::ZLIB PkgConfig::PNG_TEST GTest::gtest_main
  LABELS image)
# Qt's ico reader is the reference decoder here; the component itself links no Qt.
jgb_add_test(image_ico_qt_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/IcoQtReferenceTest.cpp
  LIBS jgb_image_codecs ZLIB::ZLIB PkgConfig::PNG_TEST Qt6::Gui GTest::gtest_main
  LABELS image)
