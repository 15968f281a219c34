# tamberlo_add_test(NAME [SERIAL] [TSAN] SOURCES... LIBS...)
# One GoogleTest program per call; each test case becomes its own CTest test,
# run in a process whose PROGRAMDATA is a fresh temporary folder.
#   SERIAL  the program runs while no other test runs. Only for tests over the
#           sound server, whose real-time streams stall under the suite's own
#           load; keep such cases in a program of their own.
#   TSAN    the program is also built and run in the ThreadSanitizer tree
#           (TAMBERLO_TSAN), which builds only these (target tsan_tests).
if(TAMBERLO_TESTS)
  enable_testing()
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()

# Names of the programs declared with TSAN, for the tsan_tests target.
set_property(GLOBAL PROPERTY TAMBERLO_TSAN_TESTS "")

function(tamberlo_add_test name)
  if(NOT TAMBERLO_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "SERIAL;TSAN" "" "SOURCES;LIBS" ${ARGN})
  if(TAMBERLO_TSAN AND NOT T_TSAN)
    return()
  endif()
  set(properties)
  if(TAMBERLO_TSAN)
    set_property(GLOBAL APPEND PROPERTY TAMBERLO_TSAN_TESTS ${name})
    # ctest alone runs the tree with the same options as the test command.
    list(APPEND properties ENVIRONMENT
      "TSAN_OPTIONS=halt_on_error=1 second_deadlock_stack=1 suppressions=${PROJECT_SOURCE_DIR}/tools/tsan.supp")
  endif()
  if(T_SERIAL)
    list(APPEND properties RUN_SERIAL TRUE)
  endif()
  if(properties)
    list(PREPEND properties PROPERTIES)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} tamberlo_test_main GTest::gtest GTest::gmock Threads::Threads)
  # The test framework's headers are parsed once, in tools/testsupport.
  target_precompile_headers(${name} REUSE_FROM tamberlo_test_pch)
  # A program built with other flags than the header's parses the headers
  # itself: slower, not wrong, so not an error.
  target_compile_options(${name} PRIVATE -Wno-error=invalid-pch)
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    ${properties})
endfunction()
