# Precompiled headers: nearly every file includes the standard library's
# containers, fmt and nlohmann-json, and the tests GoogleTest as well; parsing
# them once instead of once per file saves most of an unoptimised clang build
# (the sanitizer tree). GCC at -O2 spends its time optimising: there a 137 MB
# header costs as much to load as it saves (measured file by file), and GCC 12
# then warns falsely (-Warray-bounds) inside std::string's operator+ as it
# inlines it, so it is off by default there. The layer checks (tests/layers)
# compile without them, so an include missing from a file still shows there.

if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  option(ZELVO_PCH "Precompile the headers nearly every file includes" ON)
else()
  option(ZELVO_PCH "Precompile the headers nearly every file includes" OFF)
endif()

set(ZELVO_PCH_HEADERS
  <algorithm> <array> <atomic> <chrono> <condition_variable> <cstddef> <cstdint> <expected>
  <filesystem> <functional> <map> <memory> <mutex> <optional> <set> <string> <string_view>
  <thread> <utility> <vector> <fmt/core.h> <fmt/format.h> <nlohmann/json.hpp>)
set(ZELVO_PCH_TEST_HEADERS <gtest/gtest.h> <gmock/gmock.h>)
set(ZELVO_PCH_DESKTOP_HEADERS <gtk/gtk.h> <webkit2/webkit2.h>)

# The compilers take a header precompiled for another target of the same flags, whatever
# macros of our own that target adds: the libraries share one, the tests another; the
# desktop's, with GTK and WebKitGTK, are each their own. They link what every target of
# the back end links (GIO's flags bring -pthread, which the header must be made with).
if(ZELVO_PCH)
  add_library(zelvo_pch OBJECT ${PROJECT_SOURCE_DIR}/cmake/empty.cpp)
  target_link_libraries(zelvo_pch PRIVATE PkgConfig::GIO fmt::fmt nlohmann_json::nlohmann_json)
  target_precompile_headers(zelvo_pch PRIVATE ${ZELVO_PCH_HEADERS})
endif()

# The tests' one, made with the first test program, once GoogleTest is found: its flags
# (GTEST_HAS_PTHREAD) are part of what the header is made with.
function(zelvo_test_pch)
  if(NOT TARGET zelvo_pch_test)
    add_library(zelvo_pch_test OBJECT ${PROJECT_SOURCE_DIR}/cmake/empty.cpp)
    target_link_libraries(zelvo_pch_test PRIVATE PkgConfig::GIO fmt::fmt nlohmann_json::nlohmann_json
      GTest::gtest GTest::gmock)
    target_precompile_headers(zelvo_pch_test PRIVATE ${ZELVO_PCH_HEADERS} ${ZELVO_PCH_TEST_HEADERS})
  endif()
endfunction()

# zelvo_precompile(<target> [TESTS] [DESKTOP] [OWN]): the common headers, and GoogleTest's
# or GTK's and WebKitGTK's too. OWN: the target's own flags change what the system headers
# say (GMime's define _LARGEFILE64_SOURCE), so it cannot take the shared one.
function(zelvo_precompile target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "TESTS;DESKTOP;OWN" "" "")
  if(NOT ZELVO_PCH)
    return()
  endif()
  if(TARGET zelvo_pch AND NOT arg_DESKTOP AND NOT arg_OWN)
    if(arg_TESTS)
      zelvo_test_pch()
      target_precompile_headers(${target} REUSE_FROM zelvo_pch_test)
    else()
      target_precompile_headers(${target} REUSE_FROM zelvo_pch)
    endif()
    return()
  endif()
  set(headers ${ZELVO_PCH_HEADERS})
  if(arg_TESTS)
    list(APPEND headers ${ZELVO_PCH_TEST_HEADERS})
  endif()
  if(arg_DESKTOP)
    list(APPEND headers ${ZELVO_PCH_DESKTOP_HEADERS})
  endif()
  target_precompile_headers(${target} PRIVATE ${headers})
endfunction()
