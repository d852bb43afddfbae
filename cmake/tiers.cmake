# Build tiers.  The core (the engine and the deck builder) needs only a C++20
# compiler and CMake.  Every other tier is built when what it needs is found;
# one left out is announced once, in one line naming the package that would
# bring it, and whatever depends on it is skipped with the same line.
#
#   launcher     tovrin                      ncurses (wide)
#   workbench    gmdh                        CLI11, nlohmann-json
#   tests        unit tests, reference model, memcheck, terminal, browser
#   development  benchmarks, fuzz targets    Google Benchmark, clang

# tier_left_out(TIER PACKAGE): announces that TIER is left out for want of
# PACKAGE and remembers the line for tier_skip().
function(tier_left_out tier package)
  set(line "${tier} left out: install ${package}")
  get_property(said GLOBAL PROPERTY tier_line_${tier})
  if(NOT said)
    message(STATUS "${line}")
    set_property(GLOBAL PROPERTY tier_line_${tier} "${line}")
  endif()
endfunction()

# tier_present(TIER VAR): VAR is TRUE unless TIER was left out.
function(tier_present tier var)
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
