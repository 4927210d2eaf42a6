jgb_add_test(image_draw_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/OwnRoutesTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/EffectsTest.cpp
  LIBS jgb_image_draw GTest::gtest_main
  LABELS image)
# The reference sums of the scaling test are the exact doubles of the route: no fused multiply-add.
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/OwnRoutesTest.cpp PROPERTIES COMPILE_OPTIONS -ffp-contract=off)
endif()
