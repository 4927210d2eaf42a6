# The platform under the image component (GDI+, the picture loader, drops), on QtGui.
jgb_add_test(image_platform_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/ImagePlatformMain.cpp
    ${CMAKE_CURRENT_LIST_DIR}/GdiplusTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LoadingTest.cpp
  LIBS jgb_image_qt jgb_image Qt6::Gui
  LABELS image)
