jgb_add_test(image_render_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/RenderTest.cpp
  LIBS jgb_image GTest::gtest_main
  LABELS image)
