# The cdecl caller builds its calls with libffi; the zlib binding and the caller load libraries with dlopen.
pkg_check_modules(FFI REQUIRED IMPORTED_TARGET libffi)
target_link_libraries(jgb_image PRIVATE PkgConfig::FFI ${CMAKE_DL_LIBS})
