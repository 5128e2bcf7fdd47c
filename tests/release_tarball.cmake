# SPDX-License-Identifier: MIT
#
# Makes the release tarball of the tracked files as they are in the tree,
# and there runs the release commands INSTALL.md gives, read from the
# release's own INSTALL.md, exactly as it gives them: the one that unpacks
# it, and those that configure, build and test it for Linux and for
# Windows, each in the scratch folder as their working folder. A release
# has to build and pass with no git checkout (where this test skips
# itself), with its source read-only, writing nothing into its source and
# nothing into the home folder. Root may write where the modes forbid it,
# so the source is also compared before and after.
#
# The Linux suite runs in full in the checkout's own build, so here the
# test command of INSTALL.md runs with a filter, the checks a release can
# fail where the checkout passes: what reads the source tree (its format,
# the packages, the install, tools/run from a read-only tree) and the
# program itself on real sound servers. The Windows suite runs in full.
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
set(unpacked_marker ${SCRATCH}/unpacked)
set(ENV{HOME} ${SCRATCH}/home)
set(linux_release_checks
    "^(sources\\.format|package\\.|install\\.|tools\\.run|Servers/OnALiveServer\\.)")

# INSTALL.md's commands that unpack, configure, build and test the release,
# in that order: the indented block that begins with its tar command, a
# command a line, a line that ends in a backslash joined to the next.
function(release_commands install out)
  file(READ ${install} text)
  string(REGEX REPLACE "\\\\\n +" "" text "${text}")
  string(REPLACE "." "\\." tarball "${name}.tar.gz")
  string(REGEX MATCH "\n    tar -xzf ${tarball}\n(    [^\n]*\n)*" block "${text}")
  string(REGEX REPLACE "\n    " ";" commands "${block}")
  string(STRIP "${commands}" commands)
  list(FILTER commands EXCLUDE REGEX "^$")
  list(TRANSFORM commands STRIP)
  list(LENGTH commands count)
  if(NOT count EQUAL 7)
    message(FATAL_ERROR "INSTALL.md gives ${count} commands for the release, not 7: ${commands}")
  endif()
  set(${out} "${commands}" PARENT_SCOPE)
endfunction()

# Runs one of them in the scratch folder through the shell, as a reader
# would paste it, with what it prints passed on as it comes; `extra` is
# added to its end.
function(run_release_command index extra)
  release_commands(${release}/INSTALL.md commands)
  list(GET commands ${index} command)
  message("Running INSTALL.md's: ${command}${extra}")
  execute_process(COMMAND sh -c "${command}${extra}" WORKING_DIRECTORY ${SCRATCH}
                  RESULT_VARIABLE status)
  if(NOT status STREQUAL "0")
    message(FATAL_ERROR "It failed (${status}).")
  endif()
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
  file(ARCHIVE_EXTRACT INPUT ${SCRATCH}/${name}.tar.gz DESTINATION ${SCRATCH}/install
       PATTERNS ${name}/INSTALL.md)
  release_commands(${SCRATCH}/install/${name}/INSTALL.md commands)
  list(GET commands 0 unpack)
  execute_process(COMMAND sh -c "${unpack}" WORKING_DIRECTORY ${SCRATCH}
                  COMMAND_ERROR_IS_FATAL ANY)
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

# INSTALL.md's commands by stage: configure, build and test for Linux,
# then for Windows.
set(first_command_linux 1)
set(first_command_windows 4)
if(STAGE MATCHES "^(configure|build|test)$")
  set(steps configure build test)
  list(FIND steps "${STAGE}" step)
  math(EXPR index "${first_command_${PLATFORM}} + ${step}")
  set(extra "")
  if(STAGE STREQUAL "test" AND PLATFORM STREQUAL "linux")
    set(extra " -R '${linux_release_checks}'")
  endif()
  run_release_command(${index} "${extra}")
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
