# jgb_library(NAME [PLAIN] [LINKS ...]): one static library from every .cpp under the calling folder;
# PLAIN for one that links no Qt (src/files, the rooms of src/image), and so has no AUTOMOC either.
# A folder shared by several topics adds its own link needs in NAME-*.cmake fragments
# (for example platform/transfer.cmake), which are included after the target exists.
function(jgb_library name)
  cmake_parse_arguments(L "PLAIN" "" "LINKS" ${ARGN})
  # Headers are listed too, so AUTOMOC scans every one of them.
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  # A subfolder with its own CMakeLists.txt is a library of its own (src/image/qt); one without is part
  # of this library (the format folders of src/image/codecs).
  file(GLOB subfolders CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
  foreach(sub ${subfolders})
    get_filename_component(subdir ${sub} DIRECTORY)
    list(FILTER sources EXCLUDE REGEX "^${subdir}/")
  endforeach()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${L_LINKS})
  # AUTOMOC needs Qt named on the target itself.
  if(L_PLAIN)
    set_target_properties(${name} PROPERTIES AUTOMOC OFF)
  else()
    target_link_libraries(${name} PUBLIC Qt6::Core)
  endif()
  file(GLOB fragments CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cmake)
  foreach(f ${fragments})
    include(${f})
  endforeach()
endfunction()

# Includes every CMakeLists.txt one level below the calling folder, and its *.cmake fragments.
function(jgb_include_subfolders)
  file(GLOB entries CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*)
  foreach(e ${entries})
    if(IS_DIRECTORY ${e} AND EXISTS ${e}/CMakeLists.txt)
      get_filename_component(n ${e} NAME)
      if(JGB_IMAGE_ONLY AND NOT n STREQUAL "image" AND NOT n STREQUAL "support-image")
        continue()
      endif()
      add_subdirectory(${e})
    endif()
  endforeach()
endfunction()
