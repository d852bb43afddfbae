# cmake --install BUILD_DIR --prefix WORK_DIR/prefix puts exactly the
# programs built (PROGRAMS, "|"-separated) into bin, each the same bytes as
# in BUILD_DIR/bin, and the README and every file of the examples into
# share/doc/<project> (DOC_DIR below the prefix), the same bytes as in
# SOURCE_DIR.
cmake_minimum_required(VERSION 3.25)

set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix}
                OUTPUT_QUIET ERROR_VARIABLE err RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${status}): ${err}")
endif()

set(failures "")
function(expect_same got want)
  if(NOT EXISTS ${got})
    set(failures "${failures};${got} was not installed" PARENT_SCOPE)
    return()
  endif()
  file(SHA256 ${got} got_hash)
  file(SHA256 ${want} want_hash)
  if(NOT got_hash STREQUAL want_hash)
    set(failures "${failures};${got} differs from ${want}" PARENT_SCOPE)
  endif()
endfunction()

string(REPLACE "|" ";" programs "${PROGRAMS}")
list(SORT programs)
file(GLOB installed RELATIVE ${prefix}/bin ${prefix}/bin/*)
list(SORT installed)
if(NOT installed STREQUAL programs)
  list(APPEND failures "bin holds \"${installed}\", expected \"${programs}\"")
endif()
foreach(p IN LISTS programs)
  expect_same(${prefix}/bin/${p} ${BUILD_DIR}/bin/${p})
  if(EXISTS ${prefix}/bin/${p} AND NOT IS_DIRECTORY ${prefix}/bin/${p})
    file(GET_RUNTIME_DEPENDENCIES EXECUTABLES ${prefix}/bin/${p}
         UNRESOLVED_DEPENDENCIES_VAR unresolved)
    if(unresolved)
      list(APPEND failures "${p}: unresolved libraries ${unresolved}")
    endif()
  endif()
endforeach()

set(doc ${prefix}/${DOC_DIR})
expect_same(${doc}/README.md ${SOURCE_DIR}/README.md)
file(GLOB_RECURSE examples RELATIVE ${SOURCE_DIR}/examples ${SOURCE_DIR}/examples/*)
if(NOT examples)
  list(APPEND failures "no examples in ${SOURCE_DIR}/examples")
endif()
foreach(f IN LISTS examples)
  expect_same(${doc}/examples/${f} ${SOURCE_DIR}/examples/${f})
endforeach()

if(failures)
  list(JOIN failures "\n  " text)
  message(FATAL_ERROR "install:\n  ${text}")
endif()
list(LENGTH examples count)
message(STATUS "installed ${programs}, the README and ${count} example files")
