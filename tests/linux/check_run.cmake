# SPDX-License-Identifier: MIT
#
# Runs the README's build-and-run command, tools/run, as a user would on a
# machine with neither a sound server nor a terminal, and checks that its
# standard output is the verdict alone. It builds in this test's folder, not
# in the source tree, and is skipped where it would install packages.
#
#   SOURCE   the source folder
#   SCRATCH  a folder of this test's own

cmake_minimum_required(VERSION 3.25)

execute_process(COMMAND bash -c "source tools/packages.sh && missing_packages \"\${program_packages[@]}\""
                WORKING_DIRECTORY ${SOURCE} OUTPUT_VARIABLE missing COMMAND_ERROR_IS_FATAL ANY)
if(missing)
  string(REPLACE "\n" " " missing "${missing}")
  message("Skipped: tools/run would install ${missing}")
  return()
endif()

file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${SCRATCH})
file(WRITE ${SCRATCH}/no-card.asoundrc "pcm.!default { type hw card 99 }\n")
execute_process(COMMAND setsid --wait env -i PATH=$ENV{PATH} HOME=${SCRATCH}
                        PULSE_SERVER=unix:${SCRATCH}/no-server
                        ALSA_CONFIG_PATH=${SCRATCH}/no-card.asoundrc
                        BEEPCHECK_BUILD_DIR=${SCRATCH}/build ${SOURCE}/tools/run
                OUTPUT_FILE ${SCRATCH}/stdout ERROR_FILE ${SCRATCH}/stderr RESULT_VARIABLE status)
file(READ ${SCRATCH}/stdout output HEX)
string(HEX "test failed \n" expected)
if(NOT output STREQUAL expected OR NOT status STREQUAL "0")
  file(READ ${SCRATCH}/stderr error)
  message(FATAL_ERROR "tools/run printed the bytes ${output}, exit status ${status}:\n${error}")
endif()
