# Helpers shared by every CMakeLists of the suite.

# Adds every direct sub-folder that has a CMakeLists.txt, in name order, so a new part of
# the suite needs no edit of its parent. The build checks the list again each time it runs
# and configures anew when a folder came or went, so `make build` need not configure every
# time to find one.
function(zel_add_subdirectories)
  file(GLOB lists CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}
       ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
  set(children "")
  foreach(found ${lists})
    get_filename_component(child ${found} DIRECTORY)
    list(APPEND children ${child})
  endforeach()
  list(SORT children)
  foreach(child ${children})
    add_subdirectory(${child})
  endforeach()
endfunction()

if(NOT TARGET zel_sanitized)
  add_custom_target(zel_sanitized)
endif()

# Precompiled headers (clang, both trees that make builds). Reading the headers of Qt, GoogleTest
# and GoogleMock was most of the compile time of a source that uses them, so the targets share a
# few precompiled headers, one for each set of options that must agree between a header and the
# sources that use it (optimisation, position independence):
#  - zel_test_pch: GoogleTest and GoogleMock, for the test programs' own code without Qt;
#  - zel_test_qt_pch: the same and Qt Core, Gui and Widgets, for the tests' code that uses Qt;
#  - zel_qt_pch: Qt Core, Gui and Widgets at the build's flags, for the libraries and programs that
#    use Qt.
# zel_test_code_flags gives each target the one that fits it, once every folder is added. A source
# of a target that uses Qt then sees all of Qt Core, Gui and Widgets (the link still says which
# modules it uses), and the test sources are compiled as position-independent code (-fPIC, as
# the Qt programs are anyway) so that one header fits all of them. A target with an
# optimisation level, visibility (the in-process servers: a header of their own would cost about
# what it saves them) or precompiled header of its own, a fuzz target and a benchmark go
# without; DISABLE_PRECOMPILE_HEADERS keeps any target out. -DZEL_TEST_PCH=OFF leaves GoogleTest
# and GoogleMock out, -DZEL_QT_PCH=OFF leaves Qt out. Not with gcc: its precompiled header of
# GoogleTest and GoogleMock alone is over 100 MB, and loading it costs a test source about as
# much as parsing the headers.
option(ZEL_TEST_PCH "Test programs share a precompiled GoogleTest/GoogleMock header (clang)" ON)
option(ZEL_QT_PCH "Targets that use Qt share a precompiled Qt header (clang)" ON)
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  set(ZEL_PCH ON)
else()
  set(ZEL_PCH OFF)
endif()
set(ZEL_PCH_QT_HEADERS <QtCore/QtCore> <QtGui/QtGui> <QtWidgets/QtWidgets>)

# The shared precompiled header NAME of HEADERS, made with the usage requirements of LIBS and
# the compile OPTIONS (the flags of the sources that use it), once for the tree.
function(_zel_pch_target name)
  cmake_parse_arguments(P "" "" "HEADERS;LIBS;OPTIONS" ${ARGN})
  if(TARGET ${name})
    return()
  endif()
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/${name}.cpp
       CONTENT "// Carries a precompiled header the targets share (cmake/Zel.cmake).\n")
  add_library(${name} OBJECT ${CMAKE_BINARY_DIR}/${name}.cpp)
  target_link_libraries(${name} PRIVATE ${P_LIBS})
  target_compile_options(${name} PRIVATE -fPIC ${P_OPTIONS})
  target_precompile_headers(${name} PRIVATE ${P_HEADERS})
  set_target_properties(${name} PROPERTIES ZEL_PCH_TARGET ON)
endfunction()

# Whether TARGET compiles against Qt, or against GoogleTest (OUT_QT, OUT_GTEST): what it links
# and, through that, what those libraries pass on to their users (not what a static library
# links only for itself).
function(_zel_compiles_against target out_qt out_gtest)
  get_target_property(queue ${target} LINK_LIBRARIES)
  set(seen "")
  set(qt OFF)
  set(gtest OFF)
  while(queue)
    list(POP_FRONT queue item)
    if(item MATCHES "^Qt6?::")
      set(qt ON)
    elseif(item MATCHES "^GTest::")
      set(gtest ON)
    endif()
    if(item MATCHES "^\\$<" OR NOT TARGET "${item}" OR item IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${item})
    get_target_property(next ${item} INTERFACE_LINK_LIBRARIES)
    if(next)
      list(APPEND queue ${next})
    endif()
  endwhile()
  set(${out_qt} ${qt} PARENT_SCOPE)
  set(${out_gtest} ${gtest} PARENT_SCOPE)
endfunction()

# Gives target T the shared precompiled header that fits it; TEST: its sources are the tests'
# own code (compiled like the tests' headers).
function(_zel_pch t test)
  if(NOT ZEL_PCH)
    return()
  endif()
  foreach(property PRECOMPILE_HEADERS PRECOMPILE_HEADERS_REUSE_FROM DISABLE_PRECOMPILE_HEADERS)
    get_target_property(value ${t} ${property})
    if(value)
      return()
    endif()
  endforeach()
  _zel_compiles_against(${t} qt gtest)
  if(NOT ZEL_QT_PCH)
    set(qt OFF)
  endif()
  if(NOT ZEL_TEST_PCH)
    set(gtest OFF)
  endif()
  get_target_property(visibility ${t} CXX_VISIBILITY_PRESET)
  set(pch "")
  set(libs "")
  set(headers "")
  if(test AND ZEL_TEST_PCH AND (qt OR gtest))
    if(qt)
      set(pch zel_test_qt_pch)
      set(libs Qt6::Widgets)
      set(headers ${ZEL_PCH_QT_HEADERS})
    else()
      set(pch zel_test_pch)
    endif()
    list(APPEND libs GTest::gtest GTest::gmock)
    list(PREPEND headers <gtest/gtest.h> <gmock/gmock.h>)
    set(options "")
    if(ZEL_TEST_CODE_O0)
      set(options -O0)
    endif()
  elseif(qt AND NOT test AND NOT visibility)
    set(pch zel_qt_pch)
    set(options "")
    set(libs Qt6::Widgets)
    set(headers ${ZEL_PCH_QT_HEADERS})
  endif()
  if(NOT pch)
    return()
  endif()
  _zel_pch_target(${pch} HEADERS ${headers} LIBS ${libs} OPTIONS ${options})
  target_compile_options(${t} PRIVATE -fPIC)
  target_precompile_headers(${t} REUSE_FROM ${pch})
  # The headers are C++: a C source of the target reads its own.
  get_target_property(sources ${t} SOURCES)
  foreach(s ${sources})
    if(s MATCHES "\\.c$")
      set_source_files_properties(${s} TARGET_DIRECTORY ${t} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    endif()
  endforeach()
endfunction()

# The folder of these helpers (zel_test SUITES runs ZelTestSuites.cmake from it).
set(ZEL_CMAKE_DIR ${CMAKE_CURRENT_LIST_DIR})

# zel_program_test(TEST... [PROCESSORS n] [TIMEOUT sec] [COST sec] [SERIAL])
# Tests that run the suite's programs as processes (a program beside its simulator daemon, a
# private bus or a display server; the run scripts) keep more than one processor busy, and on
# a loaded machine they take many times as long as on an idle one. They say so to ctest:
# PROCESSORS (2 unless given) keeps `ctest -j N` from running more of them at once than N
# processors carry, and TIMEOUT (900 s unless given) is a limit that holds on a machine loaded
# twice over, far above what one entry takes (keep each entry short: split a long program
# into several). SERIAL: the test runs alone (RUN_SERIAL), for one that needs the machine's
# memory. COST: see zel_test; a test that runs alone or counts more than two processors
# starts before all others (_zel_test_order). Labelled "programs" (`ctest -L programs` runs
# them alone). Call it in the folder that adds the tests.
function(zel_program_test)
  cmake_parse_arguments(P "SERIAL" "PROCESSORS;TIMEOUT;COST" "" ${ARGN})
  _zel_program_test_defaults(P)
  foreach(t ${P_UNPARSED_ARGUMENTS})
    get_test_property(${t} LABELS labels)
    if(NOT labels)
      set(labels "")
    endif()
    list(APPEND labels programs)
    list(REMOVE_DUPLICATES labels)
    set_tests_properties(${t} PROPERTIES PROCESSORS ${P_PROCESSORS} TIMEOUT ${P_TIMEOUT} LABELS "${labels}")
    if(P_SERIAL)
      set_tests_properties(${t} PROPERTIES RUN_SERIAL ON)
    endif()
    _zel_test_order(${t} "${P_COST}" ${P_PROCESSORS} ${P_SERIAL})
  endforeach()
endfunction()

# The cost ctest orders TEST by (COST: the seconds it takes on a quiet machine, or the cost it
# has already where none is given). `ctest -j N` starts the tests in the order of their cost,
# highest first, each as soon as the processors it counts are free; a test that does not fit
# in what is free waits while the tests behind it start. So a test that runs alone (SERIAL) or
# counts more than two processors, started anywhere but at the start, finds its processors
# free only near the end of the run, once the tests started before it have ended, and the
# other processors stay idle while it waits and while it runs. Such tests start first: the
# ones that run alone before all others (nothing else has started yet), then the wide ones,
# the widest first (each of those ends with its processors free together for the next), each
# kind by its own cost.
set(ZEL_COST_FIRST 10000)
function(_zel_test_order test cost processors serial)
  if(cost STREQUAL "")
    get_test_property(${test} COST cost)
    if(NOT cost)
      set(cost 0)
    endif()
  endif()
  if(serial)
    math(EXPR cost "${cost} + 100 * ${ZEL_COST_FIRST}")
  elseif(processors GREATER 2)
    math(EXPR cost "${cost} + ${processors} * ${ZEL_COST_FIRST}")
  endif()
  if(cost)
    set_tests_properties(${test} PROPERTIES COST ${cost})
  endif()
endfunction()

# The processors and limit of a program test where its caller gave none.
macro(_zel_program_test_defaults prefix)
  if(NOT ${prefix}_PROCESSORS)
    set(${prefix}_PROCESSORS 2)
  endif()
  if(NOT ${prefix}_TIMEOUT)
    set(${prefix}_TIMEOUT 900)
  endif()
endmacro()

# zel_test(NAME SOURCES s... [LIBS l...] [SANITIZE] [NO_MAIN] [REGISTRY] [PROGRAMS] [SUITES|CASES]
#          [LABELS x...] [ENVIRONMENT K=V...] [TIMEOUT sec] [FILTER pattern] [COST sec])
# One GoogleTest program, registered as one ctest test. SANITIZE tests are also built and
# run in the sanitizer tree; the others exist only in the normal tree. NO_MAIN: the sources
# bring their own main (a Qt test needing a QApplication, say).
# Every test runs offscreen with the forms layer's tests' switch (ZEL_FORMS_TESTS_ANSWER=1):
# the test answers modal windows itself, so they stay modal; a test that runs a program as a
# user would, with nobody answering its windows, removes the switch from its environment.
# REGISTRY: the test runs against the build tree's test registry ($ZEL_REGISTRY), where
# every component built with zel_inproc_server is registered, so it creates classes by
# ProgID as the programs do. Such a test only reads it (`make test` fails where a run changed
# it); a test that writes settings copies it (zel::testing::PrivateRegistry, or a copy of
# $ZEL_TEST_REGISTRY for the programs it starts) or makes its own.
# PROGRAMS: the test runs the suite's programs as processes (zel_program_test; TIMEOUT then
# is its limit if given, else 900 s).
# SUITES: a program whose run is long (over a minute) is registered as one ctest test per
# suite, NAME.Suite, each with the limit TIMEOUT, so that one slow suite neither hides the
# others behind its limit nor keeps `ctest -j` waiting on one long test. CASES: one test per
# case, NAME.Suite.Case, for a long program with few suites. The suites and cases are read from
# the built program's own `--gtest_list_tests` after each link, so one added later is
# registered without an edit here. All its test properties come through these arguments.
# FILTER: a GoogleTest filter of the cases this registration runs; mostly the cases it leaves
# out ("-Suite.*:Other.Case", the only kind SUITES and CASES take): cases that run in another
# registration (under an X server, inside an outer test on a private bus), which the comment
# beside the call names. Such cases are filtered, never skipped, so no skip by design is
# reported.
# COST: the seconds the test takes on a quiet machine; ctest starts the costly tests first, so
# a long one does not start last and leave the other processors idle at the end of a run
# (SUITES, CASES: shared out among the tests). Tests without one are ordered by ctest's own account
# of earlier runs where the build tree has one (none in a fresh clone).
function(zel_test name)
  cmake_parse_arguments(T "SANITIZE;NO_MAIN;REGISTRY;PROGRAMS;SUITES;CASES" "TIMEOUT;FILTER;COST"
                        "SOURCES;LIBS;LABELS;ENVIRONMENT" ${ARGN})
  if(ZEL_SANITIZE AND NOT T_SANITIZE)
    return()
  endif()
  add_executable(${name} ${T_SOURCES})
  set_target_properties(${name} PROPERTIES ZEL_NOT_A_PROGRAM ON)
  if(T_NO_MAIN)
    target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock Threads::Threads ZelTesting)
  else()
    target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main
                          Threads::Threads ZelTesting)
  endif()
  set(labels ${T_LABELS})
  if(ZEL_SANITIZE)
    list(APPEND labels sanitized)
    add_dependencies(zel_sanitized ${name})
    set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL ON)
  endif()
  if(T_PROGRAMS)
    list(APPEND labels programs)
    _zel_program_test_defaults(T)
  elseif(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  if(T_REGISTRY)
    list(APPEND T_ENVIRONMENT "ZEL_REGISTRY=${ZEL_TEST_REGISTRY}" "ZEL_TEST_REGISTRY=${ZEL_TEST_REGISTRY}")
  endif()
  set(environment QT_QPA_PLATFORM=offscreen ZEL_FORMS_TESTS_ANSWER=1 ZEL_BUILD_DIR=${CMAKE_BINARY_DIR}
                  ZEL_SOURCE_DIR=${CMAKE_SOURCE_DIR} ${T_ENVIRONMENT})
  if(T_SUITES)
    set(each suite)
  elseif(T_CASES)
    set(each case)
  endif()
  if(each AND T_FILTER AND NOT T_FILTER MATCHES "^-")
    message(FATAL_ERROR "zel_test(${name}): FILTER names the cases left out, starting with '-'")
  endif()
  # The properties, as ctest reads them: each value a bracket argument, which keeps its ';'.
  set(properties "LABELS [==[${labels}]==] TIMEOUT ${T_TIMEOUT}")
  if(T_PROGRAMS)
    string(APPEND properties " PROCESSORS ${T_PROCESSORS}")
  endif()
  if(NOT each)
    add_test(NAME ${name} COMMAND ${name})
    if(T_FILTER)
      list(APPEND environment "GTEST_FILTER=${T_FILTER}")
    endif()
    set_tests_properties(${name} PROPERTIES LABELS "${labels}" TIMEOUT ${T_TIMEOUT}
                         ENVIRONMENT "${environment}")
    if(T_PROGRAMS)
      set_tests_properties(${name} PROPERTIES PROCESSORS ${T_PROCESSORS})
    endif()
    if(T_COST)
      set_tests_properties(${name} PROPERTIES COST ${T_COST})
    endif()
    return()
  endif()
  # One test per suite or case. After each link the program lists them into ${list}; ctest
  # reads the file below, which registers a test for each (or, before the first build, one
  # test that says the program is not built). The listing runs with a runtime folder inside the
  # build tree: without one, Qt makes /tmp/runtime-<user> for a program that asks for it.
  set(list ${CMAKE_CURRENT_BINARY_DIR}/${name}_list.cmake)
  set(include ${CMAKE_CURRENT_BINARY_DIR}/${name}_tests.cmake)
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E env ${environment} ASAN_OPTIONS=detect_leaks=0
            XDG_RUNTIME_DIR=${CMAKE_BINARY_DIR}/test-list-runtime
            ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${name}> -DEACH=${each} -DFILTER=${T_FILTER}
            -DOUTPUT=${list} -P ${ZEL_CMAKE_DIR}/ZelTestSuites.cmake
    COMMENT "Listing the tests of ${name}"
    VERBATIM)
  set(cost 0)
  if(T_COST)
    set(cost ${T_COST})
  endif()
  # Each test's filter: its own pattern, then the cases left out (Suite.*-Left.*:Out.Case).
  file(GENERATE OUTPUT ${include} CONTENT "# The ${each}s of ${name}, each a test of its own (cmake/Zel.cmake, zel_test).
if(EXISTS [==[${list}]==])
  include([==[${list}]==])
  list(LENGTH zel_tests zel_count)
  math(EXPR zel_cost \"(${cost} + \${zel_count} - 1) / \${zel_count}\")
  foreach(zel_pattern IN LISTS zel_tests)
    string(REGEX REPLACE [==[\\.\\*$]==] \"\" zel_test \"${name}.\${zel_pattern}\")
    add_test(\"\${zel_test}\" [==[$<TARGET_FILE:${name}>]==] \"--gtest_filter=\${zel_pattern}${T_FILTER}\")
    set_tests_properties(\"\${zel_test}\" PROPERTIES ${properties} COST \${zel_cost}
                         ENVIRONMENT [==[${environment}]==])
  endforeach()
else()
  add_test([==[${name}_NOT_BUILT]==] [==[${name}_NOT_BUILT]==])
endif()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include})
endfunction()

# zel_moc(TARGET...): the targets whose sources declare QObject classes (Q_OBJECT) get their
# meta-object code generated. Every other target skips the meta-object compiler.
function(zel_moc)
  foreach(t ${ARGN})
    set_target_properties(${t} PROPERTIES AUTOMOC ON)
  endforeach()
endfunction()

# zel_fuzz(NAME SOURCES s... [LIBS l...] CORPUS dir [SECONDS n])
# A libFuzzer target, built only in the sanitizer tree (clang), run by ctest for a bounded
# time over a copy of its seed corpus: SECONDS (20 if not given), at most ZEL_FUZZ_SECONDS,
# which keeps the test run short; raise it for a long fuzzing session.
set(ZEL_FUZZ_SECONDS 5 CACHE STRING "Most seconds a fuzz target runs in the tests")
# The tests fuzz from a fixed seed, so a run on a slower machine retraces the start of the
# run a developer already made instead of drawing new inputs; 0 draws a fresh seed each run
# (for fuzzing sessions that look for new faults).
set(ZEL_FUZZ_SEED 1 CACHE STRING "Seed the fuzz tests use (0: a new one each run)")
function(zel_fuzz name)
  cmake_parse_arguments(F "" "CORPUS;SECONDS" "SOURCES;LIBS" ${ARGN})
  if(NOT ZEL_FUZZ)
    return()
  endif()
  if(NOT F_SECONDS)
    set(F_SECONDS 20)
  endif()
  if(F_SECONDS GREATER ZEL_FUZZ_SECONDS)
    set(F_SECONDS ${ZEL_FUZZ_SECONDS})
  endif()
  add_executable(${name} ${F_SOURCES})
  set_target_properties(${name} PROPERTIES ZEL_NOT_A_PROGRAM ON)
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL ON ZEL_FUZZ_TARGET ON)
  add_dependencies(zel_sanitized ${name})
  set(work ${CMAKE_CURRENT_BINARY_DIR}/${name}-corpus)
  add_test(NAME ${name}
    COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=1
      sh -c "rm -rf '${work}' && mkdir -p '${work}' && cp -r '${F_CORPUS}'/. '${work}'/ && exec \"$0\" -max_total_time=${F_SECONDS} -seed=${ZEL_FUZZ_SEED} -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 '${work}'"
      $<TARGET_FILE:${name}>)
  set_tests_properties(${name} PROPERTIES LABELS "sanitized;fuzz" TIMEOUT 600)
endfunction()

# zel_test_code_flags(): in both trees, the test programs' own code is compiled without
# optimisation: every program whose sources all lie in a tests/ folder (the tests and the
# helper programs they start) and the tests' precompiled headers. The
# optimiser's work on test sources, their many assertions above all, was a large part of each
# tree's compile time, and the tests check the same library code either way. The libraries
# under test, the tests' helper libraries (reference encoders and the like, where a test
# spends its time; a test that bounds the processor time of code bounds a library's), the
# fuzz targets (their speed is how much they try in their time), the benchmarks (their speed
# is what they measure, sources in tests/ or not), the programs of the suite and
# a test program with an optimisation level of its own (a thread-sanitizer build, say) keep
# theirs. Call it once, after every folder is added. -DZEL_TEST_CODE_O0=OFF keeps the build's
# flags for the tests' code as well.
# Such a program's sources are also compiled together, up to eight in one unit (CMake's unity
# build), so the headers they share (GoogleTest, Qt, the libraries') are read once per batch;
# their file-level names must therefore differ from file to file within a program.
# -DZEL_TEST_UNITY=OFF compiles each on its own.
# The libraries and programs of the suite are compiled the same way, up to eight sources in one
# unit (-DZEL_UNITY=OFF compiles each on its own, which suits editing one file and rebuilding):
# a clean build reads the Qt and library headers once per batch instead of once per source.
# A source whose file-level names cannot share a unit with its neighbours' is marked
# SKIP_UNITY_BUILD_INCLUSION where its folder adds it.
option(ZEL_TEST_CODE_O0 "The tests' own code compiled without optimisation" ON)
option(ZEL_TEST_UNITY "A test program's own sources compiled together in batches" ON)
option(ZEL_UNITY "The suite's libraries and programs compiled in batches of sources" ON)
function(zel_test_code_flags)
  set(dirs ${CMAKE_SOURCE_DIR})
  while(dirs)
    list(POP_FRONT dirs dir)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${subdirs})
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(t ${targets})
      get_target_property(type ${t} TYPE)
      get_target_property(fuzz ${t} ZEL_FUZZ_TARGET)
      get_target_property(bench ${t} ZEL_BENCHMARK)
      get_target_property(shared_pch ${t} ZEL_PCH_TARGET)
      if(fuzz OR bench OR shared_pch)
        continue()
      endif()
      get_target_property(options ${t} COMPILE_OPTIONS)
      if(NOT type STREQUAL "EXECUTABLE")
        if(type MATCHES "^(STATIC|SHARED|MODULE|OBJECT)_LIBRARY$")
          if(ZEL_UNITY)
            _zel_unity(${t})
          endif()
          if(NOT options MATCHES "(^|;)-O")
            _zel_pch(${t} OFF)
          endif()
        endif()
        continue()
      endif()
      if(options MATCHES "(^|;)-O")
        continue()
      endif()
      # Test code: at least one source in a tests/ folder and none elsewhere in the sources
      # (files generated in the build tree go with their target).
      set(in_tests OFF)
      set(elsewhere OFF)
      get_target_property(sources ${t} SOURCES)
      foreach(s ${sources})
        if(s MATCHES "^\\$<")
          continue()
        endif()
        cmake_path(ABSOLUTE_PATH s BASE_DIRECTORY ${dir} NORMALIZE OUTPUT_VARIABLE file)
        cmake_path(IS_PREFIX CMAKE_BINARY_DIR "${file}" generated)
        cmake_path(RELATIVE_PATH file BASE_DIRECTORY ${CMAKE_SOURCE_DIR})
        if(generated)
          continue()
        elseif(file MATCHES "(^|/)tests/")
          set(in_tests ON)
        else()
          set(elsewhere ON)
        endif()
      endforeach()
      if(in_tests AND NOT elsewhere)
        if(ZEL_TEST_CODE_O0)
          target_compile_options(${t} PRIVATE -O0)
        endif()
        if(ZEL_TEST_UNITY)
          _zel_unity(${t})
        endif()
        _zel_pch(${t} ON)
      else()
        # A program, or a test that compiles a library's source itself: that source keeps its
        # flags, and so does the rest of the program.
        if(ZEL_UNITY)
          _zel_unity(${t})
        endif()
        _zel_pch(${t} OFF)
      endif()
    endforeach()
  endwhile()
endfunction()

# Compiles TARGET's sources in batches of eight, unless it says how itself.
function(_zel_unity t)
  get_target_property(unity ${t} UNITY_BUILD)
  if(unity)
    return()
  endif()
  set_target_properties(${t} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  # gcc takes a source included into the batch for a header, and a header's type that uses a
  # file's anonymous namespace for a fault; each source is in one batch only.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${t} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage>)
  endif()
endfunction()

# zel_bench(NAME SOURCES s... [LIBS l...]): a Google Benchmark program of the normal tree,
# built only by `make bench` (the target zel_benchmarks), which then runs it; never by
# `make build` or the tests, which do not run it.
if(NOT ZEL_SANITIZE AND NOT TARGET zel_benchmarks)
  add_custom_target(zel_benchmarks)
endif()
function(zel_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  if(ZEL_SANITIZE)
    return()
  endif()
  add_executable(${name} ${B_SOURCES})
  set_target_properties(${name} PROPERTIES ZEL_NOT_A_PROGRAM ON EXCLUDE_FROM_ALL ON ZEL_BENCHMARK ON)
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark Threads::Threads)
  add_dependencies(zel_benchmarks ${name})
  set_property(GLOBAL APPEND PROPERTY ZEL_BENCHMARKS ${name})
endfunction()

# zel_list_programs(VAR): the programs of the suite, every executable target of the tree so far
# but the tests, fuzz targets and benchmarks and the small programs the tests start (those made
# in a tests/ folder or from sources in one). Call it after the folders that add programs.
function(zel_list_programs var)
  set(programs "")
  set(dirs ${CMAKE_SOURCE_DIR})
  while(dirs)
    list(POP_FRONT dirs dir)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${subdirs})
    if(dir MATCHES "/(tests|bench|fuzz)(/|$)")
      continue()
    endif()
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(t ${targets})
      get_target_property(type ${t} TYPE)
      get_target_property(helper ${t} ZEL_NOT_A_PROGRAM)
      if(NOT type STREQUAL "EXECUTABLE" OR helper)
        continue()
      endif()
      get_target_property(sources ${t} SOURCES)
      list(GET sources 0 first)
      if(first MATCHES "(^|/)tests/")
        continue()
      endif()
      list(APPEND programs ${t})
    endforeach()
  endwhile()
  list(SORT programs)
  set(${var} ${programs} PARENT_SCOPE)
endfunction()

# The registry in which the build registers its components, for the tests.
set(ZEL_TEST_REGISTRY ${CMAKE_BINARY_DIR}/test-registry.db)

# zel_register_component(TARGET): after every build of the in-process server TARGET, takes
# write permission for group and others off its file (a server that others may write is
# never loaded) and registers it with zelregsvr into ${ZEL_TEST_REGISTRY}.
function(zel_register_component target)
  add_dependencies(${target} zelregsvr)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND chmod go-w $<TARGET_FILE:${target}>
    COMMAND ${CMAKE_COMMAND} -E env ZEL_REGISTRY=${ZEL_TEST_REGISTRY}
            $<TARGET_FILE:zelregsvr> -s $<TARGET_FILE:${target}>
    COMMENT "Registering ${target} in the test registry"
    VERBATIM)
endfunction()

# zel_inproc_server(NAME SOURCES s... [LIBS l...] [NO_REGISTER]): an in-process server, a
# shared library whose only exports are the entry points of ZEL_INPROC_SERVER (everything
# else stays inside, so each server keeps its own object count), registered into the test
# registry after each build unless NO_REGISTER.
function(zel_inproc_server name)
  cmake_parse_arguments(S "NO_REGISTER" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} SHARED ${S_SOURCES})
  target_link_libraries(${name} PRIVATE ${S_LIBS} ZelCom)
  set_target_properties(${name} PROPERTIES CXX_VISIBILITY_PRESET hidden
                        VISIBILITY_INLINES_HIDDEN ON)
  target_link_options(${name} PRIVATE "LINKER:--exclude-libs,ALL")
  if(NOT ZEL_SANITIZE)
    target_link_options(${name} PRIVATE "LINKER:--no-undefined")
  endif()
  if(NOT S_NO_REGISTER)
    zel_register_component(${name})
  endif()
endfunction()

include(${CMAKE_CURRENT_LIST_DIR}/ZelStrings.cmake)
