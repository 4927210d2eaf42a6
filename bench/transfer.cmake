# The FTP side of the transfer layer against the curl command line; the test FTP server comes with
# the test helpers (tests/support), so this one comes with the tests.
if(TARGET jgb_platform AND TARGET jgb_test_servers)
  add_executable(bench_transfer ${CMAKE_CURRENT_LIST_DIR}/TransferBench.cpp)
  target_link_libraries(bench_transfer PRIVATE jgb_platform jgb_test_servers benchmark::benchmark)
  target_include_directories(bench_transfer PRIVATE ${CMAKE_CURRENT_LIST_DIR})
endif()
