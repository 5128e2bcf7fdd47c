# SPDX-License-Identifier: MIT
#
# Checks the Debian package with lintian, which may find no error and no
# warning in it.
#
#   PACKAGES  the folder the package was made in
#   LINTIAN   lintian

cmake_minimum_required(VERSION 3.25)

file(GLOB package ${PACKAGES}/*.deb)
execute_process(COMMAND ${LINTIAN} --fail-on error,warning --no-tag-display-limit ${package}
                OUTPUT_VARIABLE findings ERROR_VARIABLE complaints RESULT_VARIABLE status)
if(NOT status STREQUAL "0")
  message(FATAL_ERROR "lintian found errors or warnings:\n${findings}${complaints}")
endif()
