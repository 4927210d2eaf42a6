jgb_add_test(image_pixels_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/PixelLayerTest.cpp ${CMAKE_CURRENT_LIST_DIR}/BlendRowTest.cpp
  LIBS jgb_image_pixels GTest::gtest_main
  LABELS image)
