# The platform under the image component: GDI+ on QtGui through the component's wrapper.
jgb_add_image_platform_test(image_platform_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/GdiplusTest.cpp TIMEOUT 120)
