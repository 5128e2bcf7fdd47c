# SPDX-License-Identifier: MIT
#
# Run by CPack before it packs: gives every file to be packed the time in
# SOURCE_DATE_EPOCH, when it is set, so that the package's bytes depend on
# the sources alone.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  file(GLOB_RECURSE staged LIST_DIRECTORIES TRUE ${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*)
  if(staged)
    execute_process(COMMAND touch --no-dereference --date=@$ENV{SOURCE_DATE_EPOCH} ${staged}
                    COMMAND_ERROR_IS_FATAL ANY)
  endif()
endif()
