# The cdecl caller (system) on zlib, and the zlib binding's probe (codecs).
find_package(ZLIB REQUIRED)
jgb_add_test(image_cdecl_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/CdeclTest.cpp
  LIBS jgb_image_codecs ZLIB::ZLIB GTest::gtest_main
  LABELS image)
