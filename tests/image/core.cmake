jgb_add_test(image_core_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/PixelLayerTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/c32bppDIBTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/modParsersTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/OwnRoutesTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PixelAccessTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/EffectsTest.cpp
  LIBS jgb_image GTest::gtest_main
  LABELS image)
# The reference sums of the scaling test are the exact doubles of the route: no fused multiply-add.
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/OwnRoutesTest.cpp PROPERTIES COMPILE_OPTIONS -ffp-contract=off)
endif()
