# scrivlet_module(NAME [DEPS module...] [LIBS lib...])
# A static library scrivlet_NAME from every .cpp file in the calling folder.
# DEPS names other modules (without the prefix), LIBS other link targets.
function(scrivlet_module name)
  cmake_parse_arguments(M "" "" "DEPS;LIBS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT srcs)
    # A module whose first source file is still to come.
    file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/empty.cpp "")
    set(srcs ${CMAKE_CURRENT_BINARY_DIR}/empty.cpp)
  endif()
  add_library(scrivlet_${name} STATIC ${srcs})
  target_include_directories(scrivlet_${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  foreach(d IN LISTS M_DEPS)
    target_link_libraries(scrivlet_${name} PUBLIC scrivlet_${d})
  endforeach()
  if(M_LIBS)
    target_link_libraries(scrivlet_${name} PUBLIC ${M_LIBS})
  endif()
endfunction()

# The settings every test program is compiled with. Test code runs once, so -O1 (after the
# build type's -O2 on the command line, so it wins) saves compile time; the modules under
# test keep their own flags. The definitions are the same everywhere so that one
# precompiled GoogleTest header serves every test program.
function(scrivlet_test_settings target)
  target_compile_options(${target} PRIVATE -O1)
  target_compile_definitions(${target} PRIVATE SCRIVLET_SOURCE_DIR="${CMAKE_SOURCE_DIR}" _GNU_SOURCE _REENTRANT)
  target_link_libraries(${target} PRIVATE GTest::gtest Threads::Threads)
  # The shared test helpers: #include "support/temp.h" and the like.
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
endfunction()

# The one precompiled header of GoogleTest and the standard headers, built once and reused
# by every test program (GoogleTest's headers dominate the compile time of a test file).
function(scrivlet_test_pch)
  if(TARGET scrivlet_test_pch)
    return()
  endif()
  file(WRITE ${CMAKE_BINARY_DIR}/scrivlet_test_pch.cpp "")
  add_library(scrivlet_test_pch OBJECT ${CMAKE_BINARY_DIR}/scrivlet_test_pch.cpp)
  scrivlet_test_settings(scrivlet_test_pch)
  target_precompile_headers(scrivlet_test_pch PRIVATE <gtest/gtest.h> <string> <vector> <cstdint>)
endfunction()

# scrivlet_tests(NAME [DEPS module...] [LIBS lib...])
# One GoogleTest program test_NAME from every *_test.cpp in the calling folder, and,
# when Google Benchmark is there, one bench_NAME from every *_bench.cpp. Benchmarks are left
# out of the default build: `make bench` builds and runs them (target scrivlet_benches).
# Tests run with the source tree as SCRIVLET_SOURCE_DIR, so they can find fixtures and tools.
function(scrivlet_tests name)
  cmake_parse_arguments(M "" "" "DEPS;LIBS" ${ARGN})
  set(libs)
  foreach(d IN LISTS M_DEPS)
    list(APPEND libs scrivlet_${d})
  endforeach()
  list(APPEND libs ${M_LIBS})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  if(tests)
    scrivlet_test_pch()
    add_executable(test_${name} ${tests})
    target_link_libraries(test_${name} PRIVATE ${libs} GTest::gtest_main)
    scrivlet_test_settings(test_${name})
    target_precompile_headers(test_${name} REUSE_FROM scrivlet_test_pch)
    gtest_discover_tests(test_${name} DISCOVERY_TIMEOUT 60
      PROPERTIES ENVIRONMENT "SCRIVLET_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
  endif()
  file(GLOB benches CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_bench.cpp)
  if(benches AND benchmark_FOUND)
    add_executable(bench_${name} EXCLUDE_FROM_ALL ${benches})
    target_link_libraries(bench_${name} PRIVATE ${libs} benchmark::benchmark benchmark::benchmark_main)
    target_compile_definitions(bench_${name} PRIVATE SCRIVLET_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
    target_include_directories(bench_${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
    if(NOT TARGET scrivlet_benches)
      add_custom_target(scrivlet_benches)
    endif()
    add_dependencies(scrivlet_benches bench_${name})
  endif()
endfunction()

# scrivlet_link_static(PREFIX)
# Links the pkg-config target PkgConfig::PREFIX (made by pkg_check_modules(PREFIX ...
# IMPORTED_TARGET)) from the static archives of its libraries and of theirs, where they are
# installed; the C library's own parts (m, pthread, dl, rt) stay shared. A program linked to
# a dozen shared libraries spends most of a short command's time loading and binding them.
option(SCRIVLET_STATIC_LIBS "Link the picture, font, YAML and pattern libraries statically" ON)
function(scrivlet_link_static prefix)
  if(NOT SCRIVLET_STATIC_LIBS)
    return()
  endif()
  set(libs)
  foreach(n IN LISTS ${prefix}_STATIC_LIBRARIES)
    if(n MATCHES "^(m|pthread|dl|rt|c)$")
      list(APPEND libs ${n})
      continue()
    endif()
    string(MAKE_C_IDENTIFIER "${n}" id)
    find_library(SCRIVLET_STATIC_${id} NAMES lib${n}.a HINTS ${${prefix}_STATIC_LIBRARY_DIRS})
    if(SCRIVLET_STATIC_${id})
      list(APPEND libs ${SCRIVLET_STATIC_${id}})
    else()
      list(APPEND libs ${n})
    endif()
  endforeach()
  set_property(TARGET PkgConfig::${prefix} PROPERTY INTERFACE_LINK_LIBRARIES "${libs}")
endfunction()
