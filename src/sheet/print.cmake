# Printing a month needs the print support of Qt.
target_link_libraries(jgb_sheet PUBLIC Qt6::PrintSupport)
