# The library probes look zlib up at run time (dlopen); the component links nothing else.
target_link_libraries(jgb_image PUBLIC ${CMAKE_DL_LIBS})
set_target_properties(jgb_image PROPERTIES AUTOMOC OFF)
# The own scaling's sums are the same doubles on every route: a multiply and an add never fuse into one
# step, whatever instruction sets a route's function asks for.
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/c32bppDIBOwnRoutes.cpp PROPERTIES COMPILE_OPTIONS -ffp-contract=off)
  set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/ScaleRows.cpp PROPERTIES COMPILE_OPTIONS -ffp-contract=off)
  # The JPEG encoder's single-precision steps, wide or not.
  set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/ClsJPEGBlocks.cpp PROPERTIES COMPILE_OPTIONS -ffp-contract=off)
  # The same for the turned drawing's smooth sums, wide or not.
  set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/TurnRows.cpp PROPERTIES COMPILE_OPTIONS -ffp-contract=off)
endif()
# The own smooth scaling works large outputs in bands of rows on a few threads.
find_package(Threads REQUIRED)
target_link_libraries(jgb_image PRIVATE Threads::Threads)
