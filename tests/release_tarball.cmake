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

# Says what the test is doing, since the whole of it takes minutes.
function(stage what)
  string(TIMESTAMP now "%H:%M:%S")
  message(STATUS "${now} ${what}")
endfunction()

# Runs git in the source, and stops with what git said where it fails.
function(git)
  cmake_parse_arguments(PARSE_ARGV 0 git "" "OUTPUT" "")
  execute_process(COMMAND git -C ${SOURCE} ${git_UNPARSED_ARGUMENTS}
                  OUTPUT_VARIABLE output OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_VARIABLE error
                  RESULT_VARIABLE status)
  if(NOT status STREQUAL "0")
    list(JOIN git_UNPARSED_ARGUMENTS " " command)
    message(FATAL_ERROR "git ${command} failed (${status}): ${error}")
  endif()
  if(git_OUTPUT)
    set(${git_OUTPUT} "${output}" PARENT_SCOPE)
  endif()
endfunction()

# The tracked files as they are in the tree, changed or not, from an index
# of this test's own: the checkout's own index may be stale, as it is in a
# copy of the checkout, and is left as it is.
stage("Archiving the tracked files")
set(ENV{GIT_INDEX_FILE} ${SCRATCH}/index)
git(read-tree HEAD)
git(add --update)
git(write-tree OUTPUT tree)
unset(ENV{GIT_INDEX_FILE})
set(name beepcheck-${VERSION})
git(archive --prefix=${name}/ -o ${SCRATCH}/${name}.tar.gz ${tree})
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
  stage("Configuring the release for ${platform}")
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${release} -B ${build} ${${platform}_settings}
                  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  stage("Building the release for ${platform}")
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${build} --parallel
                  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  stage("Running the release's ${platform} suite")
  execute_process(COMMAND ${CMAKE_CTEST_COMMAND} --test-dir ${build} --parallel 8
                          --output-on-failure
                  OUTPUT_VARIABLE report ERROR_VARIABLE report RESULT_VARIABLE status)
  string(REGEX MATCH "[0-9]+% tests passed[^\n]*" summary "${report}")
  stage("The release's ${platform} suite: ${summary}")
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
