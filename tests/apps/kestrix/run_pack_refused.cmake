# Packs an application that must be refused: kxpack exits 1, writes no
# program and ends its errors with the line of NAME.refused.
#   -DKXPACK=packer -DRUNTIME=runtime -DCASE_DIR=folder -DWORK_DIR=scratch -DNAME=case
file(MAKE_DIRECTORY ${WORK_DIR})
set(program ${WORK_DIR}/${NAME}-app)
file(REMOVE ${program})
execute_process(COMMAND ${KXPACK} ${NAME}.kx --runtime ${RUNTIME} -o ${program}
                WORKING_DIRECTORY ${CASE_DIR}
                RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
file(READ ${CASE_DIR}/${NAME}.refused expected_last)
string(FIND "${err}" "${expected_last}" at REVERSE)
string(LENGTH "${err}" err_length)
string(LENGTH "${expected_last}" last_length)
math(EXPR end "${at} + ${last_length}")
if(NOT code STREQUAL "1" OR EXISTS ${program} OR at LESS 0 OR NOT end EQUAL err_length)
  message(FATAL_ERROR "kxpack ${NAME}: exit ${code}, program written: ${program}\n--- stderr\n${err}--- expected to end with\n${expected_last}---")
endif()
