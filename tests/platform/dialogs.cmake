jgb_add_test(platform_dialogs_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/DialogsTest.cpp
  LIBS jgb_platform jgb_test_main
  LABELS platform)
