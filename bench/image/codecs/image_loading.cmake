# Loading a picture file through the component, beside libpng and a plain QImageReader.
pkg_check_modules(PNG_LOADING_BENCH REQUIRED IMPORTED_TARGET libpng)
add_executable(bench_image_loading ${CMAKE_CURRENT_LIST_DIR}/ImageLoadingBench.cpp)
target_link_libraries(bench_image_loading PRIVATE jgb_image_qt jgb_image benchmark::benchmark Qt6::Gui
  PkgConfig::PNG_LOADING_BENCH)
