# The manual page and its check, and the run of every job in examples/. On Windows the
# package is a zip: the program, its licence and the notices of what is linked into it,
# the README, the manual as plain text (rendered by groff when the program is built) and
# the examples. The Debian package is made by Debian's own tools from debian/
# (dpkg-buildpackage), which install the program and the manual page as cmake --install
# does.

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
            ${CMAKE_CURRENT_SOURCE_DIR}/cmake/scripts/left_aligned.roff
    COMMENT "Rendering the manual as text")
  # The licence, and the notices of the libraries linked into romweld.exe, beside it as
  # text files with Windows line ends, like the manual.
  set(romweld_notice_texts)
  foreach(pair LICENSE:LICENSE.txt cmake/packaging/windows-notices.txt:THIRD-PARTY-NOTICES.txt)
    string(REPLACE ":" ";" pair ${pair})
    list(GET pair 0 source)
    list(GET pair 1 text)
    add_custom_command(
      OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/${text}
      COMMAND ${CMAKE_COMMAND} -DIN=${CMAKE_CURRENT_SOURCE_DIR}/${source}
              -DOUT=${CMAKE_CURRENT_BINARY_DIR}/${text}
              -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/scripts/crlf_text.cmake
      DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${source}
              ${CMAKE_CURRENT_SOURCE_DIR}/cmake/scripts/crlf_text.cmake
      COMMENT "Writing ${text}")
    list(APPEND romweld_notice_texts ${CMAKE_CURRENT_BINARY_DIR}/${text})
  endforeach()
  add_custom_target(romweld_manual_text ALL DEPENDS ${romweld_manual_text} ${romweld_notice_texts})
  install(FILES ${romweld_manual_text} ${romweld_notice_texts}
                ${CMAKE_CURRENT_SOURCE_DIR}/README.md DESTINATION .)
  # The examples git tracks, looked up when the zip is made.
  install(CODE "set(romweld_source_dir \"${CMAKE_CURRENT_SOURCE_DIR}\")")
  install(SCRIPT ${CMAKE_CURRENT_LIST_DIR}/packaging/install_examples.cmake)
else()
  install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/docs/romweld.1
          DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

set(CPACK_PACKAGE_NAME romweld)
set(CPACK_PACKAGE_VENDOR "romweld developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "merge binary, Intel HEX and S-record files into one memory image")
if(WIN32)
  # romweld-VERSION-win64.zip, holding one folder of the same name, made the same from
  # the same sources: sorted, its times from SOURCE_DATE_EPOCH (by default the last
  # commit's) in UTC, and romweld.exe stripped (the build keeps it whole, for debugging).
  set(CPACK_GENERATOR ZIP)
  set(CPACK_STRIP_FILES ON)
  set(CPACK_ROMWELD_SOURCE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  set(CPACK_ROMWELD_CMAKE ${CMAKE_COMMAND})
  set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/packaging/zip_config.cmake)
  set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/packaging/zip_sorted.cmake)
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
  # Every message the sources can print stands in the manual.
  romweld_tool_test(manual_messages "manual tests" TOOLS groff:groff-base python3:python3
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/tests/manual_messages.sh ${CMAKE_CURRENT_SOURCE_DIR})
  # The README's commands that run an example from the source tree run as written.
  add_test(NAME doc_examples
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/tests/doc_examples.sh source
                   $<TARGET_FILE:romweld> ${CMAKE_CURRENT_SOURCE_DIR})
endif()
