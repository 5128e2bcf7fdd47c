# SPDX-License-Identifier: MIT
# Runs the Windows program under the emulator and checks what it did.
#
#   EMULATOR   the command that runs Windows programs (Wine)
#   PROGRAM    the executable
#   ARGUMENTS  which arguments to give it: none, many, empty, very_long,
#              not_utf8 or options
#   VERDICT    passed or failed: standard output must be exactly that line
#   QUIET      when true, standard error must be empty too
#   SCRATCH    a folder of this test's own for what the program writes

cmake_minimum_required(VERSION 3.25)

set(arguments)
if(ARGUMENTS STREQUAL "many")
  foreach(i RANGE 1 500)
    list(APPEND arguments "--verbose")
  endforeach()
elseif(ARGUMENTS STREQUAL "very_long")
  # Windows caps a whole command line at 32767 characters.
  string(REPEAT "x" 30000 arguments)
elseif(ARGUMENTS STREQUAL "not_utf8")
  string(ASCII 255 254 x_ff_fe)
  string(ASCII 195 40 x_c3_28)
  set(arguments "${x_ff_fe}" "${x_c3_28}")
elseif(ARGUMENTS STREQUAL "options")
  set(arguments "--help" "-h" "/?" "--" "-")
elseif(NOT ARGUMENTS STREQUAL "none" AND NOT ARGUMENTS STREQUAL "empty")
  message(FATAL_ERROR "unknown ARGUMENTS case '${ARGUMENTS}'")
endif()

# Through files: output variables would have the line ends normalised.
file(MAKE_DIRECTORY ${SCRATCH})
set(output_file ${SCRATCH}/stdout)
set(error_file ${SCRATCH}/stderr)
if(ARGUMENTS STREQUAL "empty")
  # Expanding a list drops empty elements, so these are written out.
  execute_process(COMMAND ${EMULATOR} ${PROGRAM} "" ""
                  OUTPUT_FILE ${output_file} ERROR_FILE ${error_file} RESULT_VARIABLE status)
else()
  execute_process(COMMAND ${EMULATOR} ${PROGRAM} ${arguments}
                  OUTPUT_FILE ${output_file} ERROR_FILE ${error_file} RESULT_VARIABLE status)
endif()

set(failures)
file(READ ${output_file} output HEX)
string(HEX "test ${VERDICT} \r\n" expected_output)
if(NOT output STREQUAL expected_output)
  list(APPEND failures "standard output was the bytes ${output}, not ${expected_output}: 'test ${VERDICT} \\r\\n'")
endif()
file(READ ${error_file} error)
if(QUIET AND NOT error STREQUAL "")
  list(APPEND failures "standard error was not empty: '${error}'")
endif()
if(NOT status STREQUAL "0")
  list(APPEND failures "exit status was ${status}, not 0")
endif()
if(failures)
  list(JOIN failures "\n" report)
  message(FATAL_ERROR "${report}")
endif()
