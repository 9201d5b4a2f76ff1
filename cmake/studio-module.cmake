# The studio as a module of the program. Only the studio serves HTTP, and cpp-httplib brings
# TLS, its configuration and two compression libraries, loaded and initialised before main on
# every command when linked the usual way. So the studio's code is linked into a shared object
# of its own (with cpp-httplib as its dependency), whose bytes the program carries and opens
# from memory when `scrivlet studio` starts (src/cli/studio.cpp). Everything else the studio
# calls (documents, render, configuration, the standard library) is the program's own, found
# in the program when the module is opened: the program exports exactly those names.
set(studio_module_dir ${CMAKE_BINARY_DIR}/studio-module)
set(studio_module ${studio_module_dir}/studio.so)
set(studio_externs ${studio_module_dir}/externs.ld)
set(studio_exports ${studio_module_dir}/exports.list)

# The studio's objects go into a shared object.
set_target_properties(scrivlet_studio PROPERTIES POSITION_INDEPENDENT_CODE ON)
file(WRITE ${studio_module_dir}/empty.cpp "")
add_library(scrivlet_studio_module MODULE ${studio_module_dir}/empty.cpp)
set_target_properties(scrivlet_studio_module PROPERTIES
  LIBRARY_OUTPUT_DIRECTORY ${studio_module_dir} PREFIX "" OUTPUT_NAME studio SUFFIX ".so")
# The studio library alone, not the modules it stands on: those are the program's.
target_link_options(scrivlet_studio_module PRIVATE "LINKER:--undefined=scrivlet_studio_command")
target_link_libraries(scrivlet_studio_module PRIVATE $<TARGET_FILE:scrivlet_studio> PkgConfig::HTTPLIB
                      Threads::Threads)
add_dependencies(scrivlet_studio_module scrivlet_studio)

# What the program must hold and export for the module: every name the module needs that
# cpp-httplib or the system's libraries don't give, and the program's copy of every inline
# function, template and their statics that both have, so that each has one copy.
add_custom_command(TARGET scrivlet_studio_module POST_BUILD
  COMMAND ${CMAKE_COMMAND} -DMODULE=${studio_module} "-DLIBS=${HTTPLIB_LINK_LIBRARIES}"
          -DEXTERNS=${studio_externs} -DEXPORTS=${studio_exports} -DNM=${CMAKE_NM}
          -P ${CMAKE_SOURCE_DIR}/cmake/studio-symbols.cmake
  BYPRODUCTS ${studio_externs} ${studio_exports}
  VERBATIM)

# The module's bytes, placed in the front end's library.
file(GENERATE OUTPUT ${studio_module_dir}/studio_module.S CONTENT "\t.section .rodata
\t.balign 16
\t.global scrivlet_studio_module
scrivlet_studio_module:
\t.incbin \"${studio_module}\"
\t.global scrivlet_studio_module_end
scrivlet_studio_module_end:
\t.byte 0
\t.section .note.GNU-stack,\"\",@progbits
")
target_sources(scrivlet_cli PRIVATE ${studio_module_dir}/studio_module.S)
set_source_files_properties(${studio_module_dir}/studio_module.S TARGET_DIRECTORY scrivlet_cli
  PROPERTIES OBJECT_DEPENDS ${studio_module})
add_dependencies(scrivlet_cli scrivlet_studio_module)

# The program: the module's names pulled in and exported.
target_link_options(scrivlet PRIVATE ${studio_externs} "LINKER:--dynamic-list=${studio_exports}")
set_property(TARGET scrivlet APPEND PROPERTY LINK_DEPENDS ${studio_externs} ${studio_exports})
add_dependencies(scrivlet scrivlet_studio_module)
