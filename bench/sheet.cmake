# The program folder is copied with the test helpers (tests/support), so this one comes with the tests.
if(TARGET jgb_startup AND TARGET jgb_test_support)
  add_executable(bench_sheet ${CMAKE_CURRENT_LIST_DIR}/SheetBench.cpp)
  target_link_libraries(bench_sheet PRIVATE jgb_startup jgb_test_support benchmark::benchmark)
  target_compile_definitions(bench_sheet PRIVATE JGB_ASSETS_DIR="${CMAKE_SOURCE_DIR}/assets")
endif()
