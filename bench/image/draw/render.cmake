# Render beside pixman and QPainter. The benchmark may link Qt and pixman; the image component
# itself links neither.
pkg_check_modules(PIXMAN_RENDER REQUIRED IMPORTED_TARGET pixman-1)
add_executable(bench_render ${CMAKE_CURRENT_LIST_DIR}/RenderBench.cpp)
target_link_libraries(bench_render PRIVATE jgb_image benchmark::benchmark Qt6::Gui PkgConfig::PIXMAN_RENDER)
