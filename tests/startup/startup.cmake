jgb_add_test(startup_module1_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/Module1Test.cpp
  LIBS jgb_startup jgb_test_main
  LABELS startup)
target_compile_definitions(startup_module1_tests PRIVATE JGB_PROGRAM_PATH="$<TARGET_FILE:jigongbiao>")
add_dependencies(startup_module1_tests jigongbiao)

jgb_add_test(startup_program_folder_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ProgramFolderTest.cpp
  LIBS jgb_platform jgb_test_main
  LABELS startup)
target_compile_definitions(startup_program_folder_tests PRIVATE JGB_PROGRAM_DIR="${JGB_PROGRAM_DIR}")
add_dependencies(startup_program_folder_tests jigongbiao)

jgb_add_test(startup_preparation_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/RecordFilePreparationTest.cpp
  LIBS jgb_startup jgb_test_main
  LABELS startup)

jgb_add_test(startup_chain_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ChainTest.cpp
  LIBS jgb_startup jgb_test_main
  LABELS startup)

jgb_add_test(startup_password_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/PasswordTest.cpp
  LIBS jgb_startup jgb_test_main PkgConfig::SODIUM
  LABELS startup)

jgb_add_test(startup_image_platform_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ImagePlatformTest.cpp
  LIBS jgb_startup jgb_test_main
  LABELS startup)
