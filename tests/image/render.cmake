# Drawing by every route, GDI+ present and absent.
jgb_add_test(image_render_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/ImagePlatformMain.cpp
    ${CMAKE_CURRENT_LIST_DIR}/RenderTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TurnRowsTest.cpp
  LIBS jgb_image_qt jgb_image Qt6::Gui
  LABELS image)
