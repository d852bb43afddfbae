# Runs one program test case: copies CASE_DIR/input into a fresh WORK_DIR,
# runs PROGRAM there with no standard input, and compares exit status,
# standard output, standard error (empty unless expected.stderr says
# otherwise) and every file of CASE_DIR/expected byte
# for byte (no trimming, no line-end folding).  CASE_DIR/arguments, when
# present, holds the program's arguments, one a line; CASE_DIR/environment
# NAME=VALUE lines set for the program's run.
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
if(EXISTS ${CASE_DIR}/input)
  file(COPY ${CASE_DIR}/input/ DESTINATION ${WORK_DIR})
endif()
if(EXISTS ${CASE_DIR}/setup.cmake)
  include(${CASE_DIR}/setup.cmake)
endif()

# PREFIX: an optional command to run the program under, its words joined by
# "|" (for example valgrind and its options).
set(prefix "")
if(DEFINED PREFIX)
  string(REPLACE "|" ";" prefix "${PREFIX}")
endif()
if(EXISTS ${CASE_DIR}/environment)
  file(STRINGS ${CASE_DIR}/environment assignments)
  foreach(assignment IN LISTS assignments)
    string(FIND "${assignment}" "=" equals)
    string(SUBSTRING "${assignment}" 0 ${equals} name)
    math(EXPR value_start "${equals} + 1")
    string(SUBSTRING "${assignment}" ${value_start} -1 value)
    set(ENV{${name}} "${value}")
  endforeach()
endif()
set(arguments "")
if(EXISTS ${CASE_DIR}/arguments)
  file(STRINGS ${CASE_DIR}/arguments arguments)
endif()
execute_process(COMMAND ${prefix} ${PROGRAM} ${arguments}
                WORKING_DIRECTORY ${WORK_DIR}
                INPUT_FILE /dev/null
                OUTPUT_FILE ${WORK_DIR}.stdout
                ERROR_FILE ${WORK_DIR}.stderr
                RESULT_VARIABLE status
                TIMEOUT 300)

set(failures "")
set(want_status 0)
if(EXISTS ${CASE_DIR}/expected.status)
  file(STRINGS ${CASE_DIR}/expected.status want_status LIMIT_COUNT 1)
endif()
if(NOT "${status}" STREQUAL "${want_status}")
  file(READ ${WORK_DIR}.stderr err)
  list(APPEND failures "exit status ${status}, expected ${want_status}; stderr: ${err}")
endif()

function(compare got want label)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${got} ${want}
                  RESULT_VARIABLE differ)
  if(differ)
    set(failures "${failures};${label} differs (got ${got}, expected ${want})" PARENT_SCOPE)
  endif()
endfunction()

if(EXISTS ${CASE_DIR}/expected.stdout)
  compare(${WORK_DIR}.stdout ${CASE_DIR}/expected.stdout "standard output")
endif()
# Standard error is always compared: a case without expected.stderr expects
# it empty, so no message can appear unnoticed.
if(EXISTS ${CASE_DIR}/expected.stderr)
  compare(${WORK_DIR}.stderr ${CASE_DIR}/expected.stderr "standard error")
else()
  file(SIZE ${WORK_DIR}.stderr err_size)
  if(err_size GREATER 0)
    file(READ ${WORK_DIR}.stderr err)
    list(APPEND failures "standard error should be empty, got: ${err}")
  endif()
endif()
if(EXISTS ${CASE_DIR}/expected)
  file(GLOB_RECURSE expected_files RELATIVE ${CASE_DIR}/expected ${CASE_DIR}/expected/*)
  foreach(f IN LISTS expected_files)
    if(NOT EXISTS ${WORK_DIR}/${f})
      list(APPEND failures "${f} was not written")
    else()
      compare(${WORK_DIR}/${f} ${CASE_DIR}/expected/${f} "${f}")
    endif()
  endforeach()
endif()
if(EXISTS ${CASE_DIR}/expected.absent)
  file(STRINGS ${CASE_DIR}/expected.absent absent)
  foreach(f IN LISTS absent)
    if(EXISTS ${WORK_DIR}/${f})
      list(APPEND failures "${f} exists but should not")
    endif()
  endforeach()
endif()

if(failures)
  list(JOIN failures "\n  " text)
  message(FATAL_ERROR "case ${CASE_DIR}:\n  ${text}")
endif()
