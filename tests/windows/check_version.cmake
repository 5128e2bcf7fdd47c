# SPDX-License-Identifier: MIT
# Checks the exe's version resource, read back with the cross toolchain's
# windres or, under Wine, through Windows' own version API.
#
#   IMAGE      the executable
#   VERSION    the project's version
#   COPYRIGHT  the licence's copyright line
#   WINDRES    the toolchain's windres, to read it that way; or
#   EMULATOR, READER  Wine and the reader to run there

cmake_minimum_required(VERSION 3.25)

if(WINDRES)
  execute_process(COMMAND ${WINDRES} --input-format=coff --input=${IMAGE} --output-format=rc
                  OUTPUT_VARIABLE resource RESULT_VARIABLE status)
  string(REPLACE "." ", " numbers "${VERSION}")
  set(expected "FILEVERSION ${numbers}, 0" "PRODUCTVERSION ${numbers}, 0"
               "VALUE \"ProductName\", \"beepcheck\"" "VALUE \"FileVersion\", \"${VERSION}\""
               "VALUE \"ProductVersion\", \"${VERSION}\""
               "VALUE \"LegalCopyright\", \"${COPYRIGHT}. MIT licence.\"")
else()
  execute_process(COMMAND ${EMULATOR} ${READER} ${IMAGE}
                  OUTPUT_VARIABLE resource RESULT_VARIABLE status)
  # Lines as CMake's output variables give them, without the CR.
  set(expected "FixedFileVersion=${VERSION}.0\n" "ProductName=beepcheck\n"
               "FileVersion=${VERSION}\n" "ProductVersion=${VERSION}\n"
               "LegalCopyright=${COPYRIGHT}. MIT licence.\n")
endif()
if(NOT status STREQUAL "0")
  message(FATAL_ERROR "could not read the version resource of ${IMAGE}: ${resource}")
endif()
foreach(line IN LISTS expected)
  string(FIND "${resource}" "${line}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the version resource lacks '${line}':\n${resource}")
  endif()
endforeach()
