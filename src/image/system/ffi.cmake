# The cdecl caller builds its calls with libffi and loads libraries with dlopen.
pkg_check_modules(FFI REQUIRED IMPORTED_TARGET libffi)
target_link_libraries(jgb_image_system PRIVATE PkgConfig::FFI ${CMAKE_DL_LIBS})
