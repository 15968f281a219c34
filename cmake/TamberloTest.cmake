# tamberlo_add_test(NAME [SERIAL] SOURCES... LIBS...)
# One GoogleTest program per call; each test case becomes its own CTest test,
# run in a process whose PROGRAMDATA is a fresh temporary folder. SERIAL tests
# run while no other test runs.
if(TAMBERLO_TESTS)
  enable_testing()
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()

# The ThreadSanitizer tree builds only the tests of the threaded code.
set(TAMBERLO_TSAN_TESTS
  plat_sync_test plat_messages_test
  common_worker_test common_queue_test common_log_test
  recorder_engine_encoder_test recorder_engine_channel_test
  tessaly_host_tests tessaly_unit_tests plat_registry_tests plat_com_tests
  recorder_engine_capture_test recorder_engine_stop_race_test
  recorder_asio_device_test recorder_asio_tessaly_test
  hxv_video_decoder_test)

function(tamberlo_add_test name)
  if(NOT TAMBERLO_TESTS)
    return()
  endif()
  if(TAMBERLO_TSAN AND NOT name IN_LIST TAMBERLO_TSAN_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "SERIAL" "" "SOURCES;LIBS" ${ARGN})
  set(properties)
  if(TAMBERLO_TSAN)
    # ctest alone runs the tree with the same options as the test command.
    list(APPEND properties ENVIRONMENT
      "TSAN_OPTIONS=halt_on_error=1 second_deadlock_stack=1 suppressions=${PROJECT_SOURCE_DIR}/tools/tsan.supp")
  endif()
  if(T_SERIAL)
    # Real-time tests over the sound server: the rest of the suite's disk and
    # CPU load can stall the server, so they run alone.
    list(APPEND properties RUN_SERIAL TRUE)
  endif()
  if(properties)
    list(PREPEND properties PROPERTIES)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} tamberlo_test_main GTest::gtest GTest::gmock Threads::Threads)
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    ${properties})
endfunction()
