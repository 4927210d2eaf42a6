# The transfer layer's HTTP (and later FTP) client: libcurl.
find_package(CURL REQUIRED)
target_link_libraries(jgb_platform_net PRIVATE CURL::libcurl)
