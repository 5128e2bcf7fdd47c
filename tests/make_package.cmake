# SPDX-License-Identifier: MIT
# make_package(EXTENSION OUT): makes the build's package with CPack in
# SCRATCH, emptied first, and sets OUT to the package file made.
# CPACK and CPACK_CONFIG name CPack and the build's CPackConfig.cmake.

function(make_package extension out)
  file(REMOVE_RECURSE ${SCRATCH})
  execute_process(COMMAND ${CPACK} --config ${CPACK_CONFIG} -B ${SCRATCH}
                  OUTPUT_QUIET RESULT_VARIABLE status)
  file(GLOB package ${SCRATCH}/*.${extension})
  if(NOT status STREQUAL "0" OR NOT package)
    message(FATAL_ERROR "cpack made no .${extension} package")
  endif()
  set(${out} ${package} PARENT_SCOPE)
endfunction()
