# The manual page and its check, and the run of every job in examples/. On Windows the
# package is a zip: the program, the README, the manual as plain text (rendered by groff
# when the program is built) and the examples. The Debian package is made by Debian's own
# tools from debian/ (dpkg-buildpackage), which install the program and the manual
# page as cmake --install does.

include(GNUInstallDirs)
if(WIN32)
  find_program(ROMWELD_GROFF groff REQUIRED)
  set(romweld_manual_text ${CMAKE_CURRENT_BINARY_DIR}/romweld.txt)
  add_custom_command(
    OUTPUT ${romweld_manual_text}
    COMMAND ${CMAKE_COMMAND} -DGROFF=${ROMWELD_GROFF}
            -DPAGE=${CMAKE_CURRENT_SOURCE_DIR}/docs/romweld.1 -DTEXT=${romweld_manual_text}
            -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/scripts/render_manual.cmake
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/docs/romweld.1
            ${CMAKE_CURRENT_SOURCE_DIR}/cmake/scripts/render_manual.cmake
    COMMENT "Rendering the manual as text")
  add_custom_target(romweld_manual_text ALL DEPENDS ${romweld_manual_text})
  install(FILES ${romweld_manual_text} ${CMAKE_CURRENT_SOURCE_DIR}/README.md DESTINATION .)
  install(DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/examples DESTINATION .
          PATTERN ".git*" EXCLUDE)
else()
  install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/docs/romweld.1
          DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

set(CPACK_PACKAGE_NAME romweld)
set(CPACK_PACKAGE_VENDOR "romweld developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "merge binary, Intel HEX and S-record files into one memory image")
if(WIN32)
  # romweld-VERSION-win64.zip, holding one folder of the same name.
  set(CPACK_GENERATOR ZIP)
  include(CPack)
endif()

# These run the program built for this host, so a cross build registers none of them.
if(ROMWELD_TESTS AND NOT CMAKE_CROSSCOMPILING)
  add_test(NAME examples
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/tests/examples_test.sh
                   $<TARGET_FILE:romweld> ${CMAKE_CURRENT_SOURCE_DIR})
  romweld_tool_test(install_tree "install tests" TOOLS man:man-db
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/tests/install_test.sh install ${CMAKE_BINARY_DIR})
  # The README's quick start installs what the build and the tests need.
  add_test(NAME readme_commands
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/tests/readme_commands.sh check
                   ${CMAKE_CURRENT_SOURCE_DIR})
endif()
