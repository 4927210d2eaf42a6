jgb_add_test(sheet_chooser_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/PictureChoosersTest.cpp ${CMAKE_CURRENT_LIST_DIR}/BackgroundSaveTest.cpp
  LIBS jgb_sheet jgb_test_main
  LABELS sheet
  TIMEOUT 120)
