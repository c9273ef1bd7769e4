# Shared CMake helpers: warnings, sanitizers, library/test/benchmark targets.

set(TOLVANE_WARNINGS -Wall -Wextra)

if(TOLVANE_SANITIZE)
  set(_san -fsanitize=${TOLVANE_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_compile_options(${_san})
  add_link_options(${_san})
endif()

# tolvane_library(<folder> [SOURCES ...] [PUBLIC_HEADERS ...] [PUBLIC_LIBS ...] [PRIVATE_LIBS ...])
# Makes tolvane_<folder> from every .cpp/.c in the folder (sources may be listed instead). Callers
# see only the PUBLIC_HEADERS (paths relative to the folder): each gets a forwarding header in the
# build tree (tolvane_public_headers); the folder itself stays private.
# tolvane_<folder>_internals adds the folder and the private libraries, for the folder's own tests
# and benchmarks only.
function(tolvane_library folder)
  cmake_parse_arguments(A "" "" "SOURCES;PUBLIC_HEADERS;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  if(NOT A_SOURCES)
    file(GLOB A_SOURCES CONFIGURE_DEPENDS
         ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  endif()
  add_library(tolvane_${folder} STATIC ${A_SOURCES})
  tolvane_public_headers(tolvane_${folder} ${A_PUBLIC_HEADERS})
  target_include_directories(tolvane_${folder} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_compile_options(tolvane_${folder} PRIVATE ${TOLVANE_WARNINGS})
  target_link_libraries(tolvane_${folder} PUBLIC ${A_PUBLIC_LIBS} PRIVATE ${A_PRIVATE_LIBS})
  add_library(tolvane_${folder}_internals INTERFACE)
  target_include_directories(tolvane_${folder}_internals INTERFACE ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(tolvane_${folder}_internals INTERFACE tolvane_${folder} ${A_PRIVATE_LIBS})
endfunction()

# tolvane_public_headers(<target> <header>...)
# Makes the headers (paths relative to the current source folder) the target's public interface:
# a forwarding header each under <binary folder>/<target>_public, the target's public include
# directory.
# Written only on change, so that an unchanged header rebuilds nothing.
function(tolvane_public_headers target)
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${target}_public)
  # A header taken off the list loses its forwarder, so that no caller keeps reaching it.
  file(GLOB_RECURSE present RELATIVE ${dir} ${dir}/*)
  foreach(file IN LISTS present)
    if(NOT file IN_LIST ARGN)
      file(REMOVE ${dir}/${file})
    endif()
  endforeach()
  foreach(header IN LISTS ARGN)
    if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${header})
      message(FATAL_ERROR "${target}: public header ${header} does not exist")
    endif()
    string(CONCAT body "// Public header of ${target}, generated: the header itself is in the source tree.\n"
           "#pragma once\n#include \"${CMAKE_CURRENT_SOURCE_DIR}/${header}\"\n")
    set(old "")
    if(EXISTS ${dir}/${header})
      file(READ ${dir}/${header} old)
    endif()
    if(NOT "${old}" STREQUAL "${body}")
      file(WRITE ${dir}/${header} "${body}")
    endif()
  endforeach()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${dir})
  else()
    target_include_directories(${target} PUBLIC ${dir})
  endif()
endfunction()

# tolvane_test(<folder> [SOURCES ...] LIBS ... [LABELS ...] [SINGLE_THREADED ...] [ONE_PER_PROCESS]
#              [SLOW])
# One GoogleTest executable per folder: test_<folder>, from every .cpp in tests/<folder>/
# unless sources are given. Each TEST becomes its own CTest case, and the case
# test_<folder>.whole runs all of them in one process (label "whole"), so that a test that only
# passes in a fresh process, or leaves state behind for the next, is caught. ONE_PER_PROCESS
# leaves that case out, for tests of something a process holds only once. SINGLE_THREADED names
# gtest filter patterns of cases that start no thread: they do not get the label "threaded", so
# the thread-sanitizer stage, which runs only that label, spends no time on them. The whole
# case, and with SLOW every case, is started before the others: CTest starts the costliest first,
# and a long case started last would leave the other cores idle at the end.
function(tolvane_test folder)
  cmake_parse_arguments(A "ONE_PER_PROCESS;SLOW" "" "SOURCES;LIBS;LABELS;SINGLE_THREADED" ${ARGN})
  if(NOT A_SOURCES)
    file(GLOB A_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  add_executable(test_${folder} ${A_SOURCES})
  if(TOLVANE_UNITY_TESTS)
    # Most of a test file's compile time goes to the headers and templates it shares with the
    # folder's other files (GoogleTest, OpenCV, Qt), and a sanitizer multiplies that code.
    set_target_properties(test_${folder} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 0)
  endif()
  target_compile_options(test_${folder} PRIVATE ${TOLVANE_WARNINGS})
  target_include_directories(test_${folder} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(test_${folder} PRIVATE ${A_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  target_compile_definitions(test_${folder} PRIVATE
      TOLVANE_SOURCE_DIR="${TOLVANE_ROOT}" TOLVANE_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/data")
  include(GoogleTest)
  set(cost "")
  if(A_SLOW)
    set(cost COST 50)
  endif()
  if(A_SINGLE_THREADED)
    string(REPLACE ";" ":" single "${A_SINGLE_THREADED}")
    set(single_labels ${A_LABELS})
    list(REMOVE_ITEM single_labels threaded)
    gtest_discover_tests(test_${folder} DISCOVERY_TIMEOUT 60 TEST_FILTER "${single}"
                         PROPERTIES LABELS "single;${single_labels}" ${cost})
    gtest_discover_tests(test_${folder} DISCOVERY_TIMEOUT 60 TEST_FILTER "-${single}"
                         PROPERTIES LABELS "${A_LABELS}" ${cost})
  else()
    gtest_discover_tests(test_${folder} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS "${A_LABELS}" ${cost})
  endif()
  if(NOT A_ONE_PER_PROCESS)
    add_test(NAME test_${folder}.whole COMMAND test_${folder})
    set(whole_labels whole ${A_LABELS})
    set_tests_properties(test_${folder}.whole PROPERTIES LABELS "${whole_labels}" COST 100)
  endif()
endfunction()

# tolvane_bench(<name> SOURCES ... LIBS ...)
# A Google Benchmark program bench_<name>; CTest runs it once with a tiny minimum time
# so that every benchmark is known to work.
function(tolvane_bench name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT A_SOURCES)
    file(GLOB A_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  add_executable(bench_${name} ${A_SOURCES})
  target_compile_options(bench_${name} PRIVATE ${TOLVANE_WARNINGS})
  target_link_libraries(bench_${name} PRIVATE ${A_LIBS} benchmark::benchmark benchmark::benchmark_main Threads::Threads)
  target_compile_definitions(bench_${name} PRIVATE TOLVANE_SOURCE_DIR="${TOLVANE_ROOT}")
  if(TOLVANE_BUILD_TESTS)
    add_test(NAME bench_${name}_smoke COMMAND bench_${name} --benchmark_min_time=0.001)
    set_tests_properties(bench_${name}_smoke PROPERTIES LABELS bench)
  endif()
endfunction()
