# Tests against the tools users already have: srec_cat (Debian package srecord) and
# objcopy (binutils) write files that romweld must load, read the files romweld writes,
# and merge the same inputs. Each group of tests/interop/interop.sh is a test of its own,
# so that ctest runs them side by side; without the tools they are skipped. The script
# runs the program it is given, so a cross build (whose program runs elsewhere) registers
# none.
option(ROMWELD_INTEROP "Register the tests against srec_cat and objcopy" ON)
if(ROMWELD_INTEROP AND NOT CMAKE_CROSSCOMPILING AND NOT WIN32)
  enable_testing()
  foreach(group from-srec-cat from-objcopy to-tools merge refused base)
    romweld_tool_test(interop.${group} "interop tests"
      TOOLS srec_cat:srecord objcopy:binutils python3:python3
      COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/tests/interop/interop.sh
              $<TARGET_FILE:romweld> ${group})
    set_property(TEST interop.${group} APPEND PROPERTY LABELS interop)
    set_tests_properties(interop.${group} PROPERTIES TIMEOUT 300)
  endforeach()
endif()
