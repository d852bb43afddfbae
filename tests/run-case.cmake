# Runs one program test case: copies CASE_DIR/input into a fresh WORK_DIR,
# runs PROGRAM there with no standard input, and compares exit status,
# standard output and standard error (each empty unless expected.stdout or
# expected.stderr says otherwise) and every file of CASE_DIR/expected byte
# for byte (no trimming, no line-end folding).  The work directory must hold
# nothing else afterwards: a file that is neither an input nor expected is an
# error, and every input must be there unchanged unless the case names it in
# expected.rewritten (one name a line; it must then be in expected/ or in
# expected.absent).  CASE_DIR/arguments, when present, holds the program's
# arguments, one a line; CASE_DIR/environment NAME=VALUE lines set for the
# program's run.
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
if(EXISTS ${CASE_DIR}/input)
  file(COPY ${CASE_DIR}/input/ DESTINATION ${WORK_DIR})
endif()
if(EXISTS ${CASE_DIR}/setup.cmake)
  include(${CASE_DIR}/setup.cmake)
endif()

set(failures "")

function(read_names file out)
  set(names "")
  if(EXISTS ${CASE_DIR}/${file})
    file(STRINGS ${CASE_DIR}/${file} names)
  endif()
  set(${out} "${names}" PARENT_SCOPE)
endfunction()
read_names(expected.absent absent)
read_names(expected.rewritten rewritten)
set(expected_files "")
if(EXISTS ${CASE_DIR}/expected)
  file(GLOB_RECURSE expected_files RELATIVE ${CASE_DIR}/expected ${CASE_DIR}/expected/*)
endif()
foreach(f IN LISTS rewritten)
  if(NOT f IN_LIST expected_files AND NOT f IN_LIST absent)
    list(APPEND failures "expected.rewritten names ${f}, which is neither in expected/ nor in expected.absent")
  endif()
endforeach()

# Everything in the work directory before the program runs, and a digest of
# each regular file among it (a fifo is never read: that could wait).
function(list_work_dir out)
  file(GLOB_RECURSE entries LIST_DIRECTORIES true RELATIVE ${WORK_DIR} ${WORK_DIR}/*)
  set(${out} "${entries}" PARENT_SCOPE)
endfunction()
list_work_dir(inputs)
execute_process(COMMAND find . -type p WORKING_DIRECTORY ${WORK_DIR}
                OUTPUT_VARIABLE fifos COMMAND_ERROR_IS_FATAL ANY)
string(REPLACE "./" "" fifos "${fifos}")
string(REPLACE "\n" ";" fifos "${fifos}")
set(input_digests "")
foreach(f IN LISTS inputs)
  set(digest "-")
  if(NOT IS_DIRECTORY ${WORK_DIR}/${f} AND NOT f IN_LIST fifos)
    file(SHA256 ${WORK_DIR}/${f} digest)
  endif()
  list(APPEND input_digests ${digest})
endforeach()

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

# Standard output and standard error are always compared: a case without
# expected.stdout or expected.stderr expects that stream empty, so nothing
# can appear unnoticed.
foreach(stream IN ITEMS stdout stderr)
  if(stream STREQUAL "stdout")
    set(label "standard output")
  else()
    set(label "standard error")
  endif()
  if(EXISTS ${CASE_DIR}/expected.${stream})
    compare(${WORK_DIR}.${stream} ${CASE_DIR}/expected.${stream} "${label}")
  else()
    file(SIZE ${WORK_DIR}.${stream} size)
    if(size GREATER 0)
      file(READ ${WORK_DIR}.${stream} text)
      list(APPEND failures "${label} should be empty, got: ${text}")
    endif()
  endif()
endforeach()

foreach(f IN LISTS expected_files)
  if(NOT EXISTS ${WORK_DIR}/${f})
    list(APPEND failures "${f} was not written")
  else()
    compare(${WORK_DIR}/${f} ${CASE_DIR}/expected/${f} "${f}")
  endif()
endforeach()
foreach(f IN LISTS absent)
  if(EXISTS ${WORK_DIR}/${f})
    list(APPEND failures "${f} exists but should not")
  endif()
endforeach()

# Inputs: still there and unchanged, unless rewritten.
foreach(f digest IN ZIP_LISTS inputs input_digests)
  if(f IN_LIST rewritten)
    continue()
  endif()
  if(NOT EXISTS ${WORK_DIR}/${f} AND NOT IS_SYMLINK ${WORK_DIR}/${f})
    list(APPEND failures "input ${f} was removed")
  elseif(NOT digest STREQUAL "-")
    file(SHA256 ${WORK_DIR}/${f} now)
    if(NOT now STREQUAL digest)
      list(APPEND failures "input ${f} was changed")
    endif()
  endif()
endforeach()

# Nothing else: every entry is an input, an expected file or a folder that
# holds one.
set(allowed ${inputs} ${expected_files})
foreach(f IN LISTS expected_files)
  get_filename_component(dir ${f} DIRECTORY)
  while(dir)
    list(APPEND allowed ${dir})
    get_filename_component(dir ${dir} DIRECTORY)
  endwhile()
endforeach()
list_work_dir(outputs)
foreach(f IN LISTS outputs)
  if(NOT f IN_LIST allowed)
    list(APPEND failures "${f} was written but is neither an input nor expected")
  endif()
endforeach()

if(failures)
  list(JOIN failures "\n  " text)
  message(FATAL_ERROR "case ${CASE_DIR}:\n  ${text}")
endif()
