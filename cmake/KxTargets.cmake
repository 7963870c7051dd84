# One static library per subsystem folder, built from every .cpp in it, and
# one test program per tests/ folder, built from every *_test.cpp and
# *_fixture.cpp in it. A test program links its folder's library and what
# lies below it (scripts/check_test_links.sh). Tests that run whole programs
# through libraries above it (the assembled builtin tables, the host) are
# listed as INTEGRATION_SOURCES: they build a second program, NAME_integration,
# that links INTEGRATION_DEPS as well.

function(kx_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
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
