# Run by ctest (through the include file tamberlo_add_test generates) when a
# test program is newer than its list: asks the program for its cases and
# writes one CTest test per GoogleTest suite into OUT_FILE. One process per
# suite instead of per case: a sanitized program's start and its leak check at
# exit cost far more than most cases.
#
# Variables: TARGET, PROGRAM, WORKDIR, OUT_FILE, SERIAL_CASES (a GoogleTest
# filter, may be empty), ENVIRONMENT (entries every test gets), SERIAL (the
# whole program runs alone), RESULTS_DIR (where each test writes its
# GoogleTest XML report).
function(tamberlo_list_suites)
  # Listing needs no leak check; the variables are put back for the tests.
  set(saved_asan "$ENV{ASAN_OPTIONS}")
  set(ENV{ASAN_OPTIONS} "detect_leaks=0")
  execute_process(COMMAND "${PROGRAM}" --gtest_list_tests
    WORKING_DIRECTORY "${WORKDIR}"
    OUTPUT_VARIABLE listing
    ERROR_VARIABLE errors
    RESULT_VARIABLE rc
    TIMEOUT 120)
  set(ENV{ASAN_OPTIONS} "${saved_asan}")
  if(NOT rc EQUAL 0)
    file(WRITE "${OUT_FILE}"
      "add_test([==[${TARGET}.cannot_list]==] [==[${PROGRAM}]==] --gtest_list_tests)\n")
    message(WARNING "${PROGRAM} --gtest_list_tests failed (${rc}): ${errors}")
    return()
  endif()
  string(REPLACE "\n" ";" lines "${listing}")
  set(script "")
  set(negative "")
  if(SERIAL_CASES)
    set(negative "-${SERIAL_CASES}")
  endif()
  set(extra_env "")
  if(ENVIRONMENT)
    set(extra_env ";${ENVIRONMENT}")
  endif()
  set(serial "")
  if(SERIAL)
    set(serial "RUN_SERIAL TRUE")
  endif()
  foreach(line IN LISTS lines)
    # Suite lines start in the first column and end with '.', perhaps
    # followed by a comment naming a typed test's parameter.
    if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
      set(suite "${CMAKE_MATCH_1}")
      set(test "${TARGET}.${suite}")
      string(REPLACE "/" "_" report "${test}")
      string(APPEND script
        "add_test([==[${test}]==] [==[${PROGRAM}]==] [==[--gtest_filter=${suite}.*${negative}]==])\n"
        "set_tests_properties([==[${test}]==] PROPERTIES WORKING_DIRECTORY [==[${WORKDIR}]==] "
        "ENVIRONMENT [==[GTEST_OUTPUT=xml:${RESULTS_DIR}/${report}.xml${extra_env}]==] ${serial})\n")
    endif()
  endforeach()
  if(SERIAL_CASES)
    set(test "${TARGET}.alone")
    string(APPEND script
      "add_test([==[${test}]==] [==[${PROGRAM}]==] [==[--gtest_filter=${SERIAL_CASES}]==])\n"
      "set_tests_properties([==[${test}]==] PROPERTIES WORKING_DIRECTORY [==[${WORKDIR}]==] "
      "ENVIRONMENT [==[GTEST_OUTPUT=xml:${RESULTS_DIR}/${test}.xml${extra_env}]==] RUN_SERIAL TRUE)\n")
  endif()
  file(WRITE "${OUT_FILE}" "${script}")
endfunction()

tamberlo_list_suites()
