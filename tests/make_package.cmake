# SPDX-License-Identifier: MIT
# Makes the build's packages with CPack, once, in a folder emptied first,
# for the tests that check them.
#
#   CPACK         CPack
#   CPACK_CONFIG  the build's CPackConfig.cmake
#   PACKAGES      the folder to make them in

cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE ${PACKAGES})
execute_process(COMMAND ${CPACK} --config ${CPACK_CONFIG} -B ${PACKAGES}
                OUTPUT_VARIABLE said ERROR_VARIABLE said RESULT_VARIABLE status)
if(NOT status STREQUAL "0")
  message(FATAL_ERROR "cpack failed:\n${said}")
endif()
