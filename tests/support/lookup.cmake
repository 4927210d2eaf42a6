# The slow name server (SlowLookup.h): a getaddrinfo of the test program's own, seen by the libraries
# it loads (libcurl among them) through the program's exported symbol.
add_library(jgb_test_slow_lookup STATIC ${CMAKE_CURRENT_LIST_DIR}/SlowLookup.cpp)
target_include_directories(jgb_test_slow_lookup PUBLIC ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(jgb_test_slow_lookup PUBLIC ${CMAKE_DL_LIBS})
target_link_options(jgb_test_slow_lookup INTERFACE -Wl,--export-dynamic-symbol=getaddrinfo)
