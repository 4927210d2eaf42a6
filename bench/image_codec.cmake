find_package(ZLIB REQUIRED)
add_executable(bench_image_codec ${CMAKE_CURRENT_LIST_DIR}/ImageCodecBench.cpp)
target_link_libraries(bench_image_codec PRIVATE jgb_image ZLIB::ZLIB benchmark::benchmark)
