# The headless print and figure copy: `print` (and `preview`) writes a
# one-page PDF of the figure, `copyfigure` the SVG of the clipboard's figure copy, titled
# "Kestrix". Both show the figure alone: a figure with mouse handlers
# and a selected subplot prints and copies without the red highlight and
# the grey selection frame that the window shows (and `export` writes);
# their texts stay text.
#   -DKESTRIX=program -DCASE_DIR=folder -DWORK_DIR=scratch folder
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
file(WRITE ${WORK_DIR}/print.events
     "command 57642\nprint ${WORK_DIR}/page.pdf\npreview ${WORK_DIR}/preview.pdf\n"
     "copyfigure ${WORK_DIR}/figure.svg\nexport 0 ${WORK_DIR}/shown.svg\n")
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
# The window's picture shows the highlight and the selection frame; the
# copy and the printed page (converted to SVG) show neither.
set(red "stroke:rgb\\(100%,0%,0%\\)")
set(grey "50.196078%,50.196078%,50.196078%")
file(READ ${WORK_DIR}/shown.svg shown)
if(NOT shown MATCHES "${red}" OR NOT shown MATCHES "${grey}")
  message(FATAL_ERROR "the exported window lacks its highlight or its selection frame")
endif()
set(outputs figure.svg)
find_program(PDFTOCAIRO pdftocairo)
if(PDFTOCAIRO)
  execute_process(COMMAND ${PDFTOCAIRO} -svg ${WORK_DIR}/page.pdf ${WORK_DIR}/page.svg
                  RESULT_VARIABLE code)
  if(NOT code STREQUAL "0")
    message(FATAL_ERROR "page.pdf cannot be converted")
  endif()
  list(APPEND outputs page.svg)
endif()
foreach(output ${outputs})
  file(READ ${WORK_DIR}/${output} picture)
  if(picture MATCHES "${red}" OR picture MATCHES "${grey}")
    message(FATAL_ERROR "${output} carries the highlight or the selection frame")
  endif()
endforeach()
# Texts as text: the copy's <text> elements and the page's text hold the
# figure's name and its tick labels.
foreach(text Main 0 5 10)
  if(NOT svg MATCHES "<text [^>]*>${text}</text>")
    message(FATAL_ERROR "figure.svg has no text element \"${text}\"")
  endif()
endforeach()
find_program(PDFTOTEXT pdftotext)
if(PDFTOTEXT)
  execute_process(COMMAND ${PDFTOTEXT} ${WORK_DIR}/page.pdf - OUTPUT_VARIABLE words
                  RESULT_VARIABLE code)
  string(ASCII 12 page_end)
  string(REGEX REPLACE "[ \n${page_end}]+" " " words "${words}")
  set(expected "^Main 10 9 8 7 6 5 4 3 2 1 0 0 1 2 3 4 5 6 7 8 9 10 ?$")
  if(NOT code STREQUAL "0" OR NOT words MATCHES "${expected}")
    message(FATAL_ERROR "the page's text is \"${words}\"")
  endif()
endif()
