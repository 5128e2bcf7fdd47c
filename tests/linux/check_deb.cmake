# SPDX-License-Identifier: MIT
# Makes the Debian package with CPack and checks it: the program, the manual
# page, the copyright and the changelog at their places, the libraries
# declared, and the program taken out of it runs.
#
#   CPACK         CPack
#   CPACK_CONFIG  the build's CPackConfig.cmake
#   SCRATCH       a folder of this test's own

cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/../make_package.cmake)
make_package(deb package)

set(failures)
execute_process(COMMAND dpkg --contents ${package} OUTPUT_VARIABLE contents)
foreach(file IN ITEMS ./usr/bin/beepcheck ./usr/share/man/man1/beepcheck.1.gz
                      ./usr/share/doc/beepcheck/copyright ./usr/share/doc/beepcheck/changelog.gz)
  if(NOT contents MATCHES " ${file}\n")
    list(APPEND failures "the package does not ship ${file}")
  endif()
endforeach()

execute_process(COMMAND dpkg-deb --field ${package} Depends OUTPUT_VARIABLE depends)
foreach(dependency IN ITEMS libc6 libcanberra0 libcanberra-pulse libstdc\\+\\+6)
  if(NOT depends MATCHES "(^|, )${dependency}( |,|\n|$)")
    list(APPEND failures "the package does not depend on ${dependency}: ${depends}")
  endif()
endforeach()

# Without a sound server or a terminal, so the verdict is known.
set(root ${SCRATCH}/root)
execute_process(COMMAND dpkg --extract ${package} ${root})
execute_process(COMMAND setsid --wait env -i HOME=${SCRATCH} PULSE_SERVER=unix:${SCRATCH}/no-server
                        ${root}/usr/bin/beepcheck
                OUTPUT_FILE ${SCRATCH}/stdout ERROR_FILE ${SCRATCH}/stderr RESULT_VARIABLE status)
file(READ ${SCRATCH}/stdout output HEX)
file(READ ${SCRATCH}/stderr error)
string(HEX "test failed \n" expected)
if(NOT output STREQUAL expected OR NOT error STREQUAL "" OR NOT status STREQUAL "0")
  list(APPEND failures "the packaged program printed the bytes ${output} and '${error}', exit status ${status}")
endif()

if(failures)
  list(JOIN failures "\n" report)
  message(FATAL_ERROR "${report}")
endif()
