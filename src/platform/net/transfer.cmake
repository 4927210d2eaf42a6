# The transfer layer's HTTP and FTP client: libcurl, opened at the first transfer (CurlLibrary.cpp),
# so only its header is needed here.
find_package(CURL REQUIRED)
target_include_directories(jgb_platform_net PRIVATE ${CURL_INCLUDE_DIRS})
target_link_libraries(jgb_platform_net PRIVATE ${CMAKE_DL_LIBS})
