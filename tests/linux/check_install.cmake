# SPDX-License-Identifier: MIT
# Installs the build into a prefix of its own, as the README has a user
# install into ~/.local, and checks what lands there: the program, stripped
# as the package ships it, its manual page, the licence and the README, and
# none of the Debian package's own files.
#
#   BUILD    the build folder
#   READELF  readelf
#   SCRATCH  a folder of this test's own

cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE ${SCRATCH})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${SCRATCH} --strip
                OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
file(GLOB_RECURSE installed RELATIVE ${SCRATCH} ${SCRATCH}/*)
list(SORT installed)
set(expected bin/beepcheck share/doc/beepcheck/LICENSE share/doc/beepcheck/README.md
             share/man/man1/beepcheck.1.gz)
if(NOT installed STREQUAL expected)
  message(FATAL_ERROR "installed ${installed}, not ${expected}")
endif()
execute_process(COMMAND ${READELF} --section-headers --wide ${SCRATCH}/bin/beepcheck
                OUTPUT_VARIABLE sections COMMAND_ERROR_IS_FATAL ANY)
if(sections MATCHES "\\.(symtab|debug_[a-z]+)")
  message(FATAL_ERROR "the installed program is not stripped: it has .${CMAKE_MATCH_1}")
endif()
