# Compiles SOURCE once for each CASE from 0 to LAST: case 0 must compile, every other one must
# fail with a diagnostic that matches EXPECT (the refusal it tests, not any other error).
# Variables: CXX, SOURCE, LAST, EXPECT, INCLUDES (a |-separated list).
string(REPLACE "|" ";" dirs "${INCLUDES}")
set(flags -std=c++20 -fsyntax-only)
foreach(dir ${dirs})
    list(APPEND flags "-I${dir}")
endforeach()
foreach(case RANGE 0 ${LAST})
    execute_process(COMMAND ${CXX} ${flags} -DCASE=${case} ${SOURCE}
                    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(case EQUAL 0)
        if(NOT rc EQUAL 0)
            message(FATAL_ERROR "case 0 (kinds with a wire form) does not compile:\n${err}")
        endif()
    elseif(rc EQUAL 0)
        message(FATAL_ERROR "case ${case} compiles, but must be refused")
    elseif(NOT err MATCHES "${EXPECT}")
        message(FATAL_ERROR "case ${case} fails for another reason:\n${err}")
    else()
        message(STATUS "case ${case} refused")
    endif()
endforeach()
