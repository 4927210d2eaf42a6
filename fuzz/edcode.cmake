if(TARGET jgb_online)
  jgb_add_fuzzer(fuzz_edcode
    SOURCE ${CMAKE_CURRENT_LIST_DIR}/EDcodeFuzz.cpp
    LIBS jgb_online
    CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/edcode)
endif()
