# SPDX-License-Identifier: MIT
#
# install_gzipped(FILE DESTINATION [install options...]): installs FILE
# compressed as Debian keeps manual pages and changelogs: gzip -9, with no
# name or time stamp inside, so that the same file always gives the same
# bytes. Options such as COMPONENT go on to install().
function(install_gzipped file destination)
  get_filename_component(name ${file} NAME)
  set(gzipped ${CMAKE_CURRENT_BINARY_DIR}/${name}.gz)
  add_custom_command(OUTPUT ${gzipped}
                     COMMAND gzip -9 --no-name --stdout ${file} > ${gzipped}
                     DEPENDS ${file}
                     COMMENT "Compressing ${name}")
  string(MAKE_C_IDENTIFIER "gzipped_${name}" target)
  add_custom_target(${target} ALL DEPENDS ${gzipped})
  install(FILES ${gzipped} DESTINATION ${destination} ${ARGN})
endfunction()
