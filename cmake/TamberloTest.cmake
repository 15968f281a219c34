# tamberlo_add_test(NAME [SERIAL] [SERIAL_CASES filter] [TSAN] SOURCES... LIBS...)
# One GoogleTest program per call; each GoogleTest suite becomes one CTest
# test named <program>.<suite>, and every case runs with a fresh temporary
# folder as PROGRAMDATA (tools/testsupport/test_main.cpp). Each test writes
# its GoogleTest XML report to <build>/gtest-results/ (the cases are counted
# from there).
#   SERIAL  the program runs while no other test runs. Only for tests over the
#           sound server, whose real-time streams stall under the suite's own
#           load.
#   SERIAL_CASES  only the cases this GoogleTest filter names
#           ("Suite.Case:Suite.Prefix*") run alone (as the test
#           <program>.alone), for the reason above; the program's other cases
#           run beside other tests.
#   TSAN    the program is also built and run in the ThreadSanitizer tree
#           (TAMBERLO_TSAN), which builds only these (target tsan_tests).
if(TAMBERLO_TESTS)
  enable_testing()
  find_package(GTest REQUIRED)
endif()

# Names of the programs declared with TSAN, for the tsan_tests target.
set_property(GLOBAL PROPERTY TAMBERLO_TSAN_TESTS "")

# Test programs and the precompiled header they share are compiled alike:
# as position-independent code of a shared object (-fPIC), as Qt requires
# of the programs that use it, and with _REENTRANT, as the thread-using
# packages' flags (PulseAudio's, GStreamer's) define it. The sanitizer trees
# compile everything so (the top CMakeLists.txt); in the release tree,
# whose programs stay -fPIE, Qt's flags would follow the executables' -fPIE
# and the packages' flags bring _REENTRANT to some tests only, leaving them
# with settings the header was not made with: GCC would parse the headers
# again for each of them. There a header that does not fit is an error, so
# that no such difference comes back unseen. In the sanitizer trees a
# program that reuses the header but is built with other flags parses the
# headers itself: slower, not wrong, so no error there.
function(tamberlo_test_pch_flags target)
  if(TAMBERLO_SANITIZE OR TAMBERLO_TSAN)
    get_target_property(reused ${target} PRECOMPILE_HEADERS_REUSE_FROM)
    if(reused)
      target_compile_options(${target} PRIVATE -Wno-error=invalid-pch)
    endif()
  else()
    target_compile_options(${target} PRIVATE -fPIC -Werror=invalid-pch)
    target_compile_definitions(${target} PRIVATE _REENTRANT)
  endif()
endfunction()

function(tamberlo_add_test name)
  if(NOT TAMBERLO_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "SERIAL;TSAN" "SERIAL_CASES" "SOURCES;LIBS" ${ARGN})
  if(TAMBERLO_TSAN AND NOT T_TSAN)
    return()
  endif()
  set(environment "")
  if(TAMBERLO_TSAN)
    set_property(GLOBAL APPEND PROPERTY TAMBERLO_TSAN_TESTS ${name})
    # ctest alone runs the tree with the same options as the test command.
    set(environment
      "TSAN_OPTIONS=halt_on_error=1 second_deadlock_stack=1 suppressions=${PROJECT_SOURCE_DIR}/tools/tsan.supp")
  elseif(TAMBERLO_SANITIZE)
    set(environment "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tools/lsan.supp")
  endif()
  # Qt's test library defines the target's absolute source and build folders
  # (for QFINDTESTDATA, which the tests do not use); taken without its
  # definitions, the objects stay the same in every clone.
  set(qt_test OFF)
  if("Qt6::Test" IN_LIST T_LIBS)
    list(REMOVE_ITEM T_LIBS Qt6::Test)
    set(qt_test ON)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} tamberlo_test_main GTest::gtest GTest::gmock Threads::Threads)
  if(qt_test)
    target_link_libraries(${name} PRIVATE $<LINK_ONLY:Qt6::Test>)
    target_include_directories(${name} PRIVATE $<TARGET_PROPERTY:Qt6::Test,INTERFACE_INCLUDE_DIRECTORIES>)
    target_compile_definitions(${name} PRIVATE QT_TESTLIB_LIB)
  endif()
  # The test framework's headers are parsed once, in tools/testsupport, and
  # every test program is compiled as that header was (tamberlo_test_pch_flags).
  target_precompile_headers(${name} REUSE_FROM tamberlo_test_pch)
  tamberlo_test_pch_flags(${name})
  # The cases are listed when ctest starts (the program may not exist when
  # CMake runs); each GoogleTest suite becomes one CTest test.
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_include.cmake")
  set(suites_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_suites.cmake")
  file(GENERATE OUTPUT "${include_file}" CONTENT "\
set(TARGET [==[${name}]==])
set(PROGRAM [==[$<TARGET_FILE:${name}>]==])
set(WORKDIR [==[${CMAKE_CURRENT_BINARY_DIR}]==])
set(OUT_FILE [==[${suites_file}]==])
set(SERIAL_CASES [==[${T_SERIAL_CASES}]==])
set(SERIAL [==[${T_SERIAL}]==])
set(ENVIRONMENT [==[${environment}]==])
set(RESULTS_DIR [==[${CMAKE_BINARY_DIR}/gtest-results]==])
if(NOT EXISTS \"\${PROGRAM}\")
  add_test(\"\${TARGET}.not_built\" \"\${PROGRAM}\")
else()
  if(NOT EXISTS \"\${OUT_FILE}\" OR \"\${PROGRAM}\" IS_NEWER_THAN \"\${OUT_FILE}\")
    include([==[${PROJECT_SOURCE_DIR}/cmake/TamberloListSuites.cmake]==])
  endif()
  include(\"\${OUT_FILE}\")
endif()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()

# tamberlo_test_paths(TARGET NAME PATH [NAME PATH]...)
# Defines each NAME in TARGET's compiles as PATH (a file of the build tree,
# generator expressions allowed) relative to the build tree's top; the test
# reads it with testsupport::BuildTreeFile(NAME). No absolute path of the
# checkout reaches a compile, so the objects are the same in every clone.
function(tamberlo_test_paths target)
  set(definitions)
  set(pairs ${ARGN})
  while(pairs)
    list(POP_FRONT pairs name path)
    list(APPEND definitions "${name}=\"$<PATH:RELATIVE_PATH,${path},${CMAKE_BINARY_DIR}>\"")
  endwhile()
  target_compile_definitions(${target} PRIVATE ${definitions})
endfunction()
