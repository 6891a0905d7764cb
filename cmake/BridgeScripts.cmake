# Build step: the windows' bridge scripts of web/bridge/ as C++ string
# constants, one per file, named after it ("avatar-bridge.js" becomes
# bridge::avatar_bridge_js).
#
#   cmake -DDIR=<web/bridge> -DOUT=<file.inc> -P BridgeScripts.cmake

file(GLOB files ${DIR}/*.js)
list(SORT files)
set(text "// Generated from web/bridge/ by cmake/BridgeScripts.cmake; do not edit.\n#pragma once\n\n")
string(APPEND text "#include <string_view>\n\nnamespace zelvo::bridge {\n")
foreach(file ${files})
  get_filename_component(name ${file} NAME)
  string(MAKE_C_IDENTIFIER ${name} identifier)
  file(READ ${file} content)
  string(FIND "${content}" ")zelvo_bridge\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${file} holds the literal's own end marker")
  endif()
  string(APPEND text "\ninline constexpr std::string_view ${identifier} = R\"zelvo_bridge(${content})zelvo_bridge\";\n")
endforeach()
string(APPEND text "\n} // namespace zelvo::bridge\n")
# Rewritten only when it changes, so that the bird rebuilds only then.
file(CONFIGURE OUTPUT ${OUT} CONTENT "${text}" @ONLY)
