# Build tiers, from the table cmake/tiers.txt (which tools/ensure-deps reads
# too).  The core (the engine and the deck builder) needs only a C++20
# compiler and CMake.  Every other tier is built when what it needs is found;
# one left out is announced once, in one line naming the tier and the package
# that would bring it ("python-tests left out: install python3", and
# `tools/ensure-deps python-tests` installs it), and whatever depends on it
# is skipped with the same line.

file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/tiers.txt tier_table REGEX "^[^#]")
set_property(GLOBAL PROPERTY tier_names "")
foreach(row IN LISTS tier_table)
  string(STRIP "${row}" row)
  string(REGEX REPLACE "[ \t]+" ";" words "${row}")
  list(POP_FRONT words name)
  if(NOT name)
    continue()
  endif()
  list(GET words 0 first)
  if(first STREQUAL "=")
    list(POP_FRONT words)
    set_property(GLOBAL PROPERTY tier_group_${name} ${words})
  else()
    set_property(GLOBAL PROPERTY tier_packages_${name} ${words})
  endif()
  set_property(GLOBAL APPEND PROPERTY tier_names ${name})
endforeach()

# tier_packages(TIER VAR): VAR is the list of TIER's packages.  A tier that
# the table lacks is a fault of this build's files.
function(tier_packages tier var)
  get_property(packages GLOBAL PROPERTY tier_packages_${tier})
  if(NOT packages)
    message(FATAL_ERROR "cmake/tiers.txt has no tier \"${tier}\"")
  endif()
  set(${var} ${packages} PARENT_SCOPE)
endfunction()

# tier_left_out(TIER PACKAGE): announces that TIER is left out for want of
# PACKAGE, one of its packages, and remembers the line for tier_skip().
function(tier_left_out tier package)
  tier_packages(${tier} packages)
  if(NOT package IN_LIST packages)
    message(FATAL_ERROR "cmake/tiers.txt: ${package} is not a package of tier ${tier}")
  endif()
  set(line "${tier} left out: install ${package}")
  get_property(said GLOBAL PROPERTY tier_line_${tier})
  if(NOT said)
    message(STATUS "${line}")
    set_property(GLOBAL PROPERTY tier_line_${tier} "${line}")
  endif()
endfunction()

# tier_present(TIER VAR): VAR is TRUE unless TIER was left out.
function(tier_present tier var)
  tier_packages(${tier} packages)
  get_property(said GLOBAL PROPERTY tier_line_${tier})
  if(said)
    set(${var} FALSE PARENT_SCOPE)
  else()
    set(${var} TRUE PARENT_SCOPE)
  endif()
endfunction()

# tier_skip(TIER WHAT): announces that WHAT is skipped because TIER was left
# out, with the tier's own line.
function(tier_skip tier what)
  get_property(line GLOBAL PROPERTY tier_line_${tier})
  message(STATUS "${what} skipped: ${line}")
endfunction()
