# tamberlo_add_test(NAME SOURCES... LIBS...)
# One GoogleTest program per call; each test case becomes its own CTest test,
# run in a process whose PROGRAMDATA is a fresh temporary folder.
if(TAMBERLO_TESTS)
  enable_testing()
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()

function(tamberlo_add_test name)
  if(NOT TAMBERLO_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} tamberlo_test_main GTest::gtest GTest::gmock Threads::Threads)
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    PROPERTIES ENVIRONMENT "TAMBERLO_SOURCE_DIR=${PROJECT_SOURCE_DIR};TAMBERLO_BINARY_DIR=${PROJECT_BINARY_DIR}")
endfunction()
