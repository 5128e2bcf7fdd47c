# SPDX-License-Identifier: MIT
# library_packages(OUT SONAME...): sets OUT to the Debian packages that hold
# the libraries of those names on this system, as dpkg knows them. A
# library that cannot be found, or that dpkg does not know, is left out
# with a warning: such a system makes no Debian package worth having.
function(library_packages out)
  set(packages)
  foreach(soname IN LISTS ARGN)
    find_library(library_path NAMES ${soname} NO_CACHE)
    set(package)
    if(library_path)
      execute_process(COMMAND dpkg-query --search ${library_path}
                      OUTPUT_VARIABLE owner ERROR_QUIET RESULT_VARIABLE status)
      # "libpulse0:amd64: /usr/lib/x86_64-linux-gnu/libpulse.so.0"
      if(status EQUAL 0 AND owner MATCHES "^([^:, ]+)")
        set(package ${CMAKE_MATCH_1})
      endif()
    endif()
    if(package)
      list(APPEND packages ${package})
    else()
      message(WARNING "No Debian package holds ${soname} here; the package will not declare it")
    endif()
    unset(library_path)
  endforeach()
  set(${out} ${packages} PARENT_SCOPE)
endfunction()
