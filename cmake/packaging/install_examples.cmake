# Run at install time (for the Windows zip): installs the files of examples/ that git
# tracks, so that what a run of the examples or an editor left there (firmware.bin,
# notes.txt~) stays out. git's own files (.gitignore, .gitattributes) stay out too.
# Where the sources are no git checkout, or git is missing, every file of examples/ goes.
# Needs romweld_source_dir.
set(romweld_examples)
find_program(romweld_git git)
if(romweld_git)
  execute_process(
    COMMAND ${romweld_git} -c core.quotepath=off ls-files -- examples
    WORKING_DIRECTORY ${romweld_source_dir}
    OUTPUT_VARIABLE romweld_examples
    RESULT_VARIABLE romweld_git_failed
    ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(romweld_git_failed)
    set(romweld_examples)
  endif()
endif()
if(romweld_examples)
  string(REPLACE "\n" ";" romweld_examples "${romweld_examples}")
else()
  message(STATUS "no git checkout: installing every file of examples/")
  file(GLOB_RECURSE romweld_examples RELATIVE ${romweld_source_dir}
       ${romweld_source_dir}/examples/*)
endif()
list(FILTER romweld_examples EXCLUDE REGEX "(^|/)\\.git[^/]*$")
list(SORT romweld_examples)
foreach(romweld_example IN LISTS romweld_examples)
  # A tracked file deleted but not yet committed goes as it would with the commit.
  if(NOT EXISTS "${romweld_source_dir}/${romweld_example}")
    continue()
  endif()
  get_filename_component(romweld_example_dir ${romweld_example} DIRECTORY)
  file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/${romweld_example_dir}" TYPE FILE
       FILES "${romweld_source_dir}/${romweld_example}")
endforeach()
