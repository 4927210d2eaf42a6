find_package(ZLIB REQUIRED)
jgb_add_fuzzer(fuzz_image_inflate
  SOURCE ${CMAKE_CURRENT_LIST_DIR}/InflateFuzz.cpp
  LIBS jgb_image ZLIB::ZLIB
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/inflate)
