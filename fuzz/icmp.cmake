if(TARGET jgb_platform)
  jgb_add_fuzzer(fuzz_icmp_reply
    SOURCE ${CMAKE_CURRENT_LIST_DIR}/IcmpReplyFuzz.cpp
    LIBS jgb_platform
    CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/icmp_reply)
endif()
