# The real file dialogs, under a session locale that is not Chinese: one ctest test for the whole
# executable, since the locale must be in its environment from the start.
add_executable(platform_filedialog_tests ${CMAKE_CURRENT_LIST_DIR}/FileDialogTest.cpp)
target_link_libraries(platform_filedialog_tests PRIVATE jgb_platform jgb_test_main GTest::gtest)
target_include_directories(platform_filedialog_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests)
add_test(NAME platform_filedialog_tests COMMAND platform_filedialog_tests)
set_tests_properties(platform_filedialog_tests PROPERTIES LABELS platform TIMEOUT 120
  ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LANG=C.UTF-8;LC_ALL=C.UTF-8;LANGUAGE=")
