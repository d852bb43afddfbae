# Tests of gmdh predict and gmdh report (included by CMakeLists.txt here).
add_unit_test(gmdh_report_test report-svg-test.cpp report-html-test.cpp report-ftn6-test.cpp
              report-baseline-test.cpp)
target_link_libraries(gmdh_report_test PRIVATE gmdh_report)
target_compile_definitions(gmdh_report_test PRIVATE CASES_DIR="${PROJECT_SOURCE_DIR}/tests/cases/kerun2")

if(NOT TARGET gmdh)
  return()
endif()

add_unit_test(gmdh_export_test export-unit-test.cpp)
target_link_libraries(gmdh_export_test PRIVATE gmdh_export)
target_compile_definitions(gmdh_export_test PRIVATE GUIDE_PATH="${PROJECT_SOURCE_DIR}/docs/workbench.md")

# gmdh predict on the bundled examples' runs: the engine's listing
# reproduced, points outside the range, bad tables.
find_package(Python3 COMPONENTS Interpreter QUIET)
if(Python3_FOUND)
  add_test(NAME gmdh.predict
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/report-predict-test.py
                   $<TARGET_FILE:gmdh> $<TARGET_FILE:deckbuild> $<TARGET_FILE:kerun2>
                   ${PROJECT_SOURCE_DIR}/examples/reactor ${CMAKE_CURRENT_BINARY_DIR}/predict-work)
  # Text columns as R, pandas and LibreOffice write them.
  add_test(NAME gmdh.text_columns
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/text-columns-test.py
                   $<TARGET_FILE:gmdh> ${CMAKE_CURRENT_BINARY_DIR}/text-columns-work)
  set_tests_properties(gmdh.text_columns PROPERTIES TIMEOUT 120)
else()
  tier_left_out(python-tests python3)
endif()

# gmdh predict under hostile use: --strict on endless input under a memory
# limit, control characters on a terminal, "-o -", a blank-separated table
# read back by R's read.table and pandas, fit's range warnings.  pandas is
# taken from the interpreter found, else the system's (python3-pandas).
if(Python3_FOUND)
  set(pandas_python "")
  foreach(py IN ITEMS ${Python3_EXECUTABLE} /usr/bin/python3)
    if(NOT pandas_python AND EXISTS ${py})
      execute_process(COMMAND ${py} -c "import pandas" RESULT_VARIABLE no_pandas OUTPUT_QUIET ERROR_QUIET)
      if(no_pandas EQUAL 0)
        set(pandas_python ${py})
      endif()
    endif()
  endforeach()
  if(NOT pandas_python)
    tier_left_out(pandas-tests python3-pandas)
  endif()
  find_program(RSCRIPT_PROGRAM Rscript)
  set(rscript "")
  if(RSCRIPT_PROGRAM)
    set(rscript ${RSCRIPT_PROGRAM})
  endif()
  add_test(NAME gmdh.predict.hostile
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/predict-hostile-test.py
                   $<TARGET_FILE:gmdh> ${PROJECT_SOURCE_DIR}/examples ${PROJECT_SOURCE_DIR}/tests/cases/kerun2
                   ${CMAKE_CURRENT_BINARY_DIR}/predict-hostile-work)
  set_tests_properties(gmdh.predict.hostile PROPERTIES TIMEOUT 300
                       ENVIRONMENT "GMDH_RSCRIPT=${rscript};GMDH_PANDAS_PYTHON=${pandas_python}")
endif()

# The report pages in a real browser (headless Chromium): every point drawn,
# both plots, the equations, no console error; screenshots for a person in
# the test's working directory.  Part of the tests tier: announced when
# chromium is missing.
find_program(CHROMIUM_PROGRAM NAMES chromium chromium-browser)
if(CHROMIUM_PROGRAM AND Python3_FOUND)
  set(browser_work ${CMAKE_CURRENT_BINARY_DIR}/browser)
  file(MAKE_DIRECTORY ${browser_work})
  add_test(NAME gmdh.report.browser
           COMMAND bash ${PROJECT_SOURCE_DIR}/tests/browser/report-pages.sh ${CHROMIUM_PROGRAM}
                   ${Python3_EXECUTABLE} $<TARGET_FILE:gmdh> $<TARGET_FILE:deckbuild> $<TARGET_FILE:kerun2>
                   ${PROJECT_SOURCE_DIR}
           WORKING_DIRECTORY ${browser_work})
  set_tests_properties(gmdh.report.browser PROPERTIES TIMEOUT 300)
elseif(NOT CHROMIUM_PROGRAM)
  tier_left_out(browser-tests chromium)
else()
  tier_left_out(python-tests python3)
endif()

# gmdh export run in the real interpreters against predict --raw.  Each
# language's test is announced and skipped when its interpreter is missing
# (tiers r-export-tests, c-export-tests, spreadsheet-export-tests).
if(Python3_FOUND)
  set(export_test ${CMAKE_CURRENT_SOURCE_DIR}/export-test.py)
  set(export_work ${CMAKE_CURRENT_BINARY_DIR}/export-work)
  add_test(NAME gmdh.export.python
           COMMAND ${Python3_EXECUTABLE} ${export_test} $<TARGET_FILE:gmdh> python ${export_work}/python)
  # The SQL runs in Python's sqlite3 module, and in SQLite's own shell where
  # it is installed (tier readme-export-tests, announced below).
  find_program(SQLITE3_PROGRAM sqlite3)
  set(sqlite3_shell)
  if(SQLITE3_PROGRAM)
    set(sqlite3_shell ${SQLITE3_PROGRAM})
  endif()
  add_test(NAME gmdh.export.sql
           COMMAND ${Python3_EXECUTABLE} ${export_test} $<TARGET_FILE:gmdh> sql ${export_work}/sql ${sqlite3_shell})
  find_program(RSCRIPT_PROGRAM Rscript)
  if(RSCRIPT_PROGRAM)
    add_test(NAME gmdh.export.r
             COMMAND ${Python3_EXECUTABLE} ${export_test} $<TARGET_FILE:gmdh> r ${export_work}/r ${RSCRIPT_PROGRAM})
  else()
    tier_left_out(r-export-tests r-base-core)
  endif()
  find_program(CC_PROGRAM NAMES cc gcc)
  if(CC_PROGRAM)
    add_test(NAME gmdh.export.c
             COMMAND ${Python3_EXECUTABLE} ${export_test} $<TARGET_FILE:gmdh> c ${export_work}/c ${CC_PROGRAM})
  else()
    tier_left_out(c-export-tests gcc)
  endif()
  find_program(SOFFICE_PROGRAM NAMES soffice libreoffice)
  if(SOFFICE_PROGRAM)
    add_test(NAME gmdh.export.spreadsheet
             COMMAND ${Python3_EXECUTABLE} ${export_test} $<TARGET_FILE:gmdh> spreadsheet
                     ${export_work}/spreadsheet ${SOFFICE_PROGRAM})
    set_tests_properties(gmdh.export.spreadsheet PROPERTIES TIMEOUT 300)
  else()
    tier_left_out(spreadsheet-export-tests libreoffice-calc-nogui)
  endif()
  set_tests_properties(gmdh.export.python gmdh.export.sql PROPERTIES TIMEOUT 120)
  # The export examples of docs/workbench.md, which use SQLite's shell.
  if(SQLITE3_PROGRAM)
    add_test(NAME gmdh.export.readme
             COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/readme-export-test.py $<TARGET_FILE:gmdh>
                     ${PROJECT_SOURCE_DIR} ${export_work}/readme)
    set_tests_properties(gmdh.export.readme PROPERTIES TIMEOUT 120)
  else()
    tier_left_out(readme-export-tests sqlite3)
  endif()
endif()
