# One static library per subsystem folder, built from every .cpp in it (or,
# where a folder's files lie in several layers, from the files named with
# FOLDER and SOURCES; kx_check_named_sources then sees that each file of the
# folder is named by exactly one of them), and
# one test program per tests/ folder, built from every *_test.cpp and
# *_fixture.cpp in it. A test program links its folder's library and what
# lies below it (scripts/check_test_links.sh). Tests that run whole programs
# through libraries above it (the assembled builtin tables, the host) are
# listed as INTEGRATION_SOURCES: they build a second program, NAME_integration,
# that links INTEGRATION_DEPS as well.

function(kx_library name)
  cmake_parse_arguments(ARG "" "FOLDER" "DEPS;SOURCES" ${ARGN})
  if(ARG_FOLDER)
    # A layer of a folder shared by several targets: its files are named.
    list(TRANSFORM ARG_SOURCES PREPEND ${CMAKE_SOURCE_DIR}/${ARG_FOLDER}/)
    list(TRANSFORM ARG_SOURCES APPEND .cpp)
    set(sources ${ARG_SOURCES})
  else()
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  if(NOT sources)
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR})
    return()
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  if(ARG_DEPS)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  endif()
endfunction()

function(kx_test_program name)
  cmake_parse_arguments(ARG "" "" "DEPS;INTEGRATION_SOURCES;INTEGRATION_DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp
                                      ${CMAKE_CURRENT_SOURCE_DIR}/*_fixture.cpp)
  list(TRANSFORM ARG_INTEGRATION_SOURCES PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
  if(ARG_INTEGRATION_SOURCES)
    list(REMOVE_ITEM sources ${ARG_INTEGRATION_SOURCES})
    kx_add_test_executable(${name}_integration "${ARG_INTEGRATION_SOURCES}"
                           ${ARG_DEPS} ${ARG_INTEGRATION_DEPS})
  endif()
  if(sources)
    kx_add_test_executable(${name} "${sources}" ${ARG_DEPS})
  endif()
endfunction()

function(kx_add_test_executable name sources)
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARGN} GTest::gtest GTest::gtest_main GTest::gmock)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
                       PROPERTIES ENVIRONMENT "KX_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
endfunction()

# Fails the configuration unless every .cpp file of FOLDERS is named by
# exactly one of TARGETS: a file added to such a folder joins no layer
# silently. The folders are read again when a file is added or removed.
function(kx_check_named_sources)
  cmake_parse_arguments(ARG "" "" "FOLDERS;TARGETS" ${ARGN})
  set(present)
  foreach(folder IN LISTS ARG_FOLDERS)
    file(GLOB found CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/*.cpp)
    list(APPEND present ${found})
  endforeach()
  set(named)
  foreach(target IN LISTS ARG_TARGETS)
    get_target_property(sources ${target} SOURCES)
    list(APPEND named ${sources})
  endforeach()
  kx_unnamed_sources(problems "${present}" "${named}")
  if(problems)
    list(JOIN problems "\n  " text)
    list(JOIN ARG_FOLDERS ", " folders)
    message(FATAL_ERROR "each file of ${folders} belongs to one layer target:\n  ${text}")
  endif()
endfunction()

# The lines kx_check_named_sources reports for the files PRESENT and the
# sources NAMED by the targets (a file named twice counts twice).
function(kx_unnamed_sources out present named)
  set(problems)
  foreach(file IN LISTS present)
    set(count 0)
    foreach(source IN LISTS named)
      if(source STREQUAL file)
        math(EXPR count "${count} + 1")
      endif()
    endforeach()
    file(RELATIVE_PATH shown ${CMAKE_SOURCE_DIR} ${file})
    if(count EQUAL 0)
      list(APPEND problems "${shown} is named by no target (name it in the target of its layer)")
    elseif(count GREATER 1)
      list(APPEND problems "${shown} is named by ${count} targets")
    endif()
  endforeach()
  set(${out} ${problems} PARENT_SCOPE)
endfunction()
