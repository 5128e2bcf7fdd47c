# SPDX-License-Identifier: MIT
# Read by CPack before it makes the Debian package. Without file, CPack
# cannot make it; without dpkg-shlibdeps, it would make it without the
# dependencies dpkg-shlibdeps finds, the C library and GLib among them. So
# CPack stops first, naming the packages that bring them.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(tools file dpkg-shlibdeps)
  set(tool_packages file dpkg-dev)
  set(missing)
  foreach(tool package IN ZIP_LISTS tools tool_packages)
    find_program(tool_path ${tool} NO_CACHE)
    if(NOT tool_path)
      list(APPEND missing ${package})
    endif()
    unset(tool_path)
  endforeach()
  if(missing)
    list(JOIN missing " " packages)
    message(FATAL_ERROR "Making the Debian package needs file and dpkg-shlibdeps: "
                        "sudo apt install ${packages}")
  endif()
endif()
