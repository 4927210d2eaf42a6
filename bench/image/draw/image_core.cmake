# Own blending beside pixman's OVER, own scaling beside QImage::scaled. The benchmark may link Qt and
# pixman; the image component itself links neither.
pkg_check_modules(PIXMAN REQUIRED IMPORTED_TARGET pixman-1)
add_executable(image_core_bench ${CMAKE_CURRENT_LIST_DIR}/ImageCoreBench.cpp)
target_link_libraries(image_core_bench PRIVATE jgb_image benchmark::benchmark Qt6::Gui PkgConfig::PIXMAN)
