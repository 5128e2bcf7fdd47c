# SPDX-License-Identifier: MIT
#
# Packages made by CPack: a Debian package on Linux, and on Windows a zip
# that holds the exe with a README and the licence beside it.
set(CPACK_PACKAGE_NAME beepcheck)
set(CPACK_PACKAGE_VENDOR "the beepcheck developers")
set(CPACK_PACKAGE_CONTACT "beepcheck developers <beepcheck@beepcheck.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "checks that the platform plays its warning sound")
set(CPACK_STRIP_FILES ON)
set(packaging ${CMAKE_CURRENT_LIST_DIR})

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
  # Text files with Windows line ends, for Notepad and the like.
  configure_file(${packaging}/windows/README.txt ${CMAKE_BINARY_DIR}/README.txt @ONLY
                 NEWLINE_STYLE CRLF)
  configure_file(${PROJECT_SOURCE_DIR}/LICENSE ${CMAKE_BINARY_DIR}/LICENSE.txt @ONLY
                 NEWLINE_STYLE CRLF)
  install(FILES ${CMAKE_BINARY_DIR}/README.txt ${CMAKE_BINARY_DIR}/LICENSE.txt DESTINATION .)
  # The exe's version resource: the project's version, and the licence's
  # copyright line under the licence's name.
  enable_language(RC)
  file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE copyright REGEX "^Copyright " LIMIT_COUNT 1)
  string(APPEND copyright ". MIT licence.")
  configure_file(${packaging}/windows/version.rc.in ${CMAKE_BINARY_DIR}/version.rc @ONLY)
  target_sources(beepcheck PRIVATE ${CMAKE_BINARY_DIR}/version.rc)
  # CPack's zip takes each file's time from the disk; SOURCE_DATE_EPOCH
  # sets it, as the Debian package's generator does by itself.
  set(CPACK_PRE_BUILD_SCRIPTS ${packaging}/source_date_epoch.cmake)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION sound)
  set(CPACK_PACKAGE_DESCRIPTION [=[beepcheck asks the platform once to play the system's warning sound and
prints whether the platform accepted the request. On Linux it plays the
warning of the sound theme chosen in the user's desktop settings: on the
sound server (PulseAudio or PipeWire), else on ALSA's default device, else
it rings the terminal bell.]=])
  # The libraries its settings module links, as dpkg-shlibdeps finds them,
  # and those the program loads when it runs, which dpkg-shlibdeps cannot
  # see, by the packages that hold them on this system: their names change
  # between Debian's releases. None of them brings a sound server.
  # libcanberra loads its PulseAudio driver only when it runs, and without
  # it beepcheck plays a sample the server has cached, on ALSA, or rings the
  # bell. As Debian's libcanberra does, the package only suggests the driver:
  # it depends on a sound server, which a desktop brings anyway and a
  # headless system does not need.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_PROJECT_CONFIG_FILE ${packaging}/debian/package_tools.cmake)
  include(${packaging}/debian/library_packages.cmake)
  library_packages(loaded_packages ${BEEPCHECK_LOADED_LIBRARIES})
  list(JOIN loaded_packages ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
  set(CPACK_DEBIAN_PACKAGE_SUGGESTS "libcanberra-pulse")
  # A plain install documents itself with the licence and the README; the
  # Debian package has Debian's copyright and changelog instead, which only
  # it installs.
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/README.md
          DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT documentation)
  install(FILES ${packaging}/debian/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR}
          COMPONENT debian EXCLUDE_FROM_ALL)
  install_gzipped(${packaging}/debian/changelog ${CMAKE_INSTALL_DOCDIR}
                  COMPONENT debian EXCLUDE_FROM_ALL)
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
  set(CPACK_COMPONENTS_ALL Unspecified debian)
endif()

include(CPack)
# No source package: CPack's would pack whatever lies in the source folder,
# builds included. `git archive` makes one of exactly the tracked files.
file(REMOVE ${CMAKE_BINARY_DIR}/CPackSourceConfig.cmake)
