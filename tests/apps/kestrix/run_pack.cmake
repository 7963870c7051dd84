# Packs an application with kxpack and runs the packed program headless:
# compares the packed program's exit code and output exactly with
# NAME.out (and NAME.err when present).
#   -DKXPACK=packer -DRUNTIME=runtime -DCASE_DIR=folder -DWORK_DIR=scratch
#   -DNAME=case -DAPP=application -DPACK_EVENTS=script -DRUN_EVENTS=script
#   [-DPACK_ARGS=packer options] [-DRUN_ARGS=options of the packed run]
#   [-DRUN_IN_WORK=ON: the packed program runs in a folder of its own under
#   WORK_DIR, for scripts that write files]
#   [-DEXPECT=name: the expected output is EXPECT.out, shared with other
#   runs; the errors NAME.err or else EXPECT.err]
#   [-DCODE=exit code of the packed run, 0 unless given]
if(NOT DEFINED CODE)
  set(CODE 0)
endif()
file(MAKE_DIRECTORY ${WORK_DIR})
set(run_dir ${CASE_DIR})
if(RUN_IN_WORK)
  set(run_dir ${WORK_DIR}/${NAME}${TAG}-run)
  file(REMOVE_RECURSE ${run_dir})
  file(MAKE_DIRECTORY ${run_dir})
  file(COPY ${CASE_DIR}/${RUN_EVENTS} DESTINATION ${run_dir})
endif()
set(program ${WORK_DIR}/${NAME}-app${TAG})
execute_process(COMMAND ${KXPACK} ${APP} --events ${PACK_EVENTS} --runtime ${RUNTIME} -o ${program}
                        ${PACK_ARGS}
                RESULT_VARIABLE code OUTPUT_QUIET ERROR_VARIABLE err)
if(NOT code STREQUAL "0")
  message(FATAL_ERROR "kxpack failed (${code}): ${err}")
endif()
execute_process(COMMAND ${program} --headless --echo --events ${RUN_EVENTS} ${RUN_ARGS}
                WORKING_DIRECTORY ${run_dir}
                RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
file(REMOVE ${program})
if(NOT EXPECT)
  set(EXPECT ${NAME})
endif()
file(READ ${CASE_DIR}/${EXPECT}.out expected_out)
set(expected_err "")
if(EXISTS ${CASE_DIR}/${NAME}.err)
  file(READ ${CASE_DIR}/${NAME}.err expected_err)
elseif(EXISTS ${CASE_DIR}/${EXPECT}.err)
  file(READ ${CASE_DIR}/${EXPECT}.err expected_err)
endif()
if(NOT code STREQUAL CODE OR NOT out STREQUAL expected_out OR NOT err STREQUAL expected_err)
  message(FATAL_ERROR "packed run differs (exit ${code}):\n--- got\n${out}${err}--- expected\n${expected_out}${expected_err}---")
endif()
