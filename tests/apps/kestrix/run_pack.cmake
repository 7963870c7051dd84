# Packs an application with kxpack and runs the packed program headless:
# compares the packed program's exit code and output exactly with
# NAME.out (and NAME.err when present).
#   -DKXPACK=packer -DRUNTIME=runtime -DCASE_DIR=folder -DWORK_DIR=scratch
#   -DNAME=case -DAPP=application -DPACK_EVENTS=script -DRUN_EVENTS=script
#   [-DPACK_ARGS=packer options] [-DRUN_ARGS=options of the packed run]
file(MAKE_DIRECTORY ${WORK_DIR})
set(program ${WORK_DIR}/${NAME}-app${TAG})
execute_process(COMMAND ${KXPACK} ${APP} --events ${PACK_EVENTS} --runtime ${RUNTIME} -o ${program}
                        ${PACK_ARGS}
                RESULT_VARIABLE code OUTPUT_QUIET ERROR_VARIABLE err)
if(NOT code STREQUAL "0")
  message(FATAL_ERROR "kxpack failed (${code}): ${err}")
endif()
execute_process(COMMAND ${program} --headless --echo --events ${RUN_EVENTS} ${RUN_ARGS}
                WORKING_DIRECTORY ${CASE_DIR}
                RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
file(REMOVE ${program})
file(READ ${CASE_DIR}/${NAME}.out expected_out)
set(expected_err "")
if(EXISTS ${CASE_DIR}/${NAME}.err)
  file(READ ${CASE_DIR}/${NAME}.err expected_err)
endif()
if(NOT code STREQUAL "0" OR NOT out STREQUAL expected_out OR NOT err STREQUAL expected_err)
  message(FATAL_ERROR "packed run differs (exit ${code}):\n--- got\n${out}${err}--- expected\n${expected_out}${expected_err}---")
endif()
