# Drawing by every route, GDI+ present and absent.
jgb_add_image_platform_test(image_render_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/RenderTest.cpp ${CMAKE_CURRENT_LIST_DIR}/TurnRowsTest.cpp)
