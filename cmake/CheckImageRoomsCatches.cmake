# Shows that CheckImageRooms.cmake catches what it is there for: each fault below is planted into a small
# tree of rooms of its own (in a folder made under $TMPDIR) and must be refused with its file named; the
# tree with the harmless lines must pass.
# cmake -DCHECK=<CheckImageRooms.cmake> -P CheckImageRoomsCatches.cmake
cmake_minimum_required(VERSION 3.25)

# Each case: the file, the line planted into it, and what the refusal says ("" for a line that passes).
set(cases
  "pixels/Surface.h|#include \"image/core/Picture.h\"|room pixels includes \"image/core/Picture.h\" of room core"
  "pixels/Surface.h|#include <image/core/Picture.h>|room pixels includes \"image/core/Picture.h\" of room core"
  "core/Picture.h|  #  include <image/draw/Draw.h>  // a comment|room core includes \"image/draw/Draw.h\" of room draw"
  "draw/Draw.cpp|#include <platform/system/Paths.h>|\"platform/system/Paths.h\" is not a header of a room"
  "core/Picture.h|#include \"Surface.h\"|\"Surface.h\" is not a header of a room"
  "draw/Draw.cpp|#include <image/pixels/Surface.h>|"
  "core/Picture.h|#include <files/RegularFile.h>|"
  "draw/Draw.cpp|#include <QImage>|"
  "draw/Draw.cpp|#include <sys/stat.h>|"
)

set(failed "")
foreach(c ${cases})
  string(REPLACE "|" ";" c "${c}")
  list(GET c 0 file)
  list(GET c 1 planted)
  list(GET c 2 expected)
  execute_process(COMMAND mktemp -d -t jgb-rooms-XXXXXX OUTPUT_VARIABLE root
                  OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  file(WRITE ${root}/src/image/CMakeLists.txt [[
set(jgb_image_rooms pixels core draw)
set(jgb_image_uses_pixels "")
set(jgb_image_uses_core pixels)
set(jgb_image_uses_draw pixels core)
set(jgb_image_below files)
]])
  file(WRITE ${root}/src/files/RegularFile.h "#pragma once\n")
  file(WRITE ${root}/src/platform/system/Paths.h "#pragma once\n")
  file(WRITE ${root}/src/image/pixels/Surface.h "#pragma once\n#include <vector>\n")
  file(WRITE ${root}/src/image/core/Picture.h "#pragma once\n#include \"image/pixels/Surface.h\"\n")
  file(WRITE ${root}/src/image/draw/Draw.cpp "#include \"image/core/Picture.h\"\n")
  file(APPEND ${root}/src/image/${file} "${planted}\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${root} -P ${CHECK} RESULT_VARIABLE rc OUTPUT_VARIABLE out
                  ERROR_VARIABLE out)
  file(REMOVE_RECURSE ${root})
  if(expected STREQUAL "")
    if(NOT rc EQUAL 0)
      list(APPEND failed "${file}: '${planted}' was refused:\n${out}")
    endif()
  else()
    string(FIND "${out}" "src/image/${file}: ${expected}" at)
    if(rc EQUAL 0 OR at EQUAL -1)
      list(APPEND failed "${file}: '${planted}' was not refused as expected (${expected}):\n${out}")
    endif()
  endif()
endforeach()
if(failed)
  list(JOIN failed "\n" text)
  message(FATAL_ERROR "${text}")
endif()
message(STATUS "the rooms check refuses each planted fault and passes the harmless lines")
