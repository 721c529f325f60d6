# The Windows build: the MinGW-w64 cross build of cmake/toolchains/mingw-w64-x86_64.txt
# (or a native MinGW-w64 one; the sources use GCC's attributes and flags, so MSVC
# does not build them). The program needs nothing here. The checks of its version
# resource and of the zip's notices run on the build host; the test binary leaves out the
# sources that run the built Linux program or need POSIX process and terminal calls,
# and gets the two POSIX services the shared helpers use (tests/windows/).
if(NOT WIN32 OR NOT ROMWELD_TESTS)
  return()
endif()

# The version resource, read back from the built program on the build host.
if(CMAKE_RC_COMPILER)
  add_test(NAME windows_version
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/tests/windows/version_test.sh
                   ${CMAKE_RC_COMPILER} $<TARGET_FILE:romweld> ${PROJECT_VERSION})
endif()
# The zip's notices cover the libraries linked into the program.
add_test(NAME windows_notices
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/tests/windows/notices_test.sh
                 ${CMAKE_CURRENT_SOURCE_DIR}/cmake/packaging/windows-notices.txt
                 $<TARGET_FILE:romweld> ${CMAKE_NM})
set_tests_properties(windows_notices PROPERTIES SKIP_RETURN_CODE 77)

if(NOT TARGET romweld_test)
  return()
endif()

get_target_property(romweld_win_sources romweld_test SOURCES)
set(romweld_win_kept)
set(romweld_win_left_out)
foreach(source IN LISTS romweld_win_sources)
  file(READ ${source} text)
  if(text MATCHES "ROMWELD_PROGRAM|[^a-z_]fork *\\(|#include <(pty|termios|spawn|sys/wait)\\.h>")
    list(APPEND romweld_win_left_out ${source})
  else()
    list(APPEND romweld_win_kept ${source})
  endif()
endforeach()
# The choice follows what the files say, so an edit of one of them configures again.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${romweld_win_sources})
list(APPEND romweld_win_kept ${CMAKE_CURRENT_SOURCE_DIR}/tests/windows/posix_compat.cpp)
set_property(TARGET romweld_test PROPERTY SOURCES ${romweld_win_kept})
foreach(source IN LISTS romweld_win_left_out)
  file(RELATIVE_PATH name ${CMAKE_CURRENT_SOURCE_DIR} ${source})
  message(STATUS "Windows test binary leaves out ${name}")
endforeach()

target_include_directories(romweld_test BEFORE PRIVATE
  ${CMAKE_CURRENT_SOURCE_DIR}/tests/windows ${CMAKE_CURRENT_SOURCE_DIR}/tests/windows/include)
target_compile_options(romweld_test PRIVATE -include posix_compat.h)

set_tests_properties(romweld_test PROPERTIES ENVIRONMENT "WINEDEBUG=-all")
