# Runs PROGRAM on every deck under each instruction set of KERUN2_ISA and
# compares, byte for byte, what each run leaves (exit status, standard
# output, standard error, every file of its work directory) with the run
# under the portable one.  Every run is made with KERUN2_ISA_REPORT, so that
# it names on standard error the set it chose: each must be the one asked
# for (the bytes alone would be the same were KERUN2_ISA ignored).  That
# line is left out of the comparison.
#   PROGRAM   the kerun2 executable
#   CASES     a folder of program cases: each case's input/ is one deck
#   CORPUS    a folder of deck files (each the bytes of an ftn2)
#   WORK_DIR  scratch, removed first
# An instruction set this processor lacks is announced and left out.
cmake_minimum_required(VERSION 3.25)

set(isas portable sse2 avx2)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

# The sets this processor runs: a refused one says so before reading a deck.
set(present "")
foreach(isa IN LISTS isas)
  set(ENV{KERUN2_ISA} ${isa})
  file(MAKE_DIRECTORY ${WORK_DIR}/probe-${isa})
  execute_process(COMMAND ${PROGRAM} WORKING_DIRECTORY ${WORK_DIR}/probe-${isa}
                  INPUT_FILE /dev/null OUTPUT_QUIET ERROR_VARIABLE err
                  TIMEOUT 60)
  if(err MATCHES "processor lacks")
    message(STATUS "${isa} left out: ${err}")
  else()
    list(APPEND present ${isa})
  endif()
endforeach()

file(GLOB case_dirs LIST_DIRECTORIES true ${CASES}/*)
file(GLOB corpus_files LIST_DIRECTORIES false ${CORPUS}/*)
set(decks "")
foreach(dir IN LISTS case_dirs)
  if(IS_DIRECTORY ${dir}/input)
    list(APPEND decks ${dir}/input)
  endif()
endforeach()
list(APPEND decks ${corpus_files})

# What one run left, as one line of hashes.
function(run_deck deck isa out)
  set(dir ${WORK_DIR}/${isa})
  file(REMOVE_RECURSE ${dir})
  file(MAKE_DIRECTORY ${dir})
  if(IS_DIRECTORY ${deck})
    file(COPY ${deck}/ DESTINATION ${dir})
  else()
    file(COPY_FILE ${deck} ${dir}/ftn2)
  endif()
  set(ENV{KERUN2_ISA} ${isa})
  set(ENV{KERUN2_ISA_REPORT} 1)
  execute_process(COMMAND ${PROGRAM} WORKING_DIRECTORY ${dir}
                  INPUT_FILE /dev/null OUTPUT_FILE ${dir}.stdout
                  ERROR_VARIABLE err RESULT_VARIABLE status TIMEOUT 300)
  unset(ENV{KERUN2_ISA_REPORT})
  set(said "kerun2: instruction set ${isa}\n")
  string(LENGTH "${said}" said_length)
  string(SUBSTRING "${err}" 0 ${said_length} first)
  if(NOT first STREQUAL said)
    set(chose_wrong "${chose_wrong}${deck}: KERUN2_ISA=${isa}, but the run said: ${err}\n" PARENT_SCOPE)
    set(said_length 0)
  endif()
  string(SUBSTRING "${err}" ${said_length} -1 err)
  string(SHA256 stderr_hash "${err}")
  file(SHA256 ${dir}.stdout stdout_hash)
  set(line "status ${status} stdout ${stdout_hash} stderr ${stderr_hash}")
  file(GLOB_RECURSE files RELATIVE ${dir} ${dir}/*)
  list(SORT files)
  foreach(f IN LISTS files)
    file(SHA256 ${dir}/${f} hash)
    string(APPEND line " ${f} ${hash}")
  endforeach()
  set(${out} "${line}" PARENT_SCOPE)
endfunction()

set(failures "")
set(chose_wrong "")
set(count 0)
foreach(deck IN LISTS decks)
  run_deck(${deck} portable reference)
  foreach(isa IN LISTS present)
    if(isa STREQUAL "portable")
      continue()
    endif()
    run_deck(${deck} ${isa} got)
    if(NOT got STREQUAL reference)
      list(APPEND failures "${deck}: ${isa} differs from portable\n    portable: ${reference}\n    ${isa}: ${got}")
    endif()
  endforeach()
  math(EXPR count "${count} + 1")
endforeach()

if(chose_wrong)
  list(APPEND failures "runs that did not choose the set asked for:\n${chose_wrong}")
endif()
if(count LESS 100)
  list(APPEND failures "only ${count} decks found in ${CASES} and ${CORPUS}")
endif()
if(failures)
  list(JOIN failures "\n  " text)
  message(FATAL_ERROR "instruction sets disagree:\n  ${text}")
endif()
list(JOIN present ", " names)
message(STATUS "${count} decks, the same bytes under ${names}")
