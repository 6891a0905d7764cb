# Run by CTest before the tests (see ZelvoTestSuites.cmake): lists the suites of
# ZELVO_PROGRAM and writes a test for each into ZELVO_TESTS_FILE.
execute_process(COMMAND "${ZELVO_PROGRAM}" --gtest_list_tests
  WORKING_DIRECTORY "${ZELVO_WORKING_DIRECTORY}" TIMEOUT 120
  OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${ZELVO_PROGRAM} could not list its tests (${result}):\n${listing}\n${errors}")
endif()
string(REPLACE "\n" ";" lines "${listing}")
set(suites "")
set(suite "")
foreach(line IN LISTS lines)
  # "Suite." or "Prefix/Suite/0.  # TypeParam = ..." opens a suite; "  Case  # GetParam() = ..." is a case.
  if(line MATCHES "^([^ #][^ ]*)\\.")
    set(suite "${CMAKE_MATCH_1}")
    list(APPEND suites "${suite}")
    set("cases_${suite}" 0)
  elseif(line MATCHES "^  [^ ]" AND NOT suite STREQUAL "")
    math(EXPR "cases_${suite}" "${cases_${suite}} + 1")
  endif()
endforeach()
set(content "")
foreach(suite IN LISTS suites)
  math(EXPR limit "${ZELVO_TIMEOUT} * ${cases_${suite}}")
  set(name "${ZELVO_LABEL}.${suite}")
  string(APPEND content "add_test([==[${name}]==] [==[${ZELVO_PROGRAM}]==] [==[--gtest_filter=${suite}.*]==])\n")
  string(APPEND content "set_tests_properties([==[${name}]==] PROPERTIES LABELS [==[${ZELVO_LABEL}]==] "
    "TIMEOUT ${limit} WORKING_DIRECTORY [==[${ZELVO_WORKING_DIRECTORY}]==]")
  if(ZELVO_RESOURCE_LOCK)
    string(APPEND content " RESOURCE_LOCK [==[${ZELVO_RESOURCE_LOCK}]==]")
  endif()
  string(APPEND content ")\n")
endforeach()
file(WRITE "${ZELVO_TESTS_FILE}" "${content}")
