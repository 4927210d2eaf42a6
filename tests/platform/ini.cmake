jgb_add_test(platform_ini_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/IniDocumentTest.cpp ${CMAKE_CURRENT_LIST_DIR}/IniFileTest.cpp
  LIBS jgb_platform GTest::gtest_main
  LABELS platform)
