jgb_add_test(platform_boundedfile_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/BoundedFileTest.cpp
  LIBS jgb_platform jgb_test_main
  LABELS platform)
