# Printing a month needs libcups' header: the library itself is opened at the first printout
# (PrintSystem.cpp). The page is drawn by Qt's PDF writer, which asks the print system nothing.
find_package(Cups REQUIRED)
target_include_directories(jgb_sheet PRIVATE ${CUPS_INCLUDE_DIR})
target_link_libraries(jgb_sheet PRIVATE ${CMAKE_DL_LIBS})
