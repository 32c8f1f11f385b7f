# Lists the tests ctest is to register for a GoogleTest program (zel_test SUITES or CASES in
# Zel.cmake), after each link of the program:
#   cmake -DPROGRAM=path -DEACH=suite|case [-DFILTER=-Left.*:Out.Case] -DOUTPUT=file -P ZelTestSuites.cmake
# Writes set(zel_tests ...): a filter pattern for each suite ("Suite.*") or case ("Suite.Case").
# A suite or case that the filter leaves out, or that is disabled, is not listed. The file is
# rewritten only when the list changes.
cmake_policy(VERSION 3.25)
execute_process(COMMAND ${PROGRAM} --gtest_list_tests "--gtest_filter=*${FILTER}"
                OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE rc TIMEOUT 120)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --gtest_list_tests ended with ${rc}:\n${listing}${errors}")
endif()
# A suite line is "Suite." (a typed or parameterized one "Prefix/Suite/0." with a comment after
# it); its cases follow, indented ("  Case", "  Case/0  # GetParam() = ...").
set(tests "")
set(suite "")
string(REPLACE "\n" ";" lines "${listing}")
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ #][^ ]*)\\.( |$)")
    set(suite "${CMAKE_MATCH_1}")
  elseif(line MATCHES "^  ([^ #]+)" AND suite)
    set(one "${CMAKE_MATCH_1}")
    if(suite MATCHES "(^|/)DISABLED_" OR one MATCHES "^DISABLED_")
      continue()
    endif()
    if(EACH STREQUAL "case")
      list(APPEND tests "${suite}.${one}")
    else()
      list(APPEND tests "${suite}.*")
    endif()
  endif()
endforeach()
if(NOT tests)
  message(FATAL_ERROR "${PROGRAM} listed no test:\n${listing}${errors}")
endif()
list(REMOVE_DUPLICATES tests)
set(content "set(zel_tests [==[${tests}]==])\n")
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} old)
  if(old STREQUAL content)
    return()
  endif()
endif()
file(WRITE ${OUTPUT} "${content}")
