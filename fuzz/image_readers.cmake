# The PNG, GIF, BMP and ICO readers on any bytes (the PNG reader also with zlib hidden); their replays
# also run over the malformed files.
function(jgb_add_reader_fuzzer name source corpus)
  jgb_add_fuzzer(fuzz_image_${name}
    SOURCE ${CMAKE_CURRENT_LIST_DIR}/${source}
    LIBS jgb_image
    CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/${corpus})
  if(NOT JGB_FUZZ AND JGB_BUILD_TESTS)
    add_test(NAME fuzz_image_${name}_malformed
             COMMAND fuzz_image_${name} ${CMAKE_SOURCE_DIR}/tests/image/codecs/malformed)
    set_tests_properties(fuzz_image_${name}_malformed PROPERTIES LABELS "fuzz;image")
  endif()
endfunction()
jgb_add_reader_fuzzer(png PNGFuzz.cpp png)
jgb_add_reader_fuzzer(png_own_inflater PNGOwnInflaterFuzz.cpp png)
jgb_add_reader_fuzzer(gif GIFFuzz.cpp gif)
jgb_add_reader_fuzzer(bmp BMPFuzz.cpp bmp)
jgb_add_reader_fuzzer(ico ICOFuzz.cpp ico)
