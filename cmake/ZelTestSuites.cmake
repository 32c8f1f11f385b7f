# Lists the suites of a GoogleTest program into a file ctest reads (zel_test SUITES in
# Zel.cmake), after each link of the program:
#   cmake -DPROGRAM=path [-DFILTER=-Left.*:Out.Case] -DOUTPUT=file -P ZelTestSuites.cmake
# A suite whose every case the filter leaves out is not listed. The file is rewritten only when
# the list changes.
execute_process(COMMAND ${PROGRAM} --gtest_list_tests "--gtest_filter=*${FILTER}"
                OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE rc TIMEOUT 120)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --gtest_list_tests ended with ${rc}:\n${listing}${errors}")
endif()
# A suite line is "Suite." (a typed or parameterized one "Prefix/Suite/0." with a comment after
# it); its cases follow indented.
set(suites "")
set(cases 0)
string(REPLACE "\n" ";" lines "${listing}")
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ #][^ ]*)\\.( |$)")
    list(APPEND suites "${CMAKE_MATCH_1}")
  elseif(line MATCHES "^  [^ ]")
    math(EXPR cases "${cases} + 1")
  endif()
endforeach()
if(NOT suites OR cases EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} listed no test:\n${listing}${errors}")
endif()
list(REMOVE_DUPLICATES suites)
set(content "set(zel_suites [==[${suites}]==])\n")
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} old)
  if(old STREQUAL content)
    return()
  endif()
endif()
file(WRITE ${OUTPUT} "${content}")
