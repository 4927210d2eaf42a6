# The rooms of src/image use only the rooms below them, in their includes and in their links.
get_property(rooms GLOBAL PROPERTY JGB_IMAGE_ROOMS)
set(archives "")
foreach(room ${rooms})
  list(APPEND archives "${room}=$<TARGET_FILE:jgb_image_${room}>")
endforeach()
list(JOIN archives "," archives)
add_test(NAME image_rooms
  COMMAND ${CMAKE_COMMAND} -DROOT=${CMAKE_SOURCE_DIR} -DNM=${CMAKE_NM} -DARCHIVES=${archives}
          -P ${CMAKE_SOURCE_DIR}/cmake/CheckImageRooms.cmake)
set_tests_properties(image_rooms PROPERTIES LABELS image)
add_test(NAME image_rooms_check_catches
  COMMAND ${CMAKE_COMMAND} -DCHECK=${CMAKE_SOURCE_DIR}/cmake/CheckImageRooms.cmake
          -P ${CMAKE_SOURCE_DIR}/cmake/CheckImageRoomsCatches.cmake)
set_tests_properties(image_rooms_check_catches PROPERTIES LABELS image)
