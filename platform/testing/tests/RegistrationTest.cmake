# What zel_test SUITES and CASES register (cmake/ZelTestSuites.cmake) for a program of every kind
# of case: each suite or case once, disabled ones and the cases of the filter left out.
#   cmake -DPROGRAM=registration_sample -DLISTER=.../ZelTestSuites.cmake -DWORK=folder -P RegistrationTest.cmake
cmake_policy(VERSION 3.25)
set(failed 0)
function(expect each filter expected)
  set(out ${WORK}/${each}.cmake)
  file(REMOVE ${out})
  execute_process(COMMAND ${CMAKE_COMMAND} -DPROGRAM=${PROGRAM} -DEACH=${each} -DFILTER=${filter}
                          -DOUTPUT=${out} -P ${LISTER} RESULT_VARIABLE rc ERROR_VARIABLE err)
  unset(zel_tests)
  if(rc EQUAL 0)
    include(${out})
  endif()
  if(NOT rc EQUAL 0 OR NOT "${zel_tests}" STREQUAL "${expected}")
    message(SEND_ERROR "${each} with filter '${filter}':\n  listed   ${zel_tests}\n  expected ${expected}\n${err}")
  endif()
endfunction()
file(MAKE_DIRECTORY ${WORK})
expect(suite "-Elsewhere.*" "Plain.*;Typed/0.*;Typed/1.*;Small/Numbers.*")
expect(case "-Elsewhere.*" "Plain.One;Plain.Two;Typed/0.Holds;Typed/1.Holds;Small/Numbers.Each/0;Small/Numbers.Each/1")
expect(suite "" "Plain.*;Elsewhere.*;Typed/0.*;Typed/1.*;Small/Numbers.*")
expect(case "-Plain.Two:Typed/*" "Plain.One;Elsewhere.RunsInAnotherRegistration;Small/Numbers.Each/0;Small/Numbers.Each/1")
