# Writes OUTPUT, a C++ header with one string constant per file of INPUTS
# (a |-separated list): the constant kRoutineSource_<file name without
# extension> holds the file's text byte for byte, as a raw string literal.
set(text "// Generated from the ZPA routines of lib/numeric; do not edit.\n#pragma once\n\nnamespace kx {\n\n")
string(REPLACE "|" ";" inputs "${INPUTS}")
foreach(input ${inputs})
  get_filename_component(name ${input} NAME_WE)
  file(READ ${input} body)
  string(FIND "${body}" ")kxzpa\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${input} contains the raw string delimiter")
  endif()
  string(APPEND text "inline constexpr char kRoutineSource_${name}[] = R\"kxzpa(${body})kxzpa\";\n\n")
endforeach()
string(APPEND text "}  // namespace kx\n")
file(WRITE ${OUTPUT}.tmp "${text}")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.tmp)
