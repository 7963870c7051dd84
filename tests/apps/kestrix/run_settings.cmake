# The runtime's preferences end to end: a settings file in a fresh
# XDG_CONFIG_HOME is read at start-up (the number format applied), and
# closing writes the number format back, keeping every other value.
#   -DKESTRIX=program -DCASE_DIR=folder -DWORK_DIR=scratch -DNAME=case
#   NAME.ini (the file before), NAME.events, NAME.out, NAME.ini.after
#   -DAPP=file (optional): the application run instead of records.kx
#   -DBEFORE=name, -DAFTER=name (optional): the files before and after are
#   BEFORE.ini and AFTER.ini.after, shared by a table of runs
#   -DRUN=name (optional): the events and output are RUN.events and RUN.out
#   -DERR=name (optional): the standard error is ERR.err (else empty), the
#   settings file's path written as settings.ini
file(REMOVE_RECURSE ${WORK_DIR})
set(config ${WORK_DIR}/config/velmora/kestrix)
file(MAKE_DIRECTORY ${config})
if(NOT APP)
  set(APP records.kx)
endif()
if(NOT BEFORE)
  set(BEFORE ${NAME})
endif()
if(NOT AFTER)
  set(AFTER ${NAME})
endif()
if(NOT RUN)
  set(RUN ${NAME})
endif()
set(expected_err "")
if(ERR)
  file(READ ${CASE_DIR}/${ERR}.err expected_err)
endif()
configure_file(${CASE_DIR}/${BEFORE}.ini ${config}/settings.ini COPYONLY)
execute_process(COMMAND ${CMAKE_COMMAND} -E env XDG_CONFIG_HOME=${WORK_DIR}/config
                        XDG_DATA_HOME=${WORK_DIR}/data
                        ${KESTRIX} --headless ${APP} --echo --events ${RUN}.events
                WORKING_DIRECTORY ${CASE_DIR}
                RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
file(READ ${CASE_DIR}/${RUN}.out expected_out)
file(READ ${CASE_DIR}/${AFTER}.ini.after expected_ini)
file(READ ${config}/settings.ini ini)
string(REPLACE "${config}/settings.ini" "settings.ini" err "${err}")
if(NOT code STREQUAL "0" OR NOT err STREQUAL expected_err OR NOT out STREQUAL expected_out)
  message(FATAL_ERROR "run differs (exit ${code}):\n--- got\n${out}${err}--- expected\n${expected_out}---")
endif()
if(NOT ini STREQUAL expected_ini)
  message(FATAL_ERROR "settings.ini differs:\n--- got\n${ini}--- expected\n${expected_ini}---")
endif()
if(EXISTS ${WORK_DIR}/data)
  message(FATAL_ERROR "the headless run wrote under XDG_DATA_HOME")
endif()
