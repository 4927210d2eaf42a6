# Real HTTP and FTP peers on 127.0.0.1 for the online tests, started and stopped by the test.
add_library(jgb_test_servers STATIC ${CMAKE_CURRENT_LIST_DIR}/LocalServers.cpp)
target_link_libraries(jgb_test_servers PUBLIC Qt6::Core)
target_include_directories(jgb_test_servers PUBLIC ${CMAKE_SOURCE_DIR}/tests)

find_package(CURL REQUIRED)
jgb_add_test(support_servers_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/LocalServersTest.cpp
  LIBS jgb_test_servers CURL::libcurl GTest::gtest_main
  LABELS online)
