# Writes a manual page (section 1) from a program's help text, so that the
# page says exactly what --help says.
#   cmake -DNAME=gmdh-fit -DOUTPUT=gmdh-fit.1 [-DVERSION=1.0]
#         (-DPROGRAM=path/gmdh -DARGS=fit,--help | -DTEXT_FILE=file.txt)
#         [-DSEE_ALSO=gmdh,gmdh-predict] -P tools/man-page.cmake
# The text is the program's standard output for ARGS, or TEXT_FILE for a
# program without --help.  Its first line gives the one-line summary of the
# NAME section (up to the first ": " or ".", without a leading "PROGRAM: ").
# A line such as "Options:" (a capital, words, a colon and nothing else)
# starts a section of that name; every other line is kept as it is, in
# no-fill mode, so that the columns of the help stay where they are.
cmake_minimum_required(VERSION 3.20)
foreach(v NAME OUTPUT)
  if(NOT DEFINED ${v})
    message(FATAL_ERROR "man-page.cmake: ${v} not given")
  endif()
endforeach()

string(REPLACE "," ";" ARGS "${ARGS}")
string(REPLACE "," ";" SEE_ALSO "${SEE_ALSO}")
if(DEFINED TEXT_FILE)
  file(READ ${TEXT_FILE} text)
elseif(DEFINED PROGRAM)
  execute_process(COMMAND ${PROGRAM} ${ARGS} OUTPUT_VARIABLE text RESULT_VARIABLE status
                  ERROR_VARIABLE error TIMEOUT 60)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "man-page.cmake: ${PROGRAM} ${ARGS} failed (${status}): ${error}")
  endif()
else()
  message(FATAL_ERROR "man-page.cmake: neither PROGRAM nor TEXT_FILE given")
endif()
string(REGEX REPLACE "\n+$" "" text "${text}")
if(text STREQUAL "")
  message(FATAL_ERROR "man-page.cmake: no text for ${NAME}")
endif()

# Escapes for roff: the backslash, a hyphen as the minus sign (so that an
# option copied from the page is typed as written), and a control character
# at the start of a line.
function(roff_escape line out)
  string(REPLACE "\\" "\\e" line "${line}")
  string(REPLACE "-" "\\-" line "${line}")
  if(line MATCHES "^[.']")
    set(line "\\&${line}")
  endif()
  set(${out} "${line}" PARENT_SCOPE)
endfunction()

# The first line gives the summary.
string(FIND "${text}" "\n" end)
string(SUBSTRING "${text}" 0 ${end} first)
string(REGEX REPLACE "^[A-Za-z0-9_-]+: " "" summary "${first}")
string(REGEX REPLACE "(: |\\.).*$" "" summary "${summary}")
roff_escape("${summary}" summary)
string(TOUPPER "${NAME}" upper)
roff_escape("${upper}" upper)
roff_escape("${NAME}" name)

string(STRIP "kerun2_package ${VERSION}" package)
set(page ".TH ${upper} 1 \"\" \"${package}\" \"User Commands\"\n")
string(APPEND page ".SH NAME\n${name} \\- ${summary}\n.SH DESCRIPTION\n.nf\n")
# Line by line, not as a CMake list: a help line may hold ";" or brackets.
string(APPEND text "\n")
while(NOT text STREQUAL "")
  string(FIND "${text}" "\n" end)
  string(SUBSTRING "${text}" 0 ${end} line)
  math(EXPR end "${end} + 1")
  string(SUBSTRING "${text}" ${end} -1 text)
  if(line MATCHES "^([A-Z][A-Za-z ]*):$")
    string(TOUPPER "${CMAKE_MATCH_1}" heading)
    string(APPEND page ".fi\n.SH ${heading}\n.nf\n")
  else()
    roff_escape("${line}" line)
    string(APPEND page "${line}\n")
  endif()
endwhile()
string(APPEND page ".fi\n")
if(SEE_ALSO)
  set(refs "")
  foreach(ref IN LISTS SEE_ALSO)
    roff_escape("${ref}" ref)
    list(APPEND refs "\\fB${ref}\\fR(1)")
  endforeach()
  list(JOIN refs ", " refs)
  string(APPEND page ".SH SEE ALSO\n${refs}\n")
endif()
string(APPEND page
       ".PP\nThe package's documents (README.md and docs/) are installed in share/doc/kerun2_package.\n")
file(WRITE ${OUTPUT} "${page}")
