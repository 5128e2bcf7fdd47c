# SPDX-License-Identifier: MIT
#
# Runs the README's build-and-run command, tools/run, as a user would on a
# machine with neither a sound server nor a terminal, and checks that its
# standard output is the verdict alone.
#
#   SOURCE   the source folder
#   SCRATCH  a folder of this test's own

cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${SCRATCH})
execute_process(COMMAND setsid --wait env -i PATH=$ENV{PATH} HOME=${SCRATCH}
                        PULSE_SERVER=unix:${SCRATCH}/no-server ${SOURCE}/tools/run
                OUTPUT_FILE ${SCRATCH}/stdout ERROR_FILE ${SCRATCH}/stderr RESULT_VARIABLE status)
file(READ ${SCRATCH}/stdout output HEX)
string(HEX "test failed \n" expected)
if(NOT output STREQUAL expected OR NOT status STREQUAL "0")
  file(READ ${SCRATCH}/stderr error)
  message(FATAL_ERROR "tools/run printed the bytes ${output}, exit status ${status}:\n${error}")
endif()
