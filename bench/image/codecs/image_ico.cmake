# The ICO reader beside Qt's ico reader; the benchmark may link Qt, the image component does not.
find_package(ZLIB REQUIRED)
pkg_check_modules(PNG_ICO_BENCH REQUIRED IMPORTED_TARGET libpng)
add_executable(bench_image_ico ${CMAKE_CURRENT_LIST_DIR}/IcoBench.cpp)
target_link_libraries(bench_image_ico PRIVATE jgb_image ZLIB::ZLIB PkgConfig::PNG_ICO_BENCH Qt6::Gui benchmark::benchmark)
