# Every tier the build's files announce as left out (tier_left_out(TIER
# PACKAGE) in a CMakeLists.txt or .cmake file of SOURCE_DIR) is one that
# tools/ensure-deps takes, and PACKAGE is one of the packages it names for
# it; and ensure-deps refuses a tier it does not know.
cmake_minimum_required(VERSION 3.25)

set(ensure ${SOURCE_DIR}/tools/ensure-deps)
file(GLOB_RECURSE build_files RELATIVE ${SOURCE_DIR}
     ${SOURCE_DIR}/CMakeLists.txt ${SOURCE_DIR}/*/CMakeLists.txt
     ${SOURCE_DIR}/*.cmake)
set(failures "")
set(calls 0)
foreach(f IN LISTS build_files)
  if(f MATCHES "^build")
    continue()
  endif()
  file(STRINGS ${SOURCE_DIR}/${f} lines REGEX "^[ \t]*tier_left_out\\(")
  foreach(line IN LISTS lines)
    if(NOT line MATCHES "tier_left_out\\(([^ \t\"]+)[ \t]+([^ \t)]+)\\)")
      list(APPEND failures "${f}: \"${line}\": not tier_left_out(TIER PACKAGE) with a tier of one word")
      continue()
    endif()
    set(tier ${CMAKE_MATCH_1})
    set(package ${CMAKE_MATCH_2})
    execute_process(COMMAND ${ensure} --packages ${tier}
                    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      list(APPEND failures "${f}: tier ${tier} is refused by tools/ensure-deps: ${err}")
    else()
      string(STRIP "${out}" out)
      string(REPLACE " " ";" named "${out}")
      list(POP_FRONT named label)
      if(NOT label STREQUAL "${tier}:" OR NOT package IN_LIST named)
        list(APPEND failures "${f}: tools/ensure-deps does not name ${package} for tier ${tier}: ${out}")
      endif()
    endif()
    math(EXPR calls "${calls} + 1")
  endforeach()
endforeach()
if(calls LESS 8)
  list(APPEND failures "only ${calls} tier_left_out calls found under ${SOURCE_DIR}")
endif()

execute_process(COMMAND ${ensure} --packages no-such-tier
                OUTPUT_QUIET ERROR_VARIABLE err RESULT_VARIABLE status)
if(NOT status EQUAL 2 OR NOT err MATCHES "unknown tier 'no-such-tier'")
  list(APPEND failures "tools/ensure-deps takes an unknown tier (status ${status}: ${err})")
endif()

if(failures)
  list(JOIN failures "\n  " text)
  message(FATAL_ERROR "${text}")
endif()
message(STATUS "${calls} announcements, each of a tier tools/ensure-deps takes")
