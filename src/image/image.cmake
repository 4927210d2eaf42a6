# The library probes look zlib up at run time (dlopen); the component links nothing else.
target_link_libraries(jgb_image PUBLIC ${CMAKE_DL_LIBS})
set_target_properties(jgb_image PROPERTIES AUTOMOC OFF)
