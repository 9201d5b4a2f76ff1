# The program's code laid out for short commands. On a virtual machine a page fault costs many
# microseconds, and a command such as `scrivlet version` or `validate` of a small note runs a
# megabyte of functions scattered over the whole of .text, so it faults in nearly every window
# of it. gold places the sections named in cmake/hot-functions.txt (made by tools/hot-functions
# from runs of such commands) first and in that order, so those commands touch few windows.
# Other linkers, and the sanitizer build, keep the usual layout.
if(SCRIVLET_SANITIZE)
  return()
endif()
include(CheckLinkerFlag)
check_linker_flag(CXX "-fuse-ld=gold" SCRIVLET_LINKER_GOLD)
if(NOT SCRIVLET_LINKER_GOLD)
  return()
endif()
set(scrivlet_hot_functions ${CMAKE_SOURCE_DIR}/cmake/hot-functions.txt)
# --rosegment keeps read-only data (the embedded fonts and pictures among it) out of the
# executable segment, as GNU ld does; gold would map it executable with the code.
target_link_options(scrivlet PRIVATE -fuse-ld=gold "LINKER:--section-ordering-file=${scrivlet_hot_functions}"
                    "LINKER:--rosegment")
set_property(TARGET scrivlet APPEND PROPERTY LINK_DEPENDS ${scrivlet_hot_functions})

# The built program holds the listed functions together.
add_test(NAME HotFunctions.ProgramLaidOut
         COMMAND /usr/bin/python3 ${CMAKE_SOURCE_DIR}/tools/hot-functions --check ${CMAKE_BINARY_DIR})
