# The PNG, GIF, BMP and ICO readers on any bytes; their replays also run over the malformed files.
foreach(reader PNG GIF BMP ICO)
  string(TOLOWER ${reader} name)
  jgb_add_fuzzer(fuzz_image_${name}
    SOURCE ${CMAKE_CURRENT_LIST_DIR}/${reader}Fuzz.cpp
    LIBS jgb_image
    CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/${name})
  if(NOT JGB_FUZZ AND JGB_BUILD_TESTS)
    add_test(NAME fuzz_image_${name}_malformed
             COMMAND fuzz_image_${name} ${CMAKE_SOURCE_DIR}/tests/image/malformed)
    set_tests_properties(fuzz_image_${name}_malformed PROPERTIES LABELS "fuzz;image")
  endif()
endforeach()
