# The manual pages of the programs built, made at build time by
# tools/man-page.cmake from the text their --help prints (gmdh, a page per
# subcommand) or, for the programs that take no options, from a short text
# beside their source; installed into share/man/man1.
# Lists go to the script comma-separated.
#   PACKAGE_MAN_PAGES   the list "NAME|PROGRAM-TARGET|ARGS-or-TEXT-FILE",
#                       for the test that checks each page against its text
set(man_dir ${PROJECT_BINARY_DIR}/man)
set(man_tool ${PROJECT_SOURCE_DIR}/tools/man-page.cmake)
set(gmdh_subcommands fit predict equation export report forecast)
set(man_pages "")
set(man_files "")

# man_page(NAME TARGET SEE_ALSO (HELP args... | TEXT file))
function(man_page name target see_also kind)
  set(out ${man_dir}/${name}.1)
  if(kind STREQUAL "TEXT")
    set(text ${ARGN})
    set(source "-DTEXT_FILE=${text}")
    set(depends ${text})
    set(entry "${name}|${target}|${text}")
  else()
    list(JOIN ARGN "," args)
    set(source "-DPROGRAM=$<TARGET_FILE:${target}>" "-DARGS=${args}")
    set(depends ${target})
    set(entry "${name}|${target}|${args}")
  endif()
  list(JOIN see_also "," see_also)
  add_custom_command(OUTPUT ${out}
                     COMMAND ${CMAKE_COMMAND} -DNAME=${name} -DOUTPUT=${out} "-DVERSION=${PROJECT_VERSION}"
                             ${source} "-DSEE_ALSO=${see_also}" -P ${man_tool}
                     DEPENDS ${depends} ${man_tool}
                     COMMENT "Manual page ${name}(1)" VERBATIM)
  set(man_files ${man_files} ${out} PARENT_SCOPE)
  set(man_pages ${man_pages} "${entry}" PARENT_SCOPE)
endfunction()

man_page(kerun2 kerun2 "deckbuild;tovrin;gmdh" TEXT ${PROJECT_SOURCE_DIR}/engine/run/kerun2.txt)
man_page(deckbuild deckbuild "kerun2;tovrin;gmdh" TEXT ${PROJECT_SOURCE_DIR}/deck_builder/deckbuild.txt)
if(TARGET tovrin)
  man_page(tovrin tovrin "deckbuild;kerun2" TEXT ${PROJECT_SOURCE_DIR}/launcher/tovrin.txt)
endif()
# gmdh's pages run gmdh at build time, which a cross build cannot.
if(TARGET gmdh AND CMAKE_CROSSCOMPILING)
  message(STATUS "manual pages of gmdh skipped: gmdh cannot run while cross-compiling")
elseif(TARGET gmdh)
  set(subpages "")
  foreach(sub IN LISTS gmdh_subcommands)
    list(APPEND subpages gmdh-${sub})
  endforeach()
  man_page(gmdh gmdh "${subpages};kerun2" HELP --help)
  foreach(sub IN LISTS gmdh_subcommands)
    man_page(gmdh-${sub} gmdh "gmdh" HELP ${sub} --help)
  endforeach()
endif()

add_custom_target(man_pages ALL DEPENDS ${man_files})
install(FILES ${man_files} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
set(PACKAGE_MAN_PAGES ${man_pages})
