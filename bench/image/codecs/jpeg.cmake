# The JPEG encoder beside cjpeg on a 4-megapixel picture: time and size, printed.
add_executable(bench_jpeg ${CMAKE_CURRENT_LIST_DIR}/ClsJPEGBench.cpp ${CMAKE_SOURCE_DIR}/tests/image/codecs/JpegTools.cpp)
target_include_directories(bench_jpeg PRIVATE ${CMAKE_SOURCE_DIR}/tests/image/codecs ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(bench_jpeg PRIVATE jgb_image benchmark::benchmark)
set_target_properties(bench_jpeg PROPERTIES AUTOMOC OFF)
