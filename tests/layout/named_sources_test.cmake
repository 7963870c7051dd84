# The check that names each source file of the engine's folders in exactly
# one layer target, on made-up lists: a file no target names and a file two
# name are reported, each with its path from the source root; the files of
# a sound list are not. Run with cmake -DSOURCE_DIR=... -P.
include(${SOURCE_DIR}/cmake/KxTargets.cmake)
set(CMAKE_SOURCE_DIR /src)

set(present /src/engine/core/a.cpp /src/engine/core/b.cpp /src/engine/text/c.cpp)
# named by the targets | expected report
set(case_1 "/src/engine/core/a.cpp;/src/engine/core/b.cpp;/src/engine/text/c.cpp")
set(expect_1 "")
set(case_2 "/src/engine/core/a.cpp;/src/engine/text/c.cpp")
set(expect_2 "engine/core/b.cpp is named by no target (name it in the target of its layer)")
set(case_3 "/src/engine/core/a.cpp;/src/engine/core/b.cpp;/src/engine/text/c.cpp;/src/engine/core/a.cpp")
set(expect_3 "engine/core/a.cpp is named by 2 targets")
set(case_4 "/src/engine/core/a.cpp;/src/engine/core/b.cpp;/src/engine/text/c.cpp.orig")
set(expect_4 "engine/text/c.cpp is named by no target (name it in the target of its layer)")

set(failures 0)
foreach(i RANGE 1 4)
  kx_unnamed_sources(report "${present}" "${case_${i}}")
  if(NOT "${report}" STREQUAL "${expect_${i}}")
    message("FAIL: case ${i}: reported '${report}', expected '${expect_${i}}'")
    math(EXPR failures "${failures} + 1")
  endif()
endforeach()
message("every unnamed or doubly named source was reported")

# The check of a configured project: it runs once every folder has been
# read, over every library target, so a second naming made after the
# libraries, from a target outside them or from a later target_sources
# call, fails the configuration as well.
set(project_dir ${WORK_DIR}/named_sources_project)
file(REMOVE_RECURSE ${project_dir})
file(WRITE ${project_dir}/low/low.cpp "int Low() { return 1; }\n")
file(WRITE ${project_dir}/low/low.h "int Low();\n")
file(WRITE ${project_dir}/low/CMakeLists.txt "kx_library(kx_low)\n")
file(WRITE ${project_dir}/high/high.cpp "int High() { return 2; }\n")
file(WRITE ${project_dir}/high/CMakeLists.txt "kx_library(kx_high DEPS kx_low)\n")
file(WRITE ${project_dir}/other/other.cpp "int Other() { return 3; }\n")
# plant | expected line in the report ("" for a sound project)
set(plant_1 "")
set(report_1 "")
set(plant_2 "add_library(other STATIC other/other.cpp low/low.cpp)")
set(report_2 "low/low.cpp is named by 2 targets")
set(plant_3 "target_sources(kx_high PRIVATE \${CMAKE_SOURCE_DIR}/low/low.cpp)")
set(report_3 "low/low.cpp is named by 2 targets")
foreach(i RANGE 1 3)
  file(WRITE ${project_dir}/CMakeLists.txt
       "cmake_minimum_required(VERSION 3.25)\nproject(named LANGUAGES CXX)\n"
       "include(${SOURCE_DIR}/cmake/KxTargets.cmake)\nkx_defer_named_sources()\n"
       "add_subdirectory(low)\nadd_subdirectory(high)\n${plant_${i}}\n")
  file(REMOVE_RECURSE ${project_dir}/build)
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${project_dir} -B ${project_dir}/build
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(report_${i} STREQUAL "")
    if(NOT result EQUAL 0)
      message("FAIL: project ${i}: the sound project does not configure:\n${output}")
      math(EXPR failures "${failures} + 1")
    endif()
  else()
    string(FIND "${output}" "${report_${i}}" found)
    if(result EQUAL 0 OR found EQUAL -1)
      message("FAIL: project ${i}: expected a failed configuration naming '${report_${i}}':\n${output}")
      math(EXPR failures "${failures} + 1")
    endif()
  endif()
endforeach()
file(REMOVE_RECURSE ${project_dir})
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} cases failed")
endif()
message("a second naming from outside the libraries fails the configuration")
