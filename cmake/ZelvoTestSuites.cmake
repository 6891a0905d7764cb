# zelvo_add_test_suites(<target> LABEL <label> TIMEOUT <seconds per case> [RESOURCE_LOCK <name>])
#
# One CTest test per GoogleTest suite of <target>, named <label>.<suite> and run as
# `<target> --gtest_filter=<suite>.*`, with the case limit times the suite's cases as its
# limit. A process per case spent more on starting the program than most cases take (about
# two thirds of a second under the sanitizers, for some 2,000 cases); the cases of one suite
# share their fixture's code and run in one process as a developer runs them. The suites are
# listed when the tests start, as gtest_discover_tests(DISCOVERY_MODE PRE_TEST) does.
set(ZELVO_TEST_SUITES_LISTER ${CMAKE_CURRENT_LIST_DIR}/ZelvoTestSuitesList.cmake)

function(zelvo_add_test_suites target)
  cmake_parse_arguments(arg "" "LABEL;TIMEOUT;RESOURCE_LOCK" "" ${ARGN})
  set(base "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites")
  file(GENERATE OUTPUT "${base}_include.cmake" CONTENT
"set(ZELVO_PROGRAM [==[$<TARGET_FILE:${target}>]==])
set(ZELVO_TESTS_FILE [==[${base}_tests.cmake]==])
if(NOT EXISTS \"\${ZELVO_PROGRAM}\")
  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)
else()
  if(NOT EXISTS \"\${ZELVO_TESTS_FILE}\" OR NOT \"\${ZELVO_TESTS_FILE}\" IS_NEWER_THAN \"\${ZELVO_PROGRAM}\")
    set(ZELVO_LABEL [==[${arg_LABEL}]==])
    set(ZELVO_TIMEOUT ${arg_TIMEOUT})
    set(ZELVO_RESOURCE_LOCK [==[${arg_RESOURCE_LOCK}]==])
    set(ZELVO_WORKING_DIRECTORY [==[${CMAKE_CURRENT_BINARY_DIR}]==])
    include([==[${ZELVO_TEST_SUITES_LISTER}]==])
  endif()
  include(\"\${ZELVO_TESTS_FILE}\")
endif()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${base}_include.cmake")
endfunction()
