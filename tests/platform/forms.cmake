jgb_add_test(platform_forms_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/FormTest.cpp
  LIBS jgb_platform jgb_test_main
  LABELS platform)
