# `cmake --install` lays out the program under the prefix as CMake and freedesktop lay out data: the program
# folder in share/jigongbiao, the desktop entry in share/applications and the icon in the hicolor theme, so
# the program appears in the desktop's menu. The program folder holds the record file, as the program's own
# folder always has, so it must be writable by its user: the default prefix is the user's own, ~/.local.
# When $XDG_DATA_HOME was set (to an absolute path) at the first configuration, an install to that default
# prefix puts the data there instead of in ~/.local/share; `--prefix P` always puts it under P/share.
# A build folder configured before this layout holds the data folder itself as its default prefix (its help
# text says so); it gets the default prefix too.
get_property(prefix_help CACHE CMAKE_INSTALL_PREFIX PROPERTY HELPSTRING)
if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT OR prefix_help STREQUAL "Install prefix: a data folder (the user's own by default)")
  set(CMAKE_INSTALL_PREFIX "$ENV{HOME}/.local" CACHE PATH "Install prefix (the user's own by default)" FORCE)
  set(JGB_DEFAULT_PREFIX "${CMAKE_INSTALL_PREFIX}" CACHE INTERNAL "")
  set(JGB_DEFAULT_DATA_HOME "" CACHE INTERNAL "")
  if(IS_ABSOLUTE "$ENV{XDG_DATA_HOME}")
    cmake_path(SET data_home NORMALIZE "$ENV{XDG_DATA_HOME}")
    string(REGEX REPLACE "/+$" "" data_home "${data_home}")
    if(NOT data_home STREQUAL "")
      set(JGB_DEFAULT_DATA_HOME "${data_home}" CACHE INTERNAL "")
    endif()
  endif()
endif()
set(JGB_INSTALL_PROGRAM_DIR jigongbiao CACHE STRING "The program folder, in the data folder")
set(JGB_INSTALL_APPLICATIONS_DIR applications CACHE STRING "The desktop entries' folder, in the data folder")
set(JGB_INSTALL_ICONS_DIR icons/hicolor/256x256/apps CACHE STRING "The icon theme's folder, in the data folder")

# Run first when installing: the data folder is ${CMAKE_INSTALL_PREFIX}/${jgb_data} for what follows. The
# $XDG_DATA_HOME folder is written as its parent folder (the prefix) and its name.
install(CODE "
  set(jgb_data share)
  set(jgb_data_home [==[${JGB_DEFAULT_DATA_HOME}]==])
  if(CMAKE_INSTALL_PREFIX STREQUAL [==[${JGB_DEFAULT_PREFIX}]==] AND NOT jgb_data_home STREQUAL \"\")
    cmake_path(GET jgb_data_home PARENT_PATH CMAKE_INSTALL_PREFIX)
    cmake_path(GET jgb_data_home FILENAME jgb_data)
  endif()
")
set(program_dir "\${jgb_data}/${JGB_INSTALL_PROGRAM_DIR}")
install(TARGETS jigongbiao RUNTIME DESTINATION "${program_dir}")
install(DIRECTORY ${CMAKE_SOURCE_DIR}/assets/ DESTINATION "${program_dir}")
install(FILES ${JGB_TRANSLATION} DESTINATION "${program_dir}/translations")
install(FILES ${CMAKE_SOURCE_DIR}/assets/Ico/jigongbiao.png DESTINATION "\${jgb_data}/${JGB_INSTALL_ICONS_DIR}")
# The entry names the executable by its full path, which is known only when installing (--prefix).
install(CODE "
  set(JGB_PROGRAM \"\${CMAKE_INSTALL_PREFIX}/${program_dir}/jigongbiao\")
  set(JGB_ENTRY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/\${jgb_data}/${JGB_INSTALL_APPLICATIONS_DIR}/jigongbiao.desktop\")
  include(\"${CMAKE_CURRENT_LIST_DIR}/desktop-entry.cmake\")
")
