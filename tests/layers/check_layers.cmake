# Compiles, with one layer's include root, a file that includes a header the
# layer may use (must compile) and one it may not (must fail because the
# header is not there). Run by CTest with -DCXX= -DROOT= -DALLOWED= -DFORBIDDEN= -DDIR=.

function(compile header file out_result out_text)
  execute_process(
    COMMAND ${CXX} -std=c++2b -fsyntax-only -I${ROOT} "-DZELVO_ALLOWED_HEADER=\"${header}\""
            "-DZELVO_FORBIDDEN_HEADER=\"${header}\"" ${DIR}/${file}
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  set(${out_result} ${result} PARENT_SCOPE)
  set(${out_text} "${output}" PARENT_SCOPE)
endfunction()

compile(${ALLOWED} right_way.cpp result output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${ALLOWED} should compile against ${ROOT}:\n${output}")
endif()

compile(${FORBIDDEN} wrong_way.cpp result output)
if(result EQUAL 0)
  message(FATAL_ERROR "${FORBIDDEN} compiled against ${ROOT}: the wrong-way include was let through")
endif()
# GCC and clang word a missing header differently.
string(FIND "${output}" "${FORBIDDEN}: No such file or directory" gcc_found)
string(FIND "${output}" "'${FORBIDDEN}' file not found" clang_found)
if(gcc_found EQUAL -1 AND clang_found EQUAL -1)
  message(FATAL_ERROR "${FORBIDDEN} failed against ${ROOT} for another reason:\n${output}")
endif()
message(STATUS "${FORBIDDEN} is out of reach of ${ROOT}, ${ALLOWED} within it")
