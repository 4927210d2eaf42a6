# Printing a month needs the print support of Qt, and libcups' header: the library itself is opened
# at the first printout (PrintSystem.cpp).
target_link_libraries(jgb_sheet PUBLIC Qt6::PrintSupport)
find_package(Cups REQUIRED)
target_include_directories(jgb_sheet PRIVATE ${CUPS_INCLUDE_DIR})
target_link_libraries(jgb_sheet PRIVATE ${CMAKE_DL_LIBS})
