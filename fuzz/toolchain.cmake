# The fuzz build: every library carries the fuzzer's coverage and the sanitizers;
# only the programs of fuzz/ link libFuzzer's main (fuzz/CMakeLists.txt).
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "ZELVO_FUZZ needs clang (libFuzzer): configure with -DCMAKE_CXX_COMPILER=clang++-16")
endif()
if(CMAKE_CXX_COMPILER_VERSION VERSION_LESS 16)
  # libstdc++ 12's std::expected needs conditionally trivial special members, which clang has from 16.
  message(FATAL_ERROR "ZELVO_FUZZ needs clang 16 or later for std::expected")
endif()
if(CMAKE_CXX_COMPILER_VERSION VERSION_LESS 19)
  # Clang before 19 reports __cpp_concepts as 201907L although it has all that libstdc++ 12's
  # <expected> uses, so the header hides std::expected. Delete when the build moves to clang 19.
  set(ZELVO_CLANG_CONCEPTS_FLAGS -U__cpp_concepts -D__cpp_concepts=202002L)
  add_compile_options("$<$<COMPILE_LANGUAGE:CXX>:${ZELVO_CLANG_CONCEPTS_FLAGS}>")
endif()
add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
add_link_options(-fsanitize=address,undefined)
