# SPDX-License-Identifier: MIT
# Installs the build into a prefix of its own, as the README has a user
# install into ~/.local, and checks what lands there: the program and its
# settings module, stripped as the package ships them, its manual page, the
# licence and the README, and none of the Debian package's own files; and
# that the installed program finds its module there.
#
#   BUILD        the build folder
#   READELF      readelf
#   MODULE_PATH  the module's folder, relative to the prefix
#   SCRATCH      a folder of this test's own

cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE ${SCRATCH})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${SCRATCH} --strip
                OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
file(GLOB_RECURSE installed RELATIVE ${SCRATCH} ${SCRATCH}/*)
list(SORT installed)
set(elf_files bin/beepcheck ${MODULE_PATH}/settings.so)
set(expected ${elf_files} share/doc/beepcheck/LICENSE share/doc/beepcheck/README.md
             share/man/man1/beepcheck.1.gz)
list(SORT expected)
if(NOT installed STREQUAL expected)
  message(FATAL_ERROR "installed ${installed}, not ${expected}")
endif()
foreach(file IN LISTS elf_files)
  execute_process(COMMAND ${READELF} --section-headers --wide ${SCRATCH}/${file}
                  OUTPUT_VARIABLE sections COMMAND_ERROR_IS_FATAL ANY)
  if(sections MATCHES "\\.(symtab|debug_[a-z]+)")
    message(FATAL_ERROR "the installed ${file} is not stripped: it has .${CMAKE_MATCH_1}")
  endif()
endforeach()

# Event sounds turned off in the settings: the player accepts the request
# without a sound server or a card, and the bell, without a terminal, could
# not. So the settings module has been found and loaded.
file(MAKE_DIRECTORY ${SCRATCH}/config/gtk-3.0)
file(WRITE ${SCRATCH}/config/gtk-3.0/settings.ini "[Settings]\ngtk-enable-event-sounds=false\n")
execute_process(COMMAND setsid --wait env -i HOME=${SCRATCH} XDG_CONFIG_HOME=${SCRATCH}/config
                        XDG_CONFIG_DIRS=${SCRATCH}/config PULSE_SERVER=unix:${SCRATCH}/no-server
                        ${SCRATCH}/bin/beepcheck
                OUTPUT_VARIABLE output RESULT_VARIABLE status)
if(NOT output STREQUAL "test passed \n" OR NOT status STREQUAL "0")
  message(FATAL_ERROR "the installed program printed '${output}', exit status ${status}")
endif()
