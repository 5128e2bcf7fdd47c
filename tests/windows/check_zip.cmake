# Makes the Windows zip with CPack and checks that it holds the exe alone.
#
#   CPACK         CPack
#   CPACK_CONFIG  the build's CPackConfig.cmake
#   SCRATCH       a folder of this test's own

cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/../make_package.cmake)
make_package(zip package)

execute_process(COMMAND ${CMAKE_COMMAND} -E tar tf ${package} OUTPUT_VARIABLE contents)
if(NOT contents STREQUAL "beepcheck.exe\n")
  message(FATAL_ERROR "the zip holds more or less than beepcheck.exe:\n${contents}")
endif()
