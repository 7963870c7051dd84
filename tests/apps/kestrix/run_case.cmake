# Runs the runtime headless on one case and compares its exit code, standard
# output and standard error exactly with the case's files.
#   -DKESTRIX=program -DCASE_DIR=folder -DNAME=case -DCODE=exit code
#   -DARGS=the program's arguments (a ;-list); files NAME.out and, when
#   present, NAME.err hold the expected output and errors.
#   -DEXPECT=name (optional): the expected output is EXPECT.out instead,
#   for a table of runs that must all give it, and the errors EXPECT.err
#   unless the run has a NAME.err of its own.
#   -DPNG=file (optional): a PNG the run must write in its folder.
#   -DWORK_DIR=folder (optional): the run's working folder instead of
#   CASE_DIR, made afresh with a copy of the case's files (NAME*), for
#   cases whose events write files.
# Settings and registrations start from nothing in every run.
foreach(folder $ENV{XDG_CONFIG_HOME} $ENV{XDG_DATA_HOME})
  file(REMOVE_RECURSE ${folder})
endforeach()
set(run_dir ${CASE_DIR})
if(WORK_DIR)
  file(REMOVE_RECURSE ${WORK_DIR})
  file(MAKE_DIRECTORY ${WORK_DIR})
  file(GLOB case_files ${CASE_DIR}/${NAME}*)
  file(COPY ${case_files} DESTINATION ${WORK_DIR})
  set(run_dir ${WORK_DIR})
endif()
execute_process(COMMAND ${KESTRIX} ${ARGS}
                WORKING_DIRECTORY ${run_dir}
                RESULT_VARIABLE code
                OUTPUT_VARIABLE out
                ERROR_VARIABLE err)
set(data_home "$ENV{XDG_DATA_HOME}")
if(NOT MAY_WRITE_DATA AND NOT data_home STREQUAL "" AND EXISTS "${data_home}")
  message(SEND_ERROR "the headless run wrote under XDG_DATA_HOME (${data_home})")
  set(data_written TRUE)
endif()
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
set(failed FALSE)
if(NOT code STREQUAL CODE)
  message(SEND_ERROR "exit code ${code}, expected ${CODE}")
  set(failed TRUE)
endif()
if(NOT out STREQUAL expected_out)
  message(SEND_ERROR "standard output differs:\n--- got\n${out}--- expected\n${expected_out}---")
  set(failed TRUE)
endif()
if(NOT err STREQUAL expected_err)
  message(SEND_ERROR "standard error differs:\n--- got\n${err}--- expected\n${expected_err}---")
  set(failed TRUE)
endif()
# -DPNG=name (optional): the run must have written that PNG in its folder.
if(PNG)
  set(png_signature "")
  if(EXISTS ${run_dir}/${PNG})
    file(READ ${run_dir}/${PNG} png_signature LIMIT 8 HEX)
  endif()
  if(NOT png_signature STREQUAL "89504e470d0a1a0a")
    message(SEND_ERROR "no PNG written as ${PNG}")
    set(failed TRUE)
  endif()
endif()
if(failed OR data_written)
  message(FATAL_ERROR "case ${NAME} failed")
endif()
