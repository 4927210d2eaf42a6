jgb_add_test(online_window_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/LoginTest.cpp ${CMAKE_CURRENT_LIST_DIR}/RegistrationTest.cpp
  LIBS jgb_sheet jgb_test_servers jgb_test_main
  LABELS online)
target_compile_definitions(online_window_tests PRIVATE JGB_ASSETS_DIR="${CMAKE_SOURCE_DIR}/assets")
