# One static library per subsystem folder, built from every .cpp in it and
# in the SUBFOLDERS named (folders of the same library: the machine's array
# operations and calls); a folder of headers alone makes a header-only
# library. Each library sees its own headers and those of the libraries it
# links, nothing else: its include folder is a view of the source tree
# (kx_include_view) that holds its folder's headers at their paths from the
# source root, PUBLIC, so the libraries linking it see it too, and an include
# of a header of a library it does not link fails to compile.
#
# One test program per tests/ folder, built from every *_test.cpp and
# *_fixture.cpp in it. A test program links its folder's library and what
# lies below it (scripts/check_test_links.sh). Tests that run whole programs
# through libraries above it (the assembled builtin tables, the host) are
# listed as INTEGRATION_SOURCES: they build a second program, NAME_integration,
# that links INTEGRATION_DEPS as well.

function(kx_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;SUBFOLDERS" ${ARGN})
  set(folders ${CMAKE_CURRENT_SOURCE_DIR})
  foreach(subfolder IN LISTS ARG_SUBFOLDERS)
    list(APPEND folders ${CMAKE_CURRENT_SOURCE_DIR}/${subfolder})
  endforeach()
  set(sources)
  foreach(folder IN LISTS folders)
    file(GLOB found CONFIGURE_DEPENDS ${folder}/*.cpp)
    list(APPEND sources ${found})
  endforeach()
  set_property(GLOBAL APPEND PROPERTY KX_LIBRARY_FOLDERS ${folders})
  kx_include_view(view ${name} "${folders}")
  if(NOT sources)
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${view})
    if(ARG_DEPS)
      target_link_libraries(${name} INTERFACE ${ARG_DEPS})
    endif()
    return()
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${view})
  if(ARG_DEPS)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  endif()
endfunction()

# Makes the include view of library NAME in the build tree and answers its
# root in OUT: a link per header of FOLDERS, at the header's path from the
# source root (include_views/NAME/engine/values/heap.h links to
# engine/values/heap.h). Links per header, not per folder, so that a folder
# holding another library's folder (graphics/render/interact) shows none of
# its headers. Made again at each configuration; a header added or removed
# configures again.
function(kx_include_view out name folders)
  set(root ${CMAKE_BINARY_DIR}/include_views/${name})
  file(REMOVE_RECURSE ${root})
  foreach(folder IN LISTS folders)
    file(GLOB headers CONFIGURE_DEPENDS ${folder}/*.h)
    foreach(header IN LISTS headers)
      file(RELATIVE_PATH path ${CMAKE_SOURCE_DIR} ${header})
      get_filename_component(parent ${root}/${path} DIRECTORY)
      file(MAKE_DIRECTORY ${parent})
      file(CREATE_LINK ${header} ${root}/${path} SYMBOLIC)
    endforeach()
  endforeach()
  file(MAKE_DIRECTORY ${root})
  set(${out} ${root} PARENT_SCOPE)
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

# Fails the configuration unless every .cpp file of the libraries' folders
# is named by exactly one library target of the project: a file compiled
# into two archives, or into none, is refused with its path. Called once,
# deferred to the end of the top directory, so that it sees every target
# and every target_sources call, wherever made (kx_defer_named_sources).
function(kx_check_named_sources)
  get_property(folders GLOBAL PROPERTY KX_LIBRARY_FOLDERS)
  list(REMOVE_DUPLICATES folders)
  set(present)
  foreach(folder IN LISTS folders)
    file(GLOB found CONFIGURE_DEPENDS ${folder}/*.cpp)
    list(APPEND present ${found})
  endforeach()
  kx_library_targets(targets ${CMAKE_SOURCE_DIR})
  set(named)
  foreach(target IN LISTS targets)
    kx_target_source_paths(sources ${target})
    list(APPEND named ${sources})
  endforeach()
  kx_unnamed_sources(problems "${present}" "${named}")
  if(problems)
    list(JOIN problems "\n  " text)
    message(FATAL_ERROR "each source file of a library's folder belongs to one library:\n  ${text}")
  endif()
endfunction()

function(kx_defer_named_sources)
  cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL kx_check_named_sources)
endfunction()

# The static and object library targets of DIRECTORY and the directories
# below it.
function(kx_library_targets out directory)
  set(result)
  get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(STATIC|SHARED|MODULE|OBJECT)_LIBRARY$")
      list(APPEND result ${target})
    endif()
  endforeach()
  get_property(subdirectories DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
  foreach(subdirectory IN LISTS subdirectories)
    kx_library_targets(below ${subdirectory})
    list(APPEND result ${below})
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# The sources of TARGET as absolute paths (a relative one is read from the
# target's folder).
function(kx_target_source_paths out target)
  get_target_property(sources ${target} SOURCES)
  get_target_property(folder ${target} SOURCE_DIR)
  set(result)
  foreach(source IN LISTS sources)
    if(source MATCHES "^\\$<")
      continue()
    endif()
    get_filename_component(path ${source} ABSOLUTE BASE_DIR ${folder})
    list(APPEND result ${path})
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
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
