# SPDX-License-Identifier: MIT
#
# Makes the release tarball as the README says, unpacks it, makes its source
# read-only, and there runs the README's commands that configure, build and
# test it, for Linux and for Windows: a release has to build and pass its
# tests with no git checkout (where this test skips itself), writing nothing
# into its source and nothing into the home folder. Root may write where the
# modes forbid it, so the source is also compared before and after.
#
#   SOURCE   the source folder, a git checkout; elsewhere the test is skipped
#   VERSION  the project's version
#   SCRATCH  a folder of this test's own

cmake_minimum_required(VERSION 3.25)

execute_process(COMMAND git -C ${SOURCE} rev-parse --show-toplevel
                OUTPUT_VARIABLE top OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET
                RESULT_VARIABLE not_a_checkout)
if(not_a_checkout OR NOT top STREQUAL SOURCE)
  message("Skipped: ${SOURCE} is not a git checkout to make a release from")
  return()
endif()

if(EXISTS ${SCRATCH})
  execute_process(COMMAND chmod -R u+w ${SCRATCH})
  file(REMOVE_RECURSE ${SCRATCH})
endif()
file(MAKE_DIRECTORY ${SCRATCH}/home)

# The tree as it is: a commit of the changes to tracked files would release
# what this archives, and with none it is HEAD.
execute_process(COMMAND git -C ${SOURCE} stash create
                OUTPUT_VARIABLE tree OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
if(NOT tree)
  set(tree HEAD)
endif()
set(name beepcheck-${VERSION})
execute_process(COMMAND git -C ${SOURCE} archive --prefix=${name}/ -o ${SCRATCH}/${name}.tar.gz
                        ${tree}
                COMMAND_ERROR_IS_FATAL ANY)
file(ARCHIVE_EXTRACT INPUT ${SCRATCH}/${name}.tar.gz DESTINATION ${SCRATCH})
set(release ${SCRATCH}/${name})

function(describe_tree out)
  file(GLOB_RECURSE entries LIST_DIRECTORIES TRUE ${release}/*)
  set(description)
  foreach(entry IN LISTS entries)
    file(TIMESTAMP ${entry} changed "%s")
    if(IS_DIRECTORY ${entry})
      set(size folder)
    else()
      file(SIZE ${entry} size)
    endif()
    list(APPEND description "${entry} ${size} ${changed}")
  endforeach()
  set(${out} "${description}" PARENT_SCOPE)
endfunction()

describe_tree(before)
execute_process(COMMAND chmod -R a-w ${release} COMMAND_ERROR_IS_FATAL ANY)
set(ENV{HOME} ${SCRATCH}/home)
set(failures)
set(linux_settings)
set(windows_settings --toolchain ${release}/cmake/mingw-w64-i686.cmake)
foreach(platform IN ITEMS linux windows)
  set(build ${SCRATCH}/build-${platform})
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${release} -B ${build} ${${platform}_settings}
                  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${build} --parallel
                  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND ${CMAKE_CTEST_COMMAND} --test-dir ${build} --parallel 8
                          --output-on-failure
                  OUTPUT_VARIABLE report ERROR_VARIABLE report RESULT_VARIABLE status)
  if(NOT status STREQUAL "0")
    list(APPEND failures "the ${platform} suite failed in the release:\n${report}")
  endif()
endforeach()
execute_process(COMMAND chmod -R u+w ${release})

describe_tree(after)
if(NOT before STREQUAL after)
  list(APPEND failures "the suite wrote into the release's source")
endif()
file(GLOB written LIST_DIRECTORIES TRUE ${SCRATCH}/home/* ${SCRATCH}/home/.*)
if(written)
  list(APPEND failures "the suite wrote into the home folder: ${written}")
endif()
if(failures)
  list(JOIN failures "\n" report)
  message(FATAL_ERROR "${report}")
endif()
