# Runs a program with --help: it must exit 0 and print its usage on
# standard output (first line "usage: NAME ..."), nothing on standard error.
#   -DPROGRAM=path -DNAME=program name
execute_process(COMMAND ${PROGRAM} --help RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT code STREQUAL "0" OR NOT out MATCHES "^usage: ${NAME} " OR NOT err STREQUAL "")
  message(FATAL_ERROR "${NAME} --help: exit ${code}\n--- stdout\n${out}--- stderr\n${err}---")
endif()
