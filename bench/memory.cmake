# The program's resident memory beside a one-label Qt window; run under xvfb-run -a.
if(TARGET jigongbiao)
  add_executable(bench_memory_label ${CMAKE_CURRENT_LIST_DIR}/MemoryLabel.cpp)
  target_link_libraries(bench_memory_label PRIVATE Qt6::Widgets)
  add_executable(bench_memory ${CMAKE_CURRENT_LIST_DIR}/MemoryBench.cpp)
  target_link_libraries(bench_memory PRIVATE benchmark::benchmark)
  target_compile_definitions(bench_memory PRIVATE JGB_PROGRAM="$<TARGET_FILE:jigongbiao>"
                                                  JGB_LABEL_PROGRAM="$<TARGET_FILE:bench_memory_label>")
  add_dependencies(bench_memory jigongbiao bench_memory_label)
endif()
