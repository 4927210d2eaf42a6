# `cmake --install` lays out the program folder under the prefix, with a desktop entry and the icon, so the
# program appears in the desktop's menu. The program folder holds the record file, as the program's own
# folder always has, so it must be writable by its user: the default prefix is the user's data folder
# ($XDG_DATA_HOME, else ~/.local/share), with the entry in its applications folder.
if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT)
  if(IS_ABSOLUTE "$ENV{XDG_DATA_HOME}")
    set(jgb_default_prefix "$ENV{XDG_DATA_HOME}")
  else()
    set(jgb_default_prefix "$ENV{HOME}/.local/share")
  endif()
  set(CMAKE_INSTALL_PREFIX "${jgb_default_prefix}" CACHE PATH "Install prefix: a data folder (the user's own by default)" FORCE)
endif()
set(JGB_INSTALL_PROGRAM_DIR jigongbiao CACHE STRING "The program folder, under the prefix")
set(JGB_INSTALL_APPLICATIONS_DIR applications CACHE STRING "The desktop entries' folder, under the prefix")
set(JGB_INSTALL_ICONS_DIR icons/hicolor/256x256/apps CACHE STRING "The icon theme's folder, under the prefix")

install(TARGETS jigongbiao RUNTIME DESTINATION ${JGB_INSTALL_PROGRAM_DIR})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/assets/ DESTINATION ${JGB_INSTALL_PROGRAM_DIR})
install(FILES ${CMAKE_SOURCE_DIR}/assets/Ico/jigongbiao.png DESTINATION ${JGB_INSTALL_ICONS_DIR})
# The entry names the executable by its full path, which is known only when installing (--prefix).
install(CODE "
  set(JGB_PROGRAM \"\${CMAKE_INSTALL_PREFIX}/${JGB_INSTALL_PROGRAM_DIR}/jigongbiao\")
  set(JGB_ENTRY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${JGB_INSTALL_APPLICATIONS_DIR}/jigongbiao.desktop\")
  include(\"${CMAKE_CURRENT_LIST_DIR}/desktop-entry.cmake\")
")
