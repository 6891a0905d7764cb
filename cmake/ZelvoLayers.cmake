# One static library per layer and per feature. Each compiles against an
# include root of its own, a folder of links that holds only its own folder
# under src/ and those of the layers below it it may use; so an include that
# points the wrong way, or sideways into a feature it was not given, does not
# compile: "No such file or directory".

set(ZELVO_LAYER_ROOTS ${CMAKE_BINARY_DIR}/layers)

# A library's files compiled eight to a unit: they include much the same headers, which are
# most of the work, so the back end builds in a third to half the time (GCC -O2 measured
# 2.5 to 4 times as fast per unit). Names in a file's anonymous namespace therefore stay
# distinct within its library. -DZELVO_UNITY=OFF compiles file by file, as an editing
# session may prefer.
option(ZELVO_UNITY "Compile each library's files several to a unit" ON)
function(zelvo_unity target)
  if(ZELVO_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
    # GCC takes the files of a unit for headers and warns of their classes that hold a type
    # of an anonymous namespace; each such class stays in its own file.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
    endif()
  endif()
endfunction()

# zelvo_layer(<folder> [USES <folder>...] [EXCLUDE <regex>] [OWN_PCH])
# OWN_PCH: the folder precompiles its headers with flags of its own (cmake/ZelvoPch.cmake).
function(zelvo_layer folder)
  cmake_parse_arguments(PARSE_ARGV 1 arg "OWN_PCH" "EXCLUDE" "USES")
  set(target zelvo_${folder})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${folder}/*.cpp)
  if(arg_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "${arg_EXCLUDE}")
  endif()
  # A folder without sources yet still gets its library, so that what links it stays the same.
  add_library(${target} STATIC ${sources} ${PROJECT_SOURCE_DIR}/cmake/empty.cpp)
  zelvo_unity(${target})
  if(arg_OWN_PCH)
    zelvo_precompile(${target} OWN)
  else()
    zelvo_precompile(${target})
  endif()

  set(root ${ZELVO_LAYER_ROOTS}/${target})
  file(REMOVE_RECURSE ${root})
  file(MAKE_DIRECTORY ${root})
  foreach(visible ${folder} ${arg_USES})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${visible} ${root}/${visible} SYMBOLIC)
  endforeach()
  target_include_directories(${target} PRIVATE ${root})
  set_property(TARGET ${target} PROPERTY ZELVO_VISIBLE ${folder} ${arg_USES})

  foreach(used ${arg_USES})
    target_link_libraries(${target} PUBLIC zelvo_${used})
  endforeach()
endfunction()
