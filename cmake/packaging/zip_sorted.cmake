# Run by cpack once it has made the Windows zip: makes the zip again from the same
# staged files, which cpack packs in the order the folder happens to list them, in
# sorted order, as files only (their folders follow from their names), every file
# rw-r--r-- and the program rwxr-xr-x whatever the umask. The times come from
# SOURCE_DATE_EPOCH and TZ, as zip_config.cmake set them. Needs CPACK_ROMWELD_CMAKE.
foreach(zip IN LISTS CPACK_PACKAGE_FILES)
  get_filename_component(top ${zip} NAME_WLE)
  get_filename_component(folder ${zip} DIRECTORY)
  if(NOT IS_DIRECTORY ${folder}/${top})
    message(FATAL_ERROR "no staged folder ${folder}/${top} for ${zip}")
  endif()
  file(GLOB_RECURSE entries LIST_DIRECTORIES false RELATIVE ${folder} ${folder}/${top}/*)
  list(SORT entries)
  foreach(entry IN LISTS entries)
    if(entry MATCHES "\\.exe$")
      file(CHMOD ${folder}/${entry} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
           GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    else()
      file(CHMOD ${folder}/${entry} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    endif()
  endforeach()
  list(JOIN entries "\n" listing)
  file(WRITE ${folder}/${top}.entries "${listing}\n")
  file(REMOVE ${zip})
  execute_process(
    COMMAND ${CPACK_ROMWELD_CMAKE} -E tar cf ${zip} --format=zip --files-from=${top}.entries
    WORKING_DIRECTORY ${folder}
    RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "cannot make ${zip} again in sorted order")
  endif()
endforeach()
