# The manual page, the Debian package and the checks of both, and the run of every job
# in examples/.

include(GNUInstallDirs)
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/docs/romweld.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_PACKAGE_NAME romweld)
set(CPACK_PACKAGE_VENDOR "romweld developers")
set(CPACK_PACKAGE_CONTACT "romweld developers <romweld@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "merge binary, Intel HEX and S-record files into one memory image")
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
# The summary becomes the first line of the description; these lines follow it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "romweld reads a list of binary, Intel HEX and Motorola S-record files, places each\n"
    "at an offset of its own in one memory image and writes the image as one binary,\n"
    "Intel HEX or S-record file, for EPROM, EEPROM and flash programmers.")
string(CONCAT CPACK_DEBIAN_PACKAGE_DESCRIPTION ${CPACK_DEBIAN_PACKAGE_DESCRIPTION})
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Depends: from the libraries the program links (libc, libstdc++), found by dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)

# These run the program built for this host, so a cross build registers none of them.
if(ROMWELD_TESTS AND NOT CMAKE_CROSSCOMPILING)
  add_test(NAME examples
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/tests/examples_test.sh
                   $<TARGET_FILE:romweld> ${CMAKE_CURRENT_SOURCE_DIR})
  # Both write the install manifest of the build folder, so they do not run together.
  add_test(NAME install_tree
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/tests/install_test.sh install
                   ${CMAKE_BINARY_DIR})
  add_test(NAME debian_package
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/tests/install_test.sh package
                   ${CMAKE_BINARY_DIR})
  set_tests_properties(install_tree debian_package PROPERTIES RESOURCE_LOCK install_tree)
endif()
