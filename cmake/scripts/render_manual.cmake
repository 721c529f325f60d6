# Renders the manual page as plain UTF-8 text, with Windows line ends for the Windows
# package, or with LF ones for the static tarballs when LINE_ENDS is LF:
#   cmake -DGROFF=groff -DPAGE=docs/romweld.1 -DTEXT=romweld.txt [-DLINE_ENDS=LF] -P render_manual.cmake
# groff measures the width of the Japanese texts by the locale: a UTF-8 one, whatever the
# build's, so that their lines are filled right and every build gives the same text.
# The text is left-aligned and never hyphenated (left_aligned.roff, -rHY=0), so that
# grep finds every word whole on one line; the page itself is typeset as man does.
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C.UTF-8
          ${GROFF} -k -Kutf8 -man -Tutf8 -rHY=0 -P-c -P-b -P-o -P-u
          ${CMAKE_CURRENT_LIST_DIR}/left_aligned.roff ${PAGE}
  OUTPUT_VARIABLE text
  ERROR_VARIABLE problems
  RESULT_VARIABLE result)
if(NOT result EQUAL 0 OR NOT problems STREQUAL "")
  message(FATAL_ERROR "groff could not render ${PAGE}: ${problems}")
endif()
if(NOT LINE_ENDS STREQUAL "LF")
  string(REPLACE "\n" "\r\n" text "${text}")
endif()
file(WRITE ${TEXT} "${text}")
