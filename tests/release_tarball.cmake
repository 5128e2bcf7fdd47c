# SPDX-License-Identifier: MIT
#
# Makes the release tarball as the README says, unpacks it, makes its source
# read-only, and there runs the README's commands that configure, build and
# test it, for Linux and for Windows: a release has to build and pass its
# tests with no git checkout (where this test skips itself), writing nothing
# into its source and nothing into the home folder. Root may write where the
# modes forbid it, so the source is also compared before and after.
#
# The whole takes minutes, so it runs in stages, each a test of its own:
#
#   STAGE    unpack; configure, build or test, with PLATFORM linux or
#            windows; or check, which compares the source and the home
#            folder with what they were and makes the source writable again
#   SOURCE   the source folder, a git checkout; elsewhere the test is skipped
#   VERSION  the project's version
#   SCRATCH  a folder of this test's own, which the stages share

cmake_minimum_required(VERSION 3.25)

set(name beepcheck-${VERSION})
set(release ${SCRATCH}/${name})
set(build ${SCRATCH}/build-${PLATFORM})
set(unpacked_marker ${SCRATCH}/unpacked)
set(ENV{HOME} ${SCRATCH}/home)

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

# Every entry of the unpacked source, with its size and when it changed.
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

if(STAGE STREQUAL "unpack")
  execute_process(COMMAND git -C ${SOURCE} rev-parse --show-toplevel
                  OUTPUT_VARIABLE top OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET
                  RESULT_VARIABLE not_a_checkout)
  if(EXISTS ${SCRATCH})
    execute_process(COMMAND chmod -R u+w ${SCRATCH})
    file(REMOVE_RECURSE ${SCRATCH})
  endif()
  if(not_a_checkout OR NOT top STREQUAL SOURCE)
    message("Skipped: ${SOURCE} is not a git checkout to make a release from")
    return()
  endif()
  file(MAKE_DIRECTORY ${SCRATCH}/home)
  # The tracked files as they are in the tree, changed or not, from an index
  # of this test's own: the checkout's own index may be stale, as it is in a
  # copy of the checkout, and is left as it is.
  set(ENV{GIT_INDEX_FILE} ${SCRATCH}/index)
  git(read-tree HEAD)
  git(add --update)
  git(write-tree OUTPUT tree)
  unset(ENV{GIT_INDEX_FILE})
  git(archive --prefix=${name}/ -o ${SCRATCH}/${name}.tar.gz ${tree})
  file(ARCHIVE_EXTRACT INPUT ${SCRATCH}/${name}.tar.gz DESTINATION ${SCRATCH})
  describe_tree(before)
  file(WRITE ${SCRATCH}/source-before "${before}")
  execute_process(COMMAND chmod -R a-w ${release} COMMAND_ERROR_IS_FATAL ANY)
  file(TOUCH ${unpacked_marker})
  return()
endif()

# The later stages skip themselves where the first did.
if(NOT EXISTS ${unpacked_marker})
  message("Skipped: no release was unpacked")
  return()
endif()

if(STAGE STREQUAL "configure")
  set(linux_settings)
  set(windows_settings --toolchain ${release}/cmake/mingw-w64-i686.cmake)
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${release} -B ${build} ${${PLATFORM}_settings}
                  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
elseif(STAGE STREQUAL "build")
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${build} --parallel
                  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
elseif(STAGE STREQUAL "test")
  execute_process(COMMAND ${CMAKE_CTEST_COMMAND} --test-dir ${build} --parallel 8
                          --output-on-failure
                  OUTPUT_VARIABLE report ERROR_VARIABLE report RESULT_VARIABLE status)
  string(REGEX MATCH "[0-9]+% tests passed[^\n]*" summary "${report}")
  message("The release's ${PLATFORM} suite: ${summary}")
  if(NOT status STREQUAL "0")
    message(FATAL_ERROR "the ${PLATFORM} suite failed in the release:\n${report}")
  endif()
elseif(STAGE STREQUAL "check")
  execute_process(COMMAND chmod -R u+w ${release})
  file(READ ${SCRATCH}/source-before before)
  describe_tree(after)
  set(failures)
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
else()
  message(FATAL_ERROR "unknown STAGE '${STAGE}'")
endif()
