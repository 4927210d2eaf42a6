# The image type's loading with the platform installed: files, streams, picture objects, the
# clipboard, resources, drops.
jgb_add_image_platform_test(image_loading_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/LoadingTest.cpp TIMEOUT 120)
# Program resources for the resource loads: a PNG under /PNG, an icon under /ICON by number.
set_source_files_properties(${CMAKE_SOURCE_DIR}/assets/Image/login.png PROPERTIES QT_RESOURCE_ALIAS login.png)
set_source_files_properties(${CMAKE_SOURCE_DIR}/assets/Ico/Yes.ico PROPERTIES QT_RESOURCE_ALIAS 1)
qt_add_resources(image_loading_tests "test_png" PREFIX "/PNG" BASE ${CMAKE_SOURCE_DIR}/assets
  FILES ${CMAKE_SOURCE_DIR}/assets/Image/login.png)
qt_add_resources(image_loading_tests "test_icon" PREFIX "/ICON" BASE ${CMAKE_SOURCE_DIR}/assets
  FILES ${CMAKE_SOURCE_DIR}/assets/Ico/Yes.ico)
target_compile_definitions(image_loading_tests PRIVATE JGB_ICO_CORPUS="${CMAKE_SOURCE_DIR}/fuzz/corpus/ico")
