# Lists the suites of a GoogleTest program and writes the CTest file that
# runs each suite as one test: one process per suite, its tests one after
# another. Run after each link of the program (zizarer_add_tests):
#   cmake -D PROGRAM=<program> -D OUTPUT=<file> [-D SERIAL=<Suite.*:...>]
#         [-D ISOLATED=<Suite.*:...>] -P TestSuites.cmake
# SERIAL names the suites that run alone (RUN_SERIAL), ISOLATED those whose
# tests each need a process of their own (one CTest test per test), both as
# "Suite.*" patterns joined by ':'.
cmake_minimum_required(VERSION 3.20)

execute_process(
  COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0
          ${PROGRAM} --gtest_list_tests
  OUTPUT_VARIABLE listing
  ERROR_VARIABLE errors
  RESULT_VARIABLE result
  TIMEOUT 60)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --gtest_list_tests failed (${result}):\n${errors}")
endif()

# The suite names of a "Suite.*:Other.*" filter.
function(suites_of filter result)
  set(suites)
  if(filter)
    string(REPLACE ":" ";" patterns "${filter}")
    foreach(pattern IN LISTS patterns)
      if(NOT pattern MATCHES "^([A-Za-z0-9_/]+)\\.\\*$")
        message(FATAL_ERROR "Give whole suites (\"Suite.*\"), not \"${pattern}\"")
      endif()
      list(APPEND suites ${CMAKE_MATCH_1})
    endforeach()
  endif()
  set(${result} ${suites} PARENT_SCOPE)
endfunction()
suites_of("${SERIAL}" serial_suites)
suites_of("${ISOLATED}" isolated_suites)

set(environment "QT_QPA_PLATFORM=offscreen;ASAN_OPTIONS=detect_leaks=1:abort_on_error=1;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
# Suite lines start in the first column and end with a dot (a typed suite's
# line adds a comment); test lines are indented; anything else (a main's
# greeting) is not a suite.
string(REPLACE "\n" ";" lines "${listing}")
set(content "")
set(count 0)
# Appends one CTest test: `name` runs the program with `filter`.
macro(add_one name filter serial)
  string(APPEND content
    "add_test([=[${name}]=] [=[${PROGRAM}]=] [=[--gtest_filter=${filter}]=])\n"
    "set_tests_properties([=[${name}]=] PROPERTIES ENVIRONMENT [=[${environment}]=]")
  if(${serial})
    string(APPEND content " RUN_SERIAL TRUE")
  endif()
  string(APPEND content ")\n")
  math(EXPR count "${count} + 1")
endmacro()
set(suite "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([A-Za-z0-9_/]+)\\.( .*)?$")
    set(suite ${CMAKE_MATCH_1})
    set(serial OFF)
    if(suite IN_LIST serial_suites)
      set(serial ON)
    endif()
    if(NOT suite IN_LIST isolated_suites)
      add_one("${suite}" "${suite}.*" serial)
    endif()
  elseif(line MATCHES "^  ([A-Za-z0-9_/]+)( .*)?$" AND suite IN_LIST isolated_suites)
    add_one("${suite}.${CMAKE_MATCH_1}" "${suite}.${CMAKE_MATCH_1}" serial)
  elseif(NOT line MATCHES "^  ")
    set(suite "")
  endif()
endforeach()
if(count EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} lists no test suite")
endif()
file(WRITE ${OUTPUT} "${content}")
