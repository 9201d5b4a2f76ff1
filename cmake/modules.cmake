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

# scrivlet_tests(NAME [DEPS module...] [LIBS lib...])
# One GoogleTest program test_NAME from every *_test.cpp in the calling folder, and,
# when Google Benchmark is there, one bench_NAME from every *_bench.cpp.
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
    add_executable(test_${name} ${tests})
    target_link_libraries(test_${name} PRIVATE ${libs} GTest::gtest GTest::gtest_main Threads::Threads)
    target_compile_definitions(test_${name} PRIVATE SCRIVLET_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
    # GoogleTest's headers dominate the compile time of a test file.
    target_precompile_headers(test_${name} PRIVATE <gtest/gtest.h> <string> <vector> <cstdint>)
    gtest_discover_tests(test_${name} DISCOVERY_TIMEOUT 60
      PROPERTIES ENVIRONMENT "SCRIVLET_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
  endif()
  file(GLOB benches CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_bench.cpp)
  if(benches AND benchmark_FOUND)
    add_executable(bench_${name} ${benches})
    target_link_libraries(bench_${name} PRIVATE ${libs} benchmark::benchmark benchmark::benchmark_main)
    target_compile_definitions(bench_${name} PRIVATE SCRIVLET_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  endif()
endfunction()
