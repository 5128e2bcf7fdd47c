# SPDX-License-Identifier: MIT
#
# Makes the Debian package with CPack and checks it with lintian, which may
# find no error and no warning in it.
#
#   CPACK         CPack
#   CPACK_CONFIG  the build's CPackConfig.cmake
#   LINTIAN       lintian
#   SCRATCH       a folder of this test's own

cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/../make_package.cmake)
make_package(deb package)

execute_process(COMMAND ${LINTIAN} --fail-on error,warning --no-tag-display-limit ${package}
                OUTPUT_VARIABLE findings ERROR_VARIABLE complaints RESULT_VARIABLE status)
if(NOT status STREQUAL "0")
  message(FATAL_ERROR "lintian found errors or warnings:\n${findings}${complaints}")
endif()
