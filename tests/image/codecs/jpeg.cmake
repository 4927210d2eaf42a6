add_library(jgb_jpeg_test_tools STATIC ${CMAKE_CURRENT_LIST_DIR}/JpegTools.cpp)
set_target_properties(jgb_jpeg_test_tools PROPERTIES AUTOMOC OFF)
target_include_directories(jgb_jpeg_test_tools PUBLIC ${CMAKE_CURRENT_LIST_DIR} ${CMAKE_SOURCE_DIR}/tests)

jgb_add_test(image_jpeg_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ClsJPEGTest.cpp ${CMAKE_CURRENT_LIST_DIR}/ClsJPEGToolsTest.cpp
  LIBS jgb_image_codecs jgb_jpeg_test_tools GTest::gtest_main
  LABELS image)
