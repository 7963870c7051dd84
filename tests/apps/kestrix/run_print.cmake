# The headless print and figure copy: `print` (and `preview`) writes a
# one-page PDF of the figure, `copyfigure` the SVG of the clipboard's figure copy, titled
# "Kestrix".
#   -DKESTRIX=program -DCASE_DIR=folder -DWORK_DIR=scratch folder
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
file(WRITE ${WORK_DIR}/print.events
     "print ${WORK_DIR}/page.pdf\npreview ${WORK_DIR}/preview.pdf\ncopyfigure ${WORK_DIR}/figure.svg\n")
execute_process(COMMAND ${KESTRIX} --headless ${CASE_DIR}/drag_demo.kx --metrics fixed
                        --events ${WORK_DIR}/print.events
                WORKING_DIRECTORY ${WORK_DIR}
                RESULT_VARIABLE code OUTPUT_QUIET ERROR_VARIABLE err)
if(NOT code STREQUAL "0" OR NOT err STREQUAL "")
  message(FATAL_ERROR "kestrix failed (${code}): ${err}")
endif()
# The preview shows the page that printing gives.
foreach(page page.pdf preview.pdf)
  file(READ ${WORK_DIR}/${page} pdf LIMIT 5)
  if(NOT pdf MATCHES "^%PDF-")
    message(FATAL_ERROR "${page} is no PDF")
  endif()
  file(STRINGS ${WORK_DIR}/${page} pages REGEX "/Type /Page[^s]|/Type /Page$")
  list(LENGTH pages count)
  if(NOT count EQUAL 1)
    message(FATAL_ERROR "${page} has ${count} pages")
  endif()
endforeach()
file(READ ${WORK_DIR}/figure.svg svg)
if(NOT svg MATCHES "<svg[^>]*>\n<title>Kestrix</title>" OR NOT svg MATCHES "</svg>")
  message(FATAL_ERROR "figure.svg lacks its title or its end")
endif()
