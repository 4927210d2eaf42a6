jgb_add_test(platform_forms_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/FormTest.cpp ${CMAKE_CURRENT_LIST_DIR}/ControlsTest.cpp
  LIBS jgb_platform jgb_test_main
  LABELS platform)
