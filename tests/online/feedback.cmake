jgb_add_test(online_feedback_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/FeedbackTest.cpp
  LIBS jgb_sheet jgb_online jgb_test_servers jgb_test_main
  LABELS online)
