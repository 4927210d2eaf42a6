# The picture control: loading to the first paint beside QImage and QPainter, a fade step's
# repaint against its 30 ms step, and writing its property bag.
if(TARGET jgb_picturecontrol)
  add_executable(bench_picturecontrol ${CMAKE_CURRENT_LIST_DIR}/PictureControlBench.cpp)
  target_link_libraries(bench_picturecontrol PRIVATE jgb_picturecontrol benchmark::benchmark Qt6::Widgets)
  target_include_directories(bench_picturecontrol PRIVATE ${CMAKE_CURRENT_LIST_DIR})
endif()
