# SPDX-License-Identifier: MIT
# Checks the Debian package: the program, its settings module, the manual
# page, the copyright and the changelog at their places and nothing of a
# plain install's documentation; every library it links and loads
# declared, and the sound server driver only suggested; the program linked
# to the C library alone; program and module hardened as Debian hardens what
# it ships; and the program taken out of it runs.
#
#   PACKAGES          the folder the package was made in
#   READELF           readelf
#   COMPILE_COMMANDS  the build's compile_commands.json
#   MODULE_PATH       the module's folder, relative to the prefix
#   LIBRARY_ARCHITECTURE  the multiarch folder of the system's libraries
#   SCRATCH           a folder of this test's own

cmake_minimum_required(VERSION 3.25)

file(GLOB package ${PACKAGES}/*.deb)
file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${SCRATCH})
set(failures)
execute_process(COMMAND dpkg --contents ${package} OUTPUT_VARIABLE contents)
set(module usr/${MODULE_PATH}/settings.so)
foreach(file IN ITEMS ./usr/bin/beepcheck ./${module} ./usr/share/man/man1/beepcheck.1.gz
                      ./usr/share/doc/beepcheck/copyright ./usr/share/doc/beepcheck/changelog.gz)
  if(NOT contents MATCHES " ${file}\n")
    list(APPEND failures "the package does not ship ${file}")
  endif()
endforeach()
foreach(file IN ITEMS LICENSE README.md)
  if(contents MATCHES "/${file}\n")
    list(APPEND failures "the package ships ${file}, which Debian's copyright stands for")
  endif()
endforeach()

# libcanberra loads its PulseAudio driver at run time, and the driver depends
# on a sound server: suggested, as Debian's libcanberra suggests it, so that
# installing beepcheck brings no sound server, even with its recommends.
execute_process(COMMAND dpkg-deb --field ${package} Depends OUTPUT_VARIABLE depends)
string(REGEX REPLACE "\\([^)]*\\)|[ \n]" "" declared "${depends}")
string(REPLACE "," ";" declared "${declared}")
if(depends MATCHES "libcanberra-pulse")
  list(APPEND failures "the package depends on libcanberra-pulse: ${depends}")
endif()
execute_process(COMMAND dpkg-deb --field ${package} Suggests OUTPUT_VARIABLE suggests)
if(NOT suggests STREQUAL "libcanberra-pulse\n")
  list(APPEND failures "the package suggests '${suggests}', not libcanberra-pulse")
endif()
execute_process(COMMAND dpkg-deb --field ${package} Recommends OUTPUT_VARIABLE recommends)
if(NOT recommends STREQUAL "\n")
  list(APPEND failures "the package recommends '${recommends}', which would bring a sound server")
endif()

# What the program does, as the package's users read it before they install.
execute_process(COMMAND dpkg-deb --field ${package} Description OUTPUT_VARIABLE description)
string(REGEX REPLACE "[ \n]+" " " description "${description}")
foreach(part IN ITEMS "desktop settings" "sound server" "ALSA" "terminal bell")
  if(NOT description MATCHES "${part}")
    list(APPEND failures "the package's description does not mention the ${part}: ${description}")
  endif()
endforeach()

# Laid out as dpkg-shlibdeps expects a package being built.
set(root ${SCRATCH}/debian/beepcheck)
set(program ${root}/usr/bin/beepcheck)
file(MAKE_DIRECTORY ${root})
execute_process(COMMAND dpkg --extract ${package} ${root})
file(TOUCH ${SCRATCH}/debian/control)

# Every package that dpkg-shlibdeps names for what the binaries link, as
# this release names it, is declared.
execute_process(COMMAND dpkg-shlibdeps -O -e${program} -e${root}/${module}
                WORKING_DIRECTORY ${SCRATCH} OUTPUT_VARIABLE shlibs RESULT_VARIABLE status)
string(REGEX REPLACE "^shlibs:Depends=|\\([^)]*\\)|[ \n]" "" linked "${shlibs}")
string(REPLACE "," ";" linked "${linked}")
if(NOT status STREQUAL "0" OR NOT linked)
  list(APPEND failures "dpkg-shlibdeps named nothing: ${shlibs}")
endif()
foreach(dependency IN LISTS linked)
  if(NOT dependency IN_LIST declared)
    list(APPEND failures "the package does not depend on ${dependency}, which dpkg-shlibdeps names: ${depends}")
  endif()
endforeach()
# So is every package that holds a library the binaries load by its name,
# which dpkg-shlibdeps cannot see.
foreach(binary IN ITEMS ${program} ${root}/${module})
  file(STRINGS ${binary} loaded REGEX "^lib[^ /]+\\.so\\.[0-9]+$")
  foreach(soname IN LISTS loaded)
    execute_process(COMMAND dpkg-query --search "*/${LIBRARY_ARCHITECTURE}/${soname}"
                    OUTPUT_VARIABLE owner RESULT_VARIABLE status)
    string(REGEX MATCH "^[^:, ]+" holder "${owner}")
    if(NOT status STREQUAL "0" OR NOT holder IN_LIST declared)
      list(APPEND failures "the package does not depend on '${holder}', which holds ${soname}: ${depends}")
    endif()
  endforeach()
endforeach()

# What hardening-check reads, read with readelf.
execute_process(COMMAND ${READELF} --file-header --program-headers --dynamic --dyn-syms --wide
                        ${program}
                OUTPUT_VARIABLE elf)
foreach(fact IN ITEMS "Type: +DYN" "GNU_RELRO" "\\(FLAGS\\) +BIND_NOW" "FLAGS_1\\) +Flags: NOW PIE"
                      "UND __stack_chk_fail")
  if(NOT elf MATCHES "${fact}")
    list(APPEND failures "the packaged program lacks '${fact}' (PIE, RELRO, BIND_NOW, stack protector)")
  endif()
endforeach()
execute_process(COMMAND ${READELF} --program-headers --dynamic --dyn-syms --wide ${root}/${module}
                OUTPUT_VARIABLE module_elf)
foreach(fact IN ITEMS "GNU_RELRO" "\\(FLAGS\\) +BIND_NOW" "UND __stack_chk_fail")
  if(NOT module_elf MATCHES "${fact}")
    list(APPEND failures "${module} lacks '${fact}' (RELRO, BIND_NOW, stack protector)")
  endif()
endforeach()
# The sound and settings libraries are loaded in the child processes only:
# the program loads nothing but the C library at each start.
string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*" needed "${elf}")
if(NOT needed MATCHES "^\\(NEEDED\\) +Shared library: \\[libc\\.so\\.6\\]$")
  list(APPEND failures "the packaged program needs more than the C library: ${needed}")
endif()
# Fortified calls show in the program only where the compiler could not
# prove them safe, so the flag is read from how its sources were compiled.
file(READ ${COMPILE_COMMANDS} commands)
string(JSON count LENGTH "${commands}")
math(EXPR last "${count} - 1")
foreach(index RANGE ${last})
  string(JSON file GET "${commands}" ${index} file)
  string(JSON command GET "${commands}" ${index} command)
  if(file MATCHES "/(src|platform/linux)/([^/]+/)?[^/]+\\.cpp$" AND
     NOT (command MATCHES " -D_FORTIFY_SOURCE=2( |$)" AND command MATCHES " -O[1-3s]( |$)"))
    list(APPEND failures "${file} is built without -D_FORTIFY_SOURCE=2 and optimisation")
  endif()
endforeach()

# Without a sound server, a sound card or a terminal, so the verdict is known.
file(WRITE ${SCRATCH}/no-card.asoundrc "pcm.!default { type hw card 99 }\n")
execute_process(COMMAND setsid --wait env -i HOME=${SCRATCH} PULSE_SERVER=unix:${SCRATCH}/no-server
                        ALSA_CONFIG_PATH=${SCRATCH}/no-card.asoundrc ${program}
                OUTPUT_FILE ${SCRATCH}/stdout ERROR_FILE ${SCRATCH}/stderr RESULT_VARIABLE status)
file(READ ${SCRATCH}/stdout output HEX)
file(READ ${SCRATCH}/stderr error)
string(HEX "test failed \n" expected)
if(NOT output STREQUAL expected OR NOT error STREQUAL "" OR NOT status STREQUAL "0")
  list(APPEND failures "the packaged program printed the bytes ${output} and '${error}', exit status ${status}")
endif()

if(failures)
  list(JOIN failures "\n" report)
  message(FATAL_ERROR "${report}")
endif()
