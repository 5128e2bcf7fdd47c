# SPDX-License-Identifier: MIT
#
# Checks that the Windows zip holds the exe, its README and its licence, and
# nothing else, the texts with Windows line ends.
#
#   PACKAGES  the folder the zip was made in
#   SCRATCH   a folder of this test's own

cmake_minimum_required(VERSION 3.25)

file(GLOB package ${PACKAGES}/*.zip)
file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${SCRATCH})

execute_process(COMMAND ${CMAKE_COMMAND} -E tar tf ${package} OUTPUT_VARIABLE contents)
string(REGEX REPLACE "\n$" "" contents "${contents}")
string(REPLACE "\n" ";" contents "${contents}")
list(SORT contents)
if(NOT contents STREQUAL "LICENSE.txt;README.txt;beepcheck.exe")
  message(FATAL_ERROR "the zip holds more or less than beepcheck.exe, LICENSE.txt and README.txt: ${contents}")
endif()

set(unpacked ${SCRATCH}/unpacked)
file(MAKE_DIRECTORY ${unpacked})
execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${package} WORKING_DIRECTORY ${unpacked})
# Read as hex: read as text, CMake would turn CR LF into LF.
foreach(text IN ITEMS LICENSE.txt README.txt)
  file(READ ${unpacked}/${text} hex HEX)
  string(REGEX MATCHALL ".." bytes "${hex}")
  set(previous "")
  set(line_ends 0)
  foreach(byte IN LISTS bytes)
    if(byte STREQUAL "0a")
      if(NOT previous STREQUAL "0d")
        message(FATAL_ERROR "${text} has a line that does not end in CR LF")
      endif()
      math(EXPR line_ends "${line_ends} + 1")
    endif()
    set(previous ${byte})
  endforeach()
  if(line_ends EQUAL 0)
    message(FATAL_ERROR "${text} has no lines")
  endif()
endforeach()
