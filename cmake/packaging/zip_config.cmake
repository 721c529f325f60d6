# Read by cpack before it makes the Windows zip. Every time in the zip comes from
# SOURCE_DATE_EPOCH, by default the time of the last commit: the entries' times, and the
# PE time stamp that the strip of romweld.exe writes. The zip's MS-DOS times are local
# times, so the zip is made in UTC: the same sources give the same zip in any time zone.
if("$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
  execute_process(
    COMMAND git log -1 --format=%ct
    WORKING_DIRECTORY ${CPACK_ROMWELD_SOURCE_DIR}
    OUTPUT_VARIABLE romweld_epoch
    RESULT_VARIABLE romweld_git_failed
    ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT romweld_git_failed AND romweld_epoch MATCHES "^[0-9]+$")
    set(ENV{SOURCE_DATE_EPOCH} ${romweld_epoch})
  else()
    message(STATUS "no git history and no SOURCE_DATE_EPOCH: the zip carries the current time")
  endif()
endif()
set(ENV{TZ} UTC)
