# SPDX-License-Identifier: MIT
# Makes the tests' Wine prefix, or stops its wineserver and removes its
# runtime folder.
#
#   ACTION      make or stop
#   WINEBOOT    Wine's wineboot, for make
#   WINESERVER  Wine's wineserver, for stop
# WINEPREFIX, WINEDEBUG and XDG_RUNTIME_DIR come from the environment.

cmake_minimum_required(VERSION 3.25)

if(ACTION STREQUAL "make")
  # The runtime folder, private as the XDG rules want it.
  file(MAKE_DIRECTORY $ENV{XDG_RUNTIME_DIR})
  file(CHMOD $ENV{XDG_RUNTIME_DIR} DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
  # Without the .NET and HTML engines, which Wine would offer to download.
  set(ENV{WINEDLLOVERRIDES} "mscoree,mshtml=")
  execute_process(COMMAND ${WINEBOOT} --init RESULT_VARIABLE status)
  if(NOT status STREQUAL "0")
    message(FATAL_ERROR "wineboot --init failed: ${status}")
  endif()
elseif(ACTION STREQUAL "stop")
  # Fails only when no wineserver is running, which is as good.
  execute_process(COMMAND ${WINESERVER} --kill)
  file(REMOVE_RECURSE $ENV{XDG_RUNTIME_DIR})
else()
  message(FATAL_ERROR "unknown ACTION '${ACTION}'")
endif()
