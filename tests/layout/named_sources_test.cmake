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
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} cases failed")
endif()
message("every unnamed or doubly named source was reported")
