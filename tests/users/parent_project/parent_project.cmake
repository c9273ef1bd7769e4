# Configures and builds tests/users/parent_project against the Tolvane tree TREE in BINARY with
# the compilers and compiler launcher of the calling build; fails on the first step that fails.
# Unoptimised and without debug information: the build shows that the libraries link, nothing runs.
#   cmake -DTREE=... -DBINARY=... -DC=... -DCXX=... -DLAUNCHER=... -P parent_project.cmake
file(REMOVE_RECURSE ${BINARY})
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${CMAKE_CURRENT_LIST_DIR} -B ${BINARY} -G Ninja
          -DTOLVANE_TREE=${TREE} -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS_DEBUG=-O0
          -DCMAKE_CXX_FLAGS_DEBUG=-O0 -DCMAKE_C_COMPILER=${C}
          -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_C_COMPILER_LAUNCHER=${LAUNCHER}
          -DCMAKE_CXX_COMPILER_LAUNCHER=${LAUNCHER}
  RESULT_VARIABLE configured)
if(NOT configured EQUAL 0)
  message(FATAL_ERROR "the parent project did not configure")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BINARY} -j 3 RESULT_VARIABLE built)
if(NOT built EQUAL 0)
  message(FATAL_ERROR "the parent project did not build")
endif()
