# Installation data and install rules.
#
# The build tree is itself an installation: bin/zark and lib/ with the data
# files, so that ZARK_PATH=<build dir> finds them through the data-file
# lookup. The data files are made from their readable sources by the small
# program zark_mkdata, which also checks every message text against the
# arguments it is printed with and fails the build otherwise.
#
#   cmake --install <build dir> --prefix DIR   gives DIR/bin/zark, DIR/lib/
#   with the data files and the deliverable objects, and DIR/include/ with
#   the C headers a program that links them compiles against.

set(ZARK_DATA_DIR ${CMAKE_BINARY_DIR}/lib)
set(ZARK_DATA_FILES ${ZARK_DATA_DIR}/zark_msg.dat ${ZARK_DATA_DIR}/zark_def.dat)

# The program used to land at the top of the build tree; the lookup would
# meet such a leftover before bin/zark and look for lib/ beside the tree.
if(EXISTS ${CMAKE_BINARY_DIR}/zark AND NOT IS_DIRECTORY ${CMAKE_BINARY_DIR}/zark)
  file(REMOVE ${CMAKE_BINARY_DIR}/zark)
endif()

add_executable(zark_mkdata ${CMAKE_SOURCE_DIR}/tools/zark_mkdata.cpp)
target_link_libraries(zark_mkdata PRIVATE zark_all)
set_target_properties(zark_mkdata PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)

add_custom_command(OUTPUT ${ZARK_DATA_FILES}
  COMMAND zark_mkdata ${CMAKE_SOURCE_DIR}/data/zark_msg.txt ${ZARK_DATA_DIR}
  DEPENDS zark_mkdata ${CMAKE_SOURCE_DIR}/data/zark_msg.txt
  COMMENT "Making and checking lib/zark_msg.dat and lib/zark_def.dat"
  VERBATIM)
add_custom_target(zark_data ALL DEPENDS ${ZARK_DATA_FILES})

if(TARGET zark)
  install(TARGETS zark RUNTIME DESTINATION bin)
endif()
install(FILES ${ZARK_DATA_FILES} DESTINATION lib)
set(ZARK_DELIVERABLES zarklib_full zarklib_core zarkup_full zarkup_core usr_default exit_default)
foreach(d IN LISTS ZARK_DELIVERABLES)
  install(FILES ${CMAKE_BINARY_DIR}/${d}.o DESTINATION lib)
endforeach()
install(DIRECTORY ${CMAKE_SOURCE_DIR}/include/ DESTINATION include FILES_MATCHING PATTERN "*.h")
