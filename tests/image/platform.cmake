# The platform under the image component (GDI+, the picture loader, drops), on QtGui.
jgb_add_test(image_platform_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/ImagePlatformMain.cpp
    ${CMAKE_CURRENT_LIST_DIR}/GdiplusTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LoadingTest.cpp
  LIBS jgb_image_qt jgb_image Qt6::Gui
  LABELS image
  TIMEOUT 120)
# Program resources for the resource loads: a PNG under /PNG, an icon under /ICON by number.
set_source_files_properties(${CMAKE_SOURCE_DIR}/assets/Image/login.png PROPERTIES QT_RESOURCE_ALIAS login.png)
set_source_files_properties(${CMAKE_SOURCE_DIR}/assets/Ico/Yes.ico PROPERTIES QT_RESOURCE_ALIAS 1)
qt_add_resources(image_platform_tests "test_png" PREFIX "/PNG" BASE ${CMAKE_SOURCE_DIR}/assets
  FILES ${CMAKE_SOURCE_DIR}/assets/Image/login.png)
qt_add_resources(image_platform_tests "test_icon" PREFIX "/ICON" BASE ${CMAKE_SOURCE_DIR}/assets
  FILES ${CMAKE_SOURCE_DIR}/assets/Ico/Yes.ico)
target_compile_definitions(image_platform_tests PRIVATE JGB_ICO_CORPUS="${CMAKE_SOURCE_DIR}/fuzz/corpus/ico")
