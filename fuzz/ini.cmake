if(TARGET jgb_platform)
  jgb_add_fuzzer(fuzz_ini
    SOURCE ${CMAKE_CURRENT_LIST_DIR}/IniFuzz.cpp
    LIBS jgb_platform
    CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/ini)
endif()
