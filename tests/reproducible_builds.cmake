# SPDX-License-Identifier: MIT
#
# Builds the Linux program and the Windows exe, and packages both, twice in
# two different folders from plain configures, as Debian checks a package
# for a reproducible build: with the same SOURCE_DATE_EPOCH, the two builds
# must give the same bytes. Neither offers a source package.
#
#   SOURCE        the source folder, a checkout or an unpacked release
#   SCRATCH       a folder of this test's own
#   CPACK         CPack

cmake_minimum_required(VERSION 3.25)

# As Debian's tools take it when it is not given: the time of the latest
# changelog entry.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  execute_process(COMMAND dpkg-parsechangelog --file ${SOURCE}/packaging/debian/changelog
                          --show-field Timestamp
                  OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  set(ENV{SOURCE_DATE_EPOCH} ${epoch})
endif()

file(REMOVE_RECURSE ${SCRATCH})
set(linux_settings -DCMAKE_BUILD_TYPE=RelWithDebInfo)
set(windows_settings --toolchain ${SOURCE}/cmake/mingw-w64-i686.cmake -DCMAKE_BUILD_TYPE=MinSizeRel)
foreach(build IN ITEMS one another-folder)
  foreach(platform IN ITEMS linux windows)
    set(folder ${SCRATCH}/${build}/${platform})
    execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${folder} -DBUILD_TESTING=OFF
                            ${${platform}_settings}
                    OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
    execute_process(COMMAND ${CMAKE_COMMAND} --build ${folder} OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
    # CPack's source package would pack the build folders too.
    if(EXISTS ${folder}/CPackSourceConfig.cmake)
      message(FATAL_ERROR "the build offers a source package")
    endif()
    execute_process(COMMAND ${CPACK} --config ${folder}/CPackConfig.cmake -B ${folder}/packages
                    OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  endforeach()
endforeach()

set(failures)
file(GLOB_RECURSE modules RELATIVE ${SCRATCH}/one ${SCRATCH}/one/linux/lib/*.so)
file(GLOB packages RELATIVE ${SCRATCH}/one ${SCRATCH}/one/*/packages/*.deb
     ${SCRATCH}/one/*/packages/*.zip)
list(LENGTH packages made_packages)
if(NOT made_packages EQUAL 2)
  list(APPEND failures "the builds made ${made_packages} packages, not a .deb and a .zip: ${packages}")
endif()
foreach(made IN ITEMS linux/bin/beepcheck ${modules} windows/beepcheck.exe ${packages})
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${SCRATCH}/one/${made}
                          ${SCRATCH}/another-folder/${made}
                  RESULT_VARIABLE differ)
  if(NOT differ EQUAL 0)
    list(APPEND failures "${made} differs between the two builds")
  endif()
endforeach()
if(failures)
  list(JOIN failures "\n" report)
  message(FATAL_ERROR "${report}")
endif()
