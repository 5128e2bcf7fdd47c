# SPDX-License-Identifier: MIT
# Checks the Windows executable's headers with the cross toolchain's objdump.
#
#   OBJDUMP  the toolchain's objdump
#   IMAGE    the executable
#   CHECK    format, imports or size
#   FLOOR, MAX_ABOVE_FLOOR  for CHECK=size, the same program in C and how
#            many bytes more than it the executable may have

cmake_minimum_required(VERSION 3.25)

execute_process(COMMAND ${OBJDUMP} -p ${IMAGE} OUTPUT_VARIABLE headers RESULT_VARIABLE status)
if(NOT status STREQUAL "0")
  message(FATAL_ERROR "${OBJDUMP} could not read ${IMAGE}")
endif()

if(CHECK STREQUAL "format")
  if(NOT headers MATCHES "file format pei-i386")
    message(FATAL_ERROR "not a PE32 image for Intel 80386")
  endif()
  if(NOT headers MATCHES "\nSubsystem[ \t]+00000003[ \t]+\\(Windows CUI\\)")
    message(FATAL_ERROR "not a console (CUI) program")
  endif()

elseif(CHECK STREQUAL "imports")
  # DLLs that every Windows has; anything else would have to ship beside it.
  set(system_dlls KERNEL32.dll USER32.dll msvcrt.dll)
  string(REGEX MATCHALL "DLL Name: [^\n]+" imported "${headers}")
  list(TRANSFORM imported REPLACE "DLL Name: " "")
  foreach(dll IN LISTS imported)
    if(NOT dll IN_LIST system_dlls)
      message(FATAL_ERROR "imports ${dll}, which is not part of Windows")
    endif()
  endforeach()
  # The import table lists each DLL followed by the names taken from it, a
  # name last on its line, and a blank line after the DLL's last name.
  # objdump's columns before the name change between its versions.
  if(NOT headers MATCHES "DLL Name: USER32.dll\n([^\n]+\n)*[^\n]*[ \t]MessageBeep\n")
    message(FATAL_ERROR "does not import MessageBeep from USER32.dll")
  endif()

elseif(CHECK STREQUAL "size")
  file(SIZE ${IMAGE} size)
  file(SIZE ${FLOOR} floor)
  math(EXPR most "${floor} + ${MAX_ABOVE_FLOOR}")
  if(size GREATER most)
    message(FATAL_ERROR "${size} bytes, more than the C floor's ${floor} and ${MAX_ABOVE_FLOOR}")
  endif()

else()
  message(FATAL_ERROR "unknown CHECK '${CHECK}'")
endif()
